/*
 * Drives RellumoSessionManager against a fake HTTP backend and checks the requests it sends, the
 * state it reports, what its delegate hears and what it logs. One fixture has the backend up from
 * the beginning; the other points the manager at a port where nothing listens, so that its start
 * has to be tried again. Replies arrive asynchronously: a test sets the fake's reply first,
 * triggers the request, then waits for a condition or a number of requests before it checks the
 * outcome. Request records and log entries pile up, so tests clear them wherever an older one
 * could satisfy a later check.
 */
#include "core/Logger.h"
#include "incall/RellumoSessionManager.h"
#include "support/FakeBackend.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Keeps the arguments of each callback in a list, so a test can check both what the delegate was
// told and how often. The manager pointer is ignored, since a test attaches this delegate to a
// single manager.
class RecordingSessionDelegate : public RLSessionManagerDelegate {
public:
    void sessionManagerDidLoadTranscripts(RellumoSessionManager *, const QJsonArray &t, const QString &id) override
    {
        transcripts.append({id, t});
    }
    void sessionManagerDidUpdateFiles(RellumoSessionManager *, const QList<RLAttachedFile> &files) override
    {
        // Only the number of files is kept: the list {5} means one notification, made with five
        // files attached.
        fileUpdates.append(files.size());
    }
    void sessionManagerDidLoadHistory(RellumoSessionManager *, const QJsonArray &sessions) override
    {
        histories.append(sessions);
    }
    void sessionManagerDidStartSession(RellumoSessionManager *, const QString &id) override { started << id; }
    void sessionManagerDidEndSession(RellumoSessionManager *, const QString &id, double, int count) override
    {
        // The double is left out, so an end can be compared exactly as an id and a transcript
        // count, such as session-1 and 1.
        ended.append({id, count});
    }
    void sessionManagerIsWaitingToStartSession(RellumoSessionManager *, const QString &reason) override
    {
        waiting << reason;
    }
    void sessionManagerDidFailToStartSession(RellumoSessionManager *, const QString &reason) override
    {
        failed << reason;
    }
    void sessionManagerDidDropTranscripts(RellumoSessionManager *, const QString &what) override { dropped << what; }
    QList<QPair<QString, QJsonArray>> transcripts;
    QStringList waiting, failed, dropped;
    QList<int> fileUpdates;
    QList<QJsonArray> histories;
    QStringList started;
    QList<QPair<QString, int>> ended;
};

class RellumoSessionManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The logger is shared by the whole process; entries left by an earlier test could satisfy
        // a check on logMessages() here.
        Logger::shared().clear();
        manager = std::make_shared<RellumoSessionManager>("device_0123456789abcdef", backend.peer().baseUrl());
        delegate = std::make_shared<RecordingSessionDelegate>();
        manager->setDelegate(delegate);
    }
    // Brings the manager to an open session with the given id. The reply has to be set before
    // startSession(), which sends the request that consumes it. A failed ASSERT returns from this
    // helper only, so the calling test still runs on with the failure recorded.
    void openSession(const QString &id = "session-1")
    {
        backend.rellumoStartReply(FakeReply::json({{"sessionId", id}}));
        manager->startSession();
        ASSERT_TRUE(waitUntil([&] { return manager->currentSessionId() == id; }));
        // Forgets the start request, so that request counts in the test begin at zero once the
        // session is open.
        backend.peer().clearRequests();
    }
    // Lets replies of requests already sent arrive and be handled.
    void settle(int expectedRequests)
    {
        // The number is the total since the last clearRequests(), not the number of new requests
        // since the last settle().
        ASSERT_TRUE(backend.peer().waitForRequests(expectedRequests));
        drainMainQueue();
    }
    // Returns the messages of one source in the logger's order; the default is the source under
    // which the session manager's lines are found.
    QStringList logMessages(const QString &source = "Session")
    {
        QStringList out;
        for (const LogEntry &e : Logger::shared().getEntries())
            if (e.source == source)
                out << e.message;
        return out;
    }

    // Declared first and therefore destroyed last, so the fixture lets go of the manager before
    // the server it talks to goes away.
    FakeBackend backend;
    std::shared_ptr<RellumoSessionManager> manager;
    std::shared_ptr<RecordingSessionDelegate> delegate;
};

