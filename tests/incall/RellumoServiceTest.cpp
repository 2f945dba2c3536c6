/*
 * Checks the loop that posts the state of a call to the backend every few seconds, with time moved
 * by hand on a FakeScheduler. A test sets the transcript and settings, starts the service,
 * advances the clock to the next cycle and then reads either the log lines or the request the fake
 * backend captured. Requests and replies arrive asynchronously, so they are waited for before
 * anything is asserted. Replies come back through two recording delegates that write into one
 * common list. The later tests leave the loop and check the client's URL rules, its authorization
 * header and its escaping.
 */
#include "accounts/FirebaseAuthService.h"
#include "core/Logger.h"
#include "core/UserDefaults.h"
#include "core/UserPreferences.h"
#include "incall/RellumoBackendClient.h"
#include "incall/RellumoService.h"
#include "incall/RellumoSessionManager.h"
#include "support/FakeBackend.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

// Keeps what it was told and also appends "name:event" to a list it shares with the other
// instance, so the order between two delegates can be compared. It holds only a pointer to that
// list.
class RecordingServiceDelegate : public RellumoServiceDelegate {
public:
    explicit RecordingServiceDelegate(QString name, QStringList *order) : m_name(std::move(name)), m_order(order) {}
    void rellumoServiceDidReceiveFeedback(RellumoService *, const QJsonObject &reply) override
    {
        replies << reply;
        *m_order << m_name + ":feedback";
    }
    void rellumoServiceDidEncounterError(RellumoService *, const QString &error) override
    {
        errors << error;
        *m_order << m_name + ":error";
    }
    QList<QJsonObject> replies;
    QStringList errors;

private:
    QString m_name;
    QStringList *m_order;
};

// Members are built in declaration order and before SetUp, so the fake clock and the fake backend
// already exist when the service is constructed, and they outlive it on the way out.
class RellumoServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::setStandard(&defaults);
        // The logger is shared by the whole process, and the helpers below count its lines, so
        // lines left by an earlier test would falsify them.
        Logger::shared().clear();
        // The lambda reads the member on each call, so a test can change apiKey between two cycles
        // and see the new key in the next body.
        service.apiKeyProvider = [this] { return apiKey; };
    }
    // The standard defaults point at a member of this fixture, so the pointer is taken back before
    // that member is destroyed.
    void TearDown() override { UserDefaults::setStandard(nullptr); }

    // Counts cycles by the line the service logs for each one, adding the comparison as 0 or 1.
    // Unlike counting requests, this needs no waiting for the network.
    int refreshLines()
    {
        int n = 0;
        for (const LogEntry &e : Logger::shared().getEntries())
            n += e.source == "RellumoService" && e.message.startsWith("🔄 Refreshing");
        return n;
    }
    // Runs one cycle at a time and waits for its request to reach the fake backend.
    QJsonObject nextBody(double advance)
    {
        // The count before the step is also the index of the request the step produces: with 2
        // captured so far, the new one is at(2). The step must therefore reach exactly one cycle.
        // If no request comes, the empty object makes the caller's comparisons fail instead of
        // reading past the list.
        const int before = backend.liveContextRequests().size();
        clock.advance(advance);
        if (!backend.peer().waitForRequests(before + 1, "/memory/live-context"))
            return {};
        return backend.liveContextRequests().at(before).json();
    }
    void waitReplies(int count)
    {
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_TRUE(waitUntil([&] { return repliesHandled() >= count; }));
    }
    // A reply can end in three ways: passed on, reported as an error, or refused with a log line.
    // Adding them up lets waitReplies wait without knowing which it will be. Only the first
    // delegate is counted, so a test must install it as service.delegate.
    int repliesHandled() { return int(first->replies.size() + first->errors.size() + invalidLines()); }
    // A refused reply reaches neither delegate, so the log is the only place it can be counted.
    int invalidLines()
    {
        int n = 0;
        for (const LogEntry &e : Logger::shared().getEntries())
            n += e.message == "Invalid or failed response";
        return n;
    }

    UserDefaults defaults;
    FakeScheduler clock;
    FakeBackend backend;
    RellumoService service;
    QString apiKey;
    QStringList order;
    std::shared_ptr<RecordingServiceDelegate> first = std::make_shared<RecordingServiceDelegate>("delegate", &order);
    std::shared_ptr<RecordingServiceDelegate> floating =
        std::make_shared<RecordingServiceDelegate>("floating", &order);
};

