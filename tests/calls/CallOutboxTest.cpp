#include "calls/CallOutbox.h"

#include "accounts/FirebaseAuthService.h"
#include "platform/KeychainHelper.h"
#include "support/FakeKeyStore.h"

#include "core/NetworkRequest.h"
#include "support/FakeBackend.h"
#include "support/FakeScheduler.h"
#include "support/StdoutCapture.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A reply of that status whose body breaks off after its first bytes.
FakeReply cutReply(int status)
{
    FakeReply reply = FakeReply::json({{"detail", "database unavailable"}}, status);
    reply.chunks = {QByteArray("{\"detail\": \"data")};
    reply.closeEarly = true;
    return reply;
}

class CallOutboxTest : public ::testing::Test {
protected:
    void SetUp() override { makeOutbox(); }
    void TearDown() override
    {
        outbox.reset();
        drainMainQueue();
    }
    void makeOutbox()
    {
        outbox.reset();
        outbox = std::make_unique<CallOutbox>(path);
        outbox->onKept = [this](const CallOutbox::Entry &e) { kept << e; };
        outbox->onDelivered = [this](const CallOutbox::Entry &e) { delivered << e; };
        // What the earlier run left is read before anything else happens.
        outbox->waitIdle();
        drainMainQueue();
    }
    void submit(const QString &route, const QString &text)
    {
        outbox->submit(route, {{"roomName", "room-7"}, {"text", text}}, "Ana", 60, QString("tok"),
            [this](const NetworkResult &) { ++answered; });
    }
    // The writes kept on disk, as the next run would read them.
    QJsonArray onDisk()
    {
        outbox->waitIdle();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).array();
    }
    // Lets the retry ticks of `seconds` pass, each one's exchange ended before the next.
    void pass(double seconds)
    {
        for (double t = 0; t < seconds; t += CallOutbox::retryInterval) {
            clock.advance(CallOutbox::retryInterval);
            ASSERT_TRUE(clock.waitForExchanges());
            drainMainQueue();
        }
    }

    FakeScheduler clock;
    FakeBackend backend;
    QTemporaryDir dir;
    QString path = dir.filePath("data/Calls/pending-call-records.json");
    std::unique_ptr<CallOutbox> outbox;
    QList<CallOutbox::Entry> kept, delivered;
    int answered = 0;
};

TEST_F(CallOutboxTest, WritesThatNeverReachedTheBackendAreKeptAndSentOnceInOrderWhenItAnswers)
{
    backend.setReachable(false);
    submit("/calls/end", "end");
    submit("/calls/transcript", "[You] Hello there.");
    // The transcript waits behind the end: one failed try, one notice, both kept.
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return kept.size() == 1;
    }));
    EXPECT_EQ(kept[0].what(), "end of the call");
    QStringList keptWhat;
    for (const auto &entry : outbox->keptEntries()) {
        EXPECT_EQ(entry.state, CallOutbox::State::waiting);
        keptWhat << entry.what();
    }
    EXPECT_EQ(keptWhat, (QStringList{"end of the call", "call transcript"}));
    EXPECT_EQ(answered, 0);
    // Kept on this machine, whole.
    const QJsonArray stored = onDisk();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[1].toObject().value("path").toString(), "/calls/transcript");
    EXPECT_EQ(stored[1].toObject().value("body").toObject().value("text").toString(), "[You] Hello there.");
    EXPECT_EQ(stored[1].toObject().value("state").toString(), "waiting");

    // Still away: tried again, told once.
    pass(20);
    EXPECT_EQ(kept.size(), 1);
    EXPECT_EQ(outbox->entries().size(), 2);
    EXPECT_TRUE(backend.callRequests("").isEmpty());

    backend.setReachable(true);
    pass(CallOutbox::retryInterval);
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return outbox->entries().isEmpty();
    }));
    pass(30);
    const QList<CapturedRequest> sent = backend.callRequests("");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].path, "/calls/end");
    EXPECT_EQ(sent[1].path, "/calls/transcript");
    EXPECT_EQ(sent[1].json().value("text").toString(), "[You] Hello there.");
    EXPECT_EQ(sent[1].header("Authorization"), "Bearer tok");
    EXPECT_EQ(answered, 2);
    EXPECT_EQ(delivered.size(), 2);
    outbox->waitIdle();
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(CallOutboxTest, AWriteWhoseReplyWasLostIsKeptAndNeverSentAgain)
{
    backend.peer().closeBeforeReplyingToPosts(1, false);
    submit("/calls/transcript", "[Other] Bye.");
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return kept.size() == 1;
    }));
    EXPECT_EQ(kept[0].state, CallOutbox::State::unconfirmed);
    pass(60);
    EXPECT_EQ(backend.callTranscripts().size(), 1);
    EXPECT_EQ(answered, 0);
    const QJsonArray stored = onDisk();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].toObject().value("state").toString(), "unconfirmed");
    // Nor by the next run.
    makeOutbox();
    pass(30);
    EXPECT_EQ(backend.callTranscripts().size(), 1);
    EXPECT_EQ(outbox->entries().size(), 1);
    // Unless the user chooses to send it again.
    outbox->tryAgain();
    pass(CallOutbox::retryInterval);
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return outbox->entries().isEmpty();
    }));
    EXPECT_EQ(backend.callTranscripts().size(), 2);
}

