/*
 * Drives TranscriptionService against in-process fakes of its three peers: recorded audio goes to
 * the speech service, the transcript goes on to the agent, and the agent's event stream comes back
 * as chunks, actions and one completion. The fixture gathers those callbacks in a RequestRun,
 * which the tests poll, since a request goes on after the call that began it. What follows a
 * successful answer, namely the history log, the voice profile update and the usage counters,
 * comes a moment later, so tests wait for it separately. The defaults, the key store cache and the
 * logger are shared by the whole process, so they are reset around tests or cases to keep one from
 * seeing another's state.
 */
#include "core/Logger.h"
#include "core/NotificationCenter.h"
#include "core/SSEClient.h"
#include "core/UsageCounters.h"
#include "core/UserDefaults.h"
#include "platform/GeminiKeyManager.h"
#include "platform/KeychainHelper.h"
#include "personalisation/Archetype.h"
#include "app/LiveProfileSource.h"
#include "personalisation/ArchetypeService.h"
#include "support/FakeKeyStore.h"
#include "support/FakeAgent.h"
#include "support/FakeBackend.h"
#include "support/FakeSpeechService.h"
#include "support/TestUtil.h"
#include "voice/TranscriptionService.h"
#include "accounts/VoiceIdentity.h"

#include <QJsonArray>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace {

// The default audio only has to be non-empty: an empty array fails with code 1 before the speech
// service is asked.
const QByteArray pcm(3200, '\x01');

// Everything one request told its caller. The callbacks hold it through a shared_ptr, so a late
// one still has somewhere to write even when the test has let go of it. They lock the mutex for
// each write, because they may run while the test thread is polling.
struct RequestRun {
    QStringList chunks;
    // The reply's actions handed to its request, with the reply's id.
    QList<std::pair<QVariantMap, QUuid>> actions;
    // Empty until the completion callback runs, which is how done() tells a running request from
    // an ended one, whether it succeeded or failed.
    std::optional<TranscriptionService::Outcome> outcome;
    std::mutex mutex;
    bool done()
    {
        std::lock_guard lock(mutex);
        return outcome.has_value();
    }
    // This and the two accessors below take no lock and dereference the optional, so they are for
    // use only after done() has returned true. Asking for the alternative the outcome does not
    // hold makes std::get throw, so tests check failed() before they read the result or the error.
    const TranscriptionResult &result() const { return std::get<TranscriptionResult>(*outcome); }
    const ServiceError &error() const { return std::get<ServiceError>(*outcome); }
    bool failed() const { return std::holds_alternative<ServiceError>(*outcome); }
};

User signedInUser()
{
    return User{"local-1", "ada@example.com", "id-token-1", "refresh-1", "3600"};
}

// Members are destroyed in reverse order of declaration, and that order matters here: the service
// goes first, while the fakes it talks to still stand, then the fakes, then the guard that drains
// the main queue, and the defaults those last posts write to go after it.
class TranscriptionServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::setStandard(&defaults);
        // The helper is one instance for the whole process, so a key cached by an earlier test
        // would otherwise be found here. TearDown resets it again for the test that follows.
        KeychainHelper::shared().resetCache();
        ArchetypeService::shared().clearCache(); // a request may have classified one before
        deviceId = VoiceIdentity::deviceId();
    }
    void TearDown() override { KeychainHelper::shared().resetCache(); }

    // Starts a request in mode "auto" and returns without waiting for it, so that a test can have
    // two under way at once. Leaving the token out makes the request a signed-out one, which
    // carries no Authorization header.
    std::shared_ptr<RequestRun> start(const QByteArray &audio = pcm, CapturedContext context = {},
                               std::optional<QString> token = std::nullopt)
    {
        auto run = std::make_shared<RequestRun>();
        service.transcribePCMStreaming(
            audio, QStringLiteral("auto"), context, token,
            [run](const QString &c) {
                std::lock_guard lock(run->mutex);
                run->chunks << c;
            },
            [run](const TranscriptionService::Outcome &o) {
                std::lock_guard lock(run->mutex);
                // Checked inside the callback because a second completion would simply overwrite
                // the first and could not be noticed afterwards.
                EXPECT_FALSE(run->outcome.has_value()) << "completion called twice";
                run->outcome = o;
            },
            [run](const QVariantMap &action, const QUuid &reply) {
                std::lock_guard lock(run->mutex);
                run->actions.append({action, reply});
            });
        return run;
    }
    std::shared_ptr<RequestRun> runToEnd(const QByteArray &audio = pcm, CapturedContext context = {},
                                  std::optional<QString> token = std::nullopt)
    {
        auto run = start(audio, context, token);
        // EXPECT and not ASSERT, since the ASSERT macros return without a value and so cannot be
        // used in a function that returns one. A timeout is therefore recorded as a failure here
        // while the caller goes on.
        EXPECT_TRUE(waitUntil([&] { return run->done(); }, 10000));
        return run;
    }

    FakeKeyStore keys;
    UserDefaults defaults;
    // Destroyed after the service, whose last request may still post its counters while it goes:
    // they land in this test's defaults, not the next one's.
    struct LastPostsLandHere {
        ~LastPostsLandHere()
        {
            // The queue has to be drained before the standard defaults are changed: a counter post
            // that ran after the next line would no longer write to this test's object.
            drainMainQueue();
            UserDefaults::setStandard(nullptr);
        }
    } lastPostsLandHere;
    QString deviceId;
    FakeSpeechService speech;
    FakeAgent agent;
    FakeBackend backend;
    TranscriptionService service{std::make_shared<LiveProfileSource>()};
};

