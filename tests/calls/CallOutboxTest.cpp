#include "calls/CallOutbox.h"

#include "core/NetworkRequest.h"
#include "support/FakeBackend.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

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
    // Refused; sent when the run ended (it may have arrived); sent and its reply lost.
    file.write(QJsonDocument(QJsonArray{entry("a", "waiting"), entry("b", "sending"), entry("c", "unconfirmed")}).toJson());
    file.close();
    makeOutbox();
    ASSERT_TRUE(backend.peer().waitForRequests(1, "/calls/transcript"));
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return outbox->entries().size() == 2;
    }));
    pass(30);
    const QList<CapturedRequest> sent = backend.callTranscripts();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].json().value("text").toString(), "a");
    ASSERT_EQ(delivered.size(), 1);
    EXPECT_EQ(delivered[0].callerName, "Bo");
    const QJsonArray stored = onDisk();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].toObject().value("state").toString(), "unconfirmed");
    EXPECT_EQ(stored[1].toObject().value("state").toString(), "unconfirmed");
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
    ASSERT_TRUE(backend.peer().waitForRequests(1, "/calls/end"));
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
