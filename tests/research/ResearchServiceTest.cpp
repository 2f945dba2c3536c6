/*
 * Checks how research requests are built, how replies are decoded and how saving, listing and
 * deleting sessions report their outcome. The first three tests look at requests and decoded lists
 * without sending anything. The others set a reply on the fake backend, start the call, wait for
 * its callback and then compare the result, the log or the captured request, so the reply must be
 * set before the call. Identity, service addresses and standard defaults are shared by the whole
 * process; tests that set an address or the defaults undo it at their end.
 */
#include "core/DeviceIdManager.h"
#include "core/UserDefaults.h"
#include "research/ResearchService.h"
#include "support/FakeBackend.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"
#include "ResearchTestUtil.h"

#include <functional>

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {
// Gives a complete session in which only the id varies. Tests remove a key from it to get a bad
// session, or use the id to check order.
QJsonObject sessionJson(const QString &id = QStringLiteral("S1"))
{
    return ResearchSession{id, "q", "s", {{"T", "https://t.example", ""}}, "2025-01-31T09:05:00Z", "u"}.toJson();
}
} // namespace

// The two builders share address, method and headers but differ in body and timeout. The page
// sends a context, max_sources 8 and timeout 180; the panel sends no context key, max_sources 5
// and timeout 120.
TEST(ResearchService, StreamRequestsForPageAndPanel)
{
    // With nobody signed in, user_id falls back to the device id and no Authorization value is
    // set, which the checks below rely on.
    FirebaseAuthService::shared().signOut();
    const QString device = DeviceIdManager::shared().deviceId();
    qputenv("QUOVELL_AGENT_URL", "http://127.0.0.1:9/");
    const NetworkRequest page = ResearchService::pageStreamRequest(QStringLiteral("Why \"blue\"?"), QStringLiteral("a\n\nb"));
    const NetworkRequest panel = ResearchService::panelStreamRequest(QStringLiteral("Why?"));
    qunsetenv("QUOVELL_AGENT_URL");

    for (const NetworkRequest *r : {&page, &panel}) {
        EXPECT_EQ(r->method, "POST");
        EXPECT_EQ(r->url.toString(), QStringLiteral("http://127.0.0.1:9/research/stream"));
        EXPECT_EQ(r->header("Content-Type"), "application/json");
        EXPECT_EQ(r->header("Accept"), "text/event-stream");
        EXPECT_TRUE(r->header("Authorization").isEmpty());
        // The sample texts hold no colon followed by a space, so a match could only come from
        // indented JSON.
        EXPECT_FALSE(r->body.contains(": ")) << r->body.constData(); // compact
    }
    EXPECT_EQ(page.timeout, 180);
    EXPECT_EQ(panel.timeout, 120);
    // Comparing whole objects also catches extra keys, and the quotes and line breaks in the
    // sample show that the texts are escaped and come back unchanged.
    EXPECT_EQ(QJsonDocument::fromJson(page.body).object(),
              (QJsonObject{{"query", "Why \"blue\"?"}, {"context", "a\n\nb"}, {"user_id", device}, {"max_sources", 8}}));
    EXPECT_EQ(QJsonDocument::fromJson(panel.body).object(),
              (QJsonObject{{"query", "Why?"}, {"user_id", device}, {"max_sources", 5}}));

    // The identity is read afresh: a signed-in account's id, even when empty.
    {
        // The sign-in lasts only for this scope. The device id is expected again once both scopes
        // have ended.
        SignedIn user(QStringLiteral("acct-7"));
        EXPECT_EQ(QJsonDocument::fromJson(ResearchService::panelStreamRequest("q").body).object().value("user_id"), "acct-7");
    }
    {
        // A signed-in account with an empty id does not fall back to the device id. Callers have
        // to handle an empty identity, as savePageSession does by refusing to send.
        SignedIn user(QString{});
        EXPECT_EQ(ResearchService::researchIdentity(), QString());
        EXPECT_EQ(QJsonDocument::fromJson(ResearchService::panelStreamRequest("q").body).object().value("user_id"), "");
    }
    EXPECT_EQ(ResearchService::researchIdentity(), device);
    EXPECT_EQ(ResearchService::joinQueries({"a", "b", "c"}), QStringLiteral("a → b → c"));
    EXPECT_EQ(ResearchService::joinContext({"r1", "r2"}), QStringLiteral("r1\n\nr2"));
}

