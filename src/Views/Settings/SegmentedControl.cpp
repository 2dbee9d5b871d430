/*
 * Shows a row of checkable buttons of which one at most is down, and reports the user's choice by
 * position. The button group holds the selection, so no separate index has to be kept in step.
 */
#include "SegmentedControl.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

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
        // The id is the label's position, which makes checkedId() the index, or -1 while nothing
        // is checked.
        m_group->addButton(button, i);
        layout->addWidget(button);
    }
    layout->addStretch();
    m_group->setExclusive(true);
    // idClicked comes from clicks only, so setCurrentIndex doesn't emit activated.
    connect(m_group, &QButtonGroup::idClicked, this, &SegmentedControl::activated);
}

int SegmentedControl::currentIndex() const { return m_group->checkedId(); }

void SegmentedControl::setCurrentIndex(int index)
{
    // An index with no button leaves the selection as it was.
    if (QAbstractButton* button = m_group->button(index))
        button->setChecked(true);
}
