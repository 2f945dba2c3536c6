/*
 * Checks the way from a recorded call to a transcript saved at the backend. The transcriber sends
 * the audio to a fake speech service, builds a summary from the reply and hands the record to an
 * outbox, which posts it to a fake backend and keeps what could not be delivered. Replies are
 * acted on in the main queue, so the tests drain that queue while they wait. A counter shared with
 * the saved callback tells whether the history would have been reloaded.
 */
#include "calls/CallRecordingTranscriber.h"

#include "calls/CallOutbox.h"
#include "calls/CallRecorder.h"

#include "core/Dispatch.h"
#include "core/Logger.h"
#include "support/FakeBackend.h"
#include "support/FakeScheduler.h"
#include "support/FakeSpeechService.h"
#include "support/StdoutCapture.h"
#include "support/TestUtil.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kDevice = QStringLiteral("device_00000000000000aa");

TEST(GenerateSimpleSummary, Table)
{
    // Forty times five characters make 200. Cut at 150 the text gets three dots, while a text of
    // exactly 150 gets none and just loses its trailing space.
    const QString twoHundred = QString("word ").repeated(40);
    // A flag is two code points and four UTF-16 units, so 160 flags are 640 QChars. Cutting by
    // QChar would keep 37 and a half flags instead of 150.
    const QString flags = QString("🇫🇷").repeated(160);
    // The first sentence serves as the summary when it has more than ten characters after
    // trimming: "Eleven char" has 11 and is used, "Ten chars" has 9, so the whole trimmed text is
    // returned. Text with nothing but white space falls back to the caller's name.
    struct Case {
        QString transcript;
        QString expected;
    } cases[] = {
        {"   ", "Call with Bo"},
        {" \n\t", "Call with Bo"},
        {"Hello there. How are you?", "Hello there"},
        {"Hi. We discussed the plan in detail", "Hi. We discussed the plan in detail"},
        {".Start", ".Start"},
        {"  Are we still on for lunch?  Yes!", "Are we still on for lunch"},
        {"Wow! That was fast", "Wow! That was fast"},
        {"   Ten chars!  and more", "Ten chars!  and more"},
        {"Eleven char. rest", "Eleven char"},
        {twoHundred.trimmed(), twoHundred.left(150) + "..."},
        {twoHundred.left(150), twoHundred.left(150).trimmed()},
        // Characters as the user sees them: a flag is one.
        {flags, QString("🇫🇷").repeated(150) + "..."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CallRecordingTranscriber::generateSimpleSummary(c.transcript, "Bo"), c.expected)
            << c.transcript.toStdString();
}

// Fixture that wires a transcriber to a fake clock, backend and speech service, with an outbox of
// its own. Tests change the signed-in account through a reference and read the number of history
// reloads through another.
class HomeCallRecord : public ::testing::Test {
protected:
    FakeScheduler clock;
    FakeBackend backend;
    FakeSpeechService speech;
    QTemporaryDir dir;
    CallOutbox outbox{QString()};
    std::unique_ptr<CallRecordingTranscriber> transcriber = std::make_unique<CallRecordingTranscriber>();
    // Held by shared pointer because the callback keeps its own copy and may run later than the
    // test. The reference below is bound to this value, so it has to be declared after it.
    std::shared_ptr<std::optional<User>> signedIn = std::make_shared<std::optional<User>>();
    std::optional<User> &account = *signedIn;
    // Shared with the callbacks: a save may land after its test.
    std::shared_ptr<int> reloads = std::make_shared<int>(0);
    int &saved = *reloads;

    void SetUp() override
    {
        transcriber->deviceIdProvider = [] { return kDevice; };
        transcriber->currentUser = [signedIn = signedIn] { return *signedIn; };
        transcriber->onTranscriptSaved = [reloads = reloads] { ++*reloads; };
        transcriber->outbox = &outbox;
    }
    // The transcriber goes first so that it starts nothing new. Background work is then waited for
    // and its results are run from the main queue while the outbox and the fakes still exist.
    void TearDown() override
    {
        transcriber.reset();
        Dispatch::waitForWaitingWork(20000);
        drainMainQueue();
    }
    // A recording as the Home screen's call view writes it: MPEG-4 audio.
    QString recording()
    {
        const QString path = dir.filePath("call-2026-01-05.m4a");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The literal is split after \x18 because a hex escape takes in every hex digit that
        // follows, and the "f" of "ftyp" is one. The length of 24 is passed explicitly since the
        // bytes contain zeros, at which a plain C string would end.
        file.write(QByteArray("\0\0\0\x18" "ftypM4A \0\0\0\0M4A mp42", 24) + QByteArray(2000, '\x11'));
        return path;
    }
};

TEST_F(HomeCallRecord, TheRecordingIsSavedUnderTheDeviceAndNamesTheSignedInAccount)
{
    struct Case {
        std::optional<User> account;
        QByteArray authorization;
    } cases[] = {
        {std::nullopt, {}},
        {User{"acct-42", "ada@example.com", "id-token-9", "refresh", "3600"}, "Bearer id-token-9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.authorization.toStdString());
        // The fakes keep their requests across cases. Without clearing, the first entry read below
        // would still be that of the case before.
        backend.peer().clearRequests();
        speech.peer().clearRequests();
        account = c.account;
        saved = 0;
        speech.replyTranscript("  Hello there. How are you? Fine, thanks.  ");
        const QString path = recording();
        transcriber->transcribeCallRecording(path, QString("room-7"), QString("Ana"), 12.9);
        // The reload callback runs from the main queue, so the wait has to drain it on every try
        // or the counter would stay at zero.
        ASSERT_TRUE(waitUntil([&] {
            drainMainQueue();
            return saved == 1;
        }));
        // The recording goes up as what it is.
        const auto file = FakeSpeechService::parts(speech.fileRequests().value(0)).value("file");
        EXPECT_EQ(file.filename, "audio.m4a");
        EXPECT_EQ(file.contentType, "audio/mp4");

        ASSERT_EQ(backend.callTranscripts().size(), 1);
        const CapturedRequest request = backend.callTranscripts().first();
        const QJsonObject body = request.json();
        // The complete key list is compared, so an extra member such as an empty accountId for a
        // signed-out user fails the test. It is sorted because QJsonObject returns its keys in
        // order.
        QStringList keys{"audioPath", "callerName", "createdAt", "duration", "roomName", "summary", "transcript", "userId"};
        if (c.account)
            keys << "accountId";
        keys.sort();
        EXPECT_EQ(body.keys(), keys);
        EXPECT_EQ(body.value("roomName").toString(), "room-7");
        EXPECT_EQ(body.value("callerName").toString(), "Ana");
        // The call lasted 12.9 s: the fraction is cut off, not rounded up to 13.
        EXPECT_EQ(body.value("duration"), QJsonValue(12));
        // The transcript goes out with its outer spaces, while the summary on the next line is
        // taken from the trimmed text.
        EXPECT_EQ(body.value("transcript").toString(), "  Hello there. How are you? Fine, thanks.  ");
        EXPECT_EQ(body.value("summary").toString(), "Hello there");
        EXPECT_EQ(body.value("audioPath").toString(), path);
        EXPECT_EQ(body.value("createdAt").toString(), clock.now().toUTC().toString(Qt::ISODate));
        EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$").match(body.value("createdAt").toString()).hasMatch());
        // The history is read by the device: the record is filed under it either way.
        EXPECT_EQ(body.value("userId").toString(), kDevice);
        if (c.account) {
            EXPECT_EQ(body.value("accountId").toString(), "acct-42");
        }
        // Signed out, the expected value is empty: the request carries no authorization at all
        // rather than a bearer prefix without a token.
        EXPECT_EQ(request.header("Authorization"), c.authorization);
        EXPECT_EQ(request.header("Content-Type"), "application/json");
    }
}

TEST_F(HomeCallRecord, AbsentNamesAndFailuresOnTheWay)
{
    struct Case {
        const char *name;
        FakeReply speechReply;
        FakeReply saveReply;
        int records; // requests that reach the backend
        int saved;   // history reloads
    } cases[] = {
        {"transcription fails", FakeReply::json({{"error", "decoder"}}, 500), FakeReply::json({}), 0, 0},
        // A refusal is no save: kept, said, and the history is not reloaded.
        {"save answered with an error status", FakeReply::json({{"transcript", "Short."}}),
            FakeReply::json({{"error", "x"}}, 500), 1, 0},
        {"save answered success false", FakeReply::json({{"transcript", "Short."}}),
            FakeReply::json({{"success", false}, {"error", "quota exceeded"}}), 1, 0},
        // Last: the backend is gone.
        {"save fails in transport", FakeReply::json({{"transcript", "Short."}}), FakeReply::json({}), 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cases are told apart by their address in the array. This works because the loop binds a
        // reference; a copy would match none of them, and reordering the table would change which
        // case is meant.
        const bool backendGone = &c == &cases[3];
        const bool refused = &c == &cases[1] || &c == &cases[2];
        backend.peer().clearRequests();
        speech.peer().clearRequests();
        saved = 0;
        speech.replyWith(c.speechReply);
        backend.callTranscriptReply(c.saveReply);
        backend.setReachable(!backendGone);
        // Capturing begins before the call so that no message of this case is missed, and a new
        // capture per case keeps the earlier output out.
        StdoutCapture out;
        transcriber->transcribeCallRecording(recording(), std::nullopt, std::nullopt, 6.0);
        ASSERT_TRUE(speech.peer().waitForRequests(1, "/transcribe"));
        if (c.records) {
            // Handed to the outbox on the main thread.
            ASSERT_TRUE(waitUntil([&] {
                drainMainQueue();
                return backend.peer().requestCount("/calls/transcript") >= c.records;
            }));
        }
        // The transcription's end and, after a transcript, the save's end have been handled.
        ASSERT_TRUE(speech.peer().waitForExchanges(1, "/transcribe"));
        if (c.records) {
            ASSERT_TRUE(backend.peer().waitForExchanges(1, "/calls/transcript"));
        }
        // An unreachable backend records no request to wait for, so the state of the outbox entry
        // shows that the attempt is over.
        if (backendGone) {
            ASSERT_TRUE(waitUntil([&] {
                drainMainQueue();
                return outbox.entries().value(0).state == CallOutbox::State::waiting;
            }));
        }
        if (backendGone || refused) {
            ASSERT_TRUE(waitUntil([&] {
                drainMainQueue();
                return out.sofar().contains("⚠️ Call transcript not saved yet");
            })) << out.sofar().toStdString();
            EXPECT_FALSE(out.sofar().contains("✅ Call transcript saved")) << out.sofar().toStdString();
            // A refused record stays in the outbox just like one that could not be sent, so the
            // transcript is not lost with the error.
            EXPECT_EQ(outbox.keptEntries().size(), 1);
        }
        EXPECT_EQ(int(backend.callTranscripts().size()), c.records);
        EXPECT_EQ(saved, c.saved);
        if (c.records) {
            const QJsonObject body = backend.callTranscripts().first().json();
            // Absent names are replaced by fixed texts that differ in case: "unknown" for the
            // room, "Unknown" for the caller.
            EXPECT_EQ(body.value("roomName").toString(), "unknown");
            EXPECT_EQ(body.value("callerName").toString(), "Unknown");
            // "Short" has five characters, too few for a sentence of its own, so the whole text is
            // used and keeps its full stop.
            EXPECT_EQ(body.value("summary").toString(), "Short.");
        }
        // The entry kept by this case would otherwise be counted in the next one, and could be
        // sent again once the backend is reachable.
        outbox.clear();
    }
    outbox.clear();
    backend.setReachable(true);
}

TEST_F(HomeCallRecord, ARecordTheBackendCouldNotTakeIsKeptAndSentOnceWhenItAnswers)
{
    QList<CallOutbox::Entry> kept;
    outbox.onKept = [&](const CallOutbox::Entry &e) { kept << e; };
    speech.replyTranscript("We agreed on Friday.");
    // Only the backend is cut off. The speech service still answers, so there is a transcript that
    // needs keeping.
    backend.setReachable(false);
    transcriber->transcribeCallRecording(recording(), QString("room-3"), QString("Ana"), 40);
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return kept.size() == 1;
    }));
    EXPECT_EQ(kept[0].state, CallOutbox::State::waiting);
    EXPECT_EQ(kept[0].callerName, "Ana");
    EXPECT_EQ(kept[0].body.value("transcript").toString(), "We agreed on Friday.");
    // Not saved: the history is not reloaded as if it were.
    EXPECT_EQ(saved, 0);
    backend.setReachable(true);
    // Several retry intervals pass, so a record sent twice would show up as a second request. Each
    // tick waits for its exchange and drains the queue, which lets the outbox act on the reply
    // before the next tick.
    for (int tick = 0; tick < 4; ++tick) {
        clock.advance(CallOutbox::retryInterval);
        ASSERT_TRUE(clock.waitForExchanges());
        drainMainQueue();
    }
    ASSERT_EQ(backend.callTranscripts().size(), 1);
    EXPECT_EQ(backend.callTranscripts().first().json().value("transcript").toString(), "We agreed on Friday.");
    EXPECT_EQ(saved, 1);
    EXPECT_TRUE(outbox.entries().isEmpty());
}

