/*
 * Checks how the home page speaks: text sent to the agent's speech route, the cached latest
 * briefing, and the system voice. The fake agent supplies replies and records requests, the player
 * factory records which audio was started, and the page context collects status lines. Replies
 * arrive asynchronously, so tests wait for a completion or a status text and drain the main queue
 * before reading what playback causes. Playback runs through one shared player service, which the
 * fixture clears before and after each test.
 */
#include "design/DesignColors.h"
#include "mainwindow/pages/HomePage.h"
#include "support/FakeAgent.h"
#include "support/FakeAudioPlayer.h"
#include "support/FakeBackend.h"
#include "support/FakePageContext.h"
#include "support/FakeScheduler.h"
#include "support/FakeSpeechSynthesizer.h"
#include "support/TestUtil.h"
#include "voice/AudioPlayerService.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// A HomePage whose briefing rebuild fills the caches the way a test says.
class BriefingHomePage : public HomePage {
public:
    using HomePage::HomePage;
    // Fills or clears the caches as a test wants. Left unset, the rebuild still completes but
    // leaves both caches as they were.
    std::function<void(BriefingHomePage &)> rebuild;
    // Lets a test prove that cached audio is played without any rebuild.
    int rebuilds = 0;

    // Completes within the call itself, so the caches must be set before completion() runs,
    // because the page reads them from there.
    void refreshLatestBriefingCache(std::function<void()> completion) override
    {
        ++rebuilds;
        if (rebuild)
            rebuild(*this);
        completion();
    }
};

// These 22 bytes are the number the reply table expects in the "Received TTS audio" line, so
// changing the text means changing the table. The fake player only records them.
const QByteArray kWav = "RIFF....WAVEfmt spoken";

class SpokenAnswersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The player service outlives a single test, so anything left playing is stopped before a
        // new page exists.
        AudioPlayerService::shared().stopAndClear();
        page = std::make_unique<BriefingHomePage>(context);
    }
    void TearDown() override
    {
        // The page goes before the player is cleared, and while the context it was built on is
        // still alive.
        page.reset();
        AudioPlayerService::shared().stopAndClear();
    }
    // Gives the texts in the order they were sent. This can run ahead of context.shownStatus(),
    // which may still hold an earlier failure.
    QStringList statusTexts() const
    {
        QStringList out;
        for (const auto &s : context.statuses)
            out << s.first;
        return out;
    }

    FakeScheduler clock;
    FakeAgent agent;
    FakeAudioPlayer::Factory players;
    FakePageContext context;
    // Declared last so that it is destroyed before the context and the fakes it works with.
    std::unique_ptr<BriefingHomePage> page;
};

TEST_F(SpokenAnswersTest, RequestBodyHoldsTextAndVoiceOnly)
{
    agent.ttsReply(FakeAgent::ttsAudio(kWav));
    std::optional<bool> done;
    page->speakText("Hello", [&](bool ok) { done = ok; });
    ASSERT_TRUE(waitUntil([&] { return done.has_value(); }));
    ASSERT_EQ(agent.ttsRequests().size(), 1);
    const CapturedRequest request = agent.ttsRequests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.json(), (QJsonObject{{"text", "Hello"}, {"voice", "af_bella"}}));
    // The JSON comparison above rules out extra keys; this one also fixes the bytes, with compact
    // spacing and "text" ahead of "voice".
    EXPECT_EQ(request.body, R"({"text":"Hello","voice":"af_bella"})");
}

