/*
 * Sorts a window class into one of two fixed lists of terminals, using the accessibility role only
 * to catch terminals that neither list names.
 */
#include "TerminalKind.h"

#include <QStringList>

TerminalKind terminalKindOf(const QString& windowClass, const std::optional<QString>& role)
{
    static const QStringList withoutCopyShortcut { "xterm", "uxterm", "urxvt", "rxvt", "aterm", "eterm" };
    static const QStringList withCopyShortcut { "gnome-terminal", "gnome-terminal-server", "kgx", "org.gnome.console",
                                                "konsole", "xfce4-terminal", "tilix", "terminator", "kitty",
                                                "alacritty", "org.wezfurlong.wezterm", "wezterm", "qterminal",
                                                "lxterminal", "mate-terminal", "terminology", "sakura", "guake",
                                                "tilda", "st-256color", "foot", "cool-retro-term", "deepin-terminal" };
    // The lists are lower case and matched whole, so "XTerm" is found as "xterm" but "xterm-dev"
    // is not.
    const QString name = windowClass.toLower();
    // Tested before the role: an xterm that reports "AXTerminal" must still count as having no
    // copy key.
    if (withoutCopyShortcut.contains(name))
        return TerminalKind::NoCopyShortcut;
    if (withCopyShortcut.contains(name) || role == QLatin1String("AXTerminal"))
        return TerminalKind::CopyShortcut;
    return TerminalKind::None;
}