// QJsonObject gives its keys in sorted order, so a whole key set can be compared with a list
// written alphabetically, and an unexpected extra key fails the test as surely as a missing one.
QStringList keysOf(const QJsonObject &o)
{
    return o.keys();
}

} // namespace

// With an empty context, no stored settings and nobody signed in, the body shrinks to what is sent
// regardless. The device id then stands in both user_id and device_id, and the time zone is the
// system's.
TEST_F(TranscriptionServiceTest, StaticBodyAlwaysCarriesTheFixedKeys)
{
    const QJsonObject body = service.buildStaticRequestBody(QStringLiteral("auto"), CapturedContext{});
    EXPECT_EQ(body.value("mode"), QJsonValue("auto"));
    EXPECT_EQ(body.value("user_id"), QJsonValue(deviceId));
    EXPECT_EQ(body.value("device_id"), QJsonValue(deviceId));
    EXPECT_EQ(body.value("user_timezone"), QJsonValue(QString::fromUtf8(QTimeZone::systemTimeZoneId())));
    EXPECT_EQ(body.value("stream"), QJsonValue(true));
    EXPECT_EQ(body.value("app_context"), QJsonValue(CapturedContext{}.toJSON()));
    EXPECT_TRUE(body.value("custom_temperatures").isObject());
    EXPECT_EQ(body.value("use_local_llm"), QJsonValue(false));
    EXPECT_EQ(body.contains("custom_prompts"), !VoiceIdentity::customPrompts().isEmpty());
    // The transcript, voice metadata and entities belong in this list because they come from the
    // speech service's reply: they join the body only after it is built. The others need a stored
    // setting, a signed-in user or something in the captured context.
    for (const char *absent : {"audio_duration_ms", "user_email", "user_name", "user_location", "user_personality",
                               "user_archetype_style", "custom_llm_url", "local_files", "workspace_files",
                               "workspace_path", "transcript", "voice_metadata", "voice_metadata_probs", "entities"})
        EXPECT_FALSE(body.contains(QLatin1String(absent))) << absent;
}

