/*
 * Drives the home page's background work against a fake agent and a virtual clock: the news, notes
 * summary, weather and briefing caches, and the trigger poll. A test scripts the agent's reply,
 * calls the page, waits until a recorded request or a page field shows the outcome, and then
 * compares requests, cached values and log lines. Replies arrive asynchronously, so the waits come
 * before the checks that depend on them. A recurring rule is that a failed or useless reply leaves
 * the previous cache in place. The fixture owns the fakes and builds a new page for each test.
 */
#include "calendar/AIPersonaService.h"
#include "calendar/CalendarService.h"
#include "core/DeviceIdManager.h"
#include "mainwindow/pages/HomePage.h"
#include "support/FakeAgent.h"
#include "support/FakeAudioPlayer.h"
#include "support/FakeCalendarStore.h"
#include "support/FakePageContext.h"
#include "support/FakeScheduler.h"
#include "support/FakeSpeechSynthesizer.h"
#include "support/FakeUserNotifications.h"
#include "support/TestUtil.h"
#include "voice/AudioPlayerService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Counts the mail check and opens the trigger handlers to the test.
class CachesHomePage : public HomePage {
public:
    using HomePage::HomePage;
    using HomePage::evaluateTriggers;
    using HomePage::handleFiredTrigger;
    int mailChecks = 0;
    // Replaces the real mail loading, so no mail is fetched and the counter shows how often the
    // page's start routine asked for it.
    void checkGmailAccessAndLoadEmails() override { ++mailChecks; }
};

const QByteArray kWav = "RIFF....WAVEfmt briefing";
// Differs from the briefing audio, so bytes stored in the wrong cache would be noticed.
const QByteArray kNewsWav = "RIFF....WAVEfmt news";

QJsonObject newsItem(const QString &title)
{
    return {{"title", title}, {"source", "Wire"}, {"url", "https://news.example/" + title}};
}

// The prefix lets a case tell which of two lists ended up in the cache, for example "New 0"
// instead of "Old 0".
QJsonArray newsList(int n, const QString &prefix = "Headline")
{
    QJsonArray out;
    for (int i = 0; i < n; ++i)
        out.append(newsItem(QString("%1 %2").arg(prefix).arg(i)));
    return out;
}

VoiceNote note(const QString &content)
{
    return {QString(), content, std::nullopt, "2026-01-05T08:00:00Z", std::nullopt};
}

class HomeCachesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AudioPlayerService::shared().stopAndClear();
        UserNotifications::setShared(&notifications);
        // The persona service is shared and outlives the test, so its greeting is saved before the
        // next line replaces it, and TearDown puts it back.
        persona = AIPersonaService::shared().currentPersona.greeting;
        // A fixed greeting that ignores its second argument makes the briefing text repeatable.
        // The briefing test generates its expected text separately and compares it with the page's
        // for equality.
        AIPersonaService::shared().currentPersona.greeting = [](const QString &name, int) { return "Hi " + name + "."; };
        agent.ttsReply(FakeAgent::ttsAudio(kWav));
        page = std::make_unique<CachesHomePage>(context);
    }
    void TearDown() override
    {
        // The page goes first, then the queue is drained, so work it left behind runs while the
        // fakes and the replaced services are still in place. Restoring them earlier would let
        // late work reach the real ones.
        page.reset();
        drainMainQueue();
        AIPersonaService::shared().currentPersona.greeting = persona;
        UserNotifications::setShared(nullptr);
        AudioPlayerService::shared().stopAndClear();
    }

    // Keeps the first line of each transcript. The notes request carries its notes on the lines
    // below the prompt, so it can be compared with kSummary alone. The list follows the order in
    // which the agent recorded the requests.
    QStringList transcripts() const
    {
        QStringList out;
        for (const CapturedRequest &r : agent.streamRequests())
            out << r.json().value("transcript").toString().section('\n', 0, 0);
        return out;
    }
    // Lets the replies of the requests sent so far arrive and be stored.
    void settle(const std::function<bool()> &until)
    {
        // By default a failed assertion here leaves only this function, not the calling test, so
        // the checks after a failed wait still run and may fail as well.
        ASSERT_TRUE(waitUntil(until));
        drainMainQueue();
    }
    FakeScheduler clock{QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::LocalTime)};
    FakeAgent agent;
    FakeAudioPlayer::Factory players;
    FakeSpeechSynthesizer::Recorder speech;
    FakeUserNotifications notifications;
    FakePageContext context;
    // A reference into the context, so it must be declared after it.
    FakeCalendarStore &store = context.calendarStore;
    std::function<QString(const QString &, int)> persona;
    // Declared last so that it is destroyed before the fakes it works with, even if TearDown did
    // not reset it.
    std::unique_ptr<CachesHomePage> page;
};

