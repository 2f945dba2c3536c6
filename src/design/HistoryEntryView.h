#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QUuid>
#include <QWidget>

// Base of a history list entry: hover look, and a press inside the expand button's frame clicks it.
class HistoryEntryView : public QWidget {
    Q_OBJECT
public:
    explicit HistoryEntryView(QWidget *parent = nullptr)
        : QWidget(parent)
    {
    }

    QUuid entryId;                           // null: none
    QPointer<QAbstractButton> expandButton;  // a direct child of the row

    bool isHovered() const { return m_hovered; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    bool m_hovered = false;
};