TEST_F(HomeCallRecord, WithoutAnyIdentityNothingIsSaved)
{
    transcriber->deviceIdProvider = [] { return QString(); };
    // With neither a device id nor an account there is nobody to file the record under, so this
    // call must end without a request.
    transcriber->saveCallTranscriptToFirestore("r", "c", 3, "t", "s", "/tmp/x.m4a");
    // A signed-in account still names the record.
    account = User{"acct-1", "a@b.c", "", "", ""};
    transcriber->saveCallTranscriptToFirestore("r", "c", 3, "t", "s", "/tmp/x.m4a");
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return saved == 1;
    }));
    // Every exchange sent so far has ended: the first save sent nothing.
    ASSERT_TRUE(clock.waitForExchanges());
    ASSERT_EQ(backend.callTranscripts().size(), 1);
    // The account id takes the place of the missing device id in userId.
    EXPECT_EQ(backend.callTranscripts().first().json().value("userId").toString(), "acct-1");
}

TEST_F(HomeCallRecord, ATranscriberGoneBeforeTheTranscriptSavesNothing)
{
    speech.replyWith(FakeReply::json({{"transcript", "Words."}}).withDelay(0.3));
    transcriber->transcribeCallRecording(recording(), QString("r"), QString("c"), 9);
    // The request has to be on its way before the transcriber is destroyed, and the 0.3 s delay
    // keeps the reply back until after that.
    ASSERT_TRUE(speech.peer().waitForRequests(1, "/transcribe"));
    transcriber.reset();
    ASSERT_TRUE(speech.peer().waitForExchanges(1, "/transcribe"));
    // Gone before the transcript came: nothing is saved.
    EXPECT_TRUE(backend.callTranscripts().isEmpty());
}

