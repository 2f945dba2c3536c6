/*
 * Builds a greeting and two briefings as plain text from calendar events, unread mail, headlines
 * and weather. Each briefing reads the clock once, takes its greeting from currentPersona and lets
 * dayOf split the events into today's and those still to start; the two counts then choose the
 * calendar sentence. The sentences are appended to one string in speaking order, and the service's
 * own state is left as it was.
 */
#include "calendar/AIPersonaService.h"

#include "core/Scheduler.h"

#include <QRandomGenerator>

#include <algorithm>

namespace {
// "Anna Maria" gives "Anna"; a name without a space comes back whole.
QString firstWord(const QString &name)
{
    const qsizetype space = name.indexOf(QLatin1Char(' '));
    return space < 0 ? name : name.left(space);
}

QString clockTime(const CalendarEvent &e)
{
    return CalendarEvent::clockTime(e.startDate);
}

struct Day {
    QList<CalendarEvent> today;     // by start, stable
    QList<CalendarEvent> upcoming;  // today's, starting strictly after now
};

// Only the start decides, as a local date: an event that began yesterday and runs into today is
// left out. An event starting exactly now is in today but not in upcoming. At 12:00, starts at
// 15:00, 09:00 and 13:00 give today 09:00, 13:00, 15:00 and upcoming 13:00, 15:00.
Day dayOf(const QList<CalendarEvent> &events, const QDateTime &now)
{
    Day day;
    const QDate date = now.toLocalTime().date();
    for (const CalendarEvent &e : events)
        if (e.startDate.toLocalTime().date() == date)
            day.today << e;
    std::stable_sort(day.today.begin(), day.today.end(),
                     [](const CalendarEvent &a, const CalendarEvent &b) { return a.startDate < b.startDate; });
    // Walks the sorted list, so upcoming is in start order as well and its first entry is the next
    // event.
    for (const CalendarEvent &e : day.today)
        if (e.startDate > now)
            day.upcoming << e;
    return day;
}

QString n(qsizetype value)
{
    return QString::number(value);
}
} // namespace

AIPersonaService &AIPersonaService::shared()
{
    static AIPersonaService service;
    return service;
}

AIPersonaService::AIPersonaService(RandomIndex random)
{
    // An empty function would throw when called, so the global generator stands in; bounded(3)
    // gives 0, 1 or 2.
    if (!random)
        random = [](int bound) { return int(QRandomGenerator::global()->bounded(bound)); };
    currentPersona.name = QStringLiteral("Quovell");
    // The lambda holds its own copy of random and does not capture this, so a copy of the persona
    // can greet by itself.
    currentPersona.greeting = [random](const QString &name, int hour) { return greeting(name, hour, random); };
    currentPersona.signOff = QStringLiteral("Is there anything else I can help with?");
    currentPersona.personality = QStringLiteral("warm, efficient, anticipatory");
    currentPersona.voiceStyle = QStringLiteral("af_bella");
}

QString AIPersonaService::greeting(const QString &name, int hour, const RandomIndex &random)
{
    const QString namePart = name.isEmpty() ? QString() : ", " + firstWord(name);
    QString salutation;
    QStringList phrases;
    // The ranges are whole hours with both ends included: 5-11, 12-16, 17-20. Everything else, 21
    // to 4, falls to the last branch.
    if (hour >= 5 && hour <= 11) {
        salutation = QStringLiteral("Good morning");
        phrases = {"Ready to start the day?", "What can I help you with?", "I'm here when you need me."};
    } else if (hour >= 12 && hour <= 16) {
        salutation = QStringLiteral("Good afternoon");
        phrases = {"How's your day going?", "What can I help you with?", "Ready when you are."};
    } else if (hour >= 17 && hour <= 20) {
        salutation = QStringLiteral("Good evening");
        phrases = {"Winding down?", "Still working? I'm here to help.", "What can I do for you?"};
    } else {
        salutation = QStringLiteral("Hello");
        phrases = {"Working late? I'm still here.", "How can I help?", "Ready when you are."};
    }
    // Keeps the index inside the list whatever random returns: with three phrases a 3 becomes 2
    // and a -1 becomes 0. For "Anna Maria" at hour 9, pick 0 gives "Good morning, Anna. Ready to
    // start the day?"
    const int pick = std::clamp(random(int(phrases.size())), 0, int(phrases.size()) - 1);
    return salutation + namePart + ". " + phrases.at(pick);
}

