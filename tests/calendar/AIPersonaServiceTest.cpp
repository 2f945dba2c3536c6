/*
 * Checks the sentences AIPersonaService puts together: the greeting for an hour of the day, the
 * daily briefing and the latest briefing. The fixture hands the service the function that picks a
 * phrase, so a test decides which one comes and sees from how many it was chosen. The briefings
 * take no time argument and follow the fake clock, so a test sets the hour with at() first and
 * then compares the whole text. The cases stand in tables, and a trace tells which row failed.
 */
#include "calendar/AIPersonaService.h"
#include "calendar/CalendarFixture.h"

namespace {
class AIPersonaServiceTest : public CalendarFixture {
protected:
    // Always the first phrase, so texts are fixed.
    AIPersonaService service{[this](int bound) {
        // Keeps one entry per call, so a test sees both that a phrase was picked and out of how
        // many.
        bounds << bound;
        return pick;
    }};
    // Constructed after service, whose callback reaches both members through this: the callback
    // may run from a test, but not while service is still being built.
    QList<int> bounds;
    int pick = 0;

    void at(int hour, int minute = 0)
    {
        // Drops the old clock first; assigning alone would build the new FakeScheduler while the
        // old one still exists.
        clock.reset();
        clock = std::make_unique<FakeScheduler>(local(2026, 1, 5, hour, minute));
    }
    // The title doubles as the id, and the end is one hour after the start even for an all-day
    // event.
    static CalendarEvent event(const QString &title, const QDateTime &start, bool allDay = false)
    {
        CalendarEvent e;
        e.id = title;
        e.title = title;
        e.startDate = start;
        e.endDate = start.addSecs(3600);
        e.isAllDay = allDay;
        return e;
    }
};
} // namespace

TEST_F(AIPersonaServiceTest, PersonaFields)
{
    // The shared instance is not the fixture's service, so its phrase is not fixed here and the
    // last check compares just the start of the text.
    const AIPersona &p = AIPersonaService::shared().currentPersona;
    EXPECT_EQ(p.name, "Quovell");
    EXPECT_EQ(p.signOff, "Is there anything else I can help with?");
    EXPECT_EQ(p.personality, "warm, efficient, anticipatory");
    EXPECT_EQ(p.voiceStyle, "af_bella");
    ASSERT_TRUE(p.greeting);
    // With an empty name the comma goes too, and the salutation ends in a full stop.
    EXPECT_TRUE(p.greeting("", 9).startsWith("Good morning. "));
}

TEST_F(AIPersonaServiceTest, GreetingByHour)
{
    // The hours sit on both sides of each change of salutation: 4 and 5, 11 and 12, 16 and 17, 20
    // and 21. Midnight shares its texts with 21 and 4, so the night band runs across the end of
    // the day.
    const struct {
        int hour;
        QString salutation;
        QStringList phrases;
    } cases[] = {
        {4, "Hello", {"Working late? I'm still here.", "How can I help?", "Ready when you are."}},
        {5, "Good morning", {"Ready to start the day?", "What can I help you with?", "I'm here when you need me."}},
        {11, "Good morning", {"Ready to start the day?", "What can I help you with?", "I'm here when you need me."}},
        {12, "Good afternoon", {"How's your day going?", "What can I help you with?", "Ready when you are."}},
        {16, "Good afternoon", {"How's your day going?", "What can I help you with?", "Ready when you are."}},
        {17, "Good evening", {"Winding down?", "Still working? I'm here to help.", "What can I do for you?"}},
        {20, "Good evening", {"Winding down?", "Still working? I'm here to help.", "What can I do for you?"}},
        {21, "Hello", {"Working late? I'm still here.", "How can I help?", "Ready when you are."}},
        {0, "Hello", {"Working late? I'm still here.", "How can I help?", "Ready when you are."}},
    };
    for (const auto &c : cases) {
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(std::to_string(c.hour) + " " + std::to_string(i));
            pick = i;
            bounds.clear();
            EXPECT_EQ(service.currentPersona.greeting("First Last", c.hour), c.salutation + ", First. " + c.phrases[i]);
            EXPECT_EQ(bounds, QList<int>{3});
        }
    }
    pick = 0;
    EXPECT_EQ(service.currentPersona.greeting("", 18), "Good evening. Winding down?");
    EXPECT_EQ(service.currentPersona.greeting("Ann", 9), "Good morning, Ann. Ready to start the day?");
}