// Both prompts serve as keys for the scripted replies and as the expected first lines of the
// requests, so they must match the page's own wording exactly.
const QString kNews = "Tell me the latest news";
const QString kSummary = "Summarize these notes in 2-3 concise sentences for a quick audio briefing:";

// At the start, news, notes and weather are requested at once. The briefing follows at 8 s and the
// first trigger poll at 10 s, then there is a poll on each full minute. News and briefing repeat
// at 600 s, and news and notes at 1200 s. The request counts below are running totals, so each
// step builds on those before it.
TEST_F(HomeCachesTest, EveryTimerInVirtualTime)
{
    context.voiceNotes = {note("Buy milk")};
    // Replies are chosen by transcript because the two requests may arrive in either order; a
    // plain queue could hand the news reply to the notes request. Other transcripts get a 404.
    agent.streamRepliesByTranscript({{kNews, FakeReply::text(FakeAgent::eventStream({{{"news_items", newsList(2)}}}))},
                                     {kSummary, FakeReply::text(FakeAgent::eventStream({{{"chunk", "Milk."}}}))}},
                                    FakeReply::text({}, 404));
    agent.triggersReply(FakeReply::json({{"triggers", QJsonArray()}}));
    page->startAllBackgroundCaches();
    // First the requests must have arrived, then their answers must be stored. Waiting only for a
    // cleared loading flag could pass before the news request had gone out, and a request seen by
    // the agent does not yet mean a filled cache.
    settle([&] { return agent.streamRequests().size() == 2 && agent.weatherRequests().size() == 1; });
    settle([&] { return !page->isNewsCacheLoading && page->cachedNotesSummary; });
    QStringList first = transcripts();
    first.sort();  // two connections: either may arrive first
    EXPECT_EQ(first, (QStringList{kSummary, kNews}));
    EXPECT_EQ(page->mailChecks, 1);
    EXPECT_TRUE(agent.ttsRequests().isEmpty());
    EXPECT_TRUE(agent.triggerRequests().isEmpty());

    // A Home refresh: no second timer, no second news or notes request; mail and weather again.
    const QList<Timer> timers{page->newsRefreshTimer, page->notesSummaryRefreshTimer, page->latestBriefingRefreshTimer,
                              page->triggerPollTimer};
    // Unset timers would also compare equal below, so the comparison proves something only if all
    // four exist and are valid.
    for (const Timer &t : timers)
        ASSERT_TRUE(t && t->isValid());
    page->startAllBackgroundCaches();
    // Weather is the only agent request a second start repeats, so its arrival marks the moment to
    // check that the stream count is still 2.
    settle([&] { return agent.weatherRequests().size() == 2; });
    EXPECT_EQ((QList<Timer>{page->newsRefreshTimer, page->notesSummaryRefreshTimer, page->latestBriefingRefreshTimer,
                            page->triggerPollTimer}),
              timers);
    EXPECT_EQ(agent.streamRequests().size(), 2);
    EXPECT_EQ(page->mailChecks, 2);

    // Stops a tenth of a second before the mark, to show that the briefing does not start early.
    clock.advance(7.9);
    drainMainQueue();
    EXPECT_TRUE(agent.ttsRequests().isEmpty());
    clock.advance(0.1);  // 8 s: the briefing gathers the weather and asks for speech
    // The third weather request is the briefing's own; the other two came from the two starts.
    settle([&] { return agent.ttsRequests().size() == 1 && agent.weatherRequests().size() == 3; });
    settle([&] { return !page->isLatestBriefingLoading; });
    EXPECT_EQ(page->cachedLatestBriefingAudio, kWav);
    EXPECT_TRUE(agent.triggerRequests().isEmpty());

    clock.advance(2);  // 10 s
    settle([&] { return agent.triggerRequests().size() == 1; });
    ASSERT_TRUE(clock.advanceSettled(50));  // 60 s
    settle([&] { return agent.triggerRequests().size() == 2; });
    ASSERT_TRUE(clock.advanceSettled(60));  // 120 s
    settle([&] { return agent.triggerRequests().size() == 3; });
    EXPECT_EQ(agent.streamRequests().size(), 2);

    // Triggers every minute up to 600 s, one minute at a time so each poll has arrived before the
    // next; at 600 s news and briefing again.
    for (int minute = 3; minute <= 10; ++minute) {
        // With the extra poll at 10 s, the total is the number of full minutes plus one: 4 at 180
        // s, and 11 at 600 s.
        ASSERT_TRUE(clock.advanceSettled(60));
        settle([&] { return agent.triggerRequests().size() == minute + 1; });
    }
    settle([&] { return agent.streamRequests().size() == 3 && agent.ttsRequests().size() == 2; });
    EXPECT_EQ(transcripts().last(), kNews);
    EXPECT_EQ(agent.triggerRequests().size(), 11);
    // A refresh is skipped while the previous one is still loading. Both must have ended before
    // the clock moves on, or the news request due at 1200 s could be missing.
    settle([&] { return !page->isNewsCacheLoading && !page->isLatestBriefingLoading; });

    ASSERT_TRUE(clock.advanceSettled(600));  // 1200 s: notes too; every minute's poll answered on the way
    settle([&] { return agent.streamRequests().size() == 5; });
    // Skips the two requests from the start and the one at 600 s, leaving the pair from 1200 s.
    // They are sorted because their order of arrival is not fixed.
    QStringList last = transcripts().mid(3);
    last.sort();
    EXPECT_EQ(last, (QStringList{kSummary, kNews}));
}