// The first cycle comes 2 s after the start and the following ones at 3, 6 and 9 s. The 95 steps
// of 0.1 s end at 9.5 s, after the fourth cycle and before a fifth could fall due.
TEST_F(RellumoServiceTest, CyclesRunAtTwoThreeSixNine)
{
    service.updateTranscript("hi");
    service.start();
    // A second start on a running service must not add a second timer.
    service.start();
    QList<double> at;
    for (int i = 1; i <= 95; ++i) {
        // A step adds at most one entry to the list, however many lines it logged, so a doubled
        // timer would show only in the total checked at the end.
        const int before = refreshLines();
        clock.advance(0.1);
        if (refreshLines() > before)
            at << i / 10.0;
    }
    ASSERT_EQ(at.size(), 4);
    EXPECT_NEAR(at[0], 2.0, 0.01);
    EXPECT_NEAR(at[1], 3.0, 0.01);
    EXPECT_NEAR(at[2], 6.0, 0.01);
    EXPECT_NEAR(at[3], 9.0, 0.01);
    EXPECT_EQ(refreshLines(), 4); // one timer: no second line at any tick
}

// Seven seconds pass the cycles at 2, 3 and 6 s, and with an empty transcript none of them logs a
// refresh. In the second half, the reset comes 1 s after the start, before the first cycle is due,
// and the next 10 s must stay silent.
TEST_F(RellumoServiceTest, EmptyTranscriptAndResetWithinTwoSecondsSendNothing)
{
    service.start();
    clock.advance(7);
    EXPECT_EQ(refreshLines(), 0);
    service.reset();
    service.appendTurn("You", "hello");
    service.start();
    clock.advance(1);
    service.reset();
    clock.advance(10);
    EXPECT_EQ(refreshLines(), 0);
    // Lets queued work run first, so that a request still on its way out would be counted.
    drainMainQueue();
    EXPECT_EQ(backend.liveContextRequests().size(), 0);
}

TEST_F(RellumoServiceTest, AppendTurnAddsOneLineFeedBetweenTurns)
{
    service.appendTurn("You", "a");
    EXPECT_EQ(service.conversationTranscript(), "[You] a");
    service.appendTurn("Other", "b");
    EXPECT_EQ(service.conversationTranscript(), "[You] a\n[Other] b");
}