TEST_F(AIPersonaServiceTest, DailyBriefing)
{
    const QString hi = "Good morning, First. Ready to start the day?";
    const struct {
        const char *name;
        int hour;
        // The start decides what belongs to today: "Old" runs from 23:30 on 4 January to 0:30 on
        // the 5th and is still left out. An event is ahead while its start lies after the clock;
        // one at 15:00 is already wrapped up when the clock reads 15:00.
        QList<CalendarEvent> events;
        int unread;
        // The sentence about the latest mail needs a subject with text in it; an empty list and an
        // empty string both drop it, and a count of zero or less drops the mail altogether.
        QStringList subjects;
        // At most two coming events are named and the others counted: with five ahead, A and B are
        // spoken and 5 − 2 = 3 come "later".
        QString expected;
    } cases[] = {
        {"clear", 9, {}, 0, {}, hi + " Your schedule is clear today — a perfect day for focused work."},
        {"other days only", 9, {event("Old", local(2026, 1, 4, 23, 30)), event("Next", local(2026, 1, 6, 9))}, 0, {},
         hi + " Your schedule is clear today — a perfect day for focused work."},
        {"one ahead", 9, {event("Dentist", local(2026, 1, 5, 15))}, 0, {},
         hi + " You have one thing on the calendar: Dentist at 3:00 PM."},
        {"one started exactly now", 15, {event("Dentist", local(2026, 1, 5, 15))}, 0, {},
         "Good afternoon, First. How's your day going? You wrapped up Dentist earlier. The rest of the day is yours."},
        {"all-day counts as started", 9, {event("Holiday", local(2026, 1, 5), true)}, 0, {},
         hi + " You wrapped up Holiday earlier. The rest of the day is yours."},
        {"all done", 9, {event("A", local(2026, 1, 5, 7)), event("B", local(2026, 1, 5, 8))}, 0, {},
         hi + " You've completed all 2 events today. Well done."},
        {"one of two ahead", 9, {event("A", local(2026, 1, 5, 7)), event("B", local(2026, 1, 5, 10, 30))}, 0, {},
         hi + " You have 1 event ahead. Next up is B at 10:30 AM."},
        {"two ahead, given out of order", 9,
         {event("C", local(2026, 1, 5, 14)), event("A", local(2026, 1, 5, 7)), event("B", local(2026, 1, 5, 10))}, 0, {},
         hi + " You have 2 events ahead. Next up is B at 10:00 AM. After that, C at 2:00 PM."},
        {"five ahead", 9,
         {event("A", local(2026, 1, 5, 10)), event("B", local(2026, 1, 5, 11)), event("C", local(2026, 1, 5, 12)),
          event("D", local(2026, 1, 5, 13)), event("E", local(2026, 1, 5, 14))},
         0, {}, hi + " You have 5 events ahead. Next up is A at 10:00 AM. After that, B at 11:00 AM. Plus 3 more later."},
        {"same start keeps given order", 9, {event("Y", local(2026, 1, 5, 10)), event("X", local(2026, 1, 5, 10))}, 0, {},
         hi + " You have 2 events ahead. Next up is Y at 10:00 AM. After that, X at 10:00 AM."},
        {"one unread", 9, {}, 1, {"Invoice"}, hi + " Your schedule is clear today — a perfect day for focused work."
                                                   " You have 1 unread email. The latest is about \"Invoice\"."},
        {"one unread, empty subject", 9, {}, 1, {""},
         hi + " Your schedule is clear today — a perfect day for focused work. You have 1 unread email."},
        {"several unread", 9, {}, 4, {}, hi + " Your schedule is clear today — a perfect day for focused work."
                                              " You have 4 unread emails."},
        {"zero or negative unread", 9, {}, -2, {"Ignored"},
         hi + " Your schedule is clear today — a perfect day for focused work."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the briefing: the greeting and the split into past and coming events
        // both depend on this hour.
        at(c.hour);
        EXPECT_EQ(service.generateDailyBriefing(c.events, "First Last", c.unread, c.subjects), c.expected);
    }
}

TEST_F(AIPersonaServiceTest, LatestBriefing)
{
    const QString hi = "Good morning, First. Ready to start the day? Here's your latest.";
    const QString end = " That's your latest.";
    const struct {
        const char *name;
        QList<CalendarEvent> events;
        int unread;
        QStringList subjects;
        // Of five headlines the first three are spoken, the first after "In the news:" and the
        // next two after "Also,".
        QStringList news;
        // Goes in between the greeting and the calendar with its own punctuation; an empty text
        // leaves no gap.
        QString weather;
        QString expected;
    } cases[] = {
        {"clear, no weather", {}, 0, {}, {}, "", hi + " Your calendar is clear today." + end},
        {"weather as given", {}, 0, {}, {}, "Sunny, 21°C.", hi + " Sunny, 21°C. Your calendar is clear today." + end},
        {"one ahead", {event("Standup", local(2026, 1, 5, 9, 30))}, 0, {}, {}, "",
         hi + " Next on your calendar is Standup at 9:30 AM." + end},
        {"two ahead", {event("A", local(2026, 1, 5, 10)), event("B", local(2026, 1, 5, 11))}, 0, {}, {}, "",
         hi + " Next on your calendar is A at 10:00 AM. Plus 1 more event today." + end},
        {"three ahead", {event("A", local(2026, 1, 5, 10)), event("B", local(2026, 1, 5, 11)), event("C", local(2026, 1, 5, 12))},
         0, {}, {}, "", hi + " Next on your calendar is A at 10:00 AM. Plus 2 more events today." + end},
        {"one finished stays plural", {event("Gym", local(2026, 1, 5, 7))}, 0, {}, {}, "",
         hi + " You've finished all 1 events today." + end},
        {"five headlines speak three", {}, 0, {}, {"One", "Two!", "Three", "Four", "Five"}, "",
         hi + " Your calendar is clear today. In the news: One. Also, Two!. Also, Three." + end},
        {"mail", {}, 1, {"Lunch?"}, {}, "",
         hi + " Your calendar is clear today. You have 1 unread email. The most recent is about \"Lunch?\"." + end},
        {"mail without subject", {}, 3, {}, {}, "", hi + " Your calendar is clear today. You have 3 unread emails." + end},
    };
    at(9);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(service.generateLatestBriefing(c.events, "First Last", c.unread, c.subjects, c.news, c.weather), c.expected);
    }
}