// A write that may have arrived is told as what became of its reply: lost on the way, or a yes
// that could not be read as a saved record (a 2xx that is no JSON object); the line the user reads
// and the log alike.
TEST_F(CallOutboxTest, AReplyThatCannotBeReadIsNotCalledLost)
{
    struct Case {
        const char *name;
        std::function<void()> arrange;
        QString said;
        QString notSaid;
    } cases[] = {
        {"lost", [&] { backend.peer().closeBeforeReplyingToPosts(1, false); }, "reply was lost", "could not be read"},
        {"not an object", [&] { backend.callEndReply(FakeReply::text("[]", 200, "application/json")); },
            "reply could not be read as a saved record", "lost"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        outbox->clear();
        kept.clear();
        StdoutCapture printed;
        c.arrange();
        submit("/calls/end", c.name);
        ASSERT_TRUE(waitUntil([&] {
            drainMainQueue();
            return kept.size() == 1;
        }));
        const QString log = printed.text();
        EXPECT_EQ(kept[0].state, CallOutbox::State::unconfirmed);
        for (const QString &told : {kept[0].statusLine(), log}) {
            EXPECT_TRUE(told.contains(c.said)) << told.toStdString();
            EXPECT_FALSE(told.contains(c.notSaid)) << told.toStdString();
        }
    }
}

TEST_F(CallOutboxTest, TheNextRunSendsOnlyWhatNeverReachedTheBackend)
{
    const auto entry = [](const char *id, const char *state) {
        return QJsonObject{{"id", id}, {"path", "/calls/transcript"}, {"body", QJsonObject{{"text", id}}},
            {"callerName", "Bo"}, {"timeout", 60}, {"state", state}};
    };
    outbox.reset();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Refused; sent when the run ended (it may have arrived), by a file that says no more, and by
    // one that says its bytes had left; sent and its reply lost; on its way, not yet connected.
    QJsonObject handedOver = entry("b2", "sending");
    handedOver.insert("step", "sent");
    QJsonObject connecting = entry("d", "sending");
    connecting.insert("step", "connecting");
    file.write(QJsonDocument(QJsonArray{entry("a", "waiting"), entry("b", "sending"), handedOver,
                                 entry("c", "unconfirmed"), connecting})
                   .toJson());
    file.close();
    makeOutbox();
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return backend.callTranscripts().size() == 2 && outbox->entries().size() == 3;
    }));
    pass(30);
    const QList<CapturedRequest> sent = backend.callTranscripts();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].json().value("text").toString(), "a");
    EXPECT_EQ(sent[1].json().value("text").toString(), "d");
    ASSERT_EQ(delivered.size(), 2);
    EXPECT_EQ(delivered[0].callerName, "Bo");
    const QJsonArray stored = onDisk();
    ASSERT_EQ(stored.size(), 3);
    for (const QJsonValue &v : stored)
        EXPECT_EQ(v.toObject().value("state").toString(), "unconfirmed");
}