// Follows one session from start to end and pins the exact JSON of each request. No start reply is
// set, so the id session-1 comes from the fake's default. The device id serves as the user id too:
// it goes out as device_id and user_id in the start, and as userId with a transcript.
TEST_F(RellumoSessionManagerTest, StartTranscriptEndBodies)
{
    manager->startSession();
    ASSERT_TRUE(waitUntil([&] { return manager->currentSessionId().has_value(); }));
    EXPECT_EQ(backend.rellumoStarts().last().json(),
              (QJsonObject{{"device_id", "device_0123456789abcdef"}, {"user_id", "device_0123456789abcdef"}}));
    EXPECT_EQ(backend.rellumoStarts().last().header("Content-Type"), "application/json");
    EXPECT_EQ(delegate->started, QStringList{"session-1"});

    manager->logTranscript(RLAudioChannel::system, "Hello there", 2, QJsonObject{{"emotion", "HAPPY"}});
    ASSERT_TRUE(backend.peer().waitForRequests(1, "/rellumo/transcript"));
    EXPECT_EQ(backend.rellumoTranscripts().last().json(),
              (QJsonObject{{"sessionId", "session-1"},
                           {"userId", "device_0123456789abcdef"},
                           {"channel", "system"},
                           {"text", "Hello there"},
                           {"speakerNumber", 2},
                           {"metadata", QJsonObject{{"emotion", "HAPPY"}}}}));
    EXPECT_EQ(manager->transcriptCount(), 1);

    manager->endSession();
    // The id is gone as soon as endSession() returns, while the delegate hears of the end later,
    // which is why the next line waits.
    EXPECT_FALSE(manager->currentSessionId());
    ASSERT_TRUE(waitUntil([&] { return !delegate->ended.isEmpty(); }));
    EXPECT_EQ(backend.rellumoEnds().last().json(), (QJsonObject{{"sessionId", "session-1"}}));
    EXPECT_EQ(delegate->ended.first(), qMakePair(QString("session-1"), 1));
    const QStringList lines = logMessages();
    EXPECT_TRUE(lines.contains("Starting new Rellumo session"));
    EXPECT_TRUE(lines.contains("Session started: session-1"));
    EXPECT_TRUE(lines.contains("Ending session: session-1 (1 transcripts, 0s)"));
    // Waited for on its own, because the delegate having been told does not prove that this line
    // is already logged.
    EXPECT_TRUE(waitUntil([&] { return logMessages().contains("Session ended successfully: session-1"); }));
}

TEST_F(RellumoSessionManagerTest, InvalidStartRepliesLeaveTheSessionUnchanged)
{
    // Four ways to be invalid: an id that is a number, no id at all, an array instead of an
    // object, and an HTML page with status 502. Each has to lead to the same log line.
    const QList<FakeReply> replies{FakeReply::json({{"sessionId", 42}}), FakeReply::json({{"other", "x"}}),
                                   FakeReply::text("[1,2]", 200, "application/json"),
                                   FakeReply::text("<html>", 502, "text/html")};
    for (const FakeReply &reply : replies) {
        // Without this, the line logged for the previous reply would end the wait below at once,
        // before the current reply is handled.
        Logger::shared().clear();
        backend.rellumoStartReply(reply);
        manager->startSession();
        EXPECT_TRUE(waitUntil([&] { return logMessages().contains("Invalid session start response"); }));
        EXPECT_FALSE(manager->currentSessionId());
        // Even the 502 counts as an answer and finishes the start; only a backend that cannot be
        // reached keeps a start waiting, as the RellumoSessionStart tests show.
        EXPECT_FALSE(manager->isStarting());
    }
    EXPECT_TRUE(delegate->started.isEmpty());
}

// With no session open and no start under way, transcripts, contact and pin updates cause no
// request, and the transcript is not counted. This differs from a start in progress, during which
// transcripts are held for the coming id.
TEST_F(RellumoSessionManagerTest, TranscriptWithoutSessionSendsNothing)
{
    manager->logTranscript(RLAudioChannel::microphone, "lost", 1, {});
    manager->updateContact("a@b.c", "A");
    manager->addPinnedItem(QJsonObject{{"id", "p"}});
    // Gives work already posted to the main queue its chance to run, so that a count of zero
    // requests means something.
    drainMainQueue();
    EXPECT_EQ(manager->transcriptCount(), 0);
    EXPECT_EQ(backend.peer().requestCount(), 0);
}

