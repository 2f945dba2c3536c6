/*
 * Runs the health command against local fake services and checks the result lines, their order and
 * colours, and the closing line. Replies arrive in real time, while the five-second limit of a
 * check and the half-second pause before the closing line follow a fake clock. A test therefore
 * waits for the result lines it expects before it moves the clock. The routes are set to healthy
 * at the start, and a test replaces those it wants to fail before it gives the command.
 */
#include "TerminalTestUtil.h"

#include "support/FakeAgent.h"
#include "support/FakeBackend.h"
#include "support/FakeScheduler.h"
#include "support/FakeSpeechService.h"
#include "support/TestUtil.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <memory>

using Theme = TerminalView::Theme;

namespace {

// The three services of the check list on loopback, every probe answered 200 unless told.
struct HealthPeers {
    // Declared first, so it is made before the fake services and destroyed after them.
    FakeScheduler clock;
    FakeBackend backend;
    FakeAgent agent;
    FakeSpeechService speech;

    HealthPeers()
    {
        backend.peer().route("GET", "/health", FakeReply::json({{"status", "ok"}}));
        backend.peer().route("GET", "/", FakeReply::text("Quovell backend"));
        agent.peer().route("GET", "/health", FakeReply::json({{"status", "healthy"}}));
        // Longer than the 50 characters that verbose output prints of a response, and with a
        // second line after them.
        speech.peer().route("GET", "/", FakeReply::text(QByteArray(60, 'a') + "\nz"));
    }
    // Lets replies in; moves the fake clock only as far as `seconds`.
    void runFor(TerminalView &t, const QString &until, double seconds = 0)
    {
        // The clock moves once, before the waiting starts. With the default of 0 it stands still
        // and only replies can bring new output.
        if (seconds > 0)
            clock.advance(seconds);
        // A failed ASSERT_TRUE leaves only the function it stands in, which has to return void.
        // The test that called this helper runs on.
        ASSERT_TRUE(waitUntil([&] {
            drainMainQueue();
            return outputOf(t).contains(until);
        })) << outputOf(t).toStdString();
    }
    // Waits until the output has n result lines.
    void results(TerminalView &t, int n)
    {
        // The marks are alternatives in a group and not a character class, because the warning
        // sign consists of two code points. The multiline option counts a mark at the start of
        // each line.
        static const QRegularExpression line("^  (✅|❌|⚠️) ", QRegularExpression::MultilineOption);
        ASSERT_TRUE(waitUntil([&] {
            drainMainQueue();
            return outputOf(t).count(line) >= n;
        })) << outputOf(t).toStdString();
    }
};

} // namespace

TEST(TerminalHealthCommand, AllUpListsThreeChecksUnderTwoHeadingsThenClosesHalfASecondLater)
{
    HealthPeers peers;
    TerminalView t(nullptr, testSettings());
    // The whole output is compared below, so it has to start with this command.
    clearOutput(t);
    t.processCommand("health");
    peers.results(t, 3);
    EXPECT_FALSE(outputOf(t).contains("Health check complete."));
    // The pause counts from the last result: after 0.4 seconds the closing line is still missing,
    // and the next 0.1 completes the half second.
    peers.clock.advance(0.4);
    drainMainQueue();
    EXPECT_FALSE(outputOf(t).contains("Health check complete."));
    peers.clock.advance(0.1);
    drainMainQueue();
    EXPECT_EQ(outputOf(t).toStdString(), QString("\n🏥 HEALTH CHECK\n" + terminalRule + "\n\nChecking services...\n"
                               "\n\n🔌 Core Services\n  ✅ Backend API: Healthy\n  ✅ Python Agent: Healthy\n"
                               "\n🎤 Speech Services\n  ✅ Docker ASR: Healthy\n"
                               "\n" + terminalRule + "\nHealth check complete.\n").toStdString());
    EXPECT_EQ(colourOf(t, "🔌 Core Services"), Theme::accentOrange());
    EXPECT_EQ(colourOf(t, "  ✅ Backend API: "), Theme::accentGreen());
    EXPECT_EQ(colourOf(t, "Health check complete."), Theme::textMuted());
}