// Each case changes one input and looks at one key. Empty values are not all treated alike: an
// empty stored time zone, model endpoint or archetype style is sent as "", while an empty name
// leaves its key out, though a name of one space is sent as it is. The local model setting counts
// only when stored as a boolean; the text "true" still gives false.
TEST_F(TranscriptionServiceTest, StaticBodyConditionalKeys)
{
    struct Case {
        const char *name;
        std::function<void(UserDefaults &, CapturedContext &, TranscriptionService &)> setup;
        const char *key;
        std::optional<QJsonValue> expected; // nothing: the key is absent
    } cases[] = {
        {"no language-model key", [](auto &, auto &, auto &) {}, "gemini_api_key", std::nullopt},
        {"language-model key",
         [](auto &, auto &, auto &) { ASSERT_TRUE(GeminiKeyManager::shared().save("  AIza-test-key \n")); },
         "gemini_api_key", QJsonValue("AIza-test-key")},
        {"signed in", [](auto &, auto &, auto &s) { s.setCurrentUserProvider([] { return signedInUser(); }); },
         "user_email", QJsonValue("ada@example.com")},
        {"empty stored time zone", [](auto &d, auto &, auto &) { d.setString("vesk_user_timezone", ""); },
         "user_timezone", QJsonValue("")},
        {"stored time zone", [](auto &d, auto &, auto &) { d.setString("vesk_user_timezone", "Europe/Oslo"); },
         "user_timezone", QJsonValue("Europe/Oslo")},
        {"empty llm endpoint", [](auto &d, auto &, auto &) { d.setString("pref_llmEndpoint", ""); }, "custom_llm_url",
         QJsonValue("")},
        {"local llm as text", [](auto &d, auto &, auto &) { d.setString("pref_useLocalLLM", "true"); },
         "use_local_llm", QJsonValue(false)},
        {"local llm", [](auto &d, auto &, auto &) { d.setBool("pref_useLocalLLM", true); }, "use_local_llm",
         QJsonValue(true)},
        {"empty name", [](auto &d, auto &, auto &) { d.setString("vesk_user_name", ""); }, "user_name", std::nullopt},
        {"blank name", [](auto &d, auto &, auto &) { d.setString("vesk_user_name", " "); }, "user_name",
         QJsonValue(" ")},
        {"location", [](auto &d, auto &, auto &) { d.setString("vesk_user_location", "Oslo, Norway"); },
         "user_location", QJsonValue("Oslo, Norway")},
        {"personality", [](auto &d, auto &, auto &) { d.setString("vesk_user_personality", "Calm."); },
         "user_personality", QJsonValue("Calm.")},
        {"archetype with empty style",
         [](auto &d, auto &, auto &) {
             Archetype a{"id", "Name", "💭", 0.5, {}, ""};
             d.set("vesk_user_archetype", a.toJsonData());
         },
         "user_archetype_style", QJsonValue("")},
        {"zero duration", [](auto &, auto &c, auto &) { c.audioDurationMs = 0; }, "audio_duration_ms", std::nullopt},
        {"one millisecond", [](auto &, auto &c, auto &) { c.audioDurationMs = 1; }, "audio_duration_ms", QJsonValue(1)},
        {"workspace path empty", [](auto &, auto &c, auto &) { c.workspacePath = QString(); }, "workspace_path",
         QJsonValue("")},
        {"workspace files", [](auto &, auto &c, auto &) { c.workspaceFiles = {"a.cpp"}; }, "workspace_files",
         QJsonValue(QJsonArray{"a.cpp"})},
        {"local files",
         [](auto &, auto &c, auto &) { c.localFiles = {LocalFileContext{"/x/a.txt", "a.txt", "txt", {}, {}}}; },
         "local_files", QJsonValue(QJsonArray{QJsonObject{{"path", "/x/a.txt"}, {"name", "a.txt"}, {"type", "txt"}}})},
    };
    for (const Case &c : cases) {
        // Fresh defaults, context and service for each case, so a setting stored by one cannot
        // supply a key that a later one expects to be absent.
        UserDefaults d;
        UserDefaults::setStandard(&d);
        CapturedContext context;
        TranscriptionService s(std::make_shared<LiveProfileSource>());
        c.setup(d, context, s);
        const QJsonObject body = s.buildStaticRequestBody(QStringLiteral("auto"), context);
        // The key manager is shared and does not start afresh with the case's defaults, so the key
        // is overwritten with an empty string before the next case.
        GeminiKeyManager::shared().save(QString());
        if (c.expected) {
            // For a missing key value() returns an undefined QJsonValue, which equals none of the
            // expected values, so this also fails when the key is absent.
            EXPECT_EQ(body.value(QLatin1String(c.key)), *c.expected) << c.name;
        } else {
            EXPECT_FALSE(body.contains(QLatin1String(c.key))) << c.name;
        }
        // The context's own copy keeps the zero duration.
        if (std::string(c.name) == "zero duration") {
            EXPECT_TRUE(body.value("app_context").toString().contains("\"audio_duration_ms\":0"));
        }
    }
    // The last case's defaults went out of scope with the loop, so the standard ones must point at
    // the fixture's object again before anything else reads them.
    UserDefaults::setStandard(&defaults);
}