TEST_F(RellumoSessionManagerTest, TranscriptsBeforeTheNewIdGoToTheNewSession)
{
    openSession("old");
    // The delay keeps the start pending while both transcripts below are logged; with an instant
    // reply they might find the id already there.
    backend.rellumoStartReply(FakeReply::json({{"sessionId", "new"}}).withDelay(0.3));
    manager->startSession();
    // The old session is ended and forgotten at once.
    EXPECT_FALSE(manager->currentSessionId());
    manager->logTranscript(RLAudioChannel::system, "first", 1, {});
    manager->logTranscript(RLAudioChannel::microphone, "second", 1, {});
    ASSERT_TRUE(waitUntil([&] { return backend.rellumoTranscripts().size() == 2; }));
    // Sent in order; they may arrive side by side.
    QStringList texts;
    for (const CapturedRequest &r : backend.rellumoTranscripts()) {
        EXPECT_EQ(r.json()["sessionId"], "new");
        texts << r.json()["text"].toString();
    }
    // Sorting removes arrival order from the comparison; the order of sending has its own test,
    // TranscriptsAndTheEndGoInTheOrderSaid.
    texts.sort();
    EXPECT_EQ(texts, (QStringList{"first", "second"}));
    // Nothing here calls endSession(): starting a new session is what ends the old one.
    EXPECT_EQ(backend.rellumoEnds().last().json()["sessionId"], "old");
    EXPECT_EQ(manager->transcriptCount(), 2);
}

// A reply that carries an error ends the start for good, so the held transcripts have no session
// to go to. The delegate gets one failure that joins the backend's reason with the number of lines
// lost, and no waiting notice.
TEST_F(RellumoSessionManagerTest, QueuedTranscriptsAreDroppedWhenTheStartFails)
{
    backend.rellumoStartReply(FakeReply::json({{"error", "down"}}).withDelay(0.2));
    manager->startSession();
    for (int i = 0; i < 60; ++i)
        manager->logTranscript(RLAudioChannel::system, QString::number(i), 1, {});
    ASSERT_TRUE(waitUntil([&] { return !manager->isStarting(); }));
    EXPECT_TRUE(delegate->waiting.isEmpty());
    ASSERT_EQ(delegate->failed.size(), 1);
    EXPECT_TRUE(delegate->failed[0].contains("down")) << delegate->failed[0].toStdString();
    // One summary line for the whole loss, not one for each transcript that did not fit in the
    // queue.
    EXPECT_EQ(logMessages().filter("Dropped").size(), 1);
    // Every one said is counted, also those past the queue's bound.
    EXPECT_TRUE(logMessages().contains("Dropped 60 transcripts: the session did not start"));
    EXPECT_TRUE(delegate->failed[0].endsWith("; 60 lines said in the call were not saved"))
        << delegate->failed[0].toStdString();
    // A later successful start must not pick up lines held for the failed one.
    openSession("later");
    drainMainQueue();
    EXPECT_TRUE(backend.rellumoTranscripts().isEmpty());
}

// Ending during a start that the backend is still answering does not cancel it. The manager waits
// for the id, sends the held line under it and only then ends the session, so the end reports late
// with one transcript.
TEST_F(RellumoSessionManagerTest, EndWhileStartingEndsOnceTheIdArrives)
{
    backend.rellumoStartReply(FakeReply::json({{"sessionId", "late"}}).withDelay(0.2));
    manager->startSession();
    manager->logTranscript(RLAudioChannel::system, "last words", 1, {});
    manager->endSession();
    ASSERT_TRUE(waitUntil([&] { return !delegate->ended.isEmpty(); }));
    EXPECT_EQ(backend.rellumoTranscripts().last().json()["sessionId"], "late");
    EXPECT_EQ(delegate->ended.first(), qMakePair(QString("late"), 1));
    EXPECT_FALSE(manager->currentSessionId());
}