// After a restart the account is read from the key store, which may answer late: the first retry
// waits for it and goes with the account's token.
TEST_F(CallOutboxTest, TheFirstRetryAfterAStartCarriesTheAccountsToken)
{
    outbox.reset();
    QTemporaryDir data;
    ASSERT_TRUE(QDir().mkpath(data.filePath(FirebaseAuthService::appSupportDir)));
    QFile account(data.filePath(FirebaseAuthService::appSupportDir + "/" + FirebaseAuthService::authFilename));
    ASSERT_TRUE(account.open(QIODevice::WriteOnly));
    account.write(R"({"localId": "u1", "email": "ana@example.com", "expiresIn": "3600"})");
    account.close();
    FakeKeyStore keys;
    keys.put(KeychainHelper::service, FirebaseAuthService::idTokenAccount, "account-token");
    keys.put(KeychainHelper::service, FirebaseAuthService::refreshTokenAccount, "refresh");
    keys.holdReads({FirebaseAuthService::idTokenAccount});
    KeychainHelper keychain(&keys);
    auto auth = std::make_unique<FirebaseAuthService>(data.path(), &keychain);
    FirebaseAuthService::setShared(auth.get());

    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonArray{QJsonObject{{"id", "a"}, {"path", "/calls/end"},
                   {"body", QJsonObject{{"text", "a"}}}, {"callerName", "Bo"}, {"timeout", 60}, {"state", "waiting"}}})
                   .toJson());
    file.close();
    makeOutbox();
    pass(10);
    EXPECT_TRUE(backend.callRequests("end").isEmpty());
    keys.releaseReads();
    auth->waitForStorage();
    // The retry goes from the main loop: it runs while the test waits.
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return outbox->entries().isEmpty();
    }));
    const auto sent = backend.callRequests("end");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer account-token");
    outbox.reset();
    FirebaseAuthService::setShared(nullptr);
}

// The file says a write left this machine before its first byte does: read by the backend as it
// arrives, the file already says so.
TEST_F(CallOutboxTest, TheFileSaysARecordLeftBeforeItsBytesDo)
{
    QString stepOnArrival;
    backend.peer().route("POST", "/calls/end", [this, &stepOnArrival](const CapturedRequest &) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QJsonArray stored = QJsonDocument::fromJson(file.readAll()).array();
            if (!stored.isEmpty())
                stepOnArrival = stored[0].toObject().value("step").toString();
        }
        return FakeReply::json({{"success", true}}).withDelay(0.3);
    });
    submit("/calls/end", "end");
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return outbox->entries().isEmpty();
    }));
    EXPECT_EQ(stepOnArrival, "sent");
}

// Sent on by a 307 or 308 as HTTP sends a POST: the same body, and the token only to where it was
// meant for (the backend's own origin); a redirect that never ends is a refusal, not a record sent
// for ever.
TEST_F(CallOutboxTest, ARedirectIsFollowedAndItsEndIsBounded)
{
    for (int status : {307, 308}) {
        SCOPED_TRACE(status);
        outbox->clear();
        backend.peer().clearRequests();
        backend.callEndReply(FakeReply::json({}, status).withHeader("Location", "/v2/calls/end"));
        backend.peer().route("POST", "/v2/calls/end", FakeReply::json({{"success", true}}));
        submit("/calls/end", "moved");
        ASSERT_TRUE(waitUntil([&] {
            drainMainQueue();
            return outbox->entries().isEmpty();
        }));
        const auto moved = backend.peer().requests("/v2/calls/end");
        ASSERT_EQ(moved.size(), 1);
        EXPECT_EQ(moved[0].json().value("text").toString(), "moved");
        EXPECT_EQ(moved[0].header("Authorization"), "Bearer tok");
        EXPECT_EQ(answered, status == 307 ? 1 : 2);
    }
    // Another origin (another port of the same host) gets the record, never the token.
    {
        FakeHttpPeer elsewhere;
        elsewhere.route("POST", "/calls/end", FakeReply::json({{"success", true}}));
        outbox->clear();
        answered = 0;
        backend.peer().clearRequests();
        backend.callEndReply(FakeReply::json({}, 307).withHeader("Location", elsewhere.url("/calls/end").toEncoded()));
        submit("/calls/end", "moved away");
        ASSERT_TRUE(waitUntil([&] {
            drainMainQueue();
            return outbox->entries().isEmpty();
        }));
        ASSERT_EQ(backend.callRequests("end").size(), 1);
        EXPECT_EQ(backend.callRequests("end")[0].header("Authorization"), "Bearer tok");
        const auto moved = elsewhere.requests("/calls/end");
        ASSERT_EQ(moved.size(), 1);
        EXPECT_EQ(moved[0].json().value("text").toString(), "moved away");
        EXPECT_TRUE(moved[0].header("Authorization").isEmpty()) << moved[0].header("Authorization").toStdString();
        EXPECT_EQ(answered, 1);
    }
    outbox->clear();
    kept.clear();
    backend.peer().clearRequests();
    backend.callEndReply(FakeReply::json({}, 307).withHeader("Location", "/calls/end"));
    submit("/calls/end", "loop");
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return kept.size() == 1;
    }));
    EXPECT_EQ(kept[0].state, CallOutbox::State::refused);
    pass(20);
    EXPECT_EQ(backend.callRequests("end").size(), CallOutbox::maxRedirects + 1);
}

