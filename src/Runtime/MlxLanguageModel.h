#pragma once

#include "LanguageModelContainer.h"
#include "TextModel.h"
#include "VisionConfig.h"

#include <QMutex>

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class Tokenizer;
class VisionTower;

// A loaded model of the hybrid family on mlx: the text model, its tokenizer and the tokens that
// end a reply. Answers one prompt at a time on the model worker thread.
class MlxLanguageModel : public LanguageModelContainer {
public:
    // Loads a downloaded repository folder; throws ModelLoadError naming the file at fault.
    MlxLanguageModel(const QString& directory, ModelConfiguration configuration, bool acceptsImages);
    ~MlxLanguageModel() override;

    const ModelConfiguration& configuration() const override { return m_configuration; }
    bool acceptsImages() const override { return m_visionConfig.has_value(); }
    QString respond(const ChatRequest& request) override;

    const TextModel& model() const { return *m_model; }
    const Tokenizer& tokenizer() const { return *m_tokenizer; }
    const std::set<int>& stopTokens() const { return m_stopTokens; }
    // The tokens of the last prompt given to the model.
    std::vector<int> lastPromptTokens() const;
    // Tokens generated so far for the current (or last) reply.
    int generatedTokens() const { return m_generatedTokens.load(); }

    // The vision tower, read from the model's folder the first time it is asked for (an image
    // request): text requests never hold it. Throws for a model that takes no images.
    const VisionTower& vision();
    bool visionLoaded() const { return m_vision != nullptr; }

    // Runs the prompt through the model in steps of at most `step` tokens; returns the logits
    // of its last token.
    mlx::core::array prefill(const std::vector<int>& tokens, TextModelCache& cache, int step) const;
    // The same for a prompt given as embeddings [T, hidden] with optional rotary positions [3, T].
    mlx::core::array prefill(const mlx::core::array& embeddings, const std::optional<mlx::core::array>& positions,
        TextModelCache& cache, int step) const;
    // The model's input for a chat prompt with images: the prompt's tokens with each image's
    // pad widened to its features, the embeddings with the features in place, the positions.
    // Reads every image before any is encoded; throws std::runtime_error with a message for the
    // user when one cannot be used.
    struct PromptInput {
        std::vector<int> tokens;
        mlx::core::array embeddings;
        std::optional<mlx::core::array> positions;
        int ropeDelta = 0;
    };
    PromptInput promptInput(const ChatRequest& request);

private:
    void readStopTokens(const QString& directory);

    ModelConfiguration m_configuration;
    QString m_directory;
    // Read at load, so that a configuration the tower cannot take is refused then.
    std::optional<VisionConfig> m_visionConfig;
    std::unique_ptr<TextModel> m_model;
    std::unique_ptr<VisionTower> m_vision;
    std::shared_ptr<const Tokenizer> m_tokenizer;
    std::set<int> m_stopTokens;
    mutable QMutex m_mutex;
    std::vector<int> m_lastPromptTokens;
    std::atomic<int> m_generatedTokens { 0 };
};
