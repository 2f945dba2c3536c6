#pragma once

#include "mainwindow/pages/TabPage.h"

#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <QString>

class QLabel;
class QScrollArea;

// The Calendar tab: the shown day or week (its event list joins when the calendar records land).
class CalendarPage : public TabPage {
    Q_OBJECT

public:
    enum class CalendarViewMode { day, week };

    explicit CalendarPage(PageContext &context);

    virtual void setupCalendarView();
    virtual void refreshCalendarEvents();
    void refreshOnShow() override;

    QPointer<QScrollArea> calendarScrollView;
    QPointer<QWidget> calendarContainer;
    QPointer<QLabel> calendarDateLabel;
    // The day shown; the moment the page was created until the user picks another.
    QDateTime selectedCalendarDate;
    QSet<QString> expandedCalendarEventIds;
    CalendarViewMode calendarViewMode = CalendarViewMode::day;
    QPointer<QWidget> calendarViewControl;
    QPointer<QWidget> calendarWeekView;
    QPointer<QWidget> calendarGridView;
    QPointer<QWidget> calendarPopover;

protected:
    void build() override;
};