TEST(ResearchService, BackendPathsEncodeIdsAsOneSegmentAndCarryTheToken)
{
    // The base has a path of its own and a trailing slash. The path must survive the join, so
    // saving goes to /api/research/save and not to /research/save.
    qputenv("QUOVELL_BACKEND_URL", "https://backend.example/api/");
    struct Case {
        QString id;
        QByteArray encoded;
    } cases[] = {
        {"plain-ID", "plain-ID"},
        {"a/b c", "a%2Fb%20c"},
        {"../x?y#z", "..%2Fx%3Fy%23z"},
        {"ü€", "%C3%BC%E2%82%AC"},
    };
    // An id must stay one path segment whatever it holds. Left raw, "../x?y#z" would climb a
    // level, then start a query and a fragment; encoded it is "..%2Fx%3Fy%23z". Text outside ASCII
    // is encoded byte by byte from UTF-8, so "ü" becomes %C3%BC.
    for (const Case &c : cases) {
        const auto history = ResearchService::historyRequest(c.id);
        const auto del = ResearchService::deleteRequest(c.id);
        // The builders return an optional, so both are checked before they are dereferenced.
        ASSERT_TRUE(history && del);
        EXPECT_EQ(history->url.toEncoded(), "https://backend.example/api/research/history/" + c.encoded);
        EXPECT_EQ(history->method, "GET");
        EXPECT_EQ(del->url.toEncoded(), "https://backend.example/api/research/" + c.encoded);
        EXPECT_EQ(del->method, "DELETE");
        EXPECT_EQ(del->timeout, 60);
    }
    ResearchSession s{"ID", "q", "sum", {}, "2025-01-31T09:05:00Z", "u"};
    {
        SignedIn user(QStringLiteral("acct"), QStringLiteral("tok-9"));
        const auto save = ResearchService::saveRequest(s);
        ASSERT_TRUE(save);
        EXPECT_EQ(save->url.toEncoded(), "https://backend.example/api/research/save");
        EXPECT_EQ(save->header("Content-Type"), "application/json");
        EXPECT_EQ(save->header("Authorization"), "Bearer tok-9");
        EXPECT_EQ(save->body, s.toCompactJson());
        EXPECT_EQ(save->timeout, 60);
    }
    // The sign-in scope has ended, so the same session now gives a request without a token. The
    // token comes from the current account, not from the session's userId.
    EXPECT_TRUE(ResearchService::saveRequest(s)->header("Authorization").isEmpty());
    // A base that is no usable URL gives no request at all, so callers must check the optional
    // before sending.
    qputenv("QUOVELL_BACKEND_URL", "not a url");
    EXPECT_FALSE(ResearchService::saveRequest(s));
    EXPECT_FALSE(ResearchService::historyRequest("x"));
    qunsetenv("QUOVELL_BACKEND_URL");
}

