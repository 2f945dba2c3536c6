#pragma once

#include "calendar/CalendarEvent.h"

#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

// Days side by side as columns of an hour grid (7:00 to 19:00, widened to whole hours that take in
// every timed event of the shown days): day labels on top, a band of
// all-day pills under them (as tall as its pills need), and each day's timed events as blocks, overlapping ones spread over
// sub-columns. Origin at the top left. setDays only stores; blocks and the frame size follow in
// the next layout pass (posted, or run at once by layoutIfNeeded).
class CalendarTimeGridView : public QWidget {
    Q_OBJECT

public:
    struct Config {
        int dayCount = 7;
        qreal headerHeight = 44;
        qreal allDayHeight = 34;
        qreal timeColWidth = 64;
        // Small enough that a week fits the main window at its default size.
        qreal dayColMinWidth = 110;
        qreal hourRowHeight = 56;
        qreal gridInset = 12;
        int displayStartHour = 7;
        int displayEndHour = 19;
    };

    struct LayoutItem {
        CalendarEvent event;
        int column = 0;
        int columns = 1;
    };

    explicit CalendarTimeGridView(const QRect &frame = QRect(), QWidget *parent = nullptr);

    Config config;
    std::function<void(const CalendarEvent &, QWidget *)> onSelectEvent;
    QList<QDateTime> days;
    QList<CalendarEvent> events;

    void setDays(const QList<QDateTime> &days, const QList<CalendarEvent> &events, qreal availableWidth);
    qreal dayColWidth() const { return m_dayColWidth; }
    // Runs a pending layout pass now.
    void layoutIfNeeded();
    void setNeedsLayout();

    // The overlap pass over one day's timed events, sorted by start.
    static QList<LayoutItem> layoutColumns(const QList<CalendarEvent> &sorted);
    // The frame of a timed block in its day column, or none when the event lies outside the hours.
    static std::optional<QRectF> timedBlockFrame(const Config &config, qreal dayColWidth, int dayIndex,
                                                 const QDateTime &dayStart, const LayoutItem &item);
    // The frame of the k-th all-day pill of a day.
    static QRectF allDayPillFrame(const Config &config, qreal dayColWidth, int dayIndex, int k);
    // The events overlapping each day, in the order of events.
    static QList<QList<CalendarEvent>> eventsByDay(const QList<QDateTime> &days, const QList<CalendarEvent> &events);
    // The hours the grid shows for these days: 7 to 19 at least, widened to take in each timed event.
    static std::pair<int, int> displayHours(const QList<QDateTime> &days, const QList<CalendarEvent> &events);
    // The height of the all-day band for these days: it holds every pill shown, so no timed block
    // lies over one.
    static qreal allDayBandHeight(const QList<QDateTime> &days, const QList<CalendarEvent> &events);
    // The frame size a layout pass gives.
    QSize layoutSize() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void layoutPass();
    void rebuildEventBlocks();
    void eventBlockClicked(QWidget *view);
    qreal left() const { return config.gridInset + config.timeColWidth; }
    qreal gridTop() const { return config.headerHeight + config.allDayHeight; }
    qreal dayLeft(int i) const { return left() + m_dayColWidth * i; }

    qreal m_dayColWidth = 160;
    bool m_layoutPending = false;
};