// The token passed in is the only difference between the two requests: without one there is no
// Authorization header at all, and "tok" becomes "Bearer tok". The device id is sent even when
// signed out.
TEST_F(TranscriptionServiceTest, StreamRequestHeaders)
{
    const NetworkRequest signedOut = service.buildStreamRequest(std::nullopt);
    EXPECT_EQ(signedOut.method, QByteArray("POST"));
    EXPECT_EQ(signedOut.url, agent.peer().url("/process/stream"));
    EXPECT_EQ(signedOut.header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(signedOut.header("Accept"), QByteArray("text/event-stream"));
    EXPECT_EQ(signedOut.header("X-Device-Id"), deviceId.toUtf8());
    EXPECT_TRUE(signedOut.header("Authorization").isEmpty());
    EXPECT_EQ(signedOut.timeout, 120.0);
    EXPECT_EQ(service.buildStreamRequest(QStringLiteral("tok")).header("Authorization"), QByteArray("Bearer tok"));
}

// The log body leaves out more than the request body does. In the first call the empty time zone,
// the zero duration and the unset error each drop their key, where the request body would send the
// empty time zone as "". The second call supplies a duration and an error and removes the stored
// time zone, so that the system's takes its place.
TEST_F(TranscriptionServiceTest, LogBodyKeys)
{
    CapturedContext context;
    context.localFiles = {LocalFileContext{"/x/a.txt", "a.txt", "txt", {}, {}}};
    // The first two fields are unset and must leave no key behind, so the metadata object is
    // expected to hold just emotion and intent.
    const VoiceMetadata metadata{std::nullopt, std::nullopt, QStringLiteral("HAPPY"), QStringLiteral("ASK")};
    defaults.setString("vesk_user_timezone", "");
    defaults.setString("vesk_user_name", "Ada");
    QJsonObject body = service.logTranscriptionBody("hi", "hello", "auto", "chat", true, true, std::nullopt, context, 0,
                                                    metadata);
    EXPECT_EQ(keysOf(body), (QStringList{"app_context", "auto_detected", "detected_mode", "device_id", "local_files",
                                         "mode", "processed_text", "success", "transcript", "user_id", "user_name",
                                         "voice_metadata"}));
    EXPECT_EQ(body.value("voice_metadata").toObject(), (QJsonObject{{"emotion", "HAPPY"}, {"intent", "ASK"}}));
    EXPECT_EQ(body.value("detected_mode"), QJsonValue("chat"));

    defaults.removeObject("vesk_user_timezone");
    service.setCurrentUserProvider([] { return signedInUser(); });
    body = service.logTranscriptionBody("hi", "", "auto", "auto", false, true, QStringLiteral("boom"), {}, 1500,
                                        std::nullopt);
    EXPECT_EQ(body.value("audio_duration_ms"), QJsonValue(1500));
    EXPECT_EQ(body.value("error"), QJsonValue("boom"));
    EXPECT_EQ(body.value("user_email"), QJsonValue("ada@example.com"));
    EXPECT_EQ(body.value("user_timezone"), QJsonValue(QString::fromUtf8(QTimeZone::systemTimeZoneId())));
    EXPECT_FALSE(body.contains("voice_metadata"));

    // Only age is filled in. The other three groups must still appear, as empty arrays, and each
    // token with its probability becomes an object of its own inside its group's array.
    VoiceMetadataProbs probs;
    probs.age = {{"adult", 0.9}};
    EXPECT_EQ(TranscriptionService::voiceProfileUpdateBody("dev", "t", "p", "email", probs),
              (QJsonObject{{"user_id", "dev"},
                           {"transcript", "t"},
                           {"processed_text", "p"},
                           {"mode", "email"},
                           {"voice_metadata_probs", QJsonObject{{"age", QJsonArray{QJsonObject{{"token", "adult"}, {"probability", 0.9}}}},
                                                                {"gender", QJsonArray{}},
                                                                {"emotion", QJsonArray{}},
                                                                {"intent", QJsonArray{}}}}}));
}

// A history entry the backend did not take is logged as such: an error status, or a 200 whose
// reply says {"success": false}; the log names the status, never the reply's words.
TEST_F(TranscriptionServiceTest, AHistoryEntryTheBackendDidNotTakeIsLogged)
{
    const struct {
        const char *name;
        FakeReply reply;
        QString line; // empty: no warning
    } cases[] = {
        {"success false", FakeReply::json({{"success", false}, {"error", "quota secret"}}),
         "History log failed: status 200, the reply says it failed"},
        {"error status", FakeReply::json({{"detail", "db secret"}}, 500), "History log failed: status 500"},
        {"taken", FakeReply::json({{"success", true}}), {}},
    };
    // A running total, because the backend's exchanges are not cleared between cases: the third
    // case waits for three. A fixed 1 would be met at once by the first case's exchange.
    int sent = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the warning left by the case before would satisfy the wait below, or make
        // the "taken" case fail.
        Logger::shared().clear();
        backend.peer().route("POST", "/log-transcription", c.reply);
        service.logTranscriptionToCloudBackend("hi", "hello", "auto", "chat", true, true, std::nullopt, {}, 0,
                                               std::nullopt);
        ASSERT_TRUE(backend.peer().waitForExchanges(++sent, "/log-transcription"));
        const auto failures = [] { return Logger::shared().getEntries("History log failed"); };
        if (c.line.isEmpty()) {
            // There is no event to wait for when nothing should be logged, so whatever is already
            // queued on the main thread is run first and the log is looked at after that.
            drainMainQueue();
            EXPECT_TRUE(failures().isEmpty());
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return !failures().isEmpty(); }));
        EXPECT_EQ(failures().value(0).message, c.line);
        EXPECT_EQ(failures().value(0).level, LogLevel::warning);
        // The word "secret" stands in both failing replies and nowhere in the expected lines, so
        // finding it in the log would mean that the reply's own text had been copied there.
        EXPECT_TRUE(Logger::shared().getEntries("secret").isEmpty());
    }
}

