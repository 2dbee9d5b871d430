/*
 * Makes the parts of a header row: a layout, captions and symbol buttons. Each is returned without
 * a parent, so the caller must put it into a layout or widget that takes ownership.
 */
#include "PaneHeader.h"

#include "GlassStyle.h"
#include "PanelFont.h"
#include "SymbolIcons.h"
#include "ToolTipName.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace PaneHeader {

QHBoxLayout* row()
{
    auto* header = new QHBoxLayout;
    header->setContentsMargins(8, 8, 8, 8);
    header->setSpacing(6);
    return header;
}

QLabel* caption(const QString& text, bool semibold)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    PanelFont::keepSystem(label, 10, semibold ? QFont::DemiBold : QFont::Normal);
    QPalette palette = label->palette();
    // The colour is read from the palette once, when the caption is made.
    palette.setColor(QPalette::WindowText, GlassStyle::secondaryColor(palette));
    label->setPalette(palette);
    return label;
}

QToolButton* button(const QString& symbol, const QString& toolTip, QObject* context, const std::function<void()>& action)
{
    auto* button = new QToolButton;
    button->setObjectName(symbol);
    button->setIcon(SymbolIcons::buttonIcon(symbol));
    button->setIconSize(QSize(12, 12));
    button->setToolTip(toolTip);
    button->setFocusPolicy(Qt::TabFocus);
    ToolTipName::follow(button);
    PanelFont::keepSystem(button, 11);
    // With `context` as the receiver, the connection ends when that object is destroyed, and later
    // clicks no longer run the action.
    QObject::connect(button, &QToolButton::clicked, context, action);
    return button;
}

void run(const std::function<void()>& action)
{
    // Calling an empty std::function throws, so an action that was not given is skipped.
    if (action)
        action();
}

} // namespace PaneHeader
