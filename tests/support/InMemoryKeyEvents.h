#pragma once

#include "Platform/KeyEvents.h"

#include <QList>
#include <functional>

// Key presses that tests watch; `onPost` stands for the program that receives them.
class InMemoryKeyEvents : public KeyEvents {
public:
    bool post(const Chord& chord, quint32 window) override
    {
        if (!accepts)
            return false;
        posted.append({ chord, window });
        if (onPost)
            onPost(chord);
        return true;
    }

    struct Posted {
        Chord chord;
        quint32 window;
    };
    bool accepts = true;
    QList<Posted> posted;
    std::function<void(const Chord&)> onPost;
};
