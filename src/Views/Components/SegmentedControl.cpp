#include "SegmentedControl.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

namespace {

// Joined segments: one outline around the row, the chosen one in the accent colour.
QString segmentStyle(bool first, bool last)
{
    QString style = QStringLiteral("QPushButton { border: 1px solid palette(mid); background: palette(button);"
                                   " color: palette(button-text); padding: 3px 7px; margin: 0; min-height: 16px;");
    if (!first)
        style += QStringLiteral(" border-left: none;");
    if (first)
        style += QStringLiteral(" border-top-left-radius: 5px; border-bottom-left-radius: 5px;");
    if (last)
        style += QStringLiteral(" border-top-right-radius: 5px; border-bottom-right-radius: 5px;");
    style += QStringLiteral(" }"
                            "QPushButton:hover:!checked { background: palette(midlight); }"
                            "QPushButton:checked { background: palette(highlight); color: palette(highlighted-text); }"
                            "QPushButton:disabled { color: palette(mid); }");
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
        button->setStyleSheet(segmentStyle(i == 0, i == labels.size() - 1));
        // A segment never cuts its label short.
        button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        m_group->addButton(button, i);
        layout->addWidget(button);
    }
    layout->addStretch();
    m_group->setExclusive(true);
    connect(m_group, &QButtonGroup::idClicked, this, &SegmentedControl::activated);
}

int SegmentedControl::currentIndex() const { return m_group->checkedId(); }

void SegmentedControl::setCurrentIndex(int index)
{
    if (QAbstractButton* button = m_group->button(index))
        button->setChecked(true);
}
