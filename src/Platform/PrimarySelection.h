#pragma once

#include <QString>
#include <functional>
#include <optional>

// The desktop's PRIMARY selection: the text last selected with the mouse or keyboard in any
// program, which some programs (xterm) offer instead of a copy. Main thread only, except for the
// readers it gives.
class PrimarySelection {
public:
    // Reads the selected text where it is called, on any thread: none when the owner does not
    // hand it over in time.
    using TextReader = std::function<std::optional<QString>()>;

    virtual ~PrimarySelection() = default;

    // A read of the selected text, for another thread while its owner takes its time: empty when
    // another program than the one that owns `window` holds the selection, or nobody does.
    virtual TextReader textReader(quint32 window) = 0;
    // Makes this program offer `text` as the selection.
    virtual void setText(const QString& text) = 0;
    // Whether the session tells every program's selection as it is made (Wayland's data control),
    // so that reading it needs no key in the program that made it.
    virtual bool tellsEveryProgramsSelection() const { return false; }
};
