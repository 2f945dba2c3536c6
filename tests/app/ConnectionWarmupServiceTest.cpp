/*
 * Runs the connection warm-up against four fake HTTP peers and checks which provider it settles
 * on, which readiness flags it sets and which requests it sends. `Peers` points the service at the
 * fakes through environment variables and gives healthy answers; a case then replaces some of them
 * or stops a peer. `run` starts one warm-up, collects its status reports and waits for the
 * completion. A case builds its peers before its service, so the addresses are in place first.
 */
#include "core/UserDefaults.h"
#include "support/FakeHttpPeer.h"
#include "support/TestUtil.h"
#include "voice/ConnectionWarmupService.h"

#include <gtest/gtest.h>

namespace {

// One peer per service, as the local container and the backend would be.
struct Peers {
    FakeHttpPeer asr, agent, llm, backend;
    UserDefaults defaults;
    Peers()
    {
        // The addresses live in the process environment, so only one `Peers` can be in effect at a
        // time; the destructor removes them again.
        qputenv("QUOVELL_ASR_URL", asr.baseUrl().toString().toUtf8());
        qputenv("QUOVELL_AGENT_URL", agent.baseUrl().toString().toUtf8());
        qputenv("QUOVELL_LLM_HEALTH_URL", llm.baseUrl().toString().toUtf8());
        qputenv("QUOVELL_BACKEND_URL", backend.baseUrl().toString().toUtf8());
        UserDefaults::setStandard(&defaults);
        asr.route("GET", "/", FakeReply::json({{"status", "ok"}}));
        agent.route("GET", "/health", FakeReply::json({{"status", "ok"}}));
        agent.route("POST", "/process", FakeReply::json({{"text", "OK"}}));
        llm.route("GET", "/health", FakeReply::json({{"status", "ok"}}));
        backend.route("GET", "/", FakeReply::json({{"status", "ok"}}));
    }
    ~Peers()
    {
        // The destructor body runs before the members are destroyed, so the shared pointer to
        // `defaults` is cleared while the object still exists.
        UserDefaults::setStandard(nullptr);
        for (const char *v : {"QUOVELL_ASR_URL", "QUOVELL_AGENT_URL", "QUOVELL_LLM_HEALTH_URL", "QUOVELL_BACKEND_URL"})
            qunsetenv(v);
    }
};

// `reportedBeforeDone` starts true and turns false when a status report arrives after the
// completion.
struct Outcome {
    bool done = false;
    bool ready = false;
    QList<ConnectionWarmupService::ServiceStatus> reports;
    bool reportedBeforeDone = true;
};

Outcome run(ConnectionWarmupService &service)
{
    Outcome o;
    service.onStatusChange = [&](const ConnectionWarmupService::ServiceStatus &s) {
        if (o.done)
            o.reportedBeforeDone = false;
        o.reports << s;
    };
    // `done` is set last because it ends the wait below, by which time `ready` has to hold the
    // answer.
    service.warmup([&](bool ready) {
        o.ready = ready;
        o.done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return o.done; }, 20000));
    return o;
}

} // namespace

