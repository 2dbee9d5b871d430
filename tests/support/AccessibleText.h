#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The text field of another program as its accessibility (AT-SPI) tree shows it, for tests that
// read back what landed there or select text without keys: the first text element of the
// program's tree, depth first.
namespace AccessibleText {

std::optional<QString> text(qint64 processIdentifier);
// An element on screen in one of the program's windows is named `text` or holds it as its whole text.
bool shows(qint64 processIdentifier, const QString& text);
enum class Lines { one, many };
// The text of the program's text element that has the keyboard focus, when it is a field of `lines`.
std::optional<QString> focusedText(qint64 processIdentifier, Lines lines);
// The names of what the program's windows show, in order (the first forty).
QStringList shownNames(qint64 processIdentifier);
enum class State { focused, checked };
// An element of the program named `name`, on screen or not (GTK 4 tells no element inside a window
// showing), is in `state`.
bool has(qint64 processIdentifier, const QString& name, State state);
// One of the program's windows is active as the program itself sees it: it has taken in the
// window manager's activation, and asked for any of its own before.
bool hasActiveWindow(qint64 processIdentifier);
// Selects the characters from `start` up to `end`; false when the program has no text element or refused.
bool select(qint64 processIdentifier, int start, int end);

} // namespace AccessibleText