// Follows one answer from the speech reply to the last counter. The mode event arrives between two
// chunks, which shows that it neither ends nor splits the text: "Opening" and " mail." still join
// to "Opening mail.".
TEST_F(TranscriptionServiceTest, SuccessfulRequestStreamsReportsAndCounts)
{
    speech.replyWith(QJsonObject{{"transcript", "open my mail"},
                                 {"metadata", QJsonObject{{"emotion", "NEUTRAL"}}},
                                 {"metadata_probs", QJsonObject{{"emotion", QJsonArray{QJsonObject{{"token", "NEUTRAL"}, {"probability", 0.7}}}}}},
                                 {"entities", QJsonArray{QJsonObject{{"type", "app"}, {"value", "mail"}}}}});
    agent.streamEvents({{{"chunk", "Opening"}}, {{"mode", "command"}, {"auto_detected", true}}, {{"chunk", " mail."}}});
    service.setCurrentUserProvider([] { return signedInUser(); });
    // The counters start at 4 and 2 so that adding one, to 5 and 3, can be told from merely
    // writing a 1.
    defaults.setInteger(UsageCounters::totalVoiceCommandsKey, 4);
    defaults.setInteger(UsageCounters::modeUsagePrefix + "command", 2);
    CapturedContext context;
    context.audioDurationMs = 900;
    auto run = runToEnd(pcm, context, QStringLiteral("id-token-1"));
    ASSERT_FALSE(run->failed()) << run->error().description.toStdString();
    EXPECT_EQ(run->chunks, (QStringList{"Opening", " mail."}));
    EXPECT_EQ(run->result().text, QStringLiteral("Opening mail."));
    EXPECT_EQ(run->result().mode, QStringLiteral("command"));
    EXPECT_TRUE(run->result().autoDetected);
    EXPECT_EQ(run->result().transcript, QStringLiteral("open my mail"));
    EXPECT_FALSE(run->result().isCommand);

    const QJsonObject sent = agent.streamRequests().value(0).json();
    EXPECT_EQ(sent.value("transcript"), QJsonValue("open my mail"));
    EXPECT_EQ(sent.value("voice_metadata").toObject(), (QJsonObject{{"emotion", "NEUTRAL"}}));
    EXPECT_EQ(sent.value("entities"), QJsonValue(QJsonArray{QJsonObject{{"type", "app"}, {"value", "mail"}}}));
    // The speech reply gave probabilities for emotion alone, yet all four groups are sent. The
    // keys come sorted, hence this order.
    EXPECT_EQ(sent.value("voice_metadata_probs").toObject().keys(), (QStringList{"age", "emotion", "gender", "intent"}));
    EXPECT_EQ(agent.streamRequests().value(0).header("Authorization"), QByteArray("Bearer id-token-1"));

    // The completion does not wait for these two posts, so they may still be on their way when
    // runToEnd returns.
    ASSERT_TRUE(backend.peer().waitForRequests(1, "/log-transcription"));
    ASSERT_TRUE(backend.peer().waitForRequests(1, "/update-voice-profile"));
    const CapturedRequest log = backend.logs().value(0);
    EXPECT_EQ(log.header("Authorization"), QByteArray("Bearer id-token-1"));
    EXPECT_EQ(log.header("X-Device-Id"), deviceId.toUtf8());
    EXPECT_EQ(log.json().value("processed_text"), QJsonValue("Opening mail."));
    // The log keeps the requested mode and the detected one apart, "auto" and "command", while the
    // profile update below has a single mode, the one the agent answered in.
    EXPECT_EQ(log.json().value("mode"), QJsonValue("auto"));
    EXPECT_EQ(log.json().value("detected_mode"), QJsonValue("command"));
    EXPECT_EQ(log.json().value("audio_duration_ms"), QJsonValue(900));
    EXPECT_EQ(log.json().value("success"), QJsonValue(true));
    const CapturedRequest update = backend.profileUpdates().value(0);
    EXPECT_EQ(update.json().value("mode"), QJsonValue("command"));
    EXPECT_EQ(update.header("Authorization"), QByteArray("Bearer id-token-1"));
    EXPECT_EQ(service.requestsSinceRefresh(), 1);
    EXPECT_EQ(service.sseClient(), nullptr);

    // Counted once, under the mode the agent answered in, not the requested "auto".
    ASSERT_TRUE(waitUntil([&] { return defaults.integerForKey(UsageCounters::totalVoiceCommandsKey) != 4; }));
    // The wait above ends at the first change. Running what is still queued gives a second,
    // mistaken count the chance to show before the totals are compared.
    drainMainQueue();
    EXPECT_EQ(defaults.integerForKey(UsageCounters::totalVoiceCommandsKey), 5);
    EXPECT_EQ(defaults.integerForKey(UsageCounters::modeUsagePrefix + "command"), 3);
    EXPECT_FALSE(defaults.contains(UsageCounters::modeUsagePrefix + "auto"));
}

