#pragma once

#include <QString>

// The model's chat format for one exchange: the system turn (when there are instructions), the
// user turn and the opened assistant turn with an empty, closed thinking block, so the model
// answers without thinking first.
class ChatPrompt {
public:
    static QString render(const QString& instructions, const QString& prompt);
};
