#pragma once

#include <QString>
#include <optional>

// The desktop's PRIMARY selection: the text last selected with the mouse or keyboard in any
// program, which some programs (xterm) offer instead of a copy. Main thread only.
class PrimarySelection {
public:
    virtual ~PrimarySelection() = default;

    // The selected text when a window of the program that owns `window` holds the selection;
    // none when another program holds it, nobody does, or the owner does not answer in time.
    virtual std::optional<QString> textOwnedBy(quint32 window) = 0;
    // Makes this program offer `text` as the selection.
    virtual void setText(const QString& text) = 0;
    // Whether the session tells every program's selection as it is made (Wayland's data control),
    // so that reading it needs no key in the program that made it.
    virtual bool tellsEveryProgramsSelection() const { return false; }
};