// Whichever stage fails, the caller gets one error with a domain, a code and a readable
// description. A speech failure must stop the request before the agent is called. After all the
// cases the backend has received nothing, the refresh count is still 0 and the command total is
// still the 7 it began with.
TEST_F(TranscriptionServiceTest, FailuresReachTheCallerAndAreNeverReported)
{
    struct Case {
        const char *name;
        std::function<void(FakeSpeechService &, FakeAgent &)> setup;
        QString domain;
        int code;
        bool agentCalled;
        QString description;
    } cases[] = {
        {"speech service error status",
         [](auto &s, auto &) { s.replyWith(QJsonObject{{"transcript", ""}, {"detail", "model not loaded"}}, 500); },
         "LocalASRService", 5, false, "Speech service error (HTTP 500): model not loaded"},
        {"speech reply not an object", [](auto &s, auto &) { s.replyWith(FakeReply::text("[1]", 200, "application/json")); },
         "LocalASRService", 4, false, "Invalid JSON response from ASR"},
        {"agent error status",
         [](auto &s, auto &a) {
             s.replyTranscript("hello");
             // The reply carries both an "error" and a "detail", and the description takes its
             // words from the detail: "Assistant error (HTTP 500): boom".
             a.streamReply(FakeReply::text(R"J({"error": "Internal Server Error (fake)", "detail": "boom"})J", 500,
                 "application/json"));
         },
         "HTTP", 500, true, "Assistant error (HTTP 500): boom"},
        {"agent closes mid-stream",
         [](auto &s, auto &a) {
             s.replyTranscript("hello");
             FakeReply r = FakeReply::events({"data: {\"chunk\":\"Hal\"}\n\n"});
             r.closeEarly = true;
             a.streamReply(r);
         },
         "Network", NetworkError::connectionLost, true, "The assistant's answer broke off: connection closed"},
        // The reply itself ends as it should, but inside an event: the answer broke off all the same.
        {"agent ends inside an event",
         [](auto &s, auto &a) {
             s.replyTranscript("hello");
             a.streamReply(FakeReply::events({"data: {\"chunk\": \"Hel"}));
         },
         "Network", NetworkError::connectionLost, true, "The assistant's answer broke off: connection closed"},
        {"agent not running",
         [](auto &s, auto &a) {
             s.replyTranscript("hello");
             a.refuse();
         },
         "Network", NetworkError::cannotConnectToHost, true,
         "The assistant is not running (connection refused): restart Quovell to start its local services"},
    };
    defaults.setInteger(UsageCounters::totalVoiceCommandsKey, 7);
    for (const Case &c : cases) {
        // The fakes keep their requests from case to case, so they are emptied here for the count
        // of agent calls below to belong to this case alone.
        speech.peer().clearRequests();
        agent.peer().clearRequests();
        c.setup(speech, agent);
        auto run = runToEnd();
        ASSERT_TRUE(run->outcome) << c.name;
        ASSERT_TRUE(run->failed()) << c.name;
        EXPECT_EQ(run->error().domain, c.domain) << c.name;
        if (c.code != 0) {
            EXPECT_EQ(run->error().code, c.code) << c.name;
        }
        EXPECT_EQ(run->error().description, c.description) << c.name;
        // A refused connection does not get as far as the fake, which therefore has no request to
        // count, although the service did try to reach it.
        if (c.code != NetworkError::cannotConnectToHost) {
            EXPECT_EQ(agent.streamRequests().size(), c.agentCalled ? 1 : 0) << c.name;
        }
    }
    drainMainQueue();
    EXPECT_EQ(backend.peer().requestCount(), 0);
    EXPECT_EQ(service.requestsSinceRefresh(), 0);
    EXPECT_EQ(defaults.integerForKey(UsageCounters::totalVoiceCommandsKey), 7);
    EXPECT_EQ(defaults.integerForKey(UsageCounters::modeUsagePrefix + "auto"), 0);
}

// Silence is a success with empty text and the requested mode, not an error, and costs no agent
// call. Empty audio is different: it fails with code 1.
TEST_F(TranscriptionServiceTest, NothingSaidEndsWithoutTheAgent)
{
    speech.replyTranscript("");
    auto run = runToEnd();
    ASSERT_FALSE(run->failed());
    EXPECT_EQ(run->result().text, QString());
    EXPECT_EQ(run->result().transcript, QString());
    EXPECT_EQ(run->result().mode, QStringLiteral("auto"));
    EXPECT_EQ(agent.streamRequests().size(), 0);
    drainMainQueue();
    EXPECT_FALSE(defaults.contains(UsageCounters::totalVoiceCommandsKey)); // no answer, no command

    auto empty = runToEnd(QByteArray());
    ASSERT_TRUE(empty->failed());
    EXPECT_EQ(empty->error().code, 1);
    // Still the one request from the silent recording above, so the empty audio was turned down
    // without asking the speech service.
    EXPECT_EQ(speech.pcmRequests().size(), 1);
}

// What makes an answer count is that the agent replied, not that it wrote any text: a stream with
// nothing but a mode is logged, counted under "chat" and added to the refresh count.
TEST_F(TranscriptionServiceTest, AnAnswerWithoutChunksIsStillReportedAndCounted)
{
    speech.replyTranscript("hm");
    agent.streamEvents({{{"mode", "chat"}}});
    auto run = runToEnd();
    ASSERT_FALSE(run->failed());
    EXPECT_EQ(run->result().text, QString());
    EXPECT_EQ(run->result().mode, QStringLiteral("chat"));
    ASSERT_TRUE(backend.peer().waitForRequests(1, "/log-transcription"));
    EXPECT_EQ(backend.profileUpdates().size(), 0); // no probabilities recognised
    EXPECT_EQ(service.requestsSinceRefresh(), 1);
    EXPECT_TRUE(backend.logs().value(0).header("Authorization").isEmpty()); // signed out
    EXPECT_TRUE(waitUntil([&] { return defaults.integerForKey(UsageCounters::modeUsagePrefix + "chat") == 1; }));
}

// A reply whose only content is an action: the result has no text, counts the action and names
// the reply the action was handed to its request with.
TEST_F(TranscriptionServiceTest, AReplyOfActionsTellsHowManyItCarried)
{
    speech.replyTranscript("type hello");
    agent.streamEvents({{{"mode", "dictation"}}, {{"action", QJsonObject{{"type", "type_text"}, {"text", "hello"}}}}});
    auto run = runToEnd();
    ASSERT_FALSE(run->failed());
    EXPECT_EQ(run->result().text, QString());
    EXPECT_EQ(run->result().actionCount, 1);
    EXPECT_FALSE(run->result().replyId.isNull());
    ASSERT_EQ(run->actions.size(), 1);
    EXPECT_EQ(run->actions[0].first.value("text"), "hello");
    EXPECT_EQ(run->actions[0].second, run->result().replyId);
}