// A guest's record the backend takes only from a signed-in account says it waits for a sign-in,
// lets the records behind it go, and goes with the account's token once one is signed in.
TEST_F(CallOutboxTest, ARecordWaitingForASignInHoldsNoOtherBack)
{
    std::optional<QString> account;
    outbox->idToken = [&account] { return account; };
    backend.callEndReply(FakeReply::json({{"detail", "Not authenticated"}}, 401));
    outbox->submit("/calls/end", {{"text", "end"}}, "Ana", 60, std::nullopt, [this](const NetworkResult &) { ++answered; });
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return kept.size() == 1;
    }));
    EXPECT_EQ(kept[0].state, CallOutbox::State::waiting);
    EXPECT_TRUE(kept[0].reason.contains("sign in")) << kept[0].reason.toStdString();
    // The next call's records go although the end waits.
    submit("/calls/transcript", "next call");
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return answered == 1;
    }));
    pass(20);
    EXPECT_EQ(backend.callRequests("end").size(), 1);
    EXPECT_EQ(backend.callTranscripts().size(), 1);

    account = "signed-in";
    backend.acceptCallRecordsOnlyWith("signed-in");
    pass(CallOutbox::retryInterval);
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return outbox->entries().isEmpty();
    }));
    ASSERT_EQ(backend.callRequests("end").size(), 2);
    EXPECT_EQ(backend.callRequests("end")[1].header("Authorization"), "Bearer signed-in");
}

TEST_F(CallOutboxTest, AnUnreadableFileIsSetAsideNotOverwritten)
{
    outbox.reset();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{not json");
    file.close();
    makeOutbox();
    backend.setReachable(false);
    submit("/calls/transcript", "x");
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return kept.size() == 1;
    }));
    EXPECT_EQ(onDisk().size(), 1);
    const QStringList aside = QDir(QFileInfo(path).path()).entryList({"*.damaged-*"});
    ASSERT_EQ(aside.size(), 1);
    QFile old(QFileInfo(path).path() + "/" + aside[0]);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "{not json");
}