TEST(TerminalHealthCommand, FailuresStatusesAndStalls)
{
    HealthPeers peers;
    // A service that answers with an error status gets a warning mark and "Unknown status". The
    // cross is for one that cannot be reached or does not answer in time.
    peers.backend.peer().route("GET", "/health", FakeReply::text("busy", 503));
    peers.agent.peer().stop(); // refused from now on
    // This reply does not arrive during the test, so only the clock can end the speech check.
    peers.speech.peer().route("GET", "/", FakeReply::text("late").withDelay(-1));
    TerminalView t(nullptr, testSettings());
    clearOutput(t);
    t.processCommand("health");
    // Two results are all that can come now, since the speech check is still waiting.
    peers.results(t, 2);
    QString out = outputOf(t);
    EXPECT_TRUE(out.contains("  ⚠️ Backend API: Unknown status\n"));
    const QRegularExpression refused("  ❌ Python Agent: (.*)\n");
    const auto m = refused.match(out);
    ASSERT_TRUE(m.hasMatch()) << out.toStdString();
    // The wording of a refused connection comes from the system, so only its length is checked:
    // not empty and cut to 30 characters.
    EXPECT_LE(m.captured(1).size(), 30);
    EXPECT_FALSE(m.captured(1).isEmpty());
    EXPECT_EQ(colourOf(t, "  ❌ Python Agent: "), Theme::accentRed());
    // The speech check still runs, and stalls until five seconds have passed on the clock.
    peers.clock.advance(4.9);
    drainMainQueue();
    EXPECT_FALSE(outputOf(t).contains("Docker ASR: "));
    // The 4.9 seconds from before and this 0.1 make up the five-second limit.
    peers.runFor(t, "  ❌ Docker ASR: The request timed out.\n", 0.1);
    // A run with failures ends like a good one, half a second after its last result.
    peers.runFor(t, "Health check complete.\n", 0.5);
}

TEST(TerminalHealthCommand, VerboseAndAllAddTheCloudCheckAndDetails)
{
    HealthPeers peers;
    TerminalView t(nullptr, testSettings());
    clearOutput(t);
    t.processCommand("health -a");
    // The cloud check adds a fourth line. With -a alone there are no details, so no URL is
    // printed.
    peers.results(t, 4);
    QString out = outputOf(t);
    EXPECT_TRUE(out.contains("\n☁️ Cloud Services\n  ✅ Firestore: Healthy\n"));
    EXPECT_FALSE(out.contains("URL:"));

    clearOutput(t);
    // Turns only the health route bad. The Firestore line below stays healthy, so that check does
    // not depend on this route.
    peers.backend.peer().route("GET", "/health", FakeReply::text("down", 500));
    t.processCommand("health -v");
    peers.results(t, 4);
    out = outputOf(t);
    EXPECT_TRUE(out.startsWith("\n🏥 HEALTH CHECK [verbose]\n"));
    EXPECT_TRUE(out.contains("  ⚠️ Backend API: Unknown status\n"));
    // The time differs from run to run, so any number of milliseconds is accepted. The URL and the
    // response follow on lines of their own.
    const QRegularExpression agent("  ✅ Python Agent: Healthy \\(\\d+ms\\)\n     URL: (.*)/health\n"
                                   "     Response: \\{\"status\":\"healthy\"\\}\n");
    EXPECT_TRUE(agent.match(out).hasMatch()) << out.toStdString();
    // Of the 60 letters in the reply 50 are printed, and the second line of the body does not
    // show.
    EXPECT_TRUE(out.contains("     Response: " + QString(50, u'a') + "...\n"));
    EXPECT_TRUE(out.contains("  ✅ Firestore: Healthy ("));
}

TEST(TerminalHealthCommand, AClosedTerminalPrintsNothingMore)
{
    HealthPeers peers;
    auto t = std::make_unique<TerminalView>(nullptr, testSettings());
    t->processCommand("health");
    t.reset();
    // Six seconds cover both the five-second limit and the pause before the closing line, so
    // timers left by the destroyed terminal would run out here.
    peers.clock.advance(6);
    drainMainQueue();
    // There is no output left to compare. The test passes when the late replies and timers do no
    // harm.
    SUCCEED();
}
