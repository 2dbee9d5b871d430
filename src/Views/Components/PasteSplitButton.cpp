/*
 * Lays two child buttons side by side in a row and paints the shared capsule and the divider
 * behind them. A click on the chevron opens the caller's menu under the button, and a context menu
 * request opens the same menu at the pointer. The main part's click is left for the user of
 * mainPart() to connect.
 */
#include "PasteSplitButton.h"

#include "CapsuleButtonLabel.h"
#include "GlassStyle.h"
#include "IconButtonLabel.h"
#include "ToolTipName.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int dividerHeight = 18;
constexpr int spacing = 1;

} // namespace

PasteSplitButton::PasteSplitButton(QMenu* menu, QWidget* parent)
    : QWidget(parent)
    , m_menu(menu)
    , m_main(new CapsuleButtonLabel(QStringLiteral("Paste"), false, QMargins(12, 6, 10, 6), this))
    , m_chevron(new IconButtonLabel(QStringLiteral("chevron.down"), 10, Qt::white, chevronWidth, this))
{
    setFocusPolicy(Qt::NoFocus);
    m_chevron->setFixedSize(chevronWidth, chevronHeight);
    m_chevron->setFocusPolicy(Qt::TabFocus);
    ToolTipName::follow(m_chevron);
    m_chevron->setToolTip(tr("Paste options"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The divider is painted in the gap between the parts.
    layout->setSpacing(2 * spacing + 1);
    layout->addWidget(m_main, 0, Qt::AlignVCenter);
    layout->addWidget(m_chevron, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_chevron, &QAbstractButton::clicked, this, &PasteSplitButton::openMenuBelow);
}

void PasteSplitButton::openMenuBelow()
{
    // popup() takes screen coordinates and returns at once, without waiting for a choice.
    m_menu->popup(mapToGlobal(QPoint(0, height() + 2)));
}

void PasteSplitButton::contextMenuEvent(QContextMenuEvent* event)
{
    m_menu->popup(event->globalPos());
    // Accepting keeps the request from going on to the parent widget.
    event->accept();
}

void PasteSplitButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), CapsuleButtonLabel::cornerRadius, CapsuleButtonLabel::cornerRadius);
    painter.fillPath(shape, CapsuleButtonLabel::blue(GlassStyle::isDark(palette())));
    QColor divider(Qt::white);
    divider.setAlphaF(0.22);
    // right() is the main part's last pixel column, so one more is the first column of the gap.
    // With a part 60 wide at x 0 the gap is columns 60 to 62 and the divider takes 61.
    const int x = m_main->geometry().right() + 1 + spacing;
    painter.fillRect(QRect(x, (height() - dividerHeight) / 2, 1, dividerHeight), divider);
}
