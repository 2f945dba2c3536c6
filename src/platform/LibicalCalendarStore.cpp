/*
 * Reads calendar folders through libical and turns their events into dated occurrences for a
 * caller's range. Both reading methods list a folder's files in name order and fetch each through
 * a parse cache, which reuses a component while the file's size and modification time match. For
 * events, replaced occurrences are gathered per file first, then each event is expanded, filtered
 * against the range and appended to one list that is sorted at the end. One process-wide mutex
 * covers libical's global state, the cached components and the cache map, so the helpers that
 * touch them run with it held.
 */
#include "platform/LibicalCalendarStore.h"

#include "core/Dispatch.h"
#include "core/Logger.h"
#include "platform/Permissions.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

#include <libical/ical.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>

namespace {
const QString kSource = QStringLiteral("Calendar");

// libical keeps global state (error flags, the built-in zone cache): one reader at a time.
std::mutex &libicalMutex()
{
    static std::mutex m;
    return m;
}

void logSkipped(const QString &path, const QString &reason)
{
    Logger::shared().log(kSource, LogLevel::warning, "⚠️ Skipped calendar file " + path + ": " + reason);
}

using ComponentPtr = std::shared_ptr<icalcomponent>;

// "#RRGGBB", "#RRGGBBAA" (Apple's form) or a CSS colour name.
QColor parseColor(const QString &text)
{
    const QString t = text.trimmed();
    // Qt reads nine characters as "#AARRGGBB", so the alpha-last form is split by hand:
    // "#FF000080" gives red 255, green 0, blue 0 and alpha 128. If the digits are not hex, the
    // text falls through to Qt's parser and ends as an invalid colour.
    if (t.size() == 9 && t.startsWith('#')) {
        bool ok = false;
        const uint v = t.mid(1).toUInt(&ok, 16);
        if (ok)
            return QColor((v >> 24) & 0xff, (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff);
    }
    QColor c = QColor::fromString(t);
    return c.isValid() ? c : QColor();
}

// Reads the first property of the kind and ignores further ones. nullopt means absent; a returned
// string may still be blank, so callers test for that themselves.
std::optional<QString> textProperty(icalcomponent *comp, icalproperty_kind kind)
{
    icalproperty *p = icalcomponent_get_first_property(comp, kind);
    if (!p)
        return std::nullopt;
    // Text values unescaped ("\," is a comma); others in their iCalendar form.
    const icalvalue *value = icalproperty_get_value(p);
    const char *v = value && icalvalue_isa(value) == ICAL_TEXT_VALUE ? icalvalue_get_text(value)
                                                                      : icalproperty_get_value_as_string(p);
    if (!v)
        return std::nullopt;
    return QString::fromUtf8(v);
}

// Compares names without regard to case and returns the first match that has a value; a match
// without one does not end the search.
std::optional<QString> xProperty(icalcomponent *comp, const char *name)
{
    for (icalproperty *p = icalcomponent_get_first_property(comp, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(comp, ICAL_X_PROPERTY)) {
        const char *n = icalproperty_get_x_name(p);
        if (n && qstricmp(n, name) == 0) {
            const char *v = icalproperty_get_x(p);
            if (v)
                return QString::fromUtf8(v);
        }
    }
    return std::nullopt;
}

// A date or floating time is wall-clock time here; a UTC or zoned time is an instant.
bool isWallClock(const icaltimetype &t)
{
    return t.is_date || (!icaltime_is_utc(t) && !t.zone);
}

QDateTime wallClock(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

// Returns an invalid QDateTime for a null time, local midnight for a date, local wall clock for a
// floating time and a UTC value for one with a zone. For example, 09:00 in a zone at UTC+2 becomes
// 07:00 UTC, while a floating 09:00 stays 09:00 local.
QDateTime toDateTime(const icaltimetype &t)
{
    if (icaltime_is_null_time(t))
        return {};
    if (t.is_date)
        return wallClock(t.year, t.month, t.day, 0, 0, 0);
    if (isWallClock(t))
        return wallClock(t.year, t.month, t.day, t.hour, t.minute, t.second);
    const icaltimezone *zone = icaltime_is_utc(t) ? icaltimezone_get_utc_timezone() : t.zone;
    return QDateTime::fromSecsSinceEpoch(icaltime_as_timet_with_zone(t, zone), Qt::UTC);
}

// An occurrence start as libical hands it over: seconds of the instant, or of the wall clock read
// as UTC when the event's times are dates or floating.
QDateTime occurrenceStart(time_t t, bool wall)
{
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(t, Qt::UTC);
    // Relabels instead of converting: a floating 09:00 arrives as 09:00 UTC, and its date and time
    // are taken over unchanged as 09:00 local. A conversion would shift it by the local offset.
    return wall ? QDateTime(utc.date(), utc.time(), Qt::LocalTime) : utc;
}

icaltimetype toIcalUtc(const QDateTime &t)
{
    return icaltime_from_timet_with_zone(t.toSecsSinceEpoch(), 0, icaltimezone_get_utc_timezone());
}

QString idStamp(const QDateTime &start, bool allDay)
{
    // All-day stamps use the local date, since converting local midnight to UTC could land on the
    // previous day. Timed starts are stamped in UTC, so 09:00 at UTC+1 ends in T080000Z.
    return allDay ? start.date().toString(QStringLiteral("yyyyMMdd"))
                  : start.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// Seconds between two instants of the rule's frequency, for bounding the walk.
double frequencySeconds(icalrecurrencetype_frequency f)
{
    switch (f) {
    case ICAL_SECONDLY_RECURRENCE: return 1;
    case ICAL_MINUTELY_RECURRENCE: return 60;
    case ICAL_HOURLY_RECURRENCE: return 3600;
    case ICAL_DAILY_RECURRENCE: return 86400;
    case ICAL_WEEKLY_RECURRENCE: return 7 * 86400.0;
    // The shortest month, so the step estimate errs on the high side.
    case ICAL_MONTHLY_RECURRENCE: return 28 * 86400.0;
    case ICAL_YEARLY_RECURRENCE: return 365 * 86400.0;
    default: return 86400;
    }
}

// Upper bound for the estimated rule steps between an event's start and the range end. At interval
// 1 it admits about 547 years of a daily rule, but only about 2.3 days of a secondly one.
constexpr double maxRuleSteps = 200000;

struct Expansion {
    std::vector<time_t> starts;
    int dropped = 0;
};

// Callback for libical, run for each occurrence it finds; data is the Expansion passed along. Once
// the limit is reached it only counts, so memory stays bounded and the caller can log that
// something was left out.
void collectOccurrence(icalcomponent *, icaltime_span *span, void *data)
{
    auto *e = static_cast<Expansion *>(data);
    if (int(e->starts.size()) >= LibicalCalendarStore::maxOccurrencesPerEvent) {
        ++e->dropped;
        return;
    }
    e->starts.push_back(span->start);
}

// Holds references to its caller's path, calendar, range and output list, so it must not outlive
// the loop body in events() that builds it. The millisecond copies are initialised from rangeStart
// and rangeEnd and therefore have to stay declared after them.
struct FileReader {
    const QString &path;
    const CalendarStore::Calendar &calendar;
    const QDateTime &rangeStart;
    const QDateTime &rangeEnd;
    QList<CalendarStore::Event> &out;
    // The range as plain numbers: comparing local times with instants costs a zone lookup each.
    qint64 rangeStartMs = rangeStart.toMSecsSinceEpoch();
    qint64 rangeEndMs = rangeEnd.toMSecsSinceEpoch();

    void readEvent(icalcomponent *ev, const std::set<qint64> &overridden);
};

// Works out the event's start and length once, then obtains its starts: one for a single event or
// a changed occurrence, libical's expansion otherwise. Each start that is not replaced, not a
// duplicate and overlaps the range becomes an Event. overridden holds the replaced starts of the
// same UID in seconds since the epoch.
void FileReader::readEvent(icalcomponent *ev, const std::set<qint64> &overridden)
{
    const icaltimetype dtstart = icalcomponent_get_dtstart(ev);
    if (icaltime_is_null_time(dtstart) || !icaltime_is_valid_time(dtstart)) {
        Logger::shared().log(kSource, LogLevel::warning, "⚠️ Skipped an event without start in " + path);
        return;
    }
    const QString uid = textProperty(ev, ICAL_UID_PROPERTY).value_or(QString());
    const bool allDay = dtstart.is_date;
    const bool wall = isWallClock(dtstart);
    const QDateTime baseStart = toDateTime(dtstart);
    // libical derives the end from DURATION when DTEND is absent. With no end at all, an all-day
    // event lasts one day and a timed one zero seconds.
    icaltimetype dtend = icalcomponent_get_dtend(ev);
    QDateTime baseEnd = icaltime_is_null_time(dtend) ? QDateTime() : toDateTime(dtend);
    qint64 days = 0;
    qint64 seconds = 0;
    if (allDay) {
        // DTEND of an all-day event is the first day after it, so the day difference is the
        // length: from the 3rd to the 5th is two days. An end on or before the start still counts
        // as one day.
        days = baseEnd.isValid() ? std::max<qint64>(1, baseStart.date().daysTo(baseEnd.date())) : 1;
    } else if (baseEnd.isValid()) {
        // Floating times measure on the wall clock, so a DST change does not stretch them.
        seconds = wall ? std::max<qint64>(0, QDateTime(baseStart.date(), baseStart.time(), Qt::UTC)
                                                  .secsTo(QDateTime(baseEnd.date(), baseEnd.time(), Qt::UTC)))
                       : std::max<qint64>(0, baseStart.secsTo(baseEnd));
    }

    const bool isOverride = icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY) != nullptr;
    // EXDATE counts as repeating even without a rule, because it can exclude the event's own
    // start; only the expansion takes that into account.
    const bool repeats = icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY)
                         || icalcomponent_get_first_property(ev, ICAL_RDATE_PROPERTY)
                         || icalcomponent_get_first_property(ev, ICAL_EXDATE_PROPERTY);
    // A changed occurrence is listed as it is, under the id of the occurrence it replaces.
    const bool single = isOverride || !repeats;
    std::vector<time_t> starts;
    if (single) {
        // Placeholder only: the loop below uses baseStart for a single event and ignores this
        // value.
        starts.push_back(0);
    } else {
        for (icalproperty *p = icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY); p;
             p = icalcomponent_get_next_property(ev, ICAL_RRULE_PROPERTY)) {
            const icalrecurrencetype rule = icalproperty_get_rrule(p);
            // The estimate counts from the event's own start, not from the range start, because an
            // old event with a dense rule can need a long walk before it reaches the range. An
            // event that starts after the range clamps to zero.
            const double span = std::max<double>(0, (rangeEndMs - baseStart.toMSecsSinceEpoch()) / 1000.0);
            // A minutely rule that began 365 days before the range end gives 525600 steps and
            // drops the event; with an interval of 15 it gives 35040 and passes. The minimum of 1
            // keeps a zero interval from dividing by zero.
            const double steps = span / (frequencySeconds(rule.freq) * std::max<short>(1, rule.interval));
            if (steps > maxRuleSteps) {
                Logger::shared().log(kSource, LogLevel::warning,
                    "⚠️ Skipped an event whose repetition is too dense to expand in " + path);
                return;
            }
        }
        Expansion expansion;
        // Dates and floating times are compared as wall clock read as UTC: widen, then filter below.
        icalcomponent_foreach_recurrence(ev, toIcalUtc(rangeStart.addDays(-2)), toIcalUtc(rangeEnd.addDays(2)),
                                         collectOccurrence, &expansion);
        if (expansion.dropped > 0)
            Logger::shared().log(kSource, LogLevel::warning,
                QStringLiteral("⚠️ Kept the first %1 occurrences of an event in ").arg(LibicalCalendarStore::maxOccurrencesPerEvent) + path);
        starts = std::move(expansion.starts);
    }

    std::set<qint64> seen;
    for (time_t t : starts) {
        const QDateTime start = single ? baseStart : occurrenceStart(t, wall);
        // The repeating event leaves out starts that a changed copy replaces. The copy itself is
        // exempt, or it would vanish whenever it keeps its original start.
        if (!isOverride && overridden.count(start.toSecsSinceEpoch()))
            continue;
        // A rule and an RDATE may name the same instant; the set lets it through once.
        if (!seen.insert(start.toSecsSinceEpoch()).second)
            continue;
        // All-day ends are counted in calendar days up to local midnight, so an event across a
        // clock change still ends at midnight rather than an hour off.
        const QDateTime end = allDay ? QDateTime(start.date().addDays(days), QTime(0, 0), Qt::LocalTime)
                                     : start.addSecs(seconds);
        const qint64 startMs = start.toMSecsSinceEpoch();
        const qint64 endMs = end.toMSecsSinceEpoch();
        // The range is half-open. For a range from 00:00 to 24:00, an event ending at 00:00 is out
        // and one running from 23:00 to 01:00 is in. An event without length counts by its start
        // alone: in at 00:00, out at 24:00.
        const bool overlaps = endMs > startMs ? (startMs < rangeEndMs && endMs > rangeStartMs)
                                              : (startMs >= rangeStartMs && startMs < rangeEndMs);
        if (!overlaps)
            continue;
        CalendarStore::Event e;
        QDateTime idStart = start;
        if (isOverride)
            idStart = toDateTime(icalcomponent_get_recurrenceid(ev));
        // A copy moved from 09:00 to 11:00 UTC is still stamped T090000Z. Without a UID the id
        // stays empty, since a start alone would not tell events apart.
        e.eventIdentifier = uid.isEmpty() ? QString() : uid + "/" + idStamp(idStart, allDay);
        const auto summary = textProperty(ev, ICAL_SUMMARY_PROPERTY);
        if (summary && !summary->isEmpty())
            e.title = summary;
        e.startDate = start;
        e.endDate = end;
        e.isAllDay = allDay;
        e.location = textProperty(ev, ICAL_LOCATION_PROPERTY);
        e.notes = textProperty(ev, ICAL_DESCRIPTION_PROPERTY);
        e.calendar = calendar;
        out << e;
    }
}

// The folder's .ics files by name. Unreadable ones fail when opened (and are logged there).
QFileInfoList icsFiles(const QString &folder)
{
    QFileInfoList files;
    QDirIterator it(folder, QDir::Files);
    while (it.hasNext()) {
        const QFileInfo fi = it.nextFileInfo();
        if (fi.fileName().endsWith(QLatin1String(".ics"), Qt::CaseInsensitive))
            files << fi;
    }
    // Directory iteration promises no order, and calendars() takes name and colour from the first
    // usable file, so the files need a repeatable order.
    std::sort(files.begin(), files.end(),
              [](const QFileInfo &a, const QFileInfo &b) { return a.fileName() < b.fileName(); });
    return files;
}

// The parsed file, or none (logged) when it is too large, unreadable or not a calendar.
ComponentPtr parseFile(const QFileInfo &fi)
{
    const QString path = fi.absoluteFilePath();
    // Checked before opening, so that an oversized file is not read at all; the check after the
    // read covers what the file really held by then.
    if (fi.size() > LibicalCalendarStore::maxFileSize) {
        logSkipped(path, QStringLiteral("larger than %1 bytes").arg(LibicalCalendarStore::maxFileSize));
        return nullptr;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        logSkipped(path, f.errorString());
        return nullptr;
    }
    // Never more than the cap and one byte, also when the file grew meanwhile.
    const QByteArray bytes = f.read(std::min<qint64>(f.size(), LibicalCalendarStore::maxFileSize) + 1);
    if (bytes.size() > LibicalCalendarStore::maxFileSize) {
        logSkipped(path, QStringLiteral("larger than %1 bytes").arg(LibicalCalendarStore::maxFileSize));
        return nullptr;
    }
    // The parser takes a C string and would stop at the first NUL, silently reading only part of
    // the file.
    if (bytes.contains('\0')) {
        logSkipped(path, QStringLiteral("not a text file"));
        return nullptr;
    }
    // Freeing the root also frees its children, so raw event pointers taken from it are valid only
    // while a ComponentPtr is held. shared_ptr runs the deleter for a null parse result too, hence
    // the check inside.
    ComponentPtr comp(icalparser_parse_string(bytes.constData()), [](icalcomponent *c) {
        if (c)
            icalcomponent_free(c);
    });
    if (!comp.get()) {
        logSkipped(path, QStringLiteral("not a calendar"));
        return nullptr;
    }
    // A bare event without a surrounding calendar is accepted, and events() handles that case
    // separately. Other root kinds are refused.
    const icalcomponent_kind kind = icalcomponent_isa(comp.get());
    if (kind != ICAL_VCALENDAR_COMPONENT && kind != ICAL_VEVENT_COMPONENT) {
        logSkipped(path, QStringLiteral("not a calendar"));
        return nullptr;
    }
    // libical keeps going after a bad line and records an error in the component, so a non-null
    // result is not enough. One recorded error drops the whole file.
    if (icalcomponent_count_errors(comp.get()) > 0) {
        logSkipped(path, QStringLiteral("malformed"));
        return nullptr;
    }
    return comp;
}

// The identifier is appended to the root path, so it must be a single folder name: a slash or ".."
// would lead out of the root, and an empty name or "." would mean the root itself.
bool validCalendarName(const QString &name)
{
    return !name.isEmpty() && !name.contains('/') && name != QLatin1String(".") && name != QLatin1String("..");
}
} // namespace

LibicalCalendarStore::LibicalCalendarStore(QString root)
    : m_root(std::move(root))
{
    // Applies to the whole process. With fatal errors on, libical would abort the program on an
    // error instead of reporting it.
    icalerror_set_errors_are_fatal(0);
}

// Returns the cached component on a match, else parses the file and stores it. Failures are not
// stored, so an unusable file is tried and logged again on each read.
ComponentPtr LibicalCalendarStore::parsed(const QFileInfo &file)
{
    const QString path = file.absoluteFilePath();
    const QDateTime modified = file.lastModified();
    const auto it = m_parsed.constFind(path);
    if (it != m_parsed.constEnd() && it->modified == modified && it->size == file.size())
        return it->component;
    // The old entry leaves with the size it was added with, not the file's present one, which
    // keeps m_parsedBytes equal to the sum of the stored sizes.
    if (it != m_parsed.constEnd()) {
        m_parsedBytes -= it->size;
        m_parsed.erase(it);
    }
    ComponentPtr comp = parseFile(file);
    if (!comp)
        return nullptr;
    // With 62 MiB kept, a 3 MiB file would exceed the 64 MiB limit, so the map is emptied and
    // restarts with that file. Components a caller still holds survive through their shared_ptr.
    if (m_parsedBytes + file.size() > maxCachedBytes) {
        m_parsed.clear();
        m_parsedBytes = 0;
    }
    m_parsed.insert(path, ParsedFile{modified, file.size(), comp});
    m_parsedBytes += file.size();
    return comp;
}

QString LibicalCalendarStore::defaultRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Quovell/calendars";
}

