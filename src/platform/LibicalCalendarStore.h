#pragma once

#include "platform/CalendarStore.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>

#include <memory>

struct icalcomponent_impl;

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
    // Source bytes of parsed files kept for the next read; past it the kept files are dropped.
    static constexpr qint64 maxCachedBytes = 64 * 1024 * 1024;

    // root: empty means "$XDG_DATA_HOME/Quovell/calendars".
    explicit LibicalCalendarStore(QString root = {});

    int authorizationStatus() override;
    void requestAccess(std::function<void(bool granted)> completion) override;
    QList<Calendar> calendars() override;
    QList<Event> events(const QDateTime &start, const QDateTime &end, const QList<Calendar> &calendars) override;

    QString root() const;
    static QString defaultRoot();

private:
    // A parsed file, reused while its size and modification time stay the same.
    struct ParsedFile {
        QDateTime modified;
        qint64 size = 0;
        std::shared_ptr<icalcomponent_impl> component;
    };
    // Call with the libical lock held. None (logged) for a file that cannot be used.
    std::shared_ptr<icalcomponent_impl> parsed(const QFileInfo &file);

    QString m_root;
    QHash<QString, ParsedFile> m_parsed;
    qint64 m_parsedBytes = 0;
};