TEST_F(RellumoSessionManagerTest, IdsInPathsArePercentEncoded)
{
    // A second manager is needed because the device id, fixed at construction, is what goes into
    // the history path. Left raw, the slash would add a path segment and the question mark would
    // begin a query; they must travel as %2F and %3F.
    auto odd = std::make_shared<RellumoSessionManager>("dev/ice?x", backend.peer().baseUrl());
    odd->loadHistory();
    manager->loadSessionTranscripts("a/b?c");
    ASSERT_TRUE(backend.peer().waitForRequests(2));
    QList<QByteArray> targets;
    for (const CapturedRequest &r : backend.peer().requests())
        targets << r.target;
    EXPECT_TRUE(targets.contains("/rellumo/sessions/dev%2Fice%3Fx"));
    EXPECT_TRUE(targets.contains("/rellumo/session/a%2Fb%3Fc/transcripts"));
}

// Of 45 sessions the first 30 are cached, beginning with id 0, while the log line gives both
// numbers.
TEST_F(RellumoSessionManagerTest, HistoryKeepsThirtyAndRejectsNonObjects)
{
    QJsonArray sessions;
    for (int i = 0; i < 45; ++i)
        sessions.append(QJsonObject{{"id", QString::number(i)}});
    backend.rellumoHistoryReply(FakeReply::json({{"sessions", sessions}}));
    manager->loadHistory();
    ASSERT_TRUE(waitUntil([&] { return !delegate->histories.isEmpty(); }));
    EXPECT_EQ(manager->cachedSessions().size(), 30);
    EXPECT_EQ(manager->cachedSessions().first().toObject()["id"], "0");
    EXPECT_TRUE(logMessages().contains("Loaded 45 sessions (caching 30)"));

    // One entry that is not an object spoils the whole reply: the delegate is not called again and
    // the thirty cached before stay.
    sessions.append(7);
    backend.rellumoHistoryReply(FakeReply::json({{"sessions", sessions}}));
    manager->loadHistory();
    ASSERT_TRUE(waitUntil([&] { return logMessages().contains("Invalid session history response"); }));
    EXPECT_EQ(delegate->histories.size(), 1);
    EXPECT_EQ(manager->cachedSessions().size(), 30);
}

TEST_F(RellumoSessionManagerTest, TranscriptsOfOneSessionReachTheDelegate)
{
    backend.rellumoTranscriptsReply(FakeReply::json({{"transcripts", QJsonArray{QJsonObject{{"text", "hi"}}}}}));
    manager->loadSessionTranscripts("s-9");
    ASSERT_TRUE(waitUntil([&] { return !delegate->transcripts.isEmpty(); }));
    // The reply holds no session id, so the one handed to the delegate is the id that was asked
    // for.
    EXPECT_EQ(delegate->transcripts.first().first, "s-9");
    EXPECT_EQ(delegate->transcripts.first().second.size(), 1);
}

// Transcripts reach the backend in the order said, each once the reply to the one before is in;
// a reply that never comes holds the next one up only for a moment; the session's end goes last.
TEST_F(RellumoSessionManagerTest, TranscriptsAndTheEndGoInTheOrderSaid)
{
    // Created before the session opens, so that the wait between transcripts follows this clock
    // and runs out when the test advances it.
    FakeScheduler clock;
    openSession();
    FakeReply never;
    never.delay = -1;
    // Answers by turn: the first transcript gets no reply, the second and third succeed. Only the
    // first therefore needs the wait to run out; the rest move on by their replies.
    backend.peer().routeSequence("POST", "/rellumo/transcript",
        {never, FakeReply::json({{"success", true}}), FakeReply::json({{"success", true}})});
    manager->logTranscript(RLAudioChannel::system, "one", 1, {});
    manager->logTranscript(RLAudioChannel::microphone, "two", 1, {});
    manager->logTranscript(RLAudioChannel::system, "three", 2, {});
    manager->endSession();
    ASSERT_TRUE(backend.peer().waitForRequests(1, "/rellumo/transcript"));
    // Real time, to give a transcript or end sent too early the chance to arrive and be counted
    // below.
    QThread::msleep(300);
    drainMainQueue();
    EXPECT_EQ(backend.peer().requests().size(), 1); // the others wait for its reply

    clock.advance(RellumoSessionManager::inOrderWait);
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return backend.rellumoEnds().size() == 1;
    }));
    QStringList order;
    // Transcripts are listed by their text and other requests by their path, so one comparison
    // covers the order of the lines and the place of the session's end.
    for (const CapturedRequest &r : backend.peer().requests())
        order << (r.path == "/rellumo/transcript" ? r.json().value("text").toString() : r.path);
    EXPECT_EQ(order, (QStringList{"one", "two", "three", "/rellumo/session/end"}));
}