QString AIPersonaService::generateDailyBriefing(const QList<CalendarEvent> &events, const QString &userName,
                                                int unreadEmailCount, const QStringList &topEmailSubjects) const
{
    // One reading serves both the greeting's hour and the split of the events, so the two cannot
    // disagree around a change of hour or day.
    const QDateTime now = Scheduler::shared().now();
    QString text = currentPersona.greeting(userName, now.toLocalTime().time().hour());
    const Day day = dayOf(events, now);
    const qsizetype t = day.today.size();
    const qsizetype u = day.upcoming.size();
    // Here t counts all of today's events and u those still to start, so u is at most t. The cases
    // are none, a single one, several with none left, and several with some left.
    if (t == 0) {
        text += QStringLiteral(" Your schedule is clear today — a perfect day for focused work.");
    } else if (t == 1) {
        const CalendarEvent &e = day.today.first();
        if (u == 1)
            text += " You have one thing on the calendar: " + e.title + " at " + clockTime(e) + ".";
        else
            text += " You wrapped up " + e.title + " earlier. The rest of the day is yours.";
    } else if (u == 0) {
        text += " You've completed all " + n(t) + " events today. Well done.";
    } else {
        // Counts what is left, not the whole day. With five events of which four are to come, it
        // says "4 events ahead", names the first two and adds "Plus 2 more later."
        text += " You have " + n(u) + " " + (u == 1 ? "event" : "events") + " ahead.";
        text += " Next up is " + day.upcoming.at(0).title + " at " + clockTime(day.upcoming.at(0)) + ".";
        if (u >= 2)
            text += " After that, " + day.upcoming.at(1).title + " at " + clockTime(day.upcoming.at(1)) + ".";
        if (u > 2)
            text += " Plus " + n(u - 2) + " more later.";
    }
    // With a count of zero or less nothing is said about mail, even when subjects were given. Of
    // the subjects only the first is used, and an empty one is passed over.
    if (unreadEmailCount > 0) {
        text += unreadEmailCount == 1 ? QStringLiteral(" You have 1 unread email.")
                                      : " You have " + n(unreadEmailCount) + " unread emails.";
        if (!topEmailSubjects.isEmpty() && !topEmailSubjects.first().isEmpty())
            text += " The latest is about \"" + topEmailSubjects.first() + "\".";
    }
    return text;
}

QString AIPersonaService::generateLatestBriefing(const QList<CalendarEvent> &events, const QString &userName,
                                                 int unreadEmailCount, const QStringList &topEmailSubjects,
                                                 const QStringList &newsHeadlines, const QString &weatherSummary) const
{
    const QDateTime now = Scheduler::shared().now();
    QString text = currentPersona.greeting(userName, now.toLocalTime().time().hour());
    text += QStringLiteral(" Here's your latest.");
    // The summary goes in as it is, with no full stop added, unlike the headlines below.
    if (!weatherSummary.isEmpty())
        text += " " + weatherSummary;
    const Day day = dayOf(events, now);
    const qsizetype t = day.today.size();
    const qsizetype u = day.upcoming.size();
    if (t == 0) {
        text += QStringLiteral(" Your calendar is clear today.");
    } else if (u >= 1) {
        // Names only the next event and counts the others: three to come give "Plus 2 more events
        // today.", two give "Plus 1 more event today."
        text += " Next on your calendar is " + day.upcoming.first().title + " at " + clockTime(day.upcoming.first()) + ".";
        if (u > 1)
            text += " Plus " + n(u - 1) + " more " + (u - 1 == 1 ? "event" : "events") + " today.";
    } else {
        // "events" stays plural, also for one.
        text += " You've finished all " + n(t) + " events today.";
    }
    // At most three headlines are read, the first after "In the news:" and the others after
    // "Also,". An empty list adds nothing.
    for (qsizetype i = 0; i < std::min<qsizetype>(3, newsHeadlines.size()); ++i)
        text += (i == 0 ? QStringLiteral(" In the news: ") : QStringLiteral(" Also, ")) + newsHeadlines.at(i) + ".";
    if (unreadEmailCount >= 1) {
        text += " You have " + n(unreadEmailCount) + " unread " + (unreadEmailCount == 1 ? "email" : "emails") + ".";
        if (!topEmailSubjects.isEmpty() && !topEmailSubjects.first().isEmpty())
            text += " The most recent is about \"" + topEmailSubjects.first() + "\".";
    }
    text += QStringLiteral(" That's your latest.");
    return text;
}