// The gate needs no request in flight, more than 30 characters as a reader counts them, and either
// a changed transcript or more than 15 s since the last request. The case with 28 letters and the
// emoji has 32 code units but only 29 characters, so it must be refused; 30 letters and the emoji
// make 31 and pass.
TEST_F(RellumoServiceTest, GateTable)
{
    const QString thirty(30, 'a');
    const QString emoji31 = QString(30, 'a') + QString::fromUtf8("👍🏽"); // one grapheme of four code units
    struct Case {
        const char *name;
        bool inFlight;
        QString transcript;
        // Seconds since the last feedback request; no value means none was made yet, which counts
        // as long enough ago even for an unchanged transcript.
        std::optional<double> elapsed;
        bool changed;
        bool expected;
    } cases[] = {
        {"30 characters", false, thirty, std::nullopt, true, false},
        {"31 with an emoji", false, emoji31, std::nullopt, true, true},
        {"30 plus emoji counted by code units would pass", false, QString(28, 'a') + "👍🏽", std::nullopt, true, false},
        {"first request counts as 999 s", false, emoji31, std::nullopt, false, true},
        {"unchanged under 15 s", false, emoji31, 10.0, false, false},
        {"unchanged at exactly 15 s", false, emoji31, 15.0, false, false},
        {"unchanged over 15 s", false, emoji31, 15.01, false, true},
        {"changed under 15 s", false, emoji31, 3.0, true, true},
        {"in flight", true, emoji31, std::nullopt, true, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RellumoService::shouldGenerateFeedback(c.inFlight, c.transcript, c.elapsed, c.changed), c.expected)
            << c.name;
}

// Five characters are too few for feedback, yet the request still goes out with generateFeedback
// false: the gate decides the flag, not the sending. The steps of 2, 1 and 3 s land on the cycles
// at 2, 3 and 6 s.
TEST_F(RellumoServiceTest, BodyCarriesTwelveKeysWithNulls)
{
    service.updateTranscript("short");
    service.start();
    const QJsonObject body = nextBody(2.0);
    // QJsonObject returns its keys sorted, so the expected list has to be in alphabetical order.
    EXPECT_EQ(body.keys(), (QStringList{"contact_email", "custom_llm_url", "custom_prompt", "device_user_id",
                                        "documents", "filters", "gemini_api_key", "generateFeedback", "pinnedItems",
                                        "transcript", "use_case", "use_local_llm"}));
    // A missing key would give an undefined value, for which isNull() is false, so these lines
    // require an explicit null in the body.
    EXPECT_TRUE(body["contact_email"].isNull());
    EXPECT_TRUE(body["gemini_api_key"].isNull());
    EXPECT_TRUE(body["custom_llm_url"].isNull());
    EXPECT_EQ(body["use_local_llm"], false);
    EXPECT_EQ(body["generateFeedback"], false);
    EXPECT_EQ(body["use_case"], "meeting");
    EXPECT_EQ(body["custom_prompt"], UserPreferences::defaultRellumoPrompts().value("meeting"));
    EXPECT_EQ(body["filters"].toObject(), (QJsonObject{{"memories", true}, {"docs", false}, {"notes", false},
                                                        {"voice-history", false}, {"emails", false}}));
    EXPECT_TRUE(body["device_user_id"].toString().startsWith("device_"));

    // Stored settings replace the nulls; a non-Boolean local flag counts as false.
    apiKey = "k-123";
    defaults.setString("pref_llmEndpoint", "http://llm.local");
    defaults.setString("pref_useLocalLLM", "yes");
    service.contactEmail = "ann@example.com";
    const QJsonObject second = nextBody(1.0);
    EXPECT_EQ(second["gemini_api_key"], "k-123");
    EXPECT_EQ(second["custom_llm_url"], "http://llm.local");
    EXPECT_EQ(second["use_local_llm"], false);
    EXPECT_EQ(second["contact_email"], "ann@example.com");
    defaults.setBool("pref_useLocalLLM", true);
    EXPECT_EQ(nextBody(3.0)["use_local_llm"], true);
}

// Feedback is asked for at 2 s. The cycles at 3, 6, 9, 12 and 15 s come 1, 4, 7, 10 and 13 s later
// and may not ask; the one at 18 s comes 16 s later and may.
TEST_F(RellumoServiceTest, UnchangedTranscriptAsksAgainOnlyAfterFifteenSeconds)
{
    backend.liveContextReply(FakeReply::json({{"success", true}}));
    service.delegate = first;
    service.updateTranscript(QString(40, 'x'));
    service.start();
    EXPECT_EQ(nextBody(2.0)["generateFeedback"], true);
    waitReplies(1);
    EXPECT_FALSE(service.isFeedbackRequestInFlight());
    QList<bool> asked;
    for (int i = 0; i < 5; ++i) { // cycles at 3, 6, 9, 12, 15 s
        asked << nextBody(i == 0 ? 1.0 : 3.0)["generateFeedback"].toBool();
        // Waiting for each reply keeps the in-flight flag out of the result, so a false can come
        // only from the 15 s rule. The count is the reply of the 2 s cycle plus those of the loop
        // so far.
        waitReplies(2 + i);
    }
    // Last request at 2 s; 18 s is the first cycle more than 15 s later.
    EXPECT_EQ(asked, (QList<bool>{false, false, false, false, false}));
    EXPECT_EQ(nextBody(3.0)["generateFeedback"], true);
}

// The delay keeps the first answer back long enough for the cycle at 3 s to run while feedback is
// still out. That second cycle sends its body too, so two replies arrive in the end.
TEST_F(RellumoServiceTest, InFlightIsClearedByAnyReply)
{
    backend.liveContextReply(FakeReply::json({{"success", true}}).withDelay(0.4));
    service.delegate = first;
    service.updateTranscript(QString(40, 'x'));
    service.start();
    EXPECT_EQ(nextBody(2.0)["generateFeedback"], true);
    EXPECT_TRUE(service.isFeedbackRequestInFlight());
    service.appendTurn("You", "more words");
    EXPECT_EQ(nextBody(1.0)["generateFeedback"], false); // changed, but one is out
    // At least one, because the second reply may already be in when the condition is looked at.
    ASSERT_TRUE(waitUntil([&] { return first->replies.size() >= 1; }));
    EXPECT_FALSE(service.isFeedbackRequestInFlight());
    ASSERT_TRUE(waitUntil([&] { return first->replies.size() == 2; }));
    // Only 4 s separate the cycle at 6 s from the last feedback request, so it is the new turn
    // that opens the gate.
    service.appendTurn("Other", "reply");
    EXPECT_EQ(nextBody(3.0)["generateFeedback"], true);
}

// One service goes through four cycles, at 2, 3, 6 and 9 s, with a different outcome each time.
// The waits look at the floating delegate because it is told second: once it has its reply, the
// other has too.
TEST_F(RellumoServiceTest, ReplyTable)
{
    service.delegate = first;
    service.floatingDelegate = floating;
    service.updateTranscript(QString(40, 'x'));
    service.start();

    // Success without a summary: passed on, no feedback time, no log.
    backend.liveContextReply(FakeReply::json({{"success", true}, {"suggestions", QJsonArray{"a"}}}));
    nextBody(2.0);
    ASSERT_TRUE(waitUntil([&] { return floating->replies.size() == 1; }));
    EXPECT_EQ(order, (QStringList{"delegate:feedback", "floating:feedback"}));
    EXPECT_FALSE(service.lastFeedbackReceivedAt());

    // Success false: nobody is told, one error line.
    backend.liveContextReply(FakeReply::json({{"success", false}, {"error", "nope"}}));
    nextBody(1.0);
    ASSERT_TRUE(waitUntil([&] { return invalidLines() == 1; }));
    EXPECT_EQ(order.size(), 2);

    // A summary stamps the time.
    backend.liveContextReply(FakeReply::json({{"success", true}, {"feedbackSummary", "Going well"}}));
    nextBody(3.0);
    ASSERT_TRUE(waitUntil([&] { return floating->replies.size() == 2; }));
    EXPECT_TRUE(service.lastFeedbackReceivedAt());

    // Transport error: both delegates, delegate first.
    order.clear();
    // With the backend stopped no request can be captured, so the clock is advanced directly
    // instead of through nextBody.
    backend.peer().stop();
    clock.advance(3.0);
    ASSERT_TRUE(waitUntil([&] { return floating->errors.size() == 1; }));
    EXPECT_EQ(order, (QStringList{"delegate:error", "floating:error"}));
}

// A reset drops what belongs to one call (transcript, contact, pinned items) and keeps the filters
// and the use case. After it the service can be started again, with its first cycle 2 s later.
TEST_F(RellumoServiceTest, FiltersAndUseCaseSurviveReset)
{
    service.contextFilters["emails"] = true;
    service.useCase = RLRellumoUseCase::salesCall;
    service.contactEmail = "x@y.z";
    service.pinnedItems = QJsonArray{QJsonObject{{"id", "1"}}};
    service.updateTranscript("something");
    service.start();
    service.reset();
    EXPECT_TRUE(service.conversationTranscript().isEmpty());
    EXPECT_FALSE(service.contactEmail);
    EXPECT_TRUE(service.pinnedItems.isEmpty());
    service.updateTranscript("again");
    service.start();
    const QJsonObject body = nextBody(2.0);
    EXPECT_EQ(body["filters"].toObject()["emails"], true);
    EXPECT_EQ(body["use_case"], "sales_call");
    EXPECT_EQ(body["custom_prompt"], UserPreferences::defaultRellumoPrompts().value("sales_call"));
    EXPECT_TRUE(body["contact_email"].isNull());
}

// A prompt stored as empty is a value of its own and is sent as it is; only a use case with no
// stored entry falls back to its default.
TEST_F(RellumoServiceTest, StoredEmptyPromptIsSentEmpty)
{
    UserPreferences::shared().setRellumoPrompts({{"meeting", ""}});
    EXPECT_EQ(RellumoService::customPrompt(RLRellumoUseCase::meeting), "");
    EXPECT_EQ(RellumoService::customPrompt(RLRellumoUseCase::salesCall),
              UserPreferences::defaultRellumoPrompts().value("sales_call"));
}

// Recognizable words are put into the key, the transcript and the reply, then one answered cycle,
// one failed cycle and a reset are run, so the lines of all three are searched.
TEST_F(RellumoServiceTest, NoBodyTextOrKeyInTheLog)
{
    apiKey = "secret-key-XYZ";
    backend.liveContextReply(FakeReply::json({{"success", true}, {"feedbackSummary", "CONFIDENTIAL-SUMMARY"}}));
    service.delegate = first;
    service.updateTranscript("[Other] PRIVATE-WORDS spoken during the call, long enough");
    service.start();
    nextBody(2.0);
    ASSERT_TRUE(waitUntil([&] { return first->replies.size() == 1; }));
    backend.peer().stop();
    clock.advance(1.0);
    ASSERT_TRUE(waitUntil([&] { return first->errors.size() == 1; }));
    service.reset();
    const QList<LogEntry> entries = Logger::shared().getEntries();
    // Guards the loop below, which would pass without checking anything on an empty log.
    EXPECT_GE(entries.size(), 4);
    for (const LogEntry &e : entries) {
        EXPECT_FALSE(e.message.contains("secret-key")) << e.message.toStdString();
        EXPECT_FALSE(e.message.contains("PRIVATE-WORDS")) << e.message.toStdString();
        EXPECT_FALSE(e.message.contains("CONFIDENTIAL")) << e.message.toStdString();
        EXPECT_FALSE(e.message.contains("device_")) << e.message.toStdString();
    }
}

// Over https any host is accepted, over http only a loopback host, whether given as an address or
// as localhost. Other schemes are refused even for loopback.
TEST(RellumoBackendClient, PlainHttpOnlyForLoopback)
{
    struct Case {
        const char *base;
        bool allowed;
    } cases[] = {{"https://api.example.com", true}, {"http://api.example.com", false},
                 {"http://127.0.0.1:9", true},     {"http://localhost:9", true},
                 {"http://[::1]:9", true},         {"http://10.0.0.1", false},
                 {"ftp://127.0.0.1", false}};
    for (const Case &c : cases)
        EXPECT_EQ(RellumoBackendClient::isAllowedBase(QUrl(c.base)), c.allowed) << c.base;
}

// Plain http to a host that is not loopback is refused before sending. The starting state must end
// as well, or the manager would appear to be starting for good.
TEST(RellumoBackendClient, RefusedBaseSendsNothingAndLogsOnce)
{
    FakeBackend backend;
    Logger::shared().clear();
    const QString remote = "http://" + QString("quovell-test.invalid") + ":" + QString::number(backend.peer().port());
    auto manager = std::make_shared<RellumoSessionManager>("device_0123456789abcdef", QUrl(remote));
    manager->startSession();
    drainMainQueue();
    EXPECT_FALSE(manager->isStarting());
    int errors = 0;
    for (const LogEntry &e : Logger::shared().getEntries())
        errors += e.level == LogLevel::error;
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(backend.peer().requestCount(), 0);
}

// The manager is created before the sign-in and kept after the sign-out, so the header has to be
// worked out anew for each request.
TEST(RellumoBackendClient, BearerTokenOfTheSignedInAccount)
{
    FakeBackend backend;
    auto manager = std::make_shared<RellumoSessionManager>("device_0123456789abcdef", backend.peer().baseUrl());
    ASSERT_TRUE(FirebaseAuthService::shared().setCurrentUser(User{"uid", "a@b.c", "id-token-1", "refresh", "3600"}));
    manager->loadHistory();
    ASSERT_TRUE(backend.peer().waitForRequests(1));
    EXPECT_EQ(backend.peer().lastRequest()->header("Authorization"), "Bearer id-token-1");
    FirebaseAuthService::shared().signOut();
    manager->loadHistory();
    ASSERT_TRUE(backend.peer().waitForRequests(2));
    EXPECT_EQ(backend.peer().lastRequest()->header("Authorization"), "");
}

// Left as they are, & and # would end the value, and + could be read back as a space. In a path, /
// would add a segment and ? would begin the query.
TEST(RellumoBackendClient, QueryValuesEncodeReservedCharacters)
{
    EXPECT_EQ(RellumoBackendClient::queryValue("A&B=C+D#E f"), "A%26B%3DC%2BD%23E%20f");
    EXPECT_EQ(RellumoBackendClient::pathSegment("a/b?c"), "a%2Fb%3Fc");
}

} // namespace

