/*
 * Runs a ResearchStreamDelegate against a fake agent and checks what its callbacks deliver. Each
 * run first sets the agent's reply, then attaches a fresh recorder to a fresh reader, starts a
 * question and waits until an end is counted. However the reply is chunked, the events and the
 * summary must be the same; a stream without a summary must end in an error, and a cancelled run
 * must stay silent. The agent counts requests across runs, so the later waits depend on how many
 * runs came before.
 */
#include "research/ResearchService.h"
#include "research/ResearchStreamDelegate.h"
#include "support/FakeAgent.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"
#include "ResearchTestUtil.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace {
// Records what one reader delivers. Completion and error share one counter, so a test can require
// exactly one end, whichever kind it was.
struct Calls {
    QList<QJsonObject> events;
    std::optional<QString> summary;
    QList<ResearchSession::ResearchSource> sources;
    std::optional<QString> error;
    int ends = 0;

    // The callbacks keep a pointer to this recorder, so it must not be copied or moved elsewhere
    // after attaching and must exist whenever the reader calls back.
    void attach(ResearchStreamDelegate &reader)
    {
        reader.onEvent = [this](const QJsonObject &e) { events << e; };
        reader.onComplete = [this](const QString &s, const QList<ResearchSession::ResearchSource> &src) {
            summary = s;
            sources = src;
            ++ends;
        };
        reader.onError = [this](const QString &e) {
            error = e;
            ++ends;
        };
    }
};

// The last event carries a step, the summary and a source at once, and must still reach onEvent
// whole. Its source has no snippet, which has to come out as an empty one.
const QList<QJsonObject> script{
    {{"step_type", "starting"}, {"title", "Starting"}},
    {{"step_type", "searching"}, {"title", "Suche „Grüße“ 🔎"}},
    {{"step_type", "summarizing"}, {"title", "Writing"}, {"summary", "Kurz — 完成"},
     {"sources", QJsonArray{QJsonObject{{"title", "A"}, {"url", "https://a.example"}}}}},
};
} // namespace

TEST(ResearchStreamDelegate, StreamsEventsInEveryChunkingThenCompletes)
{
    FakeAgent agent;
    for (int chunk : {0, 1, 3, 17}) {
        agent.researchEvents(script, chunk, chunk == 1 ? 0.0 : 0.005);
        ResearchStreamDelegate reader;
        Calls calls;
        calls.attach(reader);
        reader.startResearch(QStringLiteral("q"), QStringLiteral("ctx"));
        ASSERT_TRUE(waitUntil([&] { return calls.ends > 0; })) << chunk;
        // The wait stops at the first end; running what is still queued lets a second one show
        // before the count is checked.
        drainMainQueue();
        EXPECT_EQ(calls.ends, 1);
        EXPECT_EQ(calls.events, script) << chunk;
        EXPECT_EQ(calls.summary, QStringLiteral("Kurz — 完成"));
        ASSERT_EQ(calls.sources.size(), 1);
        EXPECT_EQ(calls.sources[0].snippet, QString());
        EXPECT_FALSE(calls.error);
    }
    // The context comes from the startResearch call. The test never passes the limit of 8, so the
    // sending side sets it.
    EXPECT_EQ(agent.researchRequests().last().json().value("context"), "ctx");
    EXPECT_EQ(agent.researchRequests().last().json().value("max_sources"), 8);
}

TEST(ResearchStreamDelegate, EndsWithoutResultOnErrorsAndSaysNothingWhenCancelled)
{
    FakeScheduler clock;
    FakeAgent agent;
    ResearchLog log;
    // Where a summary or an error is given, that value is compared; with neither, the run must end
    // in an error of any wording and without a summary.
    struct Case {
        const char *name;
        FakeReply reply;
        std::optional<QString> summary;
        std::optional<QString> error;
    } cases[] = {
        {"no summary", FakeReply::events({FakeAgent::researchStream({{{"step_type", "thinking"}, {"title", "T"}}})}),
         std::nullopt, QStringLiteral("No results received from research: the stream ended after 1 event without a summary")},
        {"500 with events is still read", FakeReply::text(FakeAgent::researchStream({{{"summary", "from 500"}}}), 500),
         QStringLiteral("from 500"), std::nullopt},
        // Cut short before any summary: an end without result, whether or not the transport
        // noticed the missing end of the reply.
        {"cut short", [] { FakeReply r = FakeReply::events({"data: {\"step_type\": \"thinking\", \"title\": \"T\"}\n"}); r.closeEarly = true; return r; }(),
         std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        agent.researchReply(c.reply);
        ResearchStreamDelegate reader;
        Calls calls;
        calls.attach(reader);
        reader.startResearch(QStringLiteral("q"), QString());
        ASSERT_TRUE(waitUntil([&] { return calls.ends > 0; })) << c.name;
        drainMainQueue();
        EXPECT_EQ(calls.ends, 1) << c.name;
        if (c.summary) {
            EXPECT_EQ(calls.summary, c.summary) << c.name;
        }
        if (c.error) {
            EXPECT_EQ(calls.error, c.error) << c.name;
        }
        if (!c.summary && !c.error) {
            EXPECT_TRUE(calls.error.has_value() && !calls.summary) << c.name;
    }
    EXPECT_TRUE(log.has(QStringLiteral("🔍 Starting streaming research: q")));
        }

    // A hung stream fails after the idle time-out; a cancelled one reports nothing.
    agent.researchReply(FakeReply::hung());
    {
        ResearchStreamDelegate reader;
        Calls calls;
        calls.attach(reader);
        reader.startResearch(QStringLiteral("q"), QString());
        // The three table cases made one request each, so the hung one is the fourth. The clock
        // moves only after it has arrived.
        ASSERT_TRUE(agent.peer().waitForRequests(4, QStringLiteral("/research/stream")));
        ASSERT_TRUE(clock.advanceOnceStarted(ResearchService::pageIdleTimeout + 1));
        ASSERT_TRUE(waitUntil([&] { return calls.ends > 0; }));
        EXPECT_EQ(calls.error, QStringLiteral("The request timed out."));
    }
    {
        ResearchStreamDelegate reader;
        Calls calls;
        calls.attach(reader);
        reader.startResearch(QStringLiteral("q"), QString());
        ASSERT_TRUE(agent.peer().waitForRequests(5, QStringLiteral("/research/stream")));
        EXPECT_TRUE(reader.isRunning());
        // Cancelling takes effect at once: isRunning is already false before the clock moves or
        // the exchange ends.
        reader.cancel();
        EXPECT_FALSE(reader.isRunning());
        clock.advance(400);
        // The cancelled exchange's end has come back: a wrongly delivered end would be in by now.
        ASSERT_TRUE(agent.peer().waitForExchanges(5, QStringLiteral("/research/stream")));
        EXPECT_EQ(calls.ends, 0);
        EXPECT_TRUE(calls.events.isEmpty());
    }
}