// Each way the backend can refuse a record: the record stays on this machine with the refusal's
// reason, is sent again only where the refusal may not hold later, and, once the backend takes
// records again, arrives (by itself, or at the user's "Try again").
TEST_F(CallOutboxTest, ARefusalIsNotADelivery)
{
    struct Case {
        const char *name;
        FakeReply reply;
        CallOutbox::State state;
        bool resent; // by itself, on the retry ticks
        QString reason;
    } cases[] = {
        {"500 with a detail", FakeBackend::serverError("database unavailable"), CallOutbox::State::waiting, true,
            "HTTP 500: database unavailable"},
        {"502 HTML page", FakeBackend::htmlErrorPage(502), CallOutbox::State::waiting, true, "HTTP 502"},
        {"503", FakeReply::json({{"detail", "maintenance"}}, 503), CallOutbox::State::waiting, true,
            "HTTP 503: maintenance"},
        {"408", FakeReply::json({}, 408), CallOutbox::State::waiting, true, "HTTP 408"},
        {"429", FakeReply::json({{"detail", "slow down"}}, 429), CallOutbox::State::waiting, true, "HTTP 429: slow down"},
        {"401 with no fresh token", FakeReply::json({{"detail", "Invalid token"}}, 401), CallOutbox::State::waiting,
            false, "HTTP 401: Invalid token"},
        {"404", FakeReply::json({{"detail", "Not Found"}}, 404), CallOutbox::State::refused, false, "HTTP 404: Not Found"},
        {"200 success false", FakeReply::json({{"success", false}, {"error", "quota exceeded"}}),
            CallOutbox::State::refused, false, "quota exceeded"},
        // Judged by the status line once it came, whatever became of the body.
        {"500 with a cut body", cutReply(500), CallOutbox::State::waiting, true, "HTTP 500"},
        {"503 longer than the cap", FakeReply::text(QByteArray(CallOutbox::maxReplyBytes + 1024, 'x'), 503),
            CallOutbox::State::waiting, true, "HTTP 503"},
        {"404 with a cut body", cutReply(404), CallOutbox::State::refused, false, "HTTP 404"},
        // A 2xx body is judged as every write's.
        {"200 sign-in page of a captive portal",
            FakeReply::text("<!DOCTYPE html><html><head><title>Hotel Wi-Fi</title></head></html>", 200, "text/html"),
            CallOutbox::State::waiting, true, "Hotel Wi-Fi"},
        {"200 error", FakeReply::json({{"error", "quota exceeded"}}), CallOutbox::State::refused, false,
            "quota exceeded"},
        {"200 status error", FakeReply::json({{"status", "error"}}), CallOutbox::State::refused, false,
            "the backend did not take it"},
        // A 2xx the backend never gives: it may have arrived, or not.
        {"200 JSON array", FakeReply::text(R"([{"success": false}])", 200, "application/json"),
            CallOutbox::State::unconfirmed, false, "HTTP 200, not a JSON object"},
        {"201 JSON text", FakeReply::text(R"("saved")", 201, "application/json"), CallOutbox::State::unconfirmed,
            false, "HTTP 201, not a JSON object"},
        {"200 plain text", FakeReply::text("OK"), CallOutbox::State::unconfirmed, false, "HTTP 200, not a JSON object"},
        {"200 empty body", FakeReply::text({}, 200, "application/json"), CallOutbox::State::unconfirmed, false,
            "HTTP 200, not a JSON object"},
    };
    outbox->idToken = [] { return std::optional<QString>("tok"); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        outbox->clear();
        kept.clear();
        delivered.clear();
        answered = 0;
        backend.peer().clearRequests();
        backend.callEndReply(c.reply);
        submit("/calls/end", c.name);
        ASSERT_TRUE(waitUntil([&] {
            drainMainQueue();
            return kept.size() == 1;
        }));
        EXPECT_EQ(kept[0].state, c.state);
        EXPECT_TRUE(kept[0].reason.contains(c.reason)) << kept[0].reason.toStdString();
        EXPECT_EQ(answered, 0);
        EXPECT_TRUE(delivered.isEmpty());
        const QJsonArray stored = onDisk();
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(stored[0].toObject().value("body").toObject().value("text").toString(), c.name);
        pass(15);
        const int sent = int(backend.callRequests("end").size());
        if (c.resent)
            EXPECT_GE(sent, 3);
        else
            EXPECT_EQ(sent, 1);
        EXPECT_EQ(kept.size(), 1); // said once
        ASSERT_EQ(outbox->keptEntries().size(), 1);

        backend.callEndReply(FakeReply::json({{"success", true}}));
        if (!c.resent)
            outbox->tryAgain();
        pass(CallOutbox::retryInterval);
        ASSERT_TRUE(waitUntil([&] {
            drainMainQueue();
            return outbox->entries().isEmpty();
        }));
        EXPECT_EQ(answered, 1);
        EXPECT_EQ(delivered.size(), 1);
        outbox->waitIdle();
        EXPECT_FALSE(QFile::exists(path));
    }
}

// A record refused for its sign-in goes again only with the account's next token, and no try after
// the first reuses the token taken for the first.
TEST_F(CallOutboxTest, AResendTakesTheAccountsFreshToken)
{
    QString accountToken = "old-token";
    outbox->idToken = [&accountToken] { return std::optional<QString>(accountToken); };
    backend.acceptCallRecordsOnlyWith("new-token");
    outbox->submit("/calls/end", {{"roomName", "room-7"}}, "Ana", 60, QString("old-token"),
        [this](const NetworkResult &) { ++answered; });
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return kept.size() == 1;
    }));
    EXPECT_EQ(kept[0].state, CallOutbox::State::waiting);
    // The account still has the refused token: nothing goes.
    pass(20);
    EXPECT_EQ(backend.callRequests("end").size(), 1);
    accountToken = "new-token";
    pass(CallOutbox::retryInterval);
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return outbox->entries().isEmpty();
    }));
    const auto sent = backend.callRequests("end");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].header("Authorization"), "Bearer new-token");
    EXPECT_EQ(answered, 1);

    // Kept while the backend was away: the resend takes the token of its moment.
    backend.peer().clearRequests();
    backend.setReachable(false);
    outbox->submit("/calls/transcript", {{"text", "t"}}, "Ana", 60, QString("old-token"),
        [this](const NetworkResult &) { ++answered; });
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return kept.size() == 2;
    }));
    backend.setReachable(true);
    pass(CallOutbox::retryInterval);
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return outbox->entries().isEmpty();
    }));
    ASSERT_EQ(backend.callTranscripts().size(), 1);
    EXPECT_EQ(backend.callTranscripts()[0].header("Authorization"), "Bearer new-token");
    EXPECT_EQ(answered, 2);
}

