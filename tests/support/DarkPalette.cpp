/*
 * Builds two fixed dark palettes from colours written in the code, independent of the desktop the
 * program runs on. darkPalette names its roles one by one, while darkerDesktopPalette fills each
 * colour group from a list in which the position decides the role.
 */
#include "DarkPalette.h"

#include <QStringList>

QPalette darkPalette()
{
    // setColor without a group sets the role for the active, inactive and disabled groups alike.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2e));
    dark.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x20));
    dark.setColor(QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
    dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3e));
    dark.setColor(QPalette::ButtonText, QColor(0xe6, 0xe6, 0xe6));
    dark.setColor(QPalette::Highlight, QColor(0x3d, 0x6d, 0xcc));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::Mid, QColor(0x48, 0x48, 0x4c));
    // The fourth number is the alpha: 0x90 is 144 of 255, so placeholders show at about 56 % of
    // the text colour.
    dark.setColor(QPalette::PlaceholderText, QColor(0xe6, 0xe6, 0xe6, 0x90));
    // Dark desktop themes give links a light blue; Qt's default blue is unreadable on a dark window.
    dark.setColor(QPalette::Link, QColor(0x6c, 0xa8, 0xff));
    dark.setColor(QPalette::LinkVisited, QColor(0xb4, 0x8c, 0xff));
    return dark;
}

QPalette darkerDesktopPalette()
{
    // qt6ct lists the colour roles in their enumeration order, WindowText first.
    const QString active = QStringLiteral(
        "#ffffffff, #ff424245, #ff979797, #ff5e5c5b, #ff302f2e, #ff4a4947, #ffffffff, #ffffffff, #ffffffff, #ff3d3d3d, "
        "#ff222020, #ffe7e4e0, #ff12608a, #fff9f9f9, #ff0986d3, #ffa70b06, #ff5c5b5a, #ffffffff, #ff3f3f36, #ffffffff, "
        "#80ffffff");
    // Differs from the active list only in entries 0, 6, 8 and 13, the text colours, which are
    // grey here.
    const QString disabled = QStringLiteral(
        "#ff808080, #ff424245, #ff979797, #ff5e5c5b, #ff302f2e, #ff4a4947, #ff808080, #ffffffff, #ff808080, #ff3d3d3d, "
        "#ff222020, #ffe7e4e0, #ff12608a, #ff808080, #ff0986d3, #ffa70b06, #ff5c5b5a, #ffffffff, #ff3f3f36, #ffffffff, "
        "#80ffffff");
    QPalette palette;
    const auto fill = [&palette](QPalette::ColorGroup group, const QString& list) {
        const QStringList colours = list.split(QStringLiteral(", "));
        // The index is cast to the role, so an entry added or left out shifts all that follow:
        // entry 9 is Base, entry 10 Window. Colours are written #AARRGGBB.
        for (int role = 0; role < colours.size(); ++role)
            palette.setColor(group, QPalette::ColorRole(role), QColor::fromString(colours[role]));
    };
    fill(QPalette::Active, active);
    fill(QPalette::Inactive, active);
    fill(QPalette::Disabled, disabled);
    return palette;
}