QString LibicalCalendarStore::root() const
{
    return m_root.isEmpty() ? defaultRoot() : m_root;
}

int LibicalCalendarStore::authorizationStatus()
{
    return Permissions::shared().status(PermissionKind::calendar);
}

void LibicalCalendarStore::requestAccess(std::function<void(bool granted)> completion)
{
    // The answer may arrive on another thread, so the completion is always posted to the main one.
    // An empty completion is dropped.
    Permissions::shared().requestAccess(PermissionKind::calendar, [completion = std::move(completion)](bool granted) {
        if (completion)
            Dispatch::main([completion, granted] { completion(granted); });
    });
}

QList<CalendarStore::Calendar> LibicalCalendarStore::calendars()
{
    QList<Calendar> result;
    const QFileInfoList folders = QDir(root()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    std::lock_guard lock(libicalMutex());
    for (const QFileInfo &folder : folders) {
        Calendar c;
        c.identifier = folder.fileName();
        // The first readable file (in name order) speaks for the calendar.
        std::optional<QString> name;
        for (const QFileInfo &file : icsFiles(folder.absoluteFilePath())) {
            ComponentPtr comp = parsed(file);
            if (!comp)
                continue;
            // A bare event has no calendar properties, so the title then falls back to the folder
            // name and the colour stays unset.
            if (icalcomponent_isa(comp.get()) == ICAL_VCALENDAR_COMPONENT) {
                name = textProperty(comp.get(), ICAL_NAME_PROPERTY);
                if (!name)
                    name = xProperty(comp.get(), "X-WR-CALNAME");
                // X-WR-CALNAME is consulted only when NAME is absent; a name that is present but
                // blank leads to the folder name.
                if (name && name->trimmed().isEmpty())
                    name.reset();
                if (const auto color = textProperty(comp.get(), ICAL_COLOR_PROPERTY))
                    c.color = parseColor(*color);
                // Also reached when COLOR is present but cannot be parsed.
                if (!c.color.isValid())
                    if (const auto apple = xProperty(comp.get(), "X-APPLE-CALENDAR-COLOR"))
                        c.color = parseColor(*apple);
            }
            // Unusable files were passed over by the continue above; the first usable one ends the
            // search even if it gave neither name nor colour.
            break;
        }
        c.title = name.value_or(folder.fileName());
        result << c;
    }
    return result;
}

QList<CalendarStore::Event> LibicalCalendarStore::events(const QDateTime &start, const QDateTime &end,
                                                         const QList<Calendar> &calendars)
{
    QList<Event> out;
    // An empty, reversed or invalid range gives no events and touches no files.
    if (!start.isValid() || !end.isValid() || end <= start)
        return out;
    std::lock_guard lock(libicalMutex());
    for (const Calendar &calendar : calendars) {
        if (!validCalendarName(calendar.identifier))
            continue;
        for (const QFileInfo &file : icsFiles(root() + "/" + calendar.identifier)) {
            ComponentPtr comp = parsed(file);
            if (!comp)
                continue;
            const QString path = file.absoluteFilePath();
            FileReader reader{path, calendar, start, end, out};
            // Events are collected before any is read, because a changed copy may stand after the
            // repeating event it belongs to, and the replaced starts must be known first. Copies
            // are matched within one file only.
            std::vector<icalcomponent *> events;
            if (icalcomponent_isa(comp.get()) == ICAL_VEVENT_COMPONENT) {
                events.push_back(comp.get());
            } else {
                for (icalcomponent *ev = icalcomponent_get_first_component(comp.get(), ICAL_VEVENT_COMPONENT); ev;
                     ev = icalcomponent_get_next_component(comp.get(), ICAL_VEVENT_COMPONENT))
                    events.push_back(ev);
            }
            // Occurrences that a changed copy (RECURRENCE-ID) replaces, per UID.
            QHash<QString, std::set<qint64>> overridden;
            for (icalcomponent *ev : events) {
                if (!icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY))
                    continue;
                const QDateTime rid = toDateTime(icalcomponent_get_recurrenceid(ev));
                if (rid.isValid())
                    overridden[textProperty(ev, ICAL_UID_PROPERTY).value_or(QString())].insert(rid.toSecsSinceEpoch());
            }
            // An event without a UID is looked up under the empty string, the same key its copies
            // were stored under.
            for (icalcomponent *ev : events)
                reader.readEvent(ev, overridden.value(textProperty(ev, ICAL_UID_PROPERTY).value_or(QString())));
        }
    }
    // A fixed order for equal starts after the caller's sort: calendar, then start, then id.
    std::stable_sort(out.begin(), out.end(), [](const Event &a, const Event &b) {
        // readEvent() sets the calendar on every event it appends, so the dereference has a value.
        const QString &ca = a.calendar->title;
        const QString &cb = b.calendar->title;
        if (ca != cb)
            return ca < cb;
        if (a.startDate != b.startDate)
            return a.startDate < b.startDate;
        return a.eventIdentifier < b.eventIdentifier;
    });
    return out;
}
