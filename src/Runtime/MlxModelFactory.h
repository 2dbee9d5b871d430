#pragma once

#include "ModelFactory.h"

#include <QString>

// Downloads a repository and loads it with the mlx model implementation its configuration names.
class MlxModelFactory : public ModelFactory {
public:
    enum class Kind { text, visionLanguage };
    explicit MlxModelFactory(Kind kind);

    QCoro::Task<std::shared_ptr<LanguageModelContainer>> load(
        HubClient hub, ModelConfiguration configuration, ProgressHandler progress,
        std::shared_ptr<CancelHandle> cancel) override;
    QCoro::Task<QString> download(HubClient hub, ModelConfiguration configuration, ProgressHandler progress,
                                  std::shared_ptr<CancelHandle> cancel) override;

    // Loads an already downloaded repository folder.
    std::shared_ptr<LanguageModelContainer> loadFromDirectory(const QString& directory, const ModelConfiguration& configuration) const;

private:
    Kind m_kind;
};
