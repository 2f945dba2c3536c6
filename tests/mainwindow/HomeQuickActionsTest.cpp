/*
 * Drives the home page's quick actions (recent notes, today's schedule, free queries and the
 * choice a chip makes) and checks the status lines, the panel rows, the spoken text and the
 * requests sent. A fixture builds one page over a fake clock, agent, player, speech recorder and
 * calendar, and clears the statuses of the build so that tests count from zero. Replies arrive
 * asynchronously: tests wait for a status or a request first, and advance the fake clock by hand
 * for timed changes. Players, notes cache and persona are shared by the process, so tests that use
 * them reset or restore them.
 */
#include "calendar/AIPersonaService.h"
#include "calendar/CalendarService.h"
#include "design/DesignColors.h"
#include "mainwindow/ClickableRowView.h"
#include "mainwindow/home/DynamicPanelSlot.h"
#include "mainwindow/home/NoteRowText.h"
#include "mainwindow/pages/HomePage.h"
#include "mainwindow/pages/NotesPage.h"
#include "notes/NotesCache.h"
#include "notes/NotesView.h"
#include "support/FakeAgent.h"
#include "support/FakeAudioPlayer.h"
#include "support/FakeBackend.h"
#include "support/FakeCalendarStore.h"
#include "support/FakePageContext.h"
#include "support/FakeScheduler.h"
#include "support/FakeSpeechSynthesizer.h"
#include "support/TestUtil.h"
#include "voice/AudioPlayerService.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QLabel>
#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Records which quick action the chip handler picked, when told to; starts no background work.
class QuickHomePage : public HomePage {
public:
    using HomePage::HomePage;
    // Filled by the overrides below. News is recorded in both modes and never reaches the real
    // handler; the other three forward to the base class unless recordPicks is set.
    QStringList picked;
    bool recordPicks = false;
    void showRecentNotes() override
    {
        if (recordPicks)
            picked << "notes";
        else
            HomePage::showRecentNotes();
    }
    void showTodaySchedule() override
    {
        if (recordPicks)
            picked << "schedule";
        else
            HomePage::showTodaySchedule();
    }
    void showLatestNews() override { picked << "news"; }
    void processQuickAction(const QString &query) override
    {
        if (recordPicks)
            picked << "query:" + query;
        else
            HomePage::processQuickAction(query);
    }
    void startAllBackgroundCaches() override {}
};

VoiceNote note(const QString &content, const QString &createdAt = "2026-01-04T16:30:00Z")
{
    return {QString(), content, std::nullopt, createdAt, std::nullopt};
}

// The shown texts in order, repeats included, without their colours, so a comparison with a full
// list also proves that no extra line appeared.
QStringList texts(const FakePageContext &context)
{
    QStringList out;
    for (const auto &s : context.statuses)
        out << s.first;
    return out;
}

// Reads the tooltip and not the label's visible text. Rows come in the order of the child tree,
// which the tests take as the order on screen. Each row must own a title label, as the result of
// findChild is used unchecked.
QStringList rowTitles(QWidget *panel)
{
    QStringList out;
    for (auto *row : panel->findChildren<ClickableRowView *>("rich-content-row"))
        out << row->findChild<QLabel *>("rich-row-title")->toolTip();
    return out;
}

// Works like rowTitles and needs a subtitle label in each row.
QStringList rowSubtitles(QWidget *panel)
{
    QStringList out;
    for (auto *row : panel->findChildren<ClickableRowView *>("rich-content-row"))
        out << row->findChild<QLabel *>("rich-row-subtitle")->toolTip();
    return out;
}

