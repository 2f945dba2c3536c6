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
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return kept.size() == 2;
    }));
    // The two first tries fail on their own threads: their notices come in either order.
    QStringList keptWhat;
    for (const auto &entry : kept) {
        EXPECT_EQ(entry.state, CallOutbox::State::waiting);
        keptWhat << entry.what();
    }
    keptWhat.sort();
    EXPECT_EQ(keptWhat, (QStringList{"call transcript", "end of the call"}));
    EXPECT_EQ(answered, 0);
    // Kept on this machine, whole.
    const QJsonArray stored = onDisk();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[1].toObject().value("path").toString(), "/calls/transcript");
    EXPECT_EQ(stored[1].toObject().value("body").toObject().value("text").toString(), "[You] Hello there.");
    EXPECT_EQ(stored[1].toObject().value("state").toString(), "waiting");

    // Still away: tried again, told once.
    pass(20);
    EXPECT_EQ(kept.size(), 2);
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

} // namespace
