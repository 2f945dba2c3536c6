#pragma once

#include <QStringList>
#include <QWidget>

class QButtonGroup;

// A row of segments of which one is selected.
class SegmentedControl : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedControl(const QStringList &labels, QWidget *parent = nullptr);

    int selectedSegment() const;
    // Selects like a click (emits); an index out of range selects nothing.
    void setSelectedSegment(int index);
    // Selects without emitting (start value).
    void showSelectedSegment(int index);
    QStringList labels() const { return m_labels; }

signals:
    void segmentChanged(int index);

private:
    QStringList m_labels;
    QButtonGroup *m_group;
};
