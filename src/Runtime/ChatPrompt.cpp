#include "ChatPrompt.h"

QString ChatPrompt::render(const QString& instructions, const QString& prompt)
{
    QString text;
    if (!instructions.isEmpty())
        text += QStringLiteral("<|im_start|>system\n") + instructions + QStringLiteral("<|im_end|>\n");
    text += QStringLiteral("<|im_start|>user\n") + prompt + QStringLiteral("<|im_end|>\n");
    text += QStringLiteral("<|im_start|>assistant\n<think>\n\n</think>\n\n");
    return text;
}
