#pragma once

#include "LanguageModelContainer.h"

#include <memory>

// One conversation with a loaded model: fixed instructions, parameters and image size.
class ChatSession {
public:
    ChatSession(std::shared_ptr<LanguageModelContainer> container, QString instructions, GenerateParameters parameters,
        std::optional<QSize> imageResize);

    // Blocks until the whole reply is there; call it on the model worker thread. Cancelling
    // `stop` ends the reply early with what was generated so far.
    QString respond(const QString& prompt, const QList<QUrl>& images = {}, const QList<QUrl>& videos = {},
        std::shared_ptr<CancelHandle> stop = {});

private:
    std::shared_ptr<LanguageModelContainer> m_container;
    QString m_instructions;
    GenerateParameters m_parameters;
    std::optional<QSize> m_imageResize;
};
