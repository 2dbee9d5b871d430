/*
 * Joins the turns into one string in a fixed order, with both texts inserted unchanged. Empty
 * instructions leave out the whole system turn, and an image count of zero adds no vision markers.
 */
#include "ChatPrompt.h"

QString ChatPrompt::render(const QString& instructions, const QString& prompt, int images)
{
    QString text;
    if (!instructions.isEmpty())
        text += QStringLiteral("<|im_start|>system\n") + instructions + QStringLiteral("<|im_end|>\n");
    text += QStringLiteral("<|im_start|>user\n");
    for (int i = 0; i < images; ++i)
        text += QStringLiteral("<|vision_start|><|image_pad|><|vision_end|>");
    text += prompt + QStringLiteral("<|im_end|>\n");
    text += QStringLiteral("<|im_start|>assistant\n<think>\n\n</think>\n\n");
    return text;
}