TEST_F(HomeCachesTest, NewsReplyTable)
{
    const QByteArray good = kNewsWav.toBase64();
    const auto stream = [](const QList<QJsonObject> &events) { return FakeAgent::eventStream(events); };
    QJsonArray eight = newsList(8);
    // Six of the eight are taken and this one is dropped, which leaves the five rows expected
    // below.
    eight[1] = QJsonObject{{"title", ""}, {"source", "Wire"}};
    // A news list, even an empty one or one under a 500, replaces rows and audio together. Without
    // a list both stay, even if the reply held good audio, as in "chunks only". Broken audio does
    // not displace good audio from earlier in the same reply. The time-out case must stay last,
    // because it stops the agent that the others need.
    const struct {
        const char *name;
        FakeReply reply;
        int rows;            // -1: cache kept
        QString firstTitle;
        std::optional<QByteArray> audio;
    } cases[] = {
        {"two lists, last wins",
         FakeReply::text(stream({{{"news_items", newsList(3, "Old")}}, {{"news_items", newsList(2, "New")}}})), 2,
         "New 0", std::nullopt},
        {"eight with an empty title", FakeReply::text(stream({{{"news_items", eight}}})), 5, "Headline 0", std::nullopt},
        {"bad audio after good",
         FakeReply::text(stream({{{"audio", QString(good)}}, {{"news_items", newsList(1)}}, {{"audio", "%%%"}}})), 1,
         "Headline 0", kNewsWav},
        {"under a 500", FakeReply::text(stream({{{"news_items", newsList(4)}}}), 500), 4, "Headline 0", std::nullopt},
        {"empty list", FakeReply::text(stream({{{"news_items", QJsonArray()}}})), 0, {}, std::nullopt},
        {"chunks only", FakeReply::text(stream({{{"chunk", "Sorry"}}, {{"audio", QString(good)}}})), -1, {}, {}},
        {"error page", FakeReply::text("<html>Bad Gateway</html>", 502), -1, {}, {}},
        {"not utf-8", FakeReply::text("data: {\"news_items\":[{\"title\":\"caf\xe9\"}]}\n"), -1, {}, {}},
        {"time-out", FakeReply::text(stream({{{"news_items", newsList(2)}}})).withDelay(-1), -1, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A working cache to keep or replace.
        page->cachedNewsPanelItems = {{"📰", "Kept", "Wire", std::nullopt, {}}};
        // Old audio is put in place too, so the cases that expect none prove that it goes away
        // with the old rows instead of playing beside new headlines.
        page->cachedNewsAudioData = QByteArray("RIFFkept");
        agent.streamReply(c.reply);
        // Requests add up over the cases, so each case counts from its own starting point.
        const int before = int(agent.streamRequests().size());
        testing::internal::CaptureStdout();
        page->refreshNewsCache();
        // The flag must be set before the call returns, because the second call right after it
        // relies on the flag to be refused.
        EXPECT_TRUE(page->isNewsCacheLoading);
        page->refreshNewsCache();  // one request while one is out
        if (QString(c.name) == "time-out") {
            // The request has to reach the agent before it stops; otherwise the count below would
            // find none for this case.
            settle([&] { return agent.streamRequests().size() == before + 1; });
            agent.peer().stop();  // the exchange ends without a body, as at the time-out
        }
        settle([&] { return !page->isNewsCacheLoading; });
        const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
        EXPECT_EQ(agent.streamRequests().size(), before + 1);
        if (c.rows < 0) {
            ASSERT_EQ(page->cachedNewsPanelItems.size(), 1);
            EXPECT_EQ(page->cachedNewsPanelItems[0].title, "Kept");
            EXPECT_EQ(page->cachedNewsAudioData, QByteArray("RIFFkept"));
            EXPECT_FALSE(out.contains("📰 News cache refreshed")) << out.toStdString();
        } else {
            ASSERT_EQ(page->cachedNewsPanelItems.size(), c.rows);
            // An empty list leaves no first row, and indexing into it would be out of range.
            if (c.rows) {
                EXPECT_EQ(page->cachedNewsPanelItems[0].title, c.firstTitle);
            }
            EXPECT_EQ(page->cachedNewsAudioData, c.audio);
            EXPECT_TRUE(out.contains(QString("📰 News cache refreshed: %1 items").arg(c.rows))) << out.toStdString();
        }
        if (QString(c.name) == "time-out")
            break;  // the agent is gone
    }
}

TEST_F(HomeCachesTest, NewsRequestBody)
{
    context.defaults.setString("vesk_user_name", "Ann");
    page->refreshNewsCache();
    settle([&] { return !page->isNewsCacheLoading; });
    ASSERT_EQ(agent.streamRequests().size(), 1);
    const CapturedRequest r = agent.streamRequests().first();
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    // The whole body is compared. With no endpoint or key stored, their entries must be missing
    // and not empty, and the device id stands in for a signed-in user.
    EXPECT_EQ(r.json(), (QJsonObject{{"transcript", kNews}, {"mode", "auto"},
                                     {"user_id", DeviceIdManager::shared().deviceId()}, {"user_name", "Ann"},
                                     {"use_local_llm", false}}));
}

TEST_F(HomeCachesTest, NotesSummaryTable)
{
    // No notes: no request.
    page->refreshNotesSummaryCache();
    // Gives a request sent by mistake the chance to be made before the check that there is none.
    drainMainQueue();
    EXPECT_TRUE(agent.streamRequests().isEmpty());

    const QString long500 = QString("ab").repeated(250);
    // Six notes, of which five may be sent. The first is 500 characters long and has to be cut to
    // 200. The second holds a family emoji made of several joined code points, which must arrive
    // unbroken.
    context.voiceNotes = {note(long500), note("Two 👩‍👩‍👧"), note("3"), note("4"), note("5"), note("six")};
    // The cases share one cache and depend on their order: the first stores "You bought milk.",
    // and the next two expect exactly that text because a reply without chunks, or with an empty
    // one, changes nothing. The last shows that the status code is not decisive, since a 500 with
    // a chunk still replaces the summary.
    const struct {
        const char *name;
        FakeReply reply;
        std::optional<QString> summary;
    } cases[] = {
        {"two chunks", FakeReply::text(FakeAgent::eventStream({{{"chunk", "You bought "}}, {{"chunk", "milk."}}})),
         QString("You bought milk.")},
        {"no chunks", FakeReply::text(FakeAgent::eventStream({{{"status", "done"}}})), QString("You bought milk.")},
        {"empty chunk", FakeReply::text(FakeAgent::eventStream({{{"chunk", ""}}})), QString("You bought milk.")},
        {"under a 500", FakeReply::text(FakeAgent::eventStream({{{"chunk", "Again."}}}), 500), QString("Again.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        agent.streamReply(c.reply);
        // Counts finished exchanges because a reply that changes nothing leaves no trace on the
        // page to wait for.
        const int before = agent.peer().endedExchanges("/process/stream");
        page->refreshNotesSummaryCache();
        // The reply has been read on the client's queue and handed to the page.
        ASSERT_TRUE(agent.peer().waitForExchanges(before + 1, "/process/stream"));
        EXPECT_EQ(agent.streamRequests().size(), before + 1);
        EXPECT_EQ(page->cachedNotesSummary, c.summary);
    }
    // The notes stay the same for all the cases, so the first request can speak for the rest.
    const CapturedRequest r = agent.streamRequests().first();
    EXPECT_EQ(r.json().value("mode"), "plain");
    const QStringList lines = r.json().value("transcript").toString().split('\n');
    ASSERT_EQ(lines.size(), 6);  // prompt and five notes
    EXPECT_EQ(lines[0], kSummary);
    EXPECT_EQ(lines[1], "- " + long500.left(200));
    EXPECT_EQ(lines[2], "- Two 👩‍👩‍👧");
    EXPECT_EQ(lines[5], "- 5");
    // No loading guard: two calls, two requests.
    const int before = int(agent.streamRequests().size());
    page->refreshNotesSummaryCache();
    page->refreshNotesSummaryCache();
    // Unlike the news refresh, which refuses a second call while one is out, both calls here must
    // reach the agent.
    settle([&] { return agent.streamRequests().size() == before + 2; });
}

TEST_F(HomeCachesTest, WeatherFetch)
{
    // The ampersand and the slash test the encoding: an unescaped "&" would end the value there,
    // and the agent would see just "Oslo ".
    context.defaults.setString("vesk_user_location", "Oslo & Bergen/Vest");
    agent.weatherReply(FakeReply::json(
        {{"success", true}, {"spoken", "Cloudy."},
         {"weather", QJsonObject{{"condition", "Cloudy"}, {"condition_icon", "☁️"}, {"temp_c", -3.7}, {"location", "Oslo"}}}}));
    // The outer optional tells whether the callback has run, the inner ones what it delivered. A
    // failed fetch still calls back, with both inner values empty.
    std::optional<std::pair<std::optional<QString>, std::optional<QString>>> got;
    page->fetchWeatherCache([&](std::optional<QString> spoken, std::optional<QString> line) { got = {spoken, line}; });
    settle([&] { return got.has_value(); });
    // A wait of its own, so the test does not depend on whether the line is stored before or after
    // the callback runs.
    settle([&] { return page->cachedWeatherOneliner.has_value(); });
    EXPECT_EQ(got->first, QString("Cloudy."));
    EXPECT_EQ(got->second, QString("☁️ -3°C, Cloudy — Oslo"));
    EXPECT_EQ(page->cachedWeatherOneliner, QString("☁️ -3°C, Cloudy — Oslo"));
    ASSERT_EQ(agent.weatherRequests().size(), 1);
    EXPECT_EQ(agent.weatherRequests()[0].query.queryItemValue("location", QUrl::FullyDecoded), "Oslo & Bergen/Vest");

    // Failures keep the line: success false, and an agent that is gone.
    agent.weatherReply(FakeReply::json({{"success", false}}));
    testing::internal::CaptureStdout();
    // Without the reset the next wait would end at once on the previous answer.
    got.reset();
    page->fetchWeatherCache([&](std::optional<QString> spoken, std::optional<QString> line) { got = {spoken, line}; });
    settle([&] { return got.has_value(); });
    QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_TRUE(out.contains("⚠️ Weather fetch failed: parse error")) << out.toStdString();
    EXPECT_FALSE(got->first);
    EXPECT_FALSE(got->second);
    EXPECT_EQ(page->cachedWeatherOneliner, QString("☁️ -3°C, Cloudy — Oslo"));

    context.defaults.setString("vesk_user_location", "");
    agent.weatherReply(FakeReply::json({{"success", true}}));
    got.reset();
    page->fetchWeatherCache([&](std::optional<QString> spoken, std::optional<QString> line) { got = {spoken, line}; });
    settle([&] { return got.has_value(); });
    // The cache still holds the Oslo line, so waiting for just any value would pass too early; the
    // wait has to name the new line.
    settle([&] { return page->cachedWeatherOneliner == QString("🌡️ 0°C,  — "); });
    ASSERT_EQ(agent.weatherRequests().size(), 3);
    // An empty location is still sent, as a key with an empty value, and not left out.
    EXPECT_TRUE(agent.weatherRequests()[2].query.hasQueryItem("location"));
    EXPECT_EQ(agent.weatherRequests()[2].query.queryItemValue("location"), "");

    // Comes last, since nothing can be answered afterwards. The log must name a reason other than
    // "parse error", which keeps a lost connection apart from a reply that could not be used.
    agent.peer().stop();
    testing::internal::CaptureStdout();
    got.reset();
    page->fetchWeatherCache([&](std::optional<QString> spoken, std::optional<QString> line) { got = {spoken, line}; });
    settle([&] { return got.has_value(); });
    out = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_TRUE(out.contains("⚠️ Weather fetch failed: ")) << out.toStdString();
    EXPECT_FALSE(out.contains("parse error")) << out.toStdString();
    EXPECT_EQ(page->cachedWeatherOneliner, QString("🌡️ 0°C,  — "));
}

TEST_F(HomeCachesTest, BriefingComposedFromASnapshotAndItsAudio)
{
    // One hour after the virtual clock's 09:00, so the event still lies ahead and can be the next
    // on the calendar.
    const QDateTime at10(QDate(2026, 1, 5), QTime(10, 0), Qt::LocalTime);
    context.calendarService.hasCalendarAccess = true;
    store.setEvents({FakeCalendarStore::event("e1", "Standup", at10, at10.addSecs(900))});
    context.defaults.setString("vesk_user_name", "Ann");
    // The count and the subjects follow different rules. Two mails have a Boolean unread flag, the
    // first and the third, which gives 2. The subjects come from the first two in the list,
    // "Invoice" and "Hi", whatever their flags say.
    page->cachedEmails = {{{"isUnread", true}, {"subject", "Invoice"}}, {{"isUnread", "true"}, {"subject", "Hi"}},
                          {{"isUnread", true}, {"subject", "Third"}}};
    // Four rows, of which the briefing is expected to name the first three.
    page->cachedNewsPanelItems = {{"📰", "A", "", {}, {}}, {"📰", "B", "", {}, {}}, {"📰", "C", "", {}, {}},
                                  {"📰", "D", "", {}, {}}};
    agent.weatherReply(FakeReply::json({{"success", true}, {"spoken", "Sunny and mild."}}));

    testing::internal::CaptureStdout();
    int done = 0, second = 0;
    page->refreshLatestBriefingCache([&] { ++done; });
    EXPECT_TRUE(page->isLatestBriefingLoading);
    page->refreshLatestBriefingCache([&] { ++second; });  // one runs: answered at once
    EXPECT_EQ(second, 1);
    settle([&] { return done == 1; });
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());

    CalendarEvent standup;
    standup.title = "Standup";
    standup.startDate = at10;
    standup.endDate = at10.addSecs(900);
    // The expected text comes from the same generator the page uses, so this checks what the page
    // gathered and passed on, not the wording. The separate check for "Standup" makes sure that
    // the event really reached the text.
    const QString expected = AIPersonaService::shared().generateLatestBriefing(
        {standup}, "Ann", 2, {"Invoice", "Hi"}, {"A", "B", "C"}, "Sunny and mild.");
    EXPECT_EQ(page->cachedLatestBriefingText, expected);
    EXPECT_TRUE(expected.contains("Next on your calendar is Standup")) << expected.toStdString();
    EXPECT_EQ(page->cachedLatestBriefingAudio, kWav);
    EXPECT_FALSE(page->isLatestBriefingLoading);
    // One speech request proves that the second call was answered without starting a briefing of
    // its own.
    EXPECT_EQ(agent.ttsRequests().size(), 1);
    EXPECT_EQ(agent.ttsRequests()[0].json().value("text").toString(), expected);
    EXPECT_TRUE(out.contains("🎙️ Latest briefing text: " + expected.left(120) + "...")) << out.toStdString();
    EXPECT_TRUE(out.contains(QString("🎙️ Latest briefing audio cached (%1 bytes)").arg(kWav.size())));

    // Failed speech keeps the old audio, the text is new; the weather gone leaves it out.
    agent.ttsReply(FakeReply::json({{"success", false}, {"error", "no voice"}}));
    // The body is not JSON, so the weather cannot be read and the expected text below is generated
    // without it.
    agent.weatherReply(FakeReply::text("oops", 500));
    page->cachedNewsPanelItems.clear();
    page->refreshLatestBriefingCache([&] { ++done; });
    settle([&] { return done == 2; });
    EXPECT_EQ(page->cachedLatestBriefingAudio, kWav);
    EXPECT_EQ(page->cachedLatestBriefingText,
              AIPersonaService::shared().generateLatestBriefing({standup}, "Ann", 2, {"Invoice", "Hi"}, {}, {}));
    EXPECT_FALSE(page->isLatestBriefingLoading);
    context.calendarService.hasCalendarAccess = false;
}

TEST_F(HomeCachesTest, TriggerEvaluationAndDelivery)
{
    // The request carries the system's time zone, so it is fixed before the evaluation starts and
    // released once the replies are in. Otherwise the result would depend on the machine.
    qputenv("TZ", "Europe/Berlin");
    QList<CalendarEvent> events;
    for (int i = 0; i < 12; ++i) {
        CalendarEvent e;
        e.title = QString("E%1").arg(i);
        // Berlin is one hour ahead of UTC on this date, so 15:00 local time must be sent as
        // 14:00Z. An event sent unconverted would show here.
        e.startDate = QDateTime(QDate(2025, 3, 5), QTime(15, 0), QTimeZone("Europe/Berlin")).addDays(i);
        e.endDate = e.startDate.addSecs(60);
        events << e;
    }
    context.events = events;
    // The first and the last count as unread, which gives 2; text and number flags do not.
    page->cachedEmails = {{{"isUnread", true}}, {{"isUnread", "true"}}, {{"isUnread", 1}}, {{"isUnread", true}}};
    agent.ttsReply(FakeAgent::ttsAudio(kWav));
    // One plain trigger, one with a sound and speech, and one whose "HIGH" and text "true" look
    // similar but must bring neither.
    agent.triggersReply(FakeReply::json(
        {{"triggers", QJsonArray{QJsonObject{{"body", "Quiet one"}},
                                 QJsonObject{{"title", "Meeting"}, {"body", "Standup in 5"}, {"priority", "high"}, {"audio", true}},
                                 QJsonObject{{"title", "Loud?"}, {"priority", "HIGH"}, {"audio", "true"}}}}}));
    testing::internal::CaptureStdout();
    page->evaluateTriggers();
    settle([&] { return notifications.shown.size() == 3; });
    // A notification can appear before its speech is ready, so the speech request and the player
    // are awaited separately. Exactly one of each is expected, for the second trigger.
    settle([&] { return agent.ttsRequests().size() == 1 && players.created() == 1; });
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
    qunsetenv("TZ");

    ASSERT_EQ(agent.triggerRequests().size(), 1);
    const QJsonObject body = agent.triggerRequests()[0].json();
    EXPECT_EQ(body.value("user_timezone").toString(), "Europe/Berlin");
    EXPECT_EQ(body.value("unread_email_count").toInt(), 2);
    EXPECT_EQ(body.value("user_id").toString(), DeviceIdManager::shared().deviceId());
    const QJsonArray sent = body.value("calendar_events").toArray();
    ASSERT_EQ(sent.size(), 10);
    EXPECT_EQ(sent[0].toObject(), (QJsonObject{{"title", "E0"}, {"start_time", "2025-03-05T14:00:00Z"}}));

    // Notifications appear in the order of the reply's list, which lets the checks go by index.
    EXPECT_EQ(notifications.shown[0].title, "Quovell");
    EXPECT_EQ(notifications.shown[0].body, "Quiet one");
    EXPECT_FALSE(notifications.shown[0].sound);
    EXPECT_EQ(notifications.shown[1].title, "Meeting");
    EXPECT_TRUE(notifications.shown[1].sound);
    EXPECT_EQ(notifications.shown[2].title, "Loud?");
    EXPECT_FALSE(notifications.shown[2].sound);
    for (const auto &n : notifications.shown) {
        EXPECT_TRUE(n.identifier.isEmpty());
        EXPECT_TRUE(n.categoryIdentifier.isEmpty());
        EXPECT_TRUE(n.userInfo.isEmpty());
    }
    // Only the Boolean audio flag speaks, through the agent's voice.
    EXPECT_EQ(agent.ttsRequests()[0].json().value("text").toString(), "Standup in 5");
    EXPECT_TRUE(out.contains("🔔 Trigger fired: Quovell — Quiet one"));
    EXPECT_TRUE(out.contains("🔔 Trigger fired: Meeting — Standup in 5"));

    // Replies without a trigger list are silent.
    for (const FakeReply &reply : {FakeReply::text("not json"), FakeReply::json({{"triggers", "none"}}),
                                   FakeReply::json({{"triggers", QJsonArray()}}), FakeReply::text({}, 500)}) {
        agent.triggersReply(reply);
        const int before = int(agent.triggerRequests().size());
        page->evaluateTriggers();
        settle([&] { return agent.triggerRequests().size() == before + 1; });
        // The request count shows that the agent was asked, not that the page has handled the
        // answer. A silent reply gives no sign of its own, so several drains leave time for a
        // wrong notification to appear before the final count.
        for (int i = 0; i < 10; ++i)
            drainMainQueue();
    }
    // Still the three from the first evaluation; the four silent replies added none.
    EXPECT_EQ(notifications.shown.size(), 3);
}

} // namespace