// Members are destroyed in reverse order, so the clock, declared first, outlives everything that
// may hold a timer on it. The page comes last because it is built from the context.
class HomeQuickActionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The expected times, such as "8:00 AM", hold only in this locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The player service is shared by the process, so audio left by an earlier test is dropped
        // before this one counts players.
        AudioPlayerService::shared().stopAndClear();
        page = std::make_unique<QuickHomePage>(context);
        page->resize(1200, 800);
        page->show();
        page->ensureBuilt();
        drainMainQueue();
        // Drops the lines shown while the page was built; many tests compare the whole list or
        // wait for an exact number of lines.
        context.statuses.clear();
    }
    void TearDown() override
    {
        // The page goes first, while the fakes it uses still exist, and the drain then runs
        // whatever it had queued.
        page.reset();
        drainMainQueue();
        AudioPlayerService::shared().stopAndClear();
        context.calendarService.hasCalendarAccess = false;
    }
    // Asks the slot each time, so after an action it gives the panel held now, or null when there
    // is none.
    QWidget *panel() const { return context.slot->dynamicContentPanel; }
    // Takes the date from the fake clock, so the events fall on the page's "today" whatever the
    // real date is.
    QDateTime today(int hour, int minute = 0) const
    {
        return QDateTime(clock.now().toLocalTime().date(), QTime(hour, minute), Qt::LocalTime);
    }

    FakeScheduler clock{QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::LocalTime)};
    FakeAgent agent;
    FakeAudioPlayer::Factory players;
    FakeSpeechSynthesizer::Recorder speech;
    FakePageContext context;
    FakeCalendarStore &store = context.calendarStore;
    std::unique_ptr<QuickHomePage> page;
};

TEST(NoteRowTextTest, TitlesNamesDatesAndDetails)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDateTime now(QDate(2026, 1, 5), QTime(9, 0), Qt::LocalTime);
    // The expected text is made from the same moment in UTC, converted to local time, so the test
    // passes in any time zone. On a machine set to UTC it reads "Jan 4, 4:30 PM".
    const QString at = QLocale().toString(QDateTime(QDate(2026, 1, 4), QTime(16, 30), Qt::UTC).toLocalTime(),
                                          QStringLiteral("MMM d, h:mm AP"));
    const QString nowText = QLocale().toString(now, QStringLiteral("MMM d, h:mm AP"));
    const QString hundred = QString("x").repeated(100), seventy = QString("y").repeated(70);
    // Title and spoken name come from the first line that is not blank, with its spaces kept; the
    // detail comes from the next such line. Of 100 characters the title keeps 80 while the spoken
    // name keeps all, and a detail of 70 is cut to 60. The limit counts visible characters: one
    // family emoji takes 8 UTF-16 units, so 80 of them are 640 units and still fit. A date that
    // cannot be parsed is replaced by the given current time.
    const struct {
        const char *name;
        QString content, createdAt, title, spoken, detail;
    } cases[] = {
        {"blank first lines", "\n  \t\n  Groceries \nmilk", "2026-01-04T16:30:00Z", "  Groceries ", "  Groceries ",
         "milk · " + at},
        {"only blank lines", " \n\t\n", "2026-01-04T16:30:00Z", "Untitled note", "a note", at},
        {"empty", "", "2026-01-04T16:30:00Z", "Untitled note", "a note", at},
        {"long lines", hundred + "\n\n" + seventy, "2026-01-04T16:30:00.250Z", hundred.left(80), hundred,
         seventy.left(60) + " · " + at},
        {"with fraction", "One", "2026-01-04T16:30:00.5Z", "One", "One", at},
        {"unreadable date", "One\nTwo", "yesterday", "One", "One", "Two · " + nowText},
        {"emoji counted once", QString("👩‍👩‍👧").repeated(81), "2026-01-04T16:30:00Z", QString("👩‍👩‍👧").repeated(80),
         QString("👩‍👩‍👧").repeated(81), at},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NoteRowText::title(c.content), c.title);
        EXPECT_EQ(NoteRowText::spokenName(c.content), c.spoken);
        EXPECT_EQ(NoteRowText::detail(c.content, c.createdAt, now), c.detail);
    }
}

TEST_F(HomeQuickActionsTest, RecentNotesWithoutASummary)
{
    QList<VoiceNote> notes;
    // Seven notes against a limit of five: Note 5 and Note 6 must not appear, and the status and
    // the speech count the five shown, not the seven known.
    for (int i = 0; i < 7; ++i)
        notes << note(QString("Note %1\nsecond line").arg(i));
    context.voiceNotes = notes;
    page->showRecentNotes();
    ASSERT_TRUE(panel());
    EXPECT_EQ(context.slot->dynamicContentTitle->text(), "Recent Notes");
    const QStringList titles = rowTitles(panel());
    EXPECT_EQ(titles, (QStringList{"Note 0", "Note 1", "Note 2", "Note 3", "Note 4"}));
    EXPECT_TRUE(rowSubtitles(panel()).first().startsWith("second line · "));
    EXPECT_EQ(texts(context), (QStringList{"📝 Loading your notes...", "📝 5 recent notes"}));
    EXPECT_EQ(context.statuses[0].second, DesignColors::blue());
    ASSERT_EQ(speech.utterances().size(), 1);
    EXPECT_EQ(speech.utterances()[0].text,
              "You have 5 recent notes, including Note 0. I'm generating a smart summary for next time.");
    EXPECT_TRUE(speech.utterances()[0].voiceId.isEmpty());
    // The summary is asked for, so the next click has one.
    ASSERT_TRUE(agent.peer().waitForRequests(1, "/process/stream"));
    EXPECT_TRUE(agent.streamRequests()[0].json().value("transcript").toString().startsWith("Summarize these notes"));

    // A row opens the Notes tab.
    panel()->findChildren<ClickableRowView *>("rich-content-row").first()->action();
    EXPECT_EQ(context.navigations, QStringList{"Notes"});
}

