#pragma once

#include "calendar/CalendarEvent.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

#include <functional>

// A plain week list: one card per day, side by side, each listing its events as 58-high blocks.
// The owner fills columns and asks for layout (setNeedsLayout or layoutIfNeeded); every pass
// rebuilds the cards. Origin at the top left.
class CalendarWeekView : public QWidget {
    Q_OBJECT

public:
    struct DayColumn {
        QDateTime date;
        QList<CalendarEvent> events;
    };

    explicit CalendarWeekView(const QRect &frame = QRect(), QWidget *parent = nullptr);

    std::function<void(const CalendarEvent &, QWidget *)> onSelectEvent;
    QDateTime weekStart;
    QList<DayColumn> columns;

    void setNeedsLayout();
    void layoutIfNeeded();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();
    void eventClicked(QWidget *view);

    bool m_layoutPending = false;
    bool m_rendering = false;
};
