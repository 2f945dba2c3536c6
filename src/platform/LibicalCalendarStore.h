#pragma once

#include "platform/CalendarStore.h"

// Local calendars as folders of .ics files: <root>/<calendar>/*.ics. A calendar's title is the NAME
// (or X-WR-CALNAME) of its first readable file, else the folder's name; its colour that file's COLOR
// or X-APPLE-CALENDAR-COLOR. Recurrences are expanded inside the asked range, each occurrence with
// the id "<UID>/<start>". A file that is unreadable, too large or malformed is skipped with a log
// line naming it. Access is the consent kept by Permissions (the calendar row).
class LibicalCalendarStore : public CalendarStore {
public:
    static constexpr qint64 maxFileSize = 5 * 1024 * 1024;
    // Occurrences of one event kept per asked range; more are dropped with a log line.
    static constexpr int maxOccurrencesPerEvent = 1000;

    // root: empty means "$XDG_DATA_HOME/Quovell/calendars".
    explicit LibicalCalendarStore(QString root = {});

    int authorizationStatus() override;
    void requestAccess(std::function<void(bool granted)> completion) override;
    QList<Calendar> calendars() override;
    QList<Event> events(const QDateTime &start, const QDateTime &end, const QList<Calendar> &calendars) override;

    QString root() const;
    static QString defaultRoot();

private:
    QString m_root;
};