TEST(ConnectionWarmupService, LanguageModelChoiceAndFallback)
{
    struct Case {
        const char *name;
        bool useLocal;
        QString key;
        bool llmUp, processUp;
        QString provider;
        bool llmReady;
        int processRequests;
    };
    // The local model is asked first when preferred. If it is down and there is a key, one POST to
    // /process tries the hosted model: success changes the provider to "Gemini", failure leaves it
    // "Local" and not ready. Without a key nothing is posted. With neither choice configured the
    // provider is "Off", which counts as ready so that it does not hold up the rest.
    const Case cases[] = {
        {"local model answering", true, "k", true, true, "Local", true, 0},
        {"local down, key, agent up", true, "k", false, true, "Gemini", true, 1},
        {"local down, no key", true, "", false, true, "Local", false, 0},
        {"local down, key, hosted fails", true, "k", false, false, "Local", false, 1},
        {"hosted key answering", false, "k", true, true, "Gemini", true, 1},
        {"hosted key failing", false, "k", true, false, "Gemini", false, 1},
        {"nothing configured", false, "", true, true, "Off", true, 0},
    };
    for (const Case &c : cases) {
        Peers peers;
        peers.defaults.setBool("pref_useLocalLLM", c.useLocal);
        // Registered after the healthy route for the same method and path, and meant to take its
        // place.
        if (!c.llmUp)
            peers.llm.route("GET", "/health", FakeReply::text("down", 503));
        if (!c.processUp)
            peers.agent.route("POST", "/process", FakeReply::text("no", 500));
        ConnectionWarmupService service;
        service.apiKeyProvider = [&] { return c.key; };
        service.idTokenProvider = [] { return std::nullopt; };
        const Outcome o = run(service);
        EXPECT_EQ(service.llmProvider, c.provider) << c.name;
        EXPECT_EQ(service.llmServiceDisplayName, "Natural language service (" + c.provider + ")") << c.name;
        EXPECT_EQ(service.status.llmReady, c.llmReady) << c.name;
        // The other three peers are healthy in these cases, so the overall answer equals the
        // language model's flag.
        EXPECT_EQ(o.ready, c.llmReady) << c.name;
        EXPECT_EQ(peers.agent.requestCount("/process"), c.processRequests) << c.name;
        if (c.processRequests) {
            const QJsonObject body = peers.agent.lastRequest("/process")->json();
            EXPECT_EQ(body.value("transcript").toString(), "Say OK");
            EXPECT_EQ(body.value("mode").toString(), "chat");
            EXPECT_EQ(body.value("app_context").toString(), "{}");
            EXPECT_EQ(body.value("gemini_api_key").toString(), c.key);
            // Compared as a JSON value so that the field has to be present: toBool() would give
            // false for a missing one too.
            EXPECT_EQ(body.value("use_local_llm"), QJsonValue(false));
        }
        // The number of reports stays at four even when the fallback makes a second language model
        // request.
        EXPECT_EQ(o.reports.size(), 4) << c.name;
        EXPECT_TRUE(o.reportedBeforeDone) << c.name;
    }
}

TEST(ConnectionWarmupService, EachServiceDecidesItsOwnFlag)
{
    struct Case {
        const char *name;
        std::function<void(Peers &)> setup;
        std::optional<QString> token;
        ConnectionWarmupService::ServiceStatus expected;
        int profileRequests;
    };
    // Flags are in the order speech, language model, agent, backend. Speech is judged by the HTTP
    // status, so "hi" with 200 passes and 503 fails. The backend's flag stays true when it is down
    // and nobody is signed in. With a token, a 401 from /voice-profile also leaves it true,
    // although the root answers 500.
    const Case cases[] = {
        {"speech answers with a body that is not JSON", [](Peers &p) { p.asr.route("GET", "/", FakeReply::text("hi")); },
            std::nullopt, {true, true, true, true}, 0},
        {"speech answers 503", [](Peers &p) { p.asr.route("GET", "/", FakeReply::text("busy", 503)); }, std::nullopt,
            {false, true, true, true}, 0},
        {"agent down", [](Peers &p) { p.agent.stop(); }, std::nullopt, {true, true, false, true}, 0},
        {"backend down, nobody signed in", [](Peers &p) { p.backend.stop(); }, std::nullopt, {true, true, true, true}, 0},
        {"backend root 500, profile 401", [](Peers &p) {
             p.backend.route("GET", "/", FakeReply::text("x", 500));
             p.backend.route("GET", "/voice-profile", FakeReply::text("no", 401));
         },
            QString("tok"), {true, true, true, true}, 1},
    };
    for (const Case &c : cases) {
        Peers peers;
        c.setup(peers);
        ConnectionWarmupService service;
        // With no key, and the local model's peer healthy, the second flag is true in each row, so
        // a false overall answer comes from the service under test.
        service.apiKeyProvider = [] { return QString(); };
        service.idTokenProvider = [&] { return c.token; };
        const Outcome o = run(service);
        EXPECT_EQ(service.status, c.expected) << c.name;
        // One false flag is enough to make the whole warm-up unready: the 503 row expects {false,
        // true, true, true}, hence false.
        const bool all = c.expected.asrReady && c.expected.llmReady && c.expected.agentReady && c.expected.backendReady;
        EXPECT_EQ(o.ready, all) << c.name;
        EXPECT_EQ(service.isWarmedUp, all) << c.name;
        if (c.profileRequests) {
            // Stops the test here if no profile request was made, since the next line dereferences
            // the last one.
            ASSERT_EQ(peers.backend.requestCount("/voice-profile"), 1) << c.name;
            EXPECT_EQ(peers.backend.lastRequest("/voice-profile")->header("Authorization"), "Bearer tok");
        }
    }
}