TEST_F(HomeQuickActionsTest, RecentNotesWithASummaryAndWithNone)
{
    context.voiceNotes = {note("Only one\nwith detail")};
    // With a summary in place the panel gets a leading summary row, the summary is spoken instead
    // of the count, and the agent is not asked for another.
    page->cachedNotesSummary = QString("You planned the week.");
    page->showRecentNotes();
    ASSERT_TRUE(panel());
    EXPECT_EQ(context.slot->dynamicContentTitle->text(), "Notes Summary");
    EXPECT_EQ(rowTitles(panel()), (QStringList{"You planned the week.", "Only one"}));
    EXPECT_EQ(rowSubtitles(panel())[0], "AI summary of your 1 recent notes");
    // Below a summary the note rows leave out the second line of the note.
    EXPECT_FALSE(rowSubtitles(panel())[1].contains("with detail"));
    EXPECT_EQ(texts(context).last(), "📝 Speaking notes summary...");
    EXPECT_EQ(speech.utterances().last().text, "You planned the week.");
    // Runs queued work first, so that a request started late would be seen by the check that there
    // is none.
    drainMainQueue();
    EXPECT_TRUE(agent.streamRequests().isEmpty());

    // An empty summary is none: one note is "1 recent notes".
    page->cachedNotesSummary = QString();
    page->showRecentNotes();
    EXPECT_EQ(texts(context).last(), "📝 1 recent notes");
    EXPECT_EQ(speech.utterances().last().text,
              "You have 1 recent notes, including Only one. I'm generating a smart summary for next time.");

    // No notes: a muted status, ready 3 s later, nothing shown or spoken. With none known, the
    // backend is asked, and its empty list is the answer.
    FakeBackend backend;
    NotesCache::shared().store({});
    // The cache must have finished storing the empty list before the page looks at it.
    NotesCache::shared().waitIdle();
    context.voiceNotes.clear();
    context.statuses.clear();
    const int spoken = int(speech.utterances().size());
    // A QPointer turns null when its widget is deleted. A panel rebuilt at the same address would
    // pass a comparison of raw pointers, but not this one.
    QPointer<QWidget> before = panel();
    page->showRecentNotes();
    ASSERT_TRUE(waitUntil([&] { drainMainQueue(); return context.statuses.size() == 2; }));
    EXPECT_EQ(backend.notesRequests().size(), 1);
    EXPECT_EQ(texts(context), (QStringList{"📝 Loading your notes...", "📝 No notes yet. Create one in the Notes tab!"}));
    EXPECT_EQ(context.statuses.last().second, DesignColors::textMuted());
    // At 2.9 s nothing may have changed; the next 0.1 s reaches the 3 s limit and brings the ready
    // line.
    clock.advance(2.9);
    EXPECT_EQ(context.statuses.size(), 2);
    clock.advance(0.1);
    EXPECT_EQ(texts(context).last(), "Ready — hold Right Ctrl to speak");
    EXPECT_EQ(speech.utterances().size(), spoken);
    EXPECT_EQ(panel(), before.data());
}

