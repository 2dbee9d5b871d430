/*
 * Works through five fonts and then the symbol names, laying out a sample line or looking up an
 * icon at each step, and lets the caller's predicate stop it between any two steps.
 */
#include "PanelWarmUp.h"

#include "PanelFont.h"
#include "SymbolIcons.h"

#include <QTextLayout>

namespace PanelWarmUp {

namespace {

void shape(const QFont& font)
{
    QTextLayout layout(QStringLiteral("Entry 1: quick brown fox"), font);
    layout.beginLayout();
    // Creating the line is what shapes the text with the font; constructing the layout does not.
    layout.createLine();
    layout.endLayout();
}

} // namespace

void runWhile(const std::function<bool()>& worthIt)
{
    // The history panel's fonts first: its rows, header and search field.
    const QFont fonts[] = { PanelFont::monospaced(12), PanelFont::system(9), PanelFont::system(10, QFont::DemiBold),
                            PanelFont::system(10), PanelFont::monospaced(11) };
    for (const QFont& font : fonts) {
        if (!worthIt())
            return;
        shape(font);
    }
    for (const QString& symbol : SymbolIcons::symbolNames()) {
        if (!worthIt())
            return;
        SymbolIcons::icon(symbol);
    }
}

} // namespace PanelWarmUp