// Each member of the top-level object must be an array of complete sessions, whatever its name,
// and only then is "sessions" picked out. So {"success": true, "sessions": [...]} fails because
// true is no array, while a valid "archived" array passes but is not listed. A missing "sessions"
// gives an empty list, not a failure.
TEST(ResearchService, HistoryReplyRule)
{
    // One incomplete session fails the whole reply: a good one followed by this one gives nothing,
    // not a list of one.
    QJsonObject missingKey = sessionJson();
    missingKey.remove("summary");
    struct Case {
        const char *name;
        QByteArray body;
        std::optional<int> count; // nothing: fails
    } cases[] = {
        {"sessions list", QJsonDocument(QJsonObject{{"sessions", QJsonArray{sessionJson("a"), sessionJson("b")}}}).toJson(), 2},
        {"no sessions member", "{}", 0},
        {"other array member of sessions", QJsonDocument(QJsonObject{{"sessions", QJsonArray{}}, {"archived", QJsonArray{sessionJson()}}}).toJson(), 0},
        {"extra success member", QJsonDocument(QJsonObject{{"success", true}, {"sessions", QJsonArray{sessionJson()}}}).toJson(), std::nullopt},
        {"extra count member", QJsonDocument(QJsonObject{{"sessions", QJsonArray{}}, {"count", 0}}).toJson(), std::nullopt},
        {"incomplete session", QJsonDocument(QJsonObject{{"sessions", QJsonArray{sessionJson(), missingKey}}}).toJson(), std::nullopt},
        {"bad session in another member", QJsonDocument(QJsonObject{{"sessions", QJsonArray{}}, {"old", QJsonArray{missingKey}}}).toJson(), std::nullopt},
        {"array at top", "[]", std::nullopt},
        {"not json", "<html>", std::nullopt},
    };
    for (const Case &c : cases) {
        QString why;
        const auto list = ResearchService::decodeHistory(c.body, &why);
        // This has to be an ASSERT: the branch below dereferences count whenever a list came back.
        ASSERT_EQ(list.has_value(), c.count.has_value()) << c.name;
        if (list) {
            EXPECT_EQ(list->size(), *c.count) << c.name;
        } else {
            // A failed decode must fill in the reason, since the returned optional cannot say what
            // went wrong.
            EXPECT_FALSE(why.isEmpty()) << c.name;
        }
    }
    // The ids are out of alphabetical order on purpose: the list keeps the backend's order and is
    // not sorted.
    const auto ordered = ResearchService::decodeHistory(QJsonDocument(QJsonObject{{"sessions", QJsonArray{sessionJson("z"), sessionJson("a")}}}).toJson());
    EXPECT_EQ(ordered->at(0).id, QStringLiteral("z"));
}