// Clearing empties the transcript, documents and pinned items but leaves the filters and the
// running timer alone. The cycle at 2 s finds no words and logs nothing; the turn added then goes
// out 1 s later, at the 3 s cycle, which shows that the rhythm was not restarted.
TEST_F(RellumoServiceTest, ClearConversationEmptiesItsPartsAndKeepsTheLoop)
{
    service.updateTranscript("[YOU] words of another conversation, long enough to send");
    service.documentsPayload = QJsonArray{QJsonObject{{"id", "d"}, {"name", "d.txt"}, {"content", "x"}}};
    service.pinnedItems = QJsonArray{QJsonObject{{"id", "p"}, {"detail", "pinned"}}};
    service.contextFilters = {{"docs", true}};
    service.start();
    service.clearConversation();
    EXPECT_TRUE(service.isRunning());
    EXPECT_TRUE(service.conversationTranscript().isEmpty());
    EXPECT_TRUE(service.documentsPayload.isEmpty());
    EXPECT_TRUE(service.pinnedItems.isEmpty());
    EXPECT_EQ(service.contextFilters.value("docs"), true);
    clock.advance(2.0);
    EXPECT_EQ(refreshLines(), 0);

    service.appendTurn("Other", "only the words of this call");
    const QJsonObject body = nextBody(1.0);
    EXPECT_EQ(body["transcript"], "[Other] only the words of this call");
    EXPECT_EQ(body["documents"].toArray(), QJsonArray());
    EXPECT_EQ(body["pinnedItems"].toArray(), QJsonArray());
    service.reset();
}