TEST_F(HomeQuickActionsTest, TheSpeakingLineShowsOnlyWhileTheSummaryIsSpoken)
{
    const QString speaking = "📝 Speaking notes summary...";
    enum class End { spoken, failed };
    const struct {
        const char *name;
        // When this is set, the speech never starts and the end value of the case is not read.
        QString unavailable;  // the system voice cannot speak at all
        End end;
        QString after;        // the line once the speech has ended
    } cases[] = {
        {"spoken to the end", {}, End::spoken, "Ready — hold Right Ctrl to speak"},
        {"the engine fails while speaking", {}, End::failed, "⚠️ Speech is unavailable: no output module"},
        {"no voice at all", "no voice is installed for speechd", End::failed,
         "⚠️ Speech is unavailable: no voice is installed for speechd"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        speech.setUnavailable(c.unavailable);
        context.statuses.clear();
        context.voiceNotes = {note("Plan the week")};
        page->cachedNotesSummary = QString("You planned the week.");
        page->showRecentNotes();
        // A failure to speak is reported through the queue, so it has to be delivered before the
        // status is judged.
        drainMainQueue();
        ASSERT_TRUE(panel());
        EXPECT_EQ(context.slot->dynamicContentTitle->text(), "Notes Summary");
        if (c.unavailable.isEmpty()) {
            // While the speech plays its line stays, whatever else passes.
            clock.advance(10);
            EXPECT_EQ(context.shownStatus(), speaking);
            if (c.end == End::spoken)
                speech.finishAll();
            else
                speech.failAll("no output module");
            drainMainQueue();
        } else {
            // Looks through the whole list, so a speaking line that appeared briefly and was
            // replaced would fail too.
            EXPECT_FALSE(texts(context).contains(speaking));
        }
        EXPECT_EQ(context.shownStatus(), c.after);
        // This step and the next add up to 2.5 s after the end, to show that no delayed line
        // overwrites the outcome.
        clock.advance(1);
        EXPECT_EQ(context.shownStatus(), c.after);
        clock.advance(1.5);
        EXPECT_EQ(context.shownStatus(), c.after);
        // The summary panel stays for the user to read.
        EXPECT_TRUE(panel() && panel()->isVisibleTo(page.get()));
        EXPECT_EQ(context.slot->dynamicContentTitle->text(), "Notes Summary");
    }
}

TEST_F(HomeQuickActionsTest, TheNotesChipHasTheNotesBeforeTheNotesTabIsBuilt)
{
    FakeBackend backend;
    // Delivered out of order on purpose: the days are 3 January, 4 January at 18:00 and 4 January
    // at 07:00. Newest first gives b, c, a, which is the order expected of the shared notes and of
    // the rows.
    backend.notesList(QJsonArray{
        QJsonObject{{"id", "a"}, {"content", "Older\nfirst draft"}, {"createdAt", "2026-01-03T08:00:00Z"}},
        QJsonObject{{"id", "b"}, {"content", "Newest\nship it"}, {"createdAt", "2026-01-04T18:00:00.125Z"}},
        QJsonObject{{"id", "c"}, {"content", "Middle"}, {"createdAt", "2026-01-04T07:00:00Z"}},
    });
    // A second page on the same context: what its refresh loads lands in context.voiceNotes, where
    // the home page finds it.
    NotesPage notes(context);
    ASSERT_FALSE(notes.notesContentView);
    // The launch refresh reaches the shell's notes although the tab was never shown.
    notes.refreshNotes();
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return context.voiceNotes.size() == 3;
    }));
    // Still null after the refresh, so the notes were loaded without building the tab's view.
    EXPECT_FALSE(notes.notesContentView);
    QStringList ids;
    for (const VoiceNote &n : context.voiceNotes)
        ids << n.id;
    EXPECT_EQ(ids, (QStringList{"b", "c", "a"}));

    // Goes through the real button, so the link from the chip to its handler is tested as well.
    // recordPicks is off, and the click therefore runs the real action.
    auto *button = page->homeQuickActionsCard->findChild<QAbstractButton *>("chip-notes");
    ASSERT_TRUE(button);
    button->click();
    ASSERT_TRUE(panel());
    EXPECT_EQ(context.slot->dynamicContentTitle->text(), "Recent Notes");
    EXPECT_EQ(rowTitles(panel()), (QStringList{"Newest", "Middle", "Older"}));
    EXPECT_EQ(texts(context).last(), "📝 3 recent notes");
    ASSERT_FALSE(speech.utterances().isEmpty());
    EXPECT_EQ(speech.utterances().last().text,
              "You have 3 recent notes, including Newest. I'm generating a smart summary for next time.");
}

