#include "SegmentedControl.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>

namespace {

// Joined segments: one outline around the row, the chosen one in the accent colour. The colours
// are written out from the palette: a style sheet reads `palette(...)` only when it is set.
QString segmentStyle(bool first, bool last, const QPalette& palette)
{
    const auto colour = [&palette](QPalette::ColorGroup group, QPalette::ColorRole role) {
        return palette.color(group, role).name();
    };
    QString style = QStringLiteral("QPushButton { border: 1px solid %1; background: %2; color: %3; padding: 3px 7px;"
                                   " margin: 0; min-height: 16px;")
                        .arg(colour(QPalette::Active, QPalette::Mid), colour(QPalette::Active, QPalette::Button),
                             colour(QPalette::Active, QPalette::ButtonText));
    if (!first)
        style += QStringLiteral(" border-left: none;");
    if (first)
        style += QStringLiteral(" border-top-left-radius: 5px; border-bottom-left-radius: 5px;");
    if (last)
        style += QStringLiteral(" border-top-right-radius: 5px; border-bottom-right-radius: 5px;");
    style += QStringLiteral(" }"
                            "QPushButton:hover:!checked { background: %1; }"
                            "QPushButton:checked { background: %2; color: %3; }"
                            "QPushButton:disabled { color: %4; }")
                 .arg(colour(QPalette::Active, QPalette::Midlight), colour(QPalette::Active, QPalette::Highlight),
                      colour(QPalette::Active, QPalette::HighlightedText), colour(QPalette::Active, QPalette::Mid));
    return style;
}

} // namespace

SegmentedControl::SegmentedControl(const QStringList& labels, const QString& accessibleName, QWidget* parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
{
    setAccessibleName(accessibleName);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < labels.size(); ++i) {
        auto* button = new QPushButton(labels.at(i));
        button->setCheckable(true);
        // A segment never cuts its label short.
        button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        m_group->addButton(button, i);
        layout->addWidget(button);
    }
    layout->addStretch();
    m_group->setExclusive(true);
    connect(m_group, &QButtonGroup::idClicked, this, &SegmentedControl::activated);
    applyStyle();
}

void SegmentedControl::applyStyle()
{
    const QList<QAbstractButton*> buttons = m_group->buttons();
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setStyleSheet(segmentStyle(i == 0, i == buttons.size() - 1, palette()));
}

// Follows a change of theme, and of font: a widget with a style sheet keeps the font it had when
// the sheet was set.
void SegmentedControl::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        applyStyle();
}

int SegmentedControl::currentIndex() const { return m_group->checkedId(); }

void SegmentedControl::setCurrentIndex(int index)
{
    if (QAbstractButton* button = m_group->button(index))
        button->setChecked(true);
}