// A command reply's tags and ACTION:/TARGET: lines are not typed, however the stream cuts them;
// text held back in case it began one goes on before the answer completes. The result keeps the
// whole reply, from which its actions are carried out.
TEST_F(TranscriptionServiceTest, ACommandRepliesTagsAreKeptForItsActionsAndNotTyped)
{
    speech.replyTranscript("close notes");
    const QString text = QStringLiteral("Closing Notes.\n[ACTION:close_app app_name=\"Notes\"]\nACTION: OPEN_URL\nTARGET: example.com\nA");
    // The first cut falls inside the tag, after "[ACTI", and the second right behind its closing
    // bracket. The final "A" could be the start of another ACTION: line, so it has to be held
    // until the stream ends and only then passed on, which is why the typed text is "Closing
    // Notes.", a line end and "A".
    agent.streamEvents({{{"mode", "command"}}, {{"chunk", text.left(20)}}, {{"chunk", text.mid(20, 30)}},
        {{"chunk", text.mid(50)}}});
    auto run = runToEnd();
    ASSERT_FALSE(run->failed());
    EXPECT_EQ(run->chunks.join(QString()), QStringLiteral("Closing Notes.\nA"));
    EXPECT_EQ(run->result().text, text);
    EXPECT_EQ(run->result().mode, QStringLiteral("command"));
}

// The fake speech service answers with the size of the audio it was given, so 10 bytes become
// "n10" and 20 become "n20". The agent repeats the transcript in its second chunk, and a chunk
// delivered to the wrong request would show up in that request's text.
TEST_F(TranscriptionServiceTest, TwoRequestsStreamToTheirOwnCallbacks)
{
    speech.peer().route("POST", "/transcribe/pcm", [](const CapturedRequest &r) {
        const auto parts = FakeSpeechService::parts(r);
        return FakeReply::json({{"transcript", QStringLiteral("n%1").arg(parts.value("file").body.size())}});
    });
    agent.peer().route("POST", "/process/stream", [](const CapturedRequest &r) {
        const QString t = r.json().value("transcript").toString();
        return FakeReply::events({FakeAgent::eventStream({{{"chunk", "re "}}}),
                                  FakeAgent::eventStream({{{"chunk", t}}})});
    });
    auto a = start(QByteArray(10, 'a'));
    auto b = start(QByteArray(20, 'b'));
    ASSERT_TRUE(waitUntil([&] { return a->done() && b->done(); }, 10000));
    EXPECT_EQ(a->result().text, QStringLiteral("re n10"));
    EXPECT_EQ(b->result().text, QStringLiteral("re n20"));
    EXPECT_EQ(a->chunks, (QStringList{"re ", "n10"}));
    // Each request is counted once its answer is on its way, a moment after its completion.
    EXPECT_TRUE(waitUntil([&] { return service.requestsSinceRefresh() == 2; }, 5000)) << service.requestsSinceRefresh();
}

// The gate holds the archetype reply back, so the first refresh stays under way for as long as the
// test needs. The refresh count is driven by calling the method directly, without sending any
// request.
TEST_F(TranscriptionServiceTest, ProfilesRefreshEveryFifteenRequestsOneAtATime)
{
    std::mutex gateMutex;
    std::condition_variable gate;
    bool open = false;
    backend.classifyReply(FakeReply{});
    backend.peer().routePrefix("POST", "/classify-archetype/", [&](const CapturedRequest &) {
        std::unique_lock lock(gateMutex);
        // The time limit keeps the fake from waiting forever when the test fails before it opens
        // the gate.
        gate.wait_for(lock, std::chrono::seconds(10), [&] { return open; });
        return FakeReply::json({{"success", true}, {"archetype", FakeBackend::archetypeJson()}});
    });
    auto classifications = [&] { return backend.requestsUnder("/classify-archetype/").size(); };

    for (int i = 1; i <= 14; ++i)
        service.maybeRefreshProfilesInBackground();
    EXPECT_EQ(service.requestsSinceRefresh(), 14);
    EXPECT_FALSE(service.isRefreshing());
    service.maybeRefreshProfilesInBackground(); // 15
    EXPECT_EQ(service.requestsSinceRefresh(), 0);
    EXPECT_TRUE(service.isRefreshing());
    ASSERT_TRUE(backend.peer().waitForRequests(1, "/refresh-personality/" + deviceId));
    // Once the classification request has arrived, the refresh is known to be waiting at the gate,
    // and the next 15 calls are sure to meet one in progress.
    ASSERT_TRUE(waitUntil([&] { return classifications() == 1; }));
    const CapturedRequest refresh = backend.requestsUnder("/refresh-personality/").value(0);
    EXPECT_EQ(refresh.header("X-Device-Id"), deviceId.toUtf8());
    EXPECT_EQ(refresh.json().value("user_id"), QJsonValue(deviceId));

    // 15 more while the first refresh still waits for its archetype: no second one.
    for (int i = 16; i <= 30; ++i)
        service.maybeRefreshProfilesInBackground();
    // A refresh under way does not reset the count or stop it: it has climbed back to 15 and stays
    // due.
    EXPECT_EQ(service.requestsSinceRefresh(), 15);
    EXPECT_TRUE(service.isRefreshing());
    {
        std::lock_guard lock(gateMutex);
        open = true;
    }
    gate.notify_all();
    ASSERT_TRUE(waitUntil([&] { return !service.isRefreshing(); }));
    EXPECT_EQ(classifications(), 1);
    // The count goes from 15 to 16 here, so a refresh starts at fifteen or more, not at exactly
    // fifteen. Otherwise one that fell due during another refresh would be missed.
    service.maybeRefreshProfilesInBackground(); // 31 starts the next one
    ASSERT_TRUE(waitUntil([&] { return classifications() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return !service.isRefreshing(); }));
    EXPECT_EQ(service.requestsSinceRefresh(), 0);
    bool logged = false;
    for (const LogEntry &e : Logger::shared().getEntries("Archetype reclassified: 🎯 The Direct Driver"))
        logged = logged || e.source == QStringLiteral("ContinuousLearning");
    EXPECT_TRUE(logged);
}

