/*
 * Holds what stays the same between prompts and joins it with each prompt into one request for the
 * shared container. No earlier prompt or reply is kept here, so a request carries only its own
 * prompt.
 */
#include "ChatSession.h"

ChatSession::ChatSession(std::shared_ptr<LanguageModelContainer> container, QString instructions,
    GenerateParameters parameters, std::optional<QSize> imageResize)
    : m_container(std::move(container))
    , m_instructions(std::move(instructions))
    , m_parameters(parameters)
    , m_imageResize(imageResize)
{
}

QString ChatSession::respond(
    const QString& prompt, const QList<QUrl>& images, const QList<QUrl>& videos, std::shared_ptr<CancelHandle> stop)
{
    return m_container->respond({ m_instructions, m_parameters, m_imageResize, prompt, images, videos, std::move(stop) });
}