// The blocks share one backend and one growing log. A check on the last log line therefore has to
// follow its own call directly, and the block that stops the backend has to come last.
TEST(ResearchService, PageSaveHistoryAndDeleteAgainstTheBackend)
{
    FakeScheduler clock;
    FakeBackend backend;
    ResearchLog log;
    const QString device = DeviceIdManager::shared().deviceId();

    // For a page save 200 and 201 count as saved, while 202 is a failure although it is a 2xx
    // status. The callback's reason starts with the status: 202 gives just "HTTP 202", a 500 adds
    // the body, and a JSON body with a detail adds only that text.
    struct SaveCase {
        int status;
        bool saved;
        const char *lastLine;
        QByteArray body = "secret reply body";
        QString failure = {};
    } saves[] = {
        {200, true, "✅ Research saved successfully"},
        {201, true, "✅ Research saved successfully"},
        {202, false, "❌ Save failed: status 202", "secret reply body", "HTTP 202"},
        {500, false, "❌ Save failed: status 500", "secret reply body", "HTTP 500: secret reply body"},
        {500, false, "❌ Save failed: status 500", R"({"detail": "sessions table locked"})",
         "HTTP 500: sessions table locked"},
    };
    for (const SaveCase &c : saves) {
        backend.researchSaveReply(FakeReply::text(c.body, c.status, "application/json"));
        // Stays empty until the callback runs, so the wait can tell "not answered yet" from an
        // answer of false.
        std::optional<bool> saved;
        QString failure;
        ResearchService::savePageSession(QStringLiteral("SESSION-1"), {"first", "second"}, "sum",
                                         {{"T", "https://t.example", ""}}, [&](bool ok, const QString &why) {
                                             saved = ok;
                                             failure = why;
                                         });
        ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }));
        EXPECT_EQ(*saved, c.saved) << c.status;
        EXPECT_EQ(failure, c.failure) << c.status;
        EXPECT_EQ(log.lines().last(), QString::fromUtf8(c.lastLine));
        EXPECT_TRUE(log.has(QStringLiteral("📝 Save response status: %1").arg(c.status)));
    }
    EXPECT_TRUE(log.has(QStringLiteral("💾 Saving research session: SESSION-1")));
    // The reply body may reach the callback as a reason, as in the first 500 case, but it must not
    // reach the log, which gets the status alone.
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains("secret reply body")) << line.toStdString();
    const CapturedRequest save = backend.researchSaves().last();
    // Several queries are saved as one text joined by arrows, userId is the device id because
    // nobody is signed in, and createdAt is the scheduler's time in UTC without fractions of a
    // second.
    EXPECT_EQ(save.json(), (QJsonObject{{"id", "SESSION-1"}, {"userId", device}, {"query", "first → second"},
                                        {"summary", "sum"},
                                        {"sources", QJsonArray{QJsonObject{{"title", "T"}, {"url", "https://t.example"}, {"snippet", ""}}}},
                                        {"createdAt", clock.now().toUTC().toString(Qt::ISODate)}}))
        << save.body.constData();
    EXPECT_TRUE(save.header("Authorization").isEmpty());

    // No identity, no id: nothing is sent.
    const int before = int(backend.researchSaves().size());
    {
        SignedIn user(QString{});
        // Becomes true only if the callback ran and reported failure. There is no wait before the
        // check, so the refusal must be reported before savePageSession returns.
        bool called = false;
        ResearchService::savePageSession("X", {"q"}, "s", {}, [&](bool ok, const QString &) { called = !ok; });
        EXPECT_TRUE(called);
        EXPECT_TRUE(log.has(QStringLiteral("⚠️ No user ID for saving")));
    }
    // The callback is an empty function here. Calling an empty std::function throws, so the early
    // exit has to cope with having no callback.
    ResearchService::savePageSession(QString(), {"q"}, "s", {}, {});
    EXPECT_TRUE(log.has(QStringLiteral("⚠️ No session ID for saving")));
    EXPECT_EQ(backend.researchSaves().size(), before);

    // History: the identity's list, or nothing on failure.
    struct HistoryCase {
        FakeReply reply;
        std::optional<int> count;
        const char *line;
    } histories[] = {
        {FakeReply::json({{"sessions", QJsonArray{sessionJson("a"), sessionJson("b")}}}), 2, "✅ Loaded 2 research sessions"},
        {FakeReply::json({{"success", true}, {"sessions", QJsonArray{}}}), std::nullopt, "❌ Failed to decode research history: "},
        {FakeReply::text("", 200), std::nullopt, "❌ No data received for history"},
    };
    // An empty 200 reply is logged as no data, apart from a reply that has data but breaks the
    // decoding rule. Only the start of the line is compared, because the decoder's own message
    // follows it.
    for (const HistoryCase &c : histories) {
        backend.researchHistoryReply(c.reply);
        bool done = false;
        std::optional<QList<ResearchSession>> got;
        // This callback takes the list alone; a later one also takes the reason. loadHistory has
        // to accept both forms.
        ResearchService::loadHistory([&](auto list) { got = std::move(list); done = true; });
        // Megabytes through a sanitizer build on a busy machine: a long wait.
        ASSERT_TRUE(waitUntil([&] { return done; }, 90000));
        EXPECT_EQ(got.has_value(), c.count.has_value()) << c.line;
        if (got) {
            EXPECT_EQ(got->size(), *c.count);
        }
        EXPECT_TRUE(log.lines().last().startsWith(QString::fromUtf8(c.line))) << log.lines().last().toStdString();
    }
    EXPECT_EQ(backend.peer().lastRequest()->path, "/research/history/" + device);

    // A reply that says why it lists nothing gives that reason, not how it failed to decode.
    for (const auto &[reply, reason] : {std::pair{FakeReply::json({{"success", false}, {"error", "quota exceeded"}}),
                                                  QStringLiteral("quota exceeded")},
                                        std::pair{FakeBackend::serverError("sessions table locked"),
                                                  QStringLiteral("HTTP 500: sessions table locked")}}) {
        // A 200 reply with success false gives its error text alone, "quota exceeded". A 500 puts
        // the status in front: "HTTP 500: sessions table locked".
        backend.researchHistoryReply(reply);
        std::optional<QString> failure;
        // Starts as true so that the check for no list cannot pass on the initial value.
        bool listed = true;
        ResearchService::loadHistory([&](std::optional<QList<ResearchSession>> list, const QString &why) {
            listed = list.has_value();
            failure = why;
        });
        ASSERT_TRUE(waitUntil([&] { return failure.has_value(); }));
        EXPECT_FALSE(listed);
        EXPECT_EQ(*failure, reason);
    }

    {
        SignedIn user(QStringLiteral("user/with space"), QStringLiteral("tok"));
        bool done = false;
        ResearchService::loadHistory([&](auto) { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        // The fake peer reports the path decoded, so the slash inside the id looks like a
        // separator here. That it was sent as %2F shows only in the logged address checked below.
        EXPECT_EQ(backend.peer().lastRequest()->path, QStringLiteral("/research/history/user/with space"));
        EXPECT_EQ(backend.peer().lastRequest()->header("Authorization"), "Bearer tok");
        EXPECT_TRUE(log.has(QStringLiteral("📚 Loading research history from: ") + backend.peer().baseUrl().toString()
                            + "/research/history/user%2Fwith%20space"));
    }

    // Delete: done whatever the backend says; only a 2xx reply counts as deleted, and a failed one
    // says why in the reply's own words.
    const struct {
        int status;
        bool deleted;
        FakeReply reply;
        QString outcome;
    } deletes[] = {
        {200, true, FakeReply::text("", 200), {}},
        {404, false, FakeReply::text("", 404), "HTTP 404"},
        {500, false, FakeBackend::serverError("sessions table locked"), "HTTP 500: sessions table locked"},
    };
    for (const auto &[status, deleted, reply, expected] : deletes) {
        backend.researchDeleteReply(reply);
        bool done = false;
        // Starts as the opposite of the expected value, so the comparison passes only if the
        // callback set it.
        bool gotDeleted = !deleted;
        QString outcome;
        ResearchService::deleteSession(QStringLiteral("ID/1 2"), [&](bool d, const QString &why) {
            gotDeleted = d;
            outcome = why;
            done = true;
        });
        ASSERT_TRUE(waitUntil([&] { return done; })) << status;
        EXPECT_EQ(gotDeleted, deleted) << status;
        EXPECT_EQ(outcome, expected);
    }
    // Failed deletes must have reached the backend too, hence three requests for three cases.
    EXPECT_EQ(backend.researchDeletes().size(), 3);
    EXPECT_EQ(backend.researchDeletes().last().path, QStringLiteral("/research/ID/1 2"));

    // A reply past the cap is not kept.
    backend.researchHistoryReply(FakeReply::text(QByteArray(9 * 1024 * 1024, ' ') + "{}", 200));
    {
        // The reply is 9 MiB of spaces followed by "{}". That is valid JSON and would decode to an
        // empty list, so only its size can make it fail.
        bool done = false;
        std::optional<QList<ResearchSession>> got;
        ResearchService::loadHistory([&](auto list) { got = std::move(list); done = true; });
        // Megabytes through a sanitizer build on a busy machine: a long wait.
        ASSERT_TRUE(waitUntil([&] { return done; }, 90000));
        EXPECT_FALSE(got);
        EXPECT_EQ(log.lines().last(), QStringLiteral("❌ History load error: The reply was too large."));
    }

    // Refused connection.
    backend.peer().stop();
    bool done = false;
    ResearchService::loadHistory([&](auto) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(log.lines().last().startsWith(QStringLiteral("❌ History load error: ")));
}

// Every write reads a 2xx reply that says {"success": false} as a failure with the reply's reason,
// and the same write succeeds once the backend takes it.
TEST(ResearchService, EveryWriteTheReplySaysFailedIsAFailure)
{
    FakeBackend backend;
    ResearchLog log;
    struct Write {
        const char *name;
        // Sets what the fake backend replies to this write, so it must be called before run.
        std::function<void(FakeReply)> answer;
        // Runs the write; done(taken, reason).
        std::function<void(std::function<void(bool, QString)>)> run;
    };
    const ResearchSession session{"ID", "q", "sum", {}, "t", "u"};
    const Write writes[] = {
        {"page save", [&](FakeReply r) { backend.researchSaveReply(std::move(r)); },
         [](auto done) {
             ResearchService::savePageSession("S-1", {"q"}, "sum", {}, [done](bool ok, const QString &why) {
                 done(ok, why);
             });
         }},
        {"panel save", [&](FakeReply r) { backend.researchSaveReply(std::move(r)); },
         [&](auto done) { ResearchService::savePanelSession(session, [done](bool ok) { done(ok, QString()); }); }},
        {"delete", [&](FakeReply r) { backend.researchDeleteReply(std::move(r)); },
         [](auto done) {
             ResearchService::deleteSession("S-1", [done](bool ok, const QString &why) { done(ok, why); });
         }},
    };
    // The status alone does not decide: 200 and 201 both fail when the body says success false. If
    // the body gives no error text, a fixed phrase takes its place, so the caller still gets a
    // reason to show.
    const struct {
        const char *name;
        FakeReply reply;
        bool taken;
        QString reason; // for the writes that say why
    } replies[] = {
        {"200 success false", FakeReply::json({{"success", false}, {"error", "quota exceeded"}}), false,
         "quota exceeded"},
        {"201 success false without a reason", FakeReply::json({{"success", false}}, 201), false,
         "the backend did not take it"},
        {"200 success true", FakeReply::json({{"success", true}}), true, {}},
    };
    for (const Write &w : writes) {
        for (const auto &r : replies) {
            // Names the write and the reply in a failure message, since the same checks run for
            // nine combinations.
            SCOPED_TRACE(std::string(w.name) + ", " + r.name);
            w.answer(r.reply);
            std::optional<std::pair<bool, QString>> got;
            w.run([&](bool taken, QString why) { got = std::pair{taken, why}; });
            ASSERT_TRUE(waitUntil([&] { return got.has_value(); }));
            EXPECT_EQ(got->first, r.taken);
            // savePanelSession's callback gets only a bool, so its adapter passes an empty reason
            // and there is nothing to compare.
            if (QString(w.name) != "panel save") {
                EXPECT_EQ(got->second, r.reason);
            }
        }
    }
    // The log names both the good status and the refusal in the body. Page and panel saves word
    // the line differently, so both are checked.
    EXPECT_TRUE(log.has(QStringLiteral("❌ Save failed: status 200, the reply says it failed")));
    EXPECT_TRUE(log.has(QStringLiteral("❌ Failed to save research: status 200, the reply says it failed")));
}

TEST(ResearchService, PanelSaveSucceedsOnlyOn2xxAndTheCounterCounts)
{
    FakeBackend backend;
    ResearchLog log;
    UserDefaults defaults;
    // Makes a local object the process-wide defaults, so the counter starts from 0 and no real
    // settings are touched. It has to be unset before the object goes out of scope, which the last
    // line of the test does.
    UserDefaults::setStandard(&defaults);
    ResearchSession s{"ID", "q", "sum", {}, "t", "u"};
    // Unlike a page save, a panel save accepts 204. The 200 case has a body that is not JSON and
    // still counts as saved, so the body matters only when it states a failure.
    for (const auto &[status, saved] : {std::pair{200, true}, {204, true}, {400, false}, {500, false}}) {
        backend.researchSaveReply(FakeReply::text("body text", status));
        std::optional<bool> got;
        ResearchService::savePanelSession(s, [&](bool ok) { got = ok; });
        ASSERT_TRUE(waitUntil([&] { return got.has_value(); }));
        EXPECT_EQ(*got, saved) << status;
        EXPECT_EQ(log.lines().last(), saved ? QStringLiteral("✅ Research session saved")
                                            : QStringLiteral("❌ Failed to save research: status %1").arg(status));
    }
    EXPECT_EQ(backend.researchSaves().last().body, s.toCompactJson());
    // Without a user id no request is started: the returned handle is null, and the empty callback
    // must be tolerated.
    s.userId.clear();
    EXPECT_TRUE(ResearchService::savePanelSession(s, {}).isNull());

    // Two saves above succeeded and the counter is still 0, so saving does not count a research.
    // Only countCompletedResearch does, by one for each call.
    EXPECT_EQ(defaults.integerForKey("totalResearchSessions"), 0);
    ResearchService::countCompletedResearch();
    ResearchService::countCompletedResearch();
    EXPECT_EQ(defaults.integerForKey("totalResearchSessions"), 2);
    // The stored type is checked as well as the value, so the count must be written as an integer
    // and not as text.
    EXPECT_EQ(defaults.typeOf("totalResearchSessions"), UserDefaults::Type::Int);
    UserDefaults::setStandard(nullptr);
}
