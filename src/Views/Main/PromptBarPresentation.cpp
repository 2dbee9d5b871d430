#include "PromptBarPresentation.h"

namespace PromptBarPresentation {

Primary primary(bool isProcessing, const QString& inputText, bool richTextSupportEnabled)
{
    if (isProcessing)
        return { Control::stop, {}, QStringLiteral("Stop generation") };
    if (!inputText.isEmpty())
        return { Control::send, QStringLiteral("Send"), QStringLiteral("Send prompt") };
    if (richTextSupportEnabled)
        return { Control::splitPaste, QStringLiteral("Paste"), QStringLiteral("Paste with formatting") };
    return { Control::paste, QStringLiteral("Paste"), QStringLiteral("Paste clipboard") };
}

Action primaryAction(bool isProcessing, const QString& inputText)
{
    if (isProcessing)
        return Action::stop;
    return inputText.isEmpty() ? Action::paste : Action::submit;
}

} // namespace PromptBarPresentation