TEST_F(RellumoSessionManagerTest, FileLimitsAndUpdateBodies)
{
    QTemporaryDir dir;
    QList<QUrl> urls;
    for (int i = 0; i < 7; ++i) {
        QFile f(dir.filePath(QString("f%1.txt").arg(i)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Each file has its own size, 10 to 16 bytes, so a size tells which file it is: the 14
        // expected below is f4, the fifth.
        f.write(QByteArray(10 + i, 'x'));
        urls << QUrl::fromLocalFile(f.fileName());
    }
    openSession();
    manager->addLocalFiles(urls.mid(0, 4));
    // Four files added in one call produce one update.
    settle(1);
    backend.peer().clearRequests();
    delegate->fileUpdates.clear();

    // 4 attached + 3 more: only the first is added; the list is sent once, the delegate told once.
    manager->addLocalFiles(urls.mid(4, 3));
    settle(1);
    EXPECT_EQ(manager->attachedFiles().size(), 5);
    EXPECT_EQ(manager->attachedFiles().last().size, 14);
    EXPECT_EQ(backend.rellumoUpdates().size(), 1);
    EXPECT_EQ(delegate->fileUpdates, QList<int>{5});
    const QJsonObject body = backend.rellumoUpdates().last().json();
    // QJsonObject::keys() returns the keys sorted, so the expected list has to be alphabetical.
    // The update carries the whole list of files, not just the added one.
    EXPECT_EQ(body.keys(), (QStringList{"attachedFiles", "pinnedItems", "sessionId", "useCase"}));
    const QJsonObject first = body["attachedFiles"].toArray().first().toObject();
    EXPECT_EQ(first.keys(), (QStringList{"id", "name", "size", "source", "useForContext"}));
    EXPECT_EQ(first["source"], "local");
    EXPECT_EQ(first["name"], "f0.txt");

    // 5 attached: local adds nothing but still sends and tells; Drive does nothing at all.
    backend.peer().clearRequests();
    manager->addLocalFiles(urls.mid(0, 1));
    manager->addDriveFile("abc", "Q3 plan.pdf", 100, "application/pdf");
    settle(1);
    EXPECT_EQ(backend.rellumoUpdates().size(), 1);
    // The list still held one entry from the previous step, so two means that only the local call
    // notified.
    EXPECT_EQ(delegate->fileUpdates.size(), 2);
    // A type was given for the Drive file, so an empty map shows that it was turned away before
    // its type was recorded.
    EXPECT_TRUE(manager->fileMimeTypes().isEmpty());

    // Out-of-range removals change nothing.
    backend.peer().clearRequests();
    // With five files the valid indexes are 0 to 4; these are the nearest ones outside on either
    // side.
    manager->removeFile(-1);
    manager->removeFile(5);
    drainMainQueue();
    EXPECT_EQ(manager->attachedFiles().size(), 5);
    EXPECT_EQ(backend.peer().requestCount(), 0);
}

TEST_F(RellumoSessionManagerTest, DriveFilesAndUnreadableLocalFiles)
{
    openSession();
    manager->addDriveFile("abc", "Q3 plan.pdf", 2048, "");
    settle(1);
    const RLAttachedFile &drive = manager->attachedFiles().first();
    EXPECT_EQ(drive.url.toString(QUrl::FullyEncoded), "drive://abc/Q3%20plan.pdf");
    EXPECT_EQ(drive.id, "abc");
    EXPECT_EQ(drive.driveFileId, std::optional<QString>("abc"));
    // An empty MIME type is not stored, whereas the type given for def further down is.
    EXPECT_TRUE(manager->fileMimeTypes().isEmpty());
    const QJsonObject sent = backend.rellumoUpdates().last().json()["attachedFiles"].toArray().first().toObject();
    EXPECT_EQ(sent, (QJsonObject{{"id", "abc"}, {"name", "Q3 plan.pdf"}, {"size", 2048}, {"source", "drive"},
                                 {"useForContext", true}, {"driveFileId", "abc"}}));
    EXPECT_FALSE(sent.contains("url"));

    manager->addDriveFile("def", "b.pptx", 1, "application/vnd.ms-powerpoint");
    // A file that cannot be read is still attached, with size 0.
    manager->addLocalFiles({QUrl::fromLocalFile("/nonexistent/gone.txt")});
    EXPECT_EQ(manager->fileMimeTypes().value("def"), "application/vnd.ms-powerpoint");
    EXPECT_EQ(manager->attachedFiles().last().size, 0);

    // Files are addressed by id here, but by index in removeFile().
    manager->setUseForContext("abc", false);
    EXPECT_FALSE(manager->attachedFiles().first().useForContext);
    manager->clearFiles();
    EXPECT_TRUE(manager->attachedFiles().isEmpty());
}

TEST_F(RellumoSessionManagerTest, PinsDuplicatesAndTheThirteenth)
{
    openSession();
    manager->addPinnedItem(QJsonObject{{"id", "m1"}, {"title", "one"}});
    settle(1);
    backend.peer().clearRequests();
    // The id alone decides what is a duplicate: a new title neither replaces the old one nor
    // causes a request.
    manager->addPinnedItem(QJsonObject{{"id", "m1"}, {"title", "again"}});
    drainMainQueue();
    EXPECT_EQ(backend.peer().requestCount(), 0);
    EXPECT_EQ(manager->pinnedItems().size(), 1);

    // With m1 already there, these twelve make thirteen. New pins go to the front and the oldest
    // falls off the end, which leaves m13 down to m2.
    for (int i = 2; i <= 13; ++i)
        manager->addPinnedItem(QJsonObject{{"id", QString("m%1").arg(i)}});
    EXPECT_EQ(manager->pinnedItems().size(), 12);
    EXPECT_EQ(manager->pinnedItems().first()["id"], "m13");
    EXPECT_EQ(manager->pinnedItems().last()["id"], "m2");
    // One update for each of the twelve pins added since the requests were cleared.
    settle(12);
    // The updates travel side by side: the fullest one carries the twelve kept.
    qsizetype most = 0;
    for (const CapturedRequest &r : backend.rellumoUpdates())
        most = std::max(most, r.json()["pinnedItems"].toArray().size());
    EXPECT_EQ(most, 12);
}

TEST_F(RellumoSessionManagerTest, ContactAndUseCaseUpdates)
{
    openSession();
    manager->updateContact("ann@example.com", "Ann");
    manager->setUseCase(RLRellumoUseCase::meeting);
    settle(2);
    const auto updates = backend.rellumoUpdates();
    ASSERT_EQ(updates.size(), 2);
    // The two updates may arrive in either order, so each body is looked for in both. A contact
    // update carries only the contact, while a change of use case also sends the files and pins,
    // empty or not.
    QList<QJsonObject> bodies{updates[0].json(), updates[1].json()};
    EXPECT_TRUE(bodies.contains(QJsonObject{{"sessionId", "session-1"}, {"contactEmail", "ann@example.com"},
                                            {"contactName", "Ann"}}));
    EXPECT_TRUE(bodies.contains(QJsonObject{{"sessionId", "session-1"}, {"attachedFiles", QJsonArray{}},
                                            {"pinnedItems", QJsonArray{}}, {"useCase", "meeting"}}));
}

// A session whose start waits for a backend that is not there yet (nothing listens on its port).
class RellumoSessionStart : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the start, so that the first waiting notice is recorded too.
        manager->setDelegate(delegate);
        manager->startSession();
        // Leaves SetUp only after the first attempt has failed and its reason is known, so the
        // tests begin with a start that is waiting to be retried.
        ASSERT_TRUE(waitUntil([&] {
            drainMainQueue();
            return manager->startWaiting().has_value();
        }));
    }

    FakeScheduler clock;
    // Members are initialised in the order they are declared, and the manager's URL needs this
    // port, so it has to stand before the manager.
    const int port = FakeBackend::unusedPort();
    std::shared_ptr<RellumoSessionManager> manager = std::make_shared<RellumoSessionManager>(
        "device_0123456789abcdef", QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    std::shared_ptr<RecordingSessionDelegate> delegate = std::make_shared<RecordingSessionDelegate>();
};

} // namespace

