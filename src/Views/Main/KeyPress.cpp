/*
 * Reduces a Qt key event to the few values the shortcuts compare, then answers questions about
 * them. fromEvent() masks the modifiers first, and the exact comparison in isCommandOnly() depends
 * on that.
 */
#include "KeyPress.h"

#include "Text/Graphemes.h"

#include <QKeyEvent>

namespace {

constexpr Qt::KeyboardModifiers shortcutModifiers
    = Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier;

// The range 0xF700 to 0xF8FF lies inside the second printable range, so it has to be cut out
// again. Control codes such as 0x7F fail both ranges.
bool isSearchableCodePoint(char32_t codePoint)
{
    const bool printable = (codePoint >= 0x20 && codePoint <= 0x7E) || (codePoint >= 0xA0 && codePoint <= 0xFFFF);
    const bool functionKeyRange = codePoint >= 0xF700 && codePoint <= 0xF8FF;
    return printable && !functionKeyRange;
}

} // namespace

KeyPress KeyPress::fromEvent(const QKeyEvent& event)
{
    return { event.key(), event.modifiers() & shortcutModifiers, event.text(), quint64(event.timestamp()) };
}

bool KeyPress::isCommandOnly() const { return modifiers == Qt::ControlModifier; }

bool KeyPress::isCommandShortcut(Qt::Key letter, bool shift) const
{
    return key == letter && has(Qt::ControlModifier) && has(Qt::ShiftModifier) == shift && !has(Qt::AltModifier)
        && !has(Qt::MetaModifier);
}

std::optional<int> KeyPress::commandNumber() const
{
    if (!isCommandOnly() || key < Qt::Key_1 || key > Qt::Key_9)
        return std::nullopt;
    // Qt's digit keys are consecutive, so Key_7 minus Key_0 gives 7.
    return key - Qt::Key_0;
}

std::optional<QString> KeyPress::searchCharacter() const
{
    // Shift is let through, as it is part of typing capitals.
    if (has(Qt::ControlModifier) || has(Qt::AltModifier) || has(Qt::MetaModifier))
        return std::nullopt;
    if (text.isEmpty() || Graphemes::count(text) != 1)
        return std::nullopt;
    // The first code point, not the first UTF-16 unit: a surrogate would look like a BMP letter.
    if (!isSearchableCodePoint(text.toUcs4().constFirst()))
        return std::nullopt;
    return text;
}