// A recording an earlier run left (its note beside it) is transcribed at start and goes to the
// backend through the outbox with the call's names; its note goes once the record is kept. One the
// speech service cannot take stays noted, and the user is told where it is.
TEST_F(HomeCallRecord, ARecordingLeftByAnEarlierRunIsTranscribedAtStart)
{
    const QString path = recording();
    CallRecorder::noteRecording(path, "room-q", "Quinn", clock.now().addSecs(-90));
    // The note is written in the background; a scan started before it is on disk would not find
    // the recording.
    CallRecorder::waitForNotes();
    QStringList notTranscribed;
    transcriber->onNotTranscribed = [&](const QString &audio, const QString &caller, const QString &reason) {
        notTranscribed << audio + " | " + caller + " | " + reason;
    };

    // The first scan fails at the speech service and must leave the note in place, because the
    // second scan below finds the recording by it.
    speech.replyWith(FakeReply::json({{"detail", "model not loaded"}}, 503));
    transcriber->transcribeLeftRecordings(dir.path());
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return !notTranscribed.isEmpty();
    }));
    // The reason at the end is left open; path and caller are what the user needs to find the
    // recording.
    EXPECT_TRUE(notTranscribed[0].startsWith(path + " | Quinn | ")) << notTranscribed[0].toStdString();
    EXPECT_TRUE(backend.callTranscripts().isEmpty());
    EXPECT_TRUE(QFile::exists(CallRecorder::notePath(path)));

    speech.replyTranscript("We moved the meeting to Friday.");
    transcriber->transcribeLeftRecordings(dir.path());
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return saved == 1;
    }));
    ASSERT_EQ(backend.callTranscripts().size(), 1);
    const QJsonObject body = backend.callTranscripts()[0].json();
    EXPECT_EQ(body.value("callerName").toString(), "Quinn");
    EXPECT_EQ(body.value("roomName").toString(), "room-q");
    EXPECT_EQ(body.value("audioPath").toString(), path);
    EXPECT_EQ(body.value("transcript").toString(), "We moved the meeting to Friday.");
    // The note is removed in the background too, so its absence can be checked only after this
    // wait. The audio file itself stays.
    CallRecorder::waitForNotes();
    EXPECT_FALSE(QFile::exists(CallRecorder::notePath(path)));
    EXPECT_TRUE(QFile::exists(path));
}

} // namespace