TEST_F(HomeQuickActionsTest, TodaysScheduleTable)
{
    context.calendarService.hasCalendarAccess = true;
    QList<CalendarStore::Event> events;
    // Runs from 23:00 yesterday to 01:00 today. It overlaps today but starts before it, so it is
    // not counted: the status below says 8, not 9.
    events << FakeCalendarStore::event("y", "From yesterday", today(0).addSecs(-3600), today(1));
    const char *titles[] = {"Late", "Tie A", "Early", "Tie B", "Tie C", "Noon", "Evening", "Night"};
    // Paired by index with the titles. Sorted by start they give Early 8, Tie A, Tie B and Tie C
    // 10, Noon 12, and then three that the limit of five rows cuts off. Equal hours must keep the
    // order of delivery.
    const int hours[] = {17, 10, 8, 10, 10, 12, 19, 21};
    for (int i = 0; i < 8; ++i)
        events << FakeCalendarStore::event(QString::number(i), titles[i], today(hours[i]), today(hours[i], 30));
    store.setEvents(events);
    context.defaults.setString("vesk_user_name", "Ada");
    page->showTodaySchedule();
    EXPECT_EQ(texts(context), QStringList{"📅 Checking your schedule..."});
    // The first line is shown at once; the second comes when the events have been fetched.
    ASSERT_TRUE(waitUntil([&] { return context.statuses.size() == 2; }));
    EXPECT_EQ(texts(context).last(), "📅 8 events today");
    ASSERT_TRUE(panel());
    EXPECT_EQ(context.slot->dynamicContentTitle->text(), "Today's Schedule");
    EXPECT_EQ(rowTitles(panel()), (QStringList{"Early", "Tie A", "Tie B", "Tie C", "Noon"}));
    EXPECT_EQ(rowSubtitles(panel())[0], "8:00 AM – 8:30 AM");
    // The day briefing over all eight, in start order (the ties as delivered).
    QList<CalendarEvent> sorted;
    for (const auto &[title, hour] : QList<std::pair<QString, int>>{{"Early", 8}, {"Tie A", 10}, {"Tie B", 10},
                                                                    {"Tie C", 10}, {"Noon", 12}, {"Late", 17},
                                                                    {"Evening", 19}, {"Night", 21}}) {
        CalendarEvent e;
        e.title = title;
        e.startDate = today(hour);
        e.endDate = today(hour, 30);
        sorted << e;
    }
    // A reference into the shared service, so the greeting is swapped only for the call that
    // builds the expected text and is put back right after it. Left in place, it would change the
    // speech of later tests.
    AIPersona &persona = AIPersonaService::shared().currentPersona;
    const auto greeting = persona.greeting;
    persona.greeting = [](const QString &name, int) { return "Hi " + name + "."; };
    const QString expected = AIPersonaService::shared().generateDailyBriefing(sorted, "Ada", 0, {});
    persona.greeting = greeting;
    ASSERT_EQ(speech.utterances().size(), 1);
    const QString spoken = speech.utterances()[0].text;
    // The greeting's phrase is drawn at random: compare what follows it.
    EXPECT_TRUE(spoken.endsWith(expected.mid(expected.indexOf(". ") + 2))) << spoken.toStdString();
    panel()->findChildren<ClickableRowView *>("rich-content-row").first()->action();
    EXPECT_EQ(context.navigations, QStringList{"Calendar"});

    // Nothing today: the status and the sentence, the panel untouched.
    store.setEvents({FakeCalendarStore::event("y", "From yesterday", today(0).addSecs(-3600), today(1))});
    QPointer<QWidget> before = panel();
    context.statuses.clear();
    page->showTodaySchedule();
    ASSERT_TRUE(waitUntil([&] { return context.statuses.size() == 2; }));
    EXPECT_EQ(texts(context).last(), "📅 No events today!");
    EXPECT_EQ(speech.utterances().last().text,
              "You have no events scheduled for today. A great day for focused work!");
    EXPECT_EQ(panel(), before.data());
}