TEST_F(RellumoSessionStart, AStartThatCannotReachTheBackendStartsWhenItAnswersWithWhatWasSaidMeanwhile)
{
    EXPECT_TRUE(manager->startWaiting()->contains("refused", Qt::CaseInsensitive)) << manager->startWaiting()->toStdString();
    EXPECT_TRUE(manager->isStarting());
    manager->logTranscript(RLAudioChannel::system, "first words", 1, {});
    // Still away: tried again, said once.
    clock.advance(RellumoSessionManager::startRetryInterval);
    ASSERT_TRUE(clock.waitForExchanges());
    drainMainQueue();
    EXPECT_EQ(delegate->waiting.size(), 1);
    EXPECT_TRUE(delegate->started.isEmpty());

    // Takes the very port the manager has been trying, so the next retry gets through.
    FakeBackend backend(port);
    // The backend is up, but no retry has run yet, so this line is held behind the first one.
    manager->logTranscript(RLAudioChannel::microphone, "second words", 1, {});
    clock.advance(RellumoSessionManager::startRetryInterval);
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return manager->currentSessionId() == QString("session-1");
    }));
    // In the order said: each goes once the reply to the one before is in.
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return backend.rellumoTranscripts().size() >= 2;
    }));
    // The attempts made before the backend existed never reached it; it sees just the one that
    // succeeds.
    EXPECT_EQ(backend.rellumoStarts().size(), 1);
    EXPECT_EQ(delegate->started, QStringList{"session-1"});
    EXPECT_FALSE(manager->startWaiting());
    const auto sent = backend.rellumoTranscripts();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].json().value("text").toString(), "first words");
    EXPECT_EQ(sent[1].json().value("text").toString(), "second words");
    EXPECT_EQ(sent[1].json().value("sessionId").toString(), "session-1");
    EXPECT_TRUE(delegate->failed.isEmpty());
}