// The program quits while an answer streams in: once the service is gone, no chunk and no
// completion reaches the caller (whose objects are being torn down too).
// A service handed no profile source sends no profile and asks for no refresh, and its count
// goes on as before.
TEST_F(TranscriptionServiceTest, WithoutAProfileSourceNoProfileIsSentOrRefreshed)
{
    defaults.set("vesk_user_archetype", Archetype{"id", "Name", "💭", 0.5, {}, "Be brief."}.toJsonData());
    TranscriptionService bare;
    EXPECT_FALSE(bare.buildStaticRequestBody(QStringLiteral("auto"), CapturedContext{}).contains("user_archetype_style"));
    // The same stored archetype does reach the body of the fixture's service, which has a profile
    // source, so its absence above comes from the missing source and not from the stored data.
    EXPECT_EQ(service.buildStaticRequestBody(QStringLiteral("auto"), CapturedContext{}).value("user_archetype_style"),
              QJsonValue("Be brief."));

    for (int i = 1; i <= 16; ++i)
        bare.maybeRefreshProfilesInBackground();
    ASSERT_TRUE(waitUntil([&] { return !bare.isRefreshing(); }));
    // The fifteenth call sets the count back to 0 even with nothing to refresh, and the sixteenth
    // makes it 1.
    EXPECT_EQ(bare.requestsSinceRefresh(), 1);
    EXPECT_TRUE(backend.requestsUnder("/refresh-personality/").isEmpty());
    EXPECT_TRUE(backend.requestsUnder("/classify-archetype/").isEmpty());
}

// The service is destroyed in the middle of a stream of 40 chunks, and the number of chunks seen
// at that moment must be the final one.
TEST_F(TranscriptionServiceTest, NothingReachesTheCallerAfterTheServiceIsGone)
{
    speech.replyWith(QJsonObject{{"transcript", "write a lot"}});
    QList<QByteArray> parts;
    for (int i = 0; i < 40; ++i)
        parts << FakeAgent::eventStream({{{"chunk", QStringLiteral("c%1 ").arg(i)}}});
    agent.peer().route("POST", "/process/stream", [parts](const CapturedRequest &) {
        FakeReply reply = FakeReply::events(parts);
        // Spacing the chunks out leaves time to destroy the service after the first few and well
        // before the last.
        reply.chunkInterval = 0.05;
        return reply;
    });
    // A service of its own, held by pointer, since the fixture's lives until the test is over and
    // could not be destroyed at a chosen moment.
    auto gone = std::make_unique<TranscriptionService>();
    auto run = std::make_shared<RequestRun>();
    gone->transcribePCMStreaming(
        pcm, QStringLiteral("auto"), {}, std::nullopt,
        [run](const QString &c) {
            std::lock_guard lock(run->mutex);
            run->chunks << c;
        },
        [run](const TranscriptionService::Outcome &o) {
            std::lock_guard lock(run->mutex);
            run->outcome = o;
        });
    // Two chunks prove that the answer is really streaming to the caller; destroying the service
    // earlier might only test a request that had not yet got so far.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(run->mutex);
        return run->chunks.size() >= 2;
    }, 10000));
    gone.reset();
    qsizetype seen;
    {
        std::lock_guard lock(run->mutex);
        // Read after the destructor has returned, so a chunk delivered while it ran is allowed,
        // and one delivered later is not.
        seen = run->chunks.size();
    }
    // The stream has ended and its last events have gone through the client.
    ASSERT_TRUE(agent.peer().waitForExchanges(1, "/process/stream"));
    // Comparing sooner would prove little: the count could be unchanged merely because the
    // remaining chunks had not arrived yet.
    ASSERT_TRUE(waitUntil([] { return SSEClient::activeStreams() == 0; }));
    std::lock_guard lock(run->mutex);
    EXPECT_EQ(run->chunks.size(), seen);
    // Fewer than 40 shows that the service went while chunks were still to come. The missing
    // outcome below means that the caller is not told of the interruption either, not even by an
    // error.
    EXPECT_LT(seen, 40);
    EXPECT_FALSE(run->outcome.has_value());
}
