// The calendar command: today's events as the calendar service hands them out, grouped by day.
#include "diagnostics/TerminalView.h"
#include "core/UserLocale.h"

#include "diagnostics/TerminalReplyFields.h"

#include "calendar/CalendarEvent.h"
#include "calendar/CalendarService.h"
#include "core/Dispatch.h"
#include "core/GraphemeText.h"

#include <QLocale>
#include <QPointer>

#include <algorithm>

namespace {
using F = TerminalReplyFields;

// "Monday, Jan 5" in the user's locale and time zone.
QString dayHeading(const QDateTime &start)
{
    // The conversion comes before the date is taken, because the day depends on the zone: an event
    // at 23:30 UTC on 5 January belongs under 6 January for a user one hour ahead.
    return UserLocale::date(start.toLocalTime().date(), QStringLiteral("dddd, MMM d"));
}
} // namespace

// Gets its events from the calendar service instead of fetchBackend, so it has to provide for
// itself what that path gives the other commands: the main-thread hop, the test that the terminal
// still exists, and the final scroll.
void TerminalView::handleCalendarCommand(const QStringList &args)
{
    const ParsedFlags flags = parseFlags(args);
    // With -a this command stops at 50 events instead of the default 100.
    const qint64 limit = listLimit(flags, 50);
    printSectionHeader(QStringLiteral("📅 "), QStringLiteral("CALENDAR EVENTS"),
        flags.verbose ? QStringList{QStringLiteral(" [verbose]")} : QStringList{});
    appendText(QStringLiteral("Fetching calendar events...\n"), Theme::textMuted());
    QPointer<TerminalView> weak(this);
    // Events, flags and limit are all captured by value, since the printing may happen after the
    // service's list and this function's locals are gone.
    auto print = [weak, flags, limit](const QList<CalendarEvent> &events) {
        // Printed from the main queue whatever thread the service finished on.
        Dispatch::main([weak, flags, limit, events] {
            if (weak)
                weak->printCalendarEvents(events, flags, limit);
        });
    };
    // Without a service an empty list takes the same route, so the user still gets the "No
    // upcoming events found" answer.
    if (m_settings.calendar)
        m_settings.calendar->fetchEvents(std::move(print));
    else
        print({});
}

// Expects events in day order, because it groups by comparing neighbours and does not sort. It
// scrolls at both of its exits, so a direct caller needs no scroll of its own.
void TerminalView::printCalendarEvents(const QList<CalendarEvent> &events, const ParsedFlags &flags, qint64 limit)
{
    // Guards against a limit from a direct caller that is negative or larger than the list: with
    // 12 events, -3 gives 0, 10 gives 10 and 50 gives 12.
    const qint64 shown = std::clamp<qint64>(limit, 0, events.size());
    if (events.isEmpty()) {
        appendText(QStringLiteral("\nNo upcoming events found\n"), Theme::textMuted());
        appendText(QStringLiteral("💡 Connect your calendar in Settings\n"), Theme::textMuted());
        scrollToBottom();
        return;
    }
    appendText(QStringLiteral("\n📊 Found ") + QString::number(events.size()) + QStringLiteral(" events"), Theme::accentGreen());
    appendText(QStringLiteral(" (showing ") + QString::number(shown) + QStringLiteral(")\n\n"), Theme::textMuted());
    QString previousHeading;
    for (qint64 i = 0; i < shown; ++i) {
        const CalendarEvent &event = events.at(i);
        const QString heading = dayHeading(event.startDate);
        // Prints a heading only when the day differs from that of the event before. Events of one
        // day that are not next to each other would get the same heading twice.
        if (heading != previousHeading) {
            appendText(QStringLiteral("\n  📆 ") + heading + u'\n', Theme::accentOrange());
            previousHeading = heading;
        }
        const QString start = CalendarEvent::clockTime(event.startDate);
        // An empty location counts as none, which avoids a bare " @ " or an empty pin line; notes
        // are treated alike.
        const bool hasLocation = event.location && !event.location->isEmpty();
        const bool hasNotes = event.notes && !event.notes->isEmpty();
        if (!flags.verbose) {
            // The time column is at least 8 characters wide and grows with the text, so a
            // 7-character time is given 8 and an 11-character one its full 11.
            appendText(QStringLiteral("     ") + F::fitted(start, std::max(8, GraphemeText::count(start))) + u' ',
                Theme::textMuted());
            appendText(event.title, Theme::accentGreen());
            if (hasLocation)
                appendText(QStringLiteral(" @ ") + GraphemeText::prefix(*event.location, 20), Theme::textSecondary());
            appendText(QStringLiteral("\n"), Theme::textPrimary());
            continue;
        }
        appendText(QStringLiteral("  ┌─ "), Theme::borderSubtle());
        appendText(event.title + u'\n', Theme::accentGreen());
        appendText(QStringLiteral("  │ ⏰ "), Theme::borderSubtle());
        appendText(start + QStringLiteral(" - ") + CalendarEvent::clockTime(event.endDate) + u'\n', Theme::textSecondary());
        if (hasLocation) {
            appendText(QStringLiteral("  │ 📍 "), Theme::borderSubtle());
            appendText(*event.location + u'\n', Theme::textSecondary());
        }
        if (hasNotes) {
            appendText(QStringLiteral("  │ 📝 "), Theme::borderSubtle());
            appendText(F::cut(*event.notes, 60) + u'\n', Theme::textMuted());
        }
        // Added below the time range, which is printed for all-day events too.
        if (event.isAllDay)
            appendText(QStringLiteral("  │ 🌅 All Day Event\n"), Theme::accentYellow());
        appendText(QStringLiteral("  └") + QString(40, QChar(0x2500)) + u'\n', Theme::borderSubtle());
    }
    if (events.size() > shown)
        appendText(QStringLiteral("\n💡 Use '-a' to show all events, '-v' for details\n"), Theme::textMuted());
    scrollToBottom();
}