// The call ends while the start still waits for the backend: the retries end with it, and what
// was said is reported as not saved, even when the backend comes back later.
TEST_F(RellumoSessionStart, TheRetriesEndWithTheCallAndSayWhatWasNotSaved)
{
    manager->logTranscript(RLAudioChannel::system, "first words", 1, {});
    manager->logTranscript(RLAudioChannel::microphone, "second words", 1, {});
    manager->endSession();
    // Here the end takes effect at once, unlike in EndWhileStartingEndsOnceTheIdArrives, where the
    // backend had the request and an id was still to come.
    EXPECT_FALSE(manager->isStarting());
    EXPECT_FALSE(manager->startWaiting());
    ASSERT_EQ(delegate->failed.size(), 1);
    EXPECT_TRUE(delegate->failed[0].startsWith("the call ended before the backend answered"))
        << delegate->failed[0].toStdString();
    EXPECT_TRUE(delegate->failed[0].endsWith("; 2 lines said in the call were not saved"))
        << delegate->failed[0].toStdString();

    // The backend returns only after the end. Four retry intervals then pass, so a retry left over
    // from the ended call would show up as a start request.
    FakeBackend backend(port);
    for (int tick = 0; tick < 4; ++tick) {
        clock.advance(RellumoSessionManager::startRetryInterval);
        ASSERT_TRUE(clock.waitForExchanges());
        drainMainQueue();
    }
    EXPECT_TRUE(backend.rellumoStarts().isEmpty());
    EXPECT_TRUE(backend.rellumoTranscripts().isEmpty());
    EXPECT_TRUE(delegate->started.isEmpty());
    // Still the single failure from the end of the call: the later ticks add no second report.
    EXPECT_EQ(delegate->failed.size(), 1);
}

// More is said while the start waits than is held for it: the session starts with the latest, and
// the delegate hears how many of the earliest were not kept.
TEST_F(RellumoSessionStart, WhatDidNotFitWhileTheStartWaitedIsSaid)
{
    // Five more than the queue holds, so the earliest five, 0 to 4, make way for later ones.
    for (int i = 0; i < RellumoSessionManager::maxQueuedTranscripts + 5; ++i)
        manager->logTranscript(RLAudioChannel::system, QString::number(i), 1, {});
    FakeBackend backend(port);
    clock.advance(RellumoSessionManager::startRetryInterval);
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return manager->currentSessionId().has_value();
    }));
    // The loss is told once, as a total, and through the dropped callback, since the session
    // itself did start.
    ASSERT_EQ(delegate->dropped.size(), 1);
    EXPECT_TRUE(delegate->dropped[0].contains("the first 5 lines said were not saved")) << delegate->dropped[0].toStdString();
}
