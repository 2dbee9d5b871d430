#pragma once

#include <QString>

// The model's chat format for one exchange: the system turn (when there are instructions), the
// user turn and the opened assistant turn with an empty, closed thinking block, so the model
// answers without thinking first. Images come first in the user turn, each one pad token
// between the vision markers.
class ChatPrompt {
public:
    static QString render(const QString& instructions, const QString& prompt, int images = 0);
};