TEST_F(HomeQuickActionsTest, FreeQueryReplies)
{
    const QByteArray wav1 = "RIFFone", wav2 = "RIFFsecond";
    // The two chunks are joined without a separator, since the second brings its own space, and
    // make one row.
    agent.streamReply(FakeReply::text("data: {\"chunk\":\"Hello\"}\ndata: {\"chunk\":\" world\"}\ndata: [DONE]\n"));
    page->processQuickAction("what's up");
    EXPECT_EQ(texts(context), QStringList{"🔄 Processing: what's up..."});
    ASSERT_TRUE(waitUntil([&] { return context.statuses.size() == 2; }));
    EXPECT_EQ(texts(context).last(), "✅ Got response");
    ASSERT_TRUE(panel());
    EXPECT_EQ(context.slot->dynamicContentTitle->text(), "Results");
    EXPECT_EQ(rowTitles(panel()), QStringList{"Hello world"});
    EXPECT_EQ(rowSubtitles(panel()), QStringList{"Latest update"});
    // The success line also gives way to the ready line after 3 s.
    clock.advance(3);
    EXPECT_EQ(texts(context).last(), "Ready — hold Right Ctrl to speak");
    const QJsonObject body = agent.streamRequests()[0].json();
    EXPECT_EQ(body.value("transcript"), "what's up");
    EXPECT_EQ(body.value("mode"), "auto");

    // Two audio values: the second plays.
    context.statuses.clear();
    agent.streamEvents({{{"audio", QString(wav1.toBase64())}}, {{"audio", QString(wav2.toBase64())}}});
    page->processQuickAction("play");
    // One player for two audio values: the first value is not played on its own, and the player
    // holds the bytes of the second.
    ASSERT_TRUE(waitUntil([&] { return players.created() == 1; }));
    EXPECT_EQ(players.record(0).data, wav2);
    EXPECT_EQ(texts(context).last(), "🔊 Speaking...");
    // No clock step is needed here: the end of the playback itself brings the ready line.
    players.current()->finish();
    drainMainQueue();
    EXPECT_EQ(texts(context).last(), "Ready — hold Right Ctrl to speak");

    // An error status with a JSON body: no panel, ready after 3 s.
    context.statuses.clear();
    QPointer<QWidget> before = panel();
    agent.streamReply(FakeReply::json({{"error", "overloaded"}}, 503));
    page->processQuickAction("again");
    // The count covers the whole test: "what's up", "play" and now "again".
    ASSERT_TRUE(agent.peer().waitForRequests(3, "/process/stream"));
    // The reply is handled once the only timer left is the one that brings the ready status back.
    ASSERT_TRUE(waitUntil([&] { return clock.pendingTimers() == 1 && std::abs(clock.nextDue() - 3.0) < 1e-9; }));
    clock.advance(2.9);
    // The processing line is still the last one, so the error reply added no status of its own.
    EXPECT_EQ(texts(context).last(), "🔄 Processing: again...");
    clock.advance(0.1);
    EXPECT_EQ(texts(context).last(), "Ready — hold Right Ctrl to speak");
    EXPECT_EQ(panel(), before.data());

    // No agent: the failure is shown.
    agent.peer().stop();
    context.statuses.clear();
    page->processQuickAction("gone");
    ASSERT_TRUE(waitUntil([&] { return context.statuses.size() == 2; }));
    EXPECT_TRUE(texts(context).last().startsWith("❌ Failed: ")) << texts(context).last().toStdString();
    EXPECT_EQ(context.statuses.last().second, DesignColors::red());
}

TEST_F(HomeQuickActionsTest, SecondChipHandlerPicksBySubstring)
{
    page->recordPicks = true;
    // Order matters where several words match: "my-notes-and-news" holds both and goes to notes.
    // Matching respects case, so "Notes" is passed on as a free query. "calendar" leads to the
    // schedule as well. A missing or empty identifier picks nothing, which joins to an empty text.
    const struct {
        QVariant identifier;
        QString picked;
    } cases[] = {
        {"my-notes-and-news", "notes"}, {"schedule", "schedule"}, {"calendar-x", "schedule"}, {"latest news", "news"},
        {"Notes", "query:Notes"}, {"weather", "query:weather"}, {QVariant(), ""}, {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.identifier.toString().toStdString());
        page->picked.clear();
        // A new object for each case, so an identifier set by the one before cannot carry over to
        // the case that has none.
        QObject view;
        if (c.identifier.isValid())
            view.setProperty("identifier", c.identifier);
        page->quickActionChipClicked(&view);
        EXPECT_EQ(page->picked.join(","), c.picked);
    }
    page->picked.clear();
    // A null sender must be ignored without a crash.
    page->quickActionChipClicked(nullptr);
    EXPECT_TRUE(page->picked.isEmpty());
}

} // namespace

