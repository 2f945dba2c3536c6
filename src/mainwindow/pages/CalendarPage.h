#pragma once

#include "calendar/CalendarEvent.h"
#include "mainwindow/pages/TabPage.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>

class CalendarEventPopover;
class CalendarTimeGridView;
class FlippedView;
class QAbstractButton;
class QButtonGroup;
class QLabel;
class QScrollArea;

// The Calendar tab: one day or one week of local and Google events in the hour grid, with
// stepping, Today, the Day/Week switch, source badges and an event popover.
class CalendarPage : public TabPage {
    Q_OBJECT

public:
    enum class CalendarViewMode { day, week };
    using Fetch = std::function<void(const QDateTime &, const QDateTime &,
                                     std::function<void(const QList<CalendarEvent> &)>)>;

    explicit CalendarPage(PageContext &context);

    virtual void setupCalendarView();
    virtual void refreshCalendarEvents();
    void refreshOnShow() override;

    void calendarPrevDay();
    void calendarNextDay();
    void calendarToday();
    void calendarViewModeChanged(int segment);
    void updateCalendarView();
    void showCalendarEventPopover(const CalendarEvent &event, QWidget *relativeTo);
    void openMeetingLink(QAbstractButton *sender);
    void toggleCalendarEventExpansion(QWidget *sender);

    static QDateTime startOfWeek(const QDateTime &date);
    static QString formatCalendarWeekRange(const QDateTime &date);
    static QString formatCalendarDate(const QDateTime &date);
    static QString cleanHTMLNotes(const QString &notes);

    // The range fetch; the shared calendar service unless a test puts another.
    Fetch fetchEvents;

    QPointer<QWidget> calendarContentView;
    QPointer<QScrollArea> calendarScrollView;
    QPointer<FlippedView> calendarContainer;
    QPointer<QLabel> calendarDateLabel;
    // The day shown; the moment the page was created until the user picks another.
    QDateTime selectedCalendarDate;
    QList<CalendarEvent> calendarEvents;
    QSet<QString> expandedCalendarEventIds;
    CalendarViewMode calendarViewMode = CalendarViewMode::day;
    QPointer<QWidget> calendarViewControl;
    QPointer<QWidget> calendarWeekView;
    QPointer<CalendarTimeGridView> calendarGridView;
    QPointer<CalendarEventPopover> calendarPopover;
    QPointer<QWidget> googleBadge;
    // "Calendar access is off" with a button that asks for it; shown while local calendars can't be read.
    QPointer<QWidget> calendarAccessHint;

protected:
    void build() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void step(int days);
    void updateDateLabel();
    void layoutContent();
    // The width the grid is given: that of the scroll view's room.
    qreal availableGridWidth() const;
    // Gives the grid the scroll view's room again when it changed, and sizes the container to it.
    void fitGridToView();
    void updateAccessHint();
    // The focus on an event's block (`block`, else the grid's first block of that event) and its
    // window the active one; nothing when the event has no block shown.
    void focusEventBlock(QWidget *block, const QString &eventId);
    void calendarAccessRequested();
    QWidget *createCalendarSourceBadge(const QString &text, int x, const QColor &color, QWidget *parent);

    QButtonGroup *m_modeGroup = nullptr;
    QWidget *m_title = nullptr;
    QWidget *m_navigationRow = nullptr;
    QWidget *m_badgeRow = nullptr;
    QWidget *m_nextButton = nullptr;
    QWidget *m_todayButton = nullptr;
    // The width the grid was last given.
    qreal m_gridWidthGiven = -1;
    // Each fetch's number; a reply for an older one is dropped.
    quint64 m_fetchGeneration = 0;
};