// The end was refused and waits; the transcript made once the backend is back goes behind it.
TEST_F(CallOutboxTest, ANewRecordGoesBehindTheRecordsThatWait)
{
    backend.callEndReply(FakeReply::json({{"detail", "restarting"}}, 503));
    submit("/calls/end", "end");
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return kept.size() == 1;
    }));
    backend.callEndReply(FakeReply::json({{"success", true}}));
    submit("/calls/transcript", "[You] Bye.");
    ASSERT_TRUE(backend.peer().waitForExchanges(1, "/calls/end"));
    drainMainQueue();
    pass(CallOutbox::retryInterval);
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return outbox->entries().isEmpty();
    }));
    QStringList order;
    for (const CapturedRequest &r : backend.callRequests(""))
        order << r.path;
    EXPECT_EQ(order, (QStringList{"/calls/end", "/calls/end", "/calls/transcript"}));
    EXPECT_EQ(answered, 2);
}

// Quit while the backend refuses connections: the end still on its way at quit is settled in the
// short moment quit gives it, kept as never sent, and the next run sends it, once.
TEST_F(CallOutboxTest, ARecordOnItsWayAtQuitThatNeverLeftIsSentByTheNextRun)
{
    backend.setReachable(false);
    submit("/calls/end", "end");
    // No turn of the event loop between the send and the quit.
    outbox->settleAtQuit(CallOutbox::quitGrace);
    outbox.reset();
    backend.setReachable(true);
    makeOutbox();
    // The retry goes from the main loop: it runs while the test waits.
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return outbox->entries().isEmpty();
    }));
    pass(20);
    EXPECT_EQ(backend.callRequests("end").size(), 1);
    outbox->waitIdle();
    EXPECT_FALSE(QFile::exists(path));
}

// A TLS handshake that fails never carried the request: the record is sent again once the backend
// answers, as after a refused connection; it is not taken for a lost reply.
TEST_F(CallOutboxTest, ARecordThatNeverConnectedIsSentAgain)
{
    qputenv("QUOVELL_BACKEND_URL", backend.peer().url("/").toString().replace("http:", "https:").toUtf8());
    submit("/calls/end", "end");
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return kept.size() == 1;
    }));
    EXPECT_EQ(kept[0].state, CallOutbox::State::waiting) << kept[0].reason.toStdString();
    EXPECT_TRUE(backend.callRequests("").isEmpty());
    backend.setReachable(true);
    pass(CallOutbox::retryInterval);
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return outbox->entries().isEmpty();
    }));
    EXPECT_EQ(backend.callRequests("end").size(), 1);
}

// What may have arrived is shown until let go, and forgotten by itself once old.
TEST_F(CallOutboxTest, UnconfirmedRecordsAreLetGoOrAgeOut)
{
    backend.peer().closeBeforeReplyingToPosts(2, false);
    submit("/calls/end", "a");
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return kept.size() == 1;
    }));
    submit("/calls/transcript", "b");
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return kept.size() == 2;
    }));
    ASSERT_EQ(outbox->keptEntries().size(), 2);
    outbox->letGo({outbox->keptEntries()[0].id});
    ASSERT_EQ(outbox->entries().size(), 1);
    EXPECT_EQ(onDisk().size(), 1);
    // The next run, long after: forgotten.
    clock.advance(double(CallOutbox::maxUnconfirmedAgeDays) * 24 * 3600 + 60);
    makeOutbox();
    EXPECT_TRUE(outbox->entries().isEmpty());
    outbox->waitIdle();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(backend.callRequests("").size(), 2);
}

} // namespace
