/*
 * Builds a row of checkable buttons in an exclusive QButtonGroup, so at most one is checked. A
 * button's group id is its position in the label list, which makes ids and emitted indices the
 * same number. Clicks are passed on from the group, while setSelectedSegment changes the state
 * through showSelectedSegment and then emits by itself.
 */
#include "accounts/SegmentedControl.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>

SegmentedControl::SegmentedControl(const QStringList &labels, QWidget *parent)
    : QWidget(parent), m_labels(labels), m_group(new QButtonGroup(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // One sheet for all the segments, parsed once.
    setStyleSheet(QStringLiteral("QPushButton{font-size:12px;padding:0 12px;border:1px solid #d0d0d0;background:white;}"
                                 "QPushButton:checked{background:#e6e6e6;font-weight:600;}"));
    for (int i = 0; i < labels.size(); ++i) {
        auto *b = new QPushButton(labels[i], this);
        b->setCheckable(true);
        b->setFixedHeight(24);
        m_group->addButton(b, i);
        layout->addWidget(b);
    }
    connect(m_group, &QButtonGroup::idClicked, this, &SegmentedControl::segmentChanged);
}

// Gives -1 while no segment is checked, as before the first selection.
int SegmentedControl::selectedSegment() const
{
    return m_group->checkedId();
}

void SegmentedControl::showSelectedSegment(int index)
{
    const QSignalBlocker block(m_group);
    if (QAbstractButton *b = m_group->button(index)) {
        b->setChecked(true);
    } else if (QAbstractButton *checked = m_group->checkedButton()) {
        // An exclusive group does not let its checked button be unchecked, so the rule is lifted
        // for this one change.
        m_group->setExclusive(false);
        checked->setChecked(false);
        m_group->setExclusive(true);
    }
}

void SegmentedControl::setSelectedSegment(int index)
{
    showSelectedSegment(index);
    // An index without a button has cleared the selection above, and no signal reports that.
    if (m_group->button(index))
        emit segmentChanged(index);
}