// With no notes known the chip asks the backend; a failed answer says why, with a row that tries
// again, and never "No notes yet". Notes cached earlier are shown under one line.
TEST_F(HomeQuickActionsTest, TheNotesChipSaysWhyNotesCouldNotBeLoaded)
{
    FakeBackend backend;
    // Each failure is run twice per case, once with an empty cache and once with a saved note, so
    // it must be repeatable. The reason is compared only as a prefix; for the undecodable reply
    // the text inside the bracket is left open.
    const struct {
        const char *name;
        std::function<void()> fail;
        QString reason;
    } cases[] = {
        {"backend unreachable", [&] { backend.setReachable(false); }, "Connection refused"},
        {"HTTP 500", [&] { backend.notesReply(FakeBackend::serverError("database unavailable")); },
         "HTTP 500: database unavailable"},
        {"undecodable reply", [&] { backend.notesReply(FakeBackend::undecodable()); }, "the reply could not be read ("},
    };
    // The summary asked for on the way brings nothing, so each answer is the plain list.
    agent.streamReply(FakeReply::text(""));
    const QJsonObject saved{{"id", "n1"}, {"content", "Plan the week\nMonday first"}, {"createdAt", "2026-01-04T18:00:00Z"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The case before leaves its note in the cache, which would turn the plain failure into
        // the view of saved notes, so the cache is emptied each time.
        NotesCache::shared().store({});
        NotesCache::shared().waitIdle();
        context.voiceNotes.clear();
        context.statuses.clear();
        c.fail();
        page->showRecentNotes();
        ASSERT_TRUE(waitUntil([&] { drainMainQueue(); return context.statuses.size() == 2; }));
        EXPECT_TRUE(texts(context).last().startsWith("⚠️ Couldn't load notes: " + c.reason)) << texts(context).last().toStdString();
        EXPECT_EQ(context.statuses.last().second, DesignColors::red());
        ASSERT_TRUE(panel());
        EXPECT_EQ(context.slot->dynamicContentTitle->text(), "Notes unavailable");
        // Its one row is no note: the panel counts nothing.
        EXPECT_FALSE(panel()->findChild<QWidget *>("dynamic-content-count"));
        ASSERT_EQ(rowTitles(panel()).size(), 1);
        EXPECT_TRUE(rowTitles(panel())[0].startsWith("Couldn't load notes: " + c.reason));
        EXPECT_EQ(rowSubtitles(panel())[0], "Tap to try again");
        // No ready line follows: the failure stays readable.
        clock.advance(5);
        EXPECT_EQ(context.statuses.size(), 2);
        EXPECT_TRUE(context.shownStatus().startsWith("⚠️ Couldn't load notes: "));

        // The row tries again; the backend answers now.
        backend.setReachable(true);
        backend.notesList(QJsonArray{saved});
        // The only row is the one that tries again. Its load is asynchronous, so the test waits
        // for the count line.
        panel()->findChildren<ClickableRowView *>("rich-content-row").first()->action();
        ASSERT_TRUE(waitUntil([&] { drainMainQueue(); return texts(context).contains("📝 1 recent notes"); }));
        EXPECT_EQ(context.slot->dynamicContentTitle->text(), "Recent Notes");
        EXPECT_EQ(rowTitles(panel()), QStringList{"Plan the week"});
        EXPECT_EQ(context.voiceNotes.size(), 1);

        // Failing again with that answer cached: the saved note, under one line that says so.
        NotesCache::shared().waitIdle();
        // With notes still in memory the page would show them without asking the backend, and the
        // failure would not be met.
        context.voiceNotes.clear();
        context.statuses.clear();
        c.fail();
        page->showRecentNotes();
        ASSERT_TRUE(waitUntil([&] { drainMainQueue(); return texts(context).contains("📝 1 recent notes"); }));
        const QStringList titles = rowTitles(panel());
        // One line of explanation plus one note. The status still says 1, so the explanation is
        // not counted as a note.
        ASSERT_EQ(titles.size(), 2);
        EXPECT_TRUE(titles[0].startsWith("Showing saved notes: couldn't refresh (" + c.reason)) << titles[0].toStdString();
        EXPECT_EQ(titles[1], "Plan the week");
        // Undoes the unreachable state, since the next cases need a backend that answers.
        backend.setReachable(true);
    }
}
