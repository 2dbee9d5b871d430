#pragma once

#include "LanguageModelContainer.h"
#include "TextModel.h"

#include <QMutex>

#include <atomic>
#include <memory>
#include <set>
#include <vector>

class Tokenizer;

// A loaded model of the hybrid family on mlx: the text model, its tokenizer and the tokens that
// end a reply. Answers one prompt at a time on the model worker thread.
class MlxLanguageModel : public LanguageModelContainer {
public:
    // Loads a downloaded repository folder; throws ModelLoadError naming the file at fault.
    MlxLanguageModel(const QString& directory, ModelConfiguration configuration, bool acceptsImages);
    ~MlxLanguageModel() override;

    const ModelConfiguration& configuration() const override { return m_configuration; }
    bool acceptsImages() const override { return m_acceptsImages; }
    QString respond(const ChatRequest& request) override;

    const TextModel& model() const { return *m_model; }
    const Tokenizer& tokenizer() const { return *m_tokenizer; }
    const std::set<int>& stopTokens() const { return m_stopTokens; }
    // The tokens of the last prompt given to the model.
    std::vector<int> lastPromptTokens() const;
    // Tokens generated so far for the current (or last) reply.
    int generatedTokens() const { return m_generatedTokens.load(); }

    // Runs the prompt through the model in steps of at most `step` tokens; returns the logits
    // of its last token.
    mlx::core::array prefill(const std::vector<int>& tokens, TextModelCache& cache, int step) const;

private:
    void readStopTokens(const QString& directory);

    ModelConfiguration m_configuration;
    bool m_acceptsImages;
    std::unique_ptr<TextModel> m_model;
    std::shared_ptr<const Tokenizer> m_tokenizer;
    std::set<int> m_stopTokens;
    mutable QMutex m_mutex;
    std::vector<int> m_lastPromptTokens;
    std::atomic<int> m_generatedTokens { 0 };
};
