#pragma once

#include <QColor>
#include <QWidget>

// Base of a calendar list entry: hover border in the accent colour current when the row was made.
// Presses go on to the parent.
class CalendarEventRowView : public QWidget {
    Q_OBJECT
public:
    explicit CalendarEventRowView(QWidget *parent = nullptr);

    QString eventId;

    bool isHovered() const { return m_hovered; }
    QColor eventColor() const { return m_eventColor; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_hovered = false;
    QColor m_eventColor;
};
