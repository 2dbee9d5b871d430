/*
 * Lays out a row of icon buttons over a title and draws them in the palette's colours. addButton
 * names each button after its symbol, and that object name is both the key for button() and the
 * icon that setPinned draws. setPinned redraws everything, so the first drawing, a pin change and
 * a palette change all take the same path.
 */
#include "HistoryHeader.h"

#include "HistoryColumnPresentation.h"
#include "Views/Components/GlassStyle.h"
#include "Views/Components/PanelFont.h"
#include "Views/Components/SymbolIcons.h"
#include "Views/Components/ToolTipName.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

HistoryHeader::HistoryHeader(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("historyHeader"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 0);
    column->setSpacing(2);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    buttons->addStretch(1);
    buttons->addWidget(addButton(QStringLiteral("plus"), QStringLiteral("Add clipboard item (Ctrl+N)"), &HistoryHeader::addClicked));
    buttons->addWidget(addButton(QStringLiteral("magnifyingglass"), QStringLiteral("Search clipboard history (Ctrl+F)"),
                                 &HistoryHeader::searchClicked));
    m_pin = addButton(QStringLiteral("pin"), HistoryColumnPresentation::pinToolTip(false), &HistoryHeader::pinClicked);
    buttons->addWidget(m_pin);
    buttons->addWidget(addButton(QStringLiteral("gearshape"), QStringLiteral("Open Preferences"), &HistoryHeader::preferencesClicked));
    column->addLayout(buttons);
    m_title = new QLabel(QStringLiteral("Clipboard history"), this);
    m_title->setObjectName(QStringLiteral("historyTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    PanelFont::keepSystem(m_title, 10, QFont::DemiBold);
    column->addWidget(m_title);
    // After the buttons exist, so the drag filter watches them too.
    m_drag.add(this);
    // The buttons have no icons until this first call, which needs both m_pin and m_title.
    setPinned(false);
}

int HistoryHeader::buttonRowBottom() const
{
    // The top margin of 8 and the button height of 20 give 28.
    return layout()->contentsMargins().top() + buttonHeight;
}

QToolButton* HistoryHeader::addButton(const QString& symbol, const QString& toolTip, void (HistoryHeader::*clicked)())
{
    auto* button = new QToolButton(this);
    button->setObjectName(symbol);
    button->setToolTip(toolTip);
    button->setFocusPolicy(Qt::TabFocus);
    ToolTipName::follow(button);
    button->setFixedSize(24, buttonHeight);
    button->setIconSize(QSize(10, 14));
    // The signal is passed as a member pointer, so one lambda serves all the buttons; m_drag wraps
    // it to hold back clicks that end a drag.
    connect(button, &QToolButton::clicked, this, m_drag.unlessDragging([this, clicked] { Q_EMIT(this->*clicked)(); }));
    return button;
}

// Null if no button has that name. The pin button keeps the name "pin" even while its icon is
// "pin.fill".
QToolButton* HistoryHeader::button(const QString& symbol) const
{
    return findChild<QToolButton*>(symbol);
}

void HistoryHeader::setPinned(bool pinned)
{
    // Kept so that a palette change can redraw the same state.
    m_pinned = pinned;
    QPalette colours = m_title->palette();
    colours.setColor(QPalette::WindowText, GlassStyle::secondaryColor(palette()));
    m_title->setPalette(colours);
    m_pin->setToolTip(HistoryColumnPresentation::pinToolTip(pinned));
    for (QToolButton* button : findChildren<QToolButton*>()) {
        const QString symbol = button == m_pin ? HistoryColumnPresentation::pinSymbol(pinned) : button->objectName();
        const QColor colour = button == m_pin && pinned ? palette().color(QPalette::Highlight) : palette().color(QPalette::ButtonText);
        button->setIcon(SymbolIcons::tintedPixmap(symbol, 14, colour, devicePixelRatioF()));
    }
}

void HistoryHeader::changeEvent(QEvent* event)
{
    // m_title is null early in construction. It is created after m_pin, so once it is set,
    // setPinned can use both.
    QWidget::changeEvent(event);
    // The icons and the title are drawn in the palette's colours.
    if (event->type() == QEvent::PaletteChange && m_title)
        setPinned(m_pinned);
}