TEST_F(SpokenAnswersTest, ReplyTableForSpeakTextAndTtsToData)
{
    const QByteArray good = kWav.toBase64();
    // The body outranks the HTTP code: audio sent with a 500 still plays. In turn, "success" as
    // the text "true", or base64 broken by a line break, counts as no audio. An "error" text in
    // the reply is shown as it is; otherwise the status names the HTTP code with its detail, or
    // why the reply could not be read.
    const struct {
        const char *name;
        std::optional<FakeReply> reply;  // none: nothing listens
        QString printed;
        QString status;  // empty: unchanged
        // The value speakText() must hand its callback. It also decides whether a player is
        // created and whether ttsToData() returns bytes.
        bool completion;
        bool dataLine;   // ttsToData's failure line is the transport one
    } cases[] = {
        {"transport", std::nullopt, "❌ TTS request failed: ", "❌ TTS failed - is Docker running?", false, true},
        {"empty body", FakeReply::text({}, 200), "❌ TTS returned no data",
         "❌ TTS failed: the reply could not be read (no data)", false, true},
        {"not json", FakeReply::text("<html>oops</html>", 200), "❌ Could not parse TTS response as JSON",
         "❌ TTS failed: the reply could not be read (not JSON)", false, false},
        {"HTML error page", FakeBackend::htmlErrorPage(502), "❌ Could not parse TTS response as JSON",
         "❌ TTS failed: HTTP 502: Not Found", false, false},
        {"500 with a detail", FakeBackend::serverError("voice model not loaded"), "❌ Unexpected TTS response format",
         "❌ TTS failed: HTTP 500: voice model not loaded", false, false},
        {"403 with an error", FakeReply::json({{"error", "speech not allowed"}}, 403), "❌ TTS error: speech not allowed",
         "❌ TTS: speech not allowed", false, false},
        {"audio", FakeReply::json({{"success", true}, {"audio", QString(good)}}), "🔊 Received TTS audio: 22 bytes",
         "🔊 Speaking...", true, false},
        {"audio with 500", FakeReply::json({{"success", true}, {"audio", QString(good)}}, 500),
         "🔊 Received TTS audio: 22 bytes", "🔊 Speaking...", true, false},
        {"success as text", FakeReply::json({{"success", "true"}, {"audio", QString(good)}}),
         "❌ Unexpected TTS response format", "❌ TTS failed: the reply could not be read (no audio)", false, false},
        {"line break", FakeReply::json({{"success", true}, {"audio", QString(good.left(8) + "\n" + good.mid(8))}}),
         "❌ Unexpected TTS response format", "❌ TTS failed: the reply could not be read (no audio)", false, false},
        {"line break and error",
         FakeReply::json({{"success", true}, {"audio", QString(good.left(8) + "\n" + good.mid(8))}, {"error", "bad audio"}}),
         "❌ TTS error: bad audio", "❌ TTS: bad audio", false, false},
        {"error", FakeReply::json({{"success", false}, {"error", "voice missing"}}), "❌ TTS error: voice missing",
         "❌ TTS: voice missing", false, false},
        {"neither", FakeReply::json({{"success", false}}), "❌ Unexpected TTS response format",
         "❌ TTS failed: the reply could not be read (no audio)", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<FakeAgent> local;
        // Each pass either scripts the shared agent's reply or, for the transport case, makes
        // requests fail to connect.
        if (c.reply) {
            agent.ttsReply(*c.reply);
        } else {
            // A port nobody listens on.
            local = std::make_unique<FakeAgent>();
            // The stopped agent lives to the end of the pass, so both speakText() and ttsToData()
            // meet a refused connection.
            local->peer().stop();
        }
        context.statuses.clear();
        AudioPlayerService::shared().stopAndClear();
        // The factory counts over the whole test, so each pass compares against its own starting
        // number.
        const int playersBefore = players.created();

        testing::internal::CaptureStdout();
        std::optional<bool> done;
        page->speakText("Read this aloud please", [&](bool ok) { done = ok; });
        ASSERT_TRUE(waitUntil([&] { return done.has_value(); }));
        // The callback can run before queued status updates do, so the queue is drained while
        // output is still being captured.
        drainMainQueue();
        const QString out = QString::fromStdString(testing::internal::GetCapturedStdout());
        EXPECT_TRUE(out.contains("🔊 Sending TTS request to: ")) << out.toStdString();
        EXPECT_TRUE(out.contains(" with text: Read this aloud please...")) << out.toStdString();
        EXPECT_TRUE(out.contains(c.printed)) << out.toStdString();
        EXPECT_EQ(*done, c.completion);
        if (c.status.isEmpty()) {
            EXPECT_TRUE(context.statuses.isEmpty());
        } else {
            ASSERT_FALSE(context.statuses.isEmpty());
            EXPECT_EQ(context.statuses.first().first, c.status);
            EXPECT_EQ(context.statuses.first().second,
                      c.completion ? DesignColors::primary() : DesignColors::red());
        }
        // A failed reply must not create a player at all, not even one that stays silent.
        EXPECT_EQ(players.created() - playersBefore, c.completion ? 1 : 0);
        if (c.completion) {
            EXPECT_EQ(players.record(players.created() - 1).data, kWav);
            // Ends playback by hand. Only then does the idle hint replace "Speaking...", which
            // shows that speakText() completes when playback starts and not when it ends.
            players.current()->finish();
            drainMainQueue();
            EXPECT_EQ(context.statuses.last().first, "Hold Right Ctrl to ask anything");
        }
        // The reply is echoed to the output only when it parsed as JSON, so an HTML page is left
        // out while the "neither" case further down prints its object.
        if (QString(c.name) == "not json") {
            EXPECT_FALSE(out.contains("Response: "));
        }
        // A failure stays readable: no line replaces it at once.
        if (!c.completion && !c.status.isEmpty()) {
            EXPECT_EQ(context.statuses.size(), 1);
            EXPECT_EQ(context.shownStatus(), c.status);
        }
        if (QString(c.name) == "neither") {
            EXPECT_TRUE(out.contains("Response: {")) << out.toStdString();
        }

        // The same reply through ttsToData: bytes or nothing, no status.
        context.statuses.clear();
        testing::internal::CaptureStdout();
        // The outer optional says that the callback ran, the inner one whether it brought bytes.
        // With a single optional, a failure would look like a callback still to come, and the wait
        // would time out.
        std::optional<std::optional<QByteArray>> data;
        page->ttsToData("Briefing", [&](std::optional<QByteArray> bytes) { data = bytes; });
        ASSERT_TRUE(waitUntil([&] { return data.has_value(); }));
        const QString dataOut = QString::fromStdString(testing::internal::GetCapturedStdout());
        EXPECT_EQ(data->has_value(), c.completion);
        // An empty body is logged like a transport failure here, although speakText() gives it a
        // status of its own.
        if (c.completion)
            EXPECT_EQ(**data, kWav);
        else if (c.dataLine)
            EXPECT_TRUE(dataOut.contains("⚠️ TTS failed for briefing: ")) << dataOut.toStdString();
        else
            EXPECT_TRUE(dataOut.contains("⚠️ TTS response parse failed for briefing")) << dataOut.toStdString();
        EXPECT_TRUE(context.statuses.isEmpty());
    }
}

TEST_F(SpokenAnswersTest, LatestBriefingFromCachedAudio)
{
    // An answer still playing is stopped first; its completion never runs.
    bool oldDone = false;
    AudioPlayerService::shared().play("RIFF-old", [&] { oldDone = true; });
    page->cachedLatestBriefingAudio = kWav;
    // Audio wins when both caches are filled: this text is never sent, as the zero speech requests
    // at the end confirm.
    page->cachedLatestBriefingText = QString("ignored");
    page->playLatestBriefing();
    EXPECT_TRUE(players.record(0).calls.contains("stop"));
    ASSERT_EQ(players.created(), 2);
    EXPECT_EQ(players.record(1).data, kWav);
    EXPECT_EQ(statusTexts(), QStringList{"🔊 Here's your latest..."});
    // The ready line for cached audio comes only once playback ends, unlike the text path in the
    // next test.
    players.current()->finish();
    drainMainQueue();
    EXPECT_FALSE(oldDone);
    EXPECT_EQ(statusTexts(), (QStringList{"🔊 Here's your latest...", "Ready — hold Right Ctrl to speak"}));
    EXPECT_EQ(agent.ttsRequests().size(), 0);
    EXPECT_EQ(page->rebuilds, 0);
}

TEST_F(SpokenAnswersTest, LatestBriefingFromCachedTextSucceedsOrFails)
{
    agent.ttsReply(FakeAgent::ttsAudio(kWav));
    page->cachedLatestBriefingText = QString("Good morning. Here's your latest.");
    page->playLatestBriefing();
    // The ready line is sent as soon as speakText() completes, which is at the start of playback.
    // It therefore arrives before finish() is called, and the idle hint follows afterwards.
    ASSERT_TRUE(waitUntil([&] { return statusTexts().contains("Ready — hold Right Ctrl to speak"); }));
    EXPECT_EQ(statusTexts(), (QStringList{"🔊 Speaking your latest...", "🔊 Speaking...", "Ready — hold Right Ctrl to speak"}));
    EXPECT_EQ(context.statuses.first().second, DesignColors::blue());
    EXPECT_EQ(agent.ttsRequests().last().json().value("text").toString(), "Good morning. Here's your latest.");
    players.current()->finish();
    drainMainQueue();
    EXPECT_EQ(statusTexts().last(), "Hold Right Ctrl to ask anything");

    context.statuses.clear();
    agent.ttsReply(FakeReply::json({{"success", false}, {"error", "busy"}}));
    // The cached text survived the first playback, so the second call speaks it again and needs no
    // rebuild.
    page->playLatestBriefing();
    ASSERT_TRUE(waitUntil([&] { return statusTexts().contains("Ready — hold Right Ctrl to speak"); }));
    EXPECT_EQ(statusTexts(), (QStringList{"🔊 Speaking your latest...", "❌ TTS: busy", "Ready — hold Right Ctrl to speak"}));
    // The failure stays on screen long enough to be read; the ready line follows it.
    drainMainQueue();
    EXPECT_EQ(context.shownStatus(), "❌ TTS: busy");
    clock.advance(1);
    EXPECT_EQ(context.shownStatus(), "❌ TTS: busy");
    // Hold time so far is 1 + 1.5 = 2.5 seconds and the failure must still show. The next step
    // makes it 3.1, by which time the ready line has taken over, so the hold ends between those
    // two.
    clock.advance(1.5);
    EXPECT_EQ(context.shownStatus(), "❌ TTS: busy");
    clock.advance(0.6);
    EXPECT_EQ(context.shownStatus(), "Ready — hold Right Ctrl to speak");

    // The speech route answers 500 with a detail: "🎙️ Latest" says it failed and why.
    context.statuses.clear();
    agent.ttsReply(FakeBackend::serverError("voice model not loaded"));
    page->playLatestBriefing();
    ASSERT_TRUE(waitUntil([&] { return statusTexts().contains("Ready — hold Right Ctrl to speak"); }));
    EXPECT_EQ(statusTexts(), (QStringList{"🔊 Speaking your latest...", "❌ TTS failed: HTTP 500: voice model not loaded",
                                          "Ready — hold Right Ctrl to speak"}));
    drainMainQueue();
    EXPECT_EQ(context.shownStatus(), "❌ TTS failed: HTTP 500: voice model not loaded");
    // The single player belongs to the first, successful call; neither failure added one.
    EXPECT_EQ(players.created(), 1);
}

TEST_F(SpokenAnswersTest, LatestBriefingRebuildsTheCache)
{
    // Nothing comes of the rebuild (or one is already running): the caches stay empty.
    page->playLatestBriefing();
    drainMainQueue();
    EXPECT_EQ(page->rebuilds, 1);
    // With both caches still empty after the rebuild, the page gives up with a muted line and does
    // not rebuild again, which the count of one confirms.
    EXPECT_EQ(statusTexts(), (QStringList{"🎙️ Preparing your latest update...", "Could not generate briefing"}));
    EXPECT_EQ(context.statuses.last().second, DesignColors::textMuted());

    // The rebuild brings audio.
    context.statuses.clear();
    // Set only now, so the call above met a rebuild that brought nothing.
    page->rebuild = [](BriefingHomePage &p) { p.cachedLatestBriefingAudio = kWav; };
    page->playLatestBriefing();
    drainMainQueue();
    EXPECT_EQ(statusTexts(), (QStringList{"🎙️ Preparing your latest update...", "🔊 Here's your latest..."}));
    ASSERT_TRUE(players.current());
    players.current()->finish();
    drainMainQueue();
    EXPECT_EQ(statusTexts().last(), "Ready — hold Right Ctrl to speak");

    // The rebuild brings text only.
    context.statuses.clear();
    // Audio left from the previous step would be played at once, and neither the rebuild nor the
    // text path would be reached.
    page->cachedLatestBriefingAudio.reset();
    page->rebuild = [](BriefingHomePage &p) {
        p.cachedLatestBriefingAudio.reset();
        p.cachedLatestBriefingText = QString("Your calendar is clear today.");
    };
    page->cachedLatestBriefingText.reset();
    agent.ttsReply(FakeAgent::ttsAudio(kWav));
    page->playLatestBriefing();
    ASSERT_TRUE(waitUntil([&] { return statusTexts().contains("Ready — hold Right Ctrl to speak"); }));
    // Text fresh from a rebuild goes straight from "Preparing" to "Speaking..."; the "Speaking
    // your latest..." line belongs to text that was already cached.
    EXPECT_EQ(statusTexts(),
              (QStringList{"🎙️ Preparing your latest update...", "🔊 Speaking...", "Ready — hold Right Ctrl to speak"}));
}

TEST_F(SpokenAnswersTest, SystemVoiceUsesANewSynthesizerPerUtterance)
{
    // Created before the page speaks, so that it records both synthesizers.
    FakeSpeechSynthesizer::Recorder speech;
    page->speakWithSystemVoice("You have no notes yet.");
    page->speakWithSystemVoice("Nothing on your calendar.");
    // The second utterance starts while the first is unfinished, so a count of two shows that the
    // page does not reuse the running synthesizer.
    EXPECT_EQ(speech.created(), 2);
    ASSERT_EQ(speech.utterances().size(), 2);
    EXPECT_EQ(speech.utterances()[0].text, "You have no notes yet.");
    EXPECT_EQ(speech.utterances()[0].voiceId, QString());
    EXPECT_EQ(speech.utterances()[0].rate, 1.0);
    EXPECT_EQ(speech.utterances()[0].volume, 1.0);
    EXPECT_EQ(speech.utterances()[1].text, "Nothing on your calendar.");
    // Ends both utterances and runs whatever that queues while the recorder and the page still
    // exist.
    speech.finishAll();
    drainMainQueue();
}

} // namespace
