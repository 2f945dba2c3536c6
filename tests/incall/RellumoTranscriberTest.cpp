/*
 * Checks how audio segments become transcripts, using a fake speech service: the multipart
 * request, the reading of replies, the timeout, speaker counting and two text forms of the
 * metadata. Rig ties a transcriber to its own settings and profile manager, and RecordingDelegate
 * collects the reports in order of arrival. A test sets a reply, sends bytes, waits for the list
 * to grow, then looks at the report, the profiles and the log. Settings and logger are shared by
 * the process, so a Rig installs or clears them before use and takes its settings out again at the
 * end.
 */
#include "core/Config.h"
#include "core/Logger.h"
#include "core/UserDefaults.h"
#include "incall/BehavioralProfileManager.h"
#include "incall/RellumoTranscriber.h"
#include "support/FakeScheduler.h"
#include "support/FakeSpeechService.h"
#include "support/TestUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Successes and failures go into one list, so its size alone tells how many outcomes a segment had
// and in what order they came.
class RecordingDelegate : public RLTranscriberDelegate {
public:
    struct Report {
        bool success = false;
        QString text; // the text, or the failure
        RLAudioChannel channel = RLAudioChannel::system;
        RLTranscriptionMetadata metadata;
        // Taken inside the callback, because the calling thread can't be told any more when the
        // test reads the report.
        bool onMainThread = false;
    };
    void transcriberDidTranscribe(RellumoTranscriber *, const QString &text, RLAudioChannel channel,
                                  const RLTranscriptionMetadata &metadata) override
    {
        reports.append({true, text, channel, metadata, Dispatch::isMainThread()});
    }
    void transcriberDidFail(RellumoTranscriber *, RLAudioChannel channel, const QString &error) override
    {
        // A failed report gets default metadata, so its duration and speaker fields say nothing
        // about the segment.
        reports.append({false, error, channel, {}, Dispatch::isMainThread()});
    }
    QList<Report> reports;
};

// A transcriber on the fake speech service, feeding a profile manager of its own.
struct Rig {
    // Declared first and so destroyed last; the other members are gone before the settings they
    // may read.
    UserDefaults defaults;
    FakeSpeechService service;
    std::unique_ptr<BehavioralProfileManager> profiles;
    std::shared_ptr<RellumoTranscriber> transcriber;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();

    Rig()
    {
        UserDefaults::setStandard(&defaults);
        // Stored before the profile manager is built, so the manager finds a date that matches the
        // shared scheduler's clock, which may be a virtual one.
        defaults.setString(BehavioralProfileManager::userProfileDateKey,
                           Scheduler::shared().now().toUTC().toString(Qt::ISODate));
        profiles = std::make_unique<BehavioralProfileManager>();
        // The transcriber gets a raw pointer to the profile manager, so the manager has to outlive
        // it.
        transcriber = std::make_shared<RellumoTranscriber>(Config::asrURL(), profiles.get());
        transcriber->setDelegate(delegate);
        // Log entries outlive a Rig. Without this, a line from an earlier case could satisfy
        // anyLogContains() in a later one.
        Logger::shared().clear();
    }
    ~Rig()
    {
        // The transcriber goes before the manager it points to, and the settings are unset while
        // the object behind them still exists.
        transcriber.reset();
        profiles.reset();
        UserDefaults::setStandard(nullptr);
    }
    // Sends one segment and waits for its report; then makes sure no second one follows.
    RecordingDelegate::Report send(const QJsonObject &reply, RLAudioChannel channel = RLAudioChannel::system)
    {
        service.replyWith(reply);
        return sendRaw(channel);
    }
    // Uses whatever reply is already set. At 16 kHz, mono, 16 bit, a second takes 32000 bytes, so
    // the default 48000 bytes last 1.5 s.
    RecordingDelegate::Report sendRaw(RLAudioChannel channel = RLAudioChannel::system, qsizetype bytes = 48000)
    {
        // Waiting for growth beyond this count, not for a fixed size, lets one Rig send several
        // segments in a row.
        const qsizetype before = delegate->reports.size();
        transcriber->transcribe(QByteArray(bytes, '\x01'), channel);
        EXPECT_TRUE(waitUntil([&] { return delegate->reports.size() > before; }));
        // Profile changes may still be pending when the report is in; after this wait callers can
        // read the profiles directly.
        profiles->waitForPendingChanges();
        drainMainQueue();
        EXPECT_EQ(delegate->reports.size(), before + 1);
        // EXPECT does not leave the function, so after a timeout the list may be empty and last()
        // would not be allowed; a default report with success false stands in.
        return delegate->reports.isEmpty() ? RecordingDelegate::Report{} : delegate->reports.last();
    }
};

QJsonObject parse(const char *json)
{
    // Text that is not a JSON object, a typing slip in a table row included, comes out as an empty
    // object and not as an error here.
    return QJsonDocument::fromJson(json).object();
}

bool anyLogContains(const QString &text)
{
    for (const LogEntry &e : Logger::shared().getEntries())
        if (e.message.contains(text))
            return true;
    return false;
}

} // namespace

TEST(RellumoTranscriber, RequestIsTheExactMultipartForm)
{
    // The length of 8 is needed: without it the array would end at the leading zero byte. CR, LF
    // and two dashes are in the data because they also delimit parts, and the payload must pass
    // through unescaped.
    const QByteArray pcm("\x00\x01\xff\r\n--\x7f", 8);
    const QString boundary = QStringLiteral("0A1B2C3D-0000-4000-8000-ABCDEFABCDEF");
    const NetworkRequest request =
        RellumoTranscriber::makeRequest(QUrl("http://127.0.0.1:8001/transcribe/pcm"), pcm, boundary);
    // Compared byte for byte, so the order of the fields counts too. A part opens with two dashes
    // and the boundary; the closing line has two more dashes after it.
    QByteArray expected;
    for (const auto &[name, value] : QList<QPair<QByteArray, QByteArray>>{
             {"sample_rate", "16000"}, {"channels", "1"}, {"bit_depth", "16"}, {"metadata_prob", "true"}, {"top_k", "10"}})
        expected += "--" + boundary.toLatin1() + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value
            + "\r\n";
    expected += "--" + boundary.toLatin1()
        + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"audio.pcm\"\r\n"
          "Content-Type: application/octet-stream\r\n\r\n"
        + pcm + "\r\n--" + boundary.toLatin1() + "--\r\n";
    EXPECT_EQ(request.body, expected);
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_DOUBLE_EQ(request.timeout, 30.0);
    EXPECT_EQ(request.header("Content-Type"), "multipart/form-data; boundary=" + boundary.toLatin1());

    // As the speech service receives it: a fresh upper-case UUID boundary per request.
    Rig rig;
    rig.service.replyWith(parse(R"({"transcript":"hello there"})"));
    QByteArray segment(32000, '\0');
    // 7 and 256 share no factor, so the pattern runs through all 256 byte values before it
    // repeats, CR, LF and dash among them.
    for (int i = 0; i < segment.size(); ++i)
        segment[i] = char(i * 7);
    rig.transcriber->transcribe(segment, RLAudioChannel::microphone);
    // The same bytes on the same channel again, so a different boundary can't come from different
    // content.
    rig.transcriber->transcribe(segment, RLAudioChannel::microphone);
    ASSERT_TRUE(waitUntil([&] { return rig.delegate->reports.size() == 2; }));
    const QList<CapturedRequest> requests = rig.service.pcmRequests();
    ASSERT_EQ(requests.size(), 2);
    QStringList boundaries;
    for (const CapturedRequest &r : requests) {
        const QByteArray type = r.header("Content-Type");
        ASSERT_TRUE(type.startsWith("multipart/form-data; boundary="));
        const QString b = QString::fromLatin1(type.mid(qsizetype(strlen("multipart/form-data; boundary="))));
        EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$").match(b).hasMatch()) << b.toStdString();
        boundaries << b;
        QStringList names;
        for (const CapturedPart &p : r.parts)
            names << QString::fromLatin1(p.name);
        EXPECT_EQ(names, (QStringList{"sample_rate", "channels", "bit_depth", "metadata_prob", "top_k", "file"}));
        EXPECT_EQ(r.part("top_k")->content, "10");
        EXPECT_EQ(r.part("file")->filename, "audio.pcm");
        EXPECT_EQ(r.part("file")->contentType, "application/octet-stream");
        EXPECT_EQ(r.part("file")->content, segment);
    }
    EXPECT_NE(boundaries[0], boundaries[1]);
}

// The rows pin an order of reading: a non-empty error fails the segment even beside a transcript,
// a transcript string is taken before "text" even when empty, and a transcript that is no string
// is passed over. The HTTP status does not decide by itself: 503 with a transcript succeeds, and
// 500 with a JSON error reports that error's text.
TEST(RellumoTranscriber, ReplyTable)
{
    using C = RLAudioChannel;
    struct Case {
        const char *name;
        FakeReply reply;
        bool success;
        QString text;
        qint64 profileSegments; // of the system profile afterwards
    } cases[] = {
        {"empty error ignored", FakeReply::json(parse(R"({"error":"","transcript":"hello there"})")), true, "hello there", 0},
        {"error text", FakeReply::json(parse(R"({"error":"boom","transcript":"hello there"})")), false, "boom", 0},
        {"empty transcript wins over text", FakeReply::json(parse(R"({"transcript":"","text":"words here"})")), false, "empty", 0},
        {"numeric transcript skipped", FakeReply::json(parse(R"({"transcript":5,"text":"words here"})")), true, "words here", 0},
        {"transcription last", FakeReply::json(parse(R"({"transcription":"third key"})")), true, "third key", 0},
        {"no text at all", FakeReply::json(parse(R"({"metadata":{}})")), false, "empty", 0},
        {"tag-only text", FakeReply::json(parse(R"({"transcript":"GENDER_MALE EMOTION_HAPPY END","metadata":{"gender":"GENDER_MALE","emotion":"EMOTION_HAPPY","intent":"INTENT_Q"}})")), false, "empty", 0},
        {"minimal content", FakeReply::json(parse(R"({"transcript":" ?! "})")), false, "empty", 0},
        {"labels without probabilities feed the simple update", FakeReply::json(parse(R"({"text":"good morning","metadata":[{"gender":"GENDER_FEMALE","age_range":"AGE_18_30","emotion":"EMOTION_SAD","intent":"INTENT_GREETING"},{"gender":"GENDER_MALE"}]})")), true, "good morning", 1},
        {"metadata as empty list", FakeReply::json(parse(R"({"text":"good morning","metadata":[]})")), true, "good morning", 0},
        {"two empty probability lists", FakeReply::json(parse(R"({"text":"good morning","metadata":{"emotion":"EMOTION_HAPPY","intent":"INTENT_X"},"metadata_probs":{"emotion":[],"intent":[]}})")), true, "good morning", 0},
        {"probabilities, later key wins", FakeReply::json(parse(R"({"text":"good morning","metadata_probs":{"emotion":[{"token":"EMOTION_HAPPY","probability":0.2},{"token":"HAPPY","probability":0.6},{"token":"EMOTION_SAD","probability":0.2},{"token":"ANGRY","probability":"x"}],"intent":[{"token":"INTENT_Q","probability":1}]}})")), true, "good morning", 1},
        {"HTTP error with a JSON error", FakeReply::json(parse(R"({"error":"model not loaded"})"), 500), false, "model not loaded", 0},
        {"HTTP error without JSON", FakeReply::text("oops, secret internals", 500), false, "Invalid ASR response", 0},
        {"HTTP error status but a transcript", FakeReply::json(parse(R"({"transcript":"still read"})"), 503), true, "still read", 0},
        {"not an object", FakeReply::text("[1,2]", 200, "application/json"), false, "Invalid ASR response", 0},
        {"no body", FakeReply::text("", 200), false, "Invalid ASR response", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new Rig per row, so the segment counts start from zero and the log holds this row's
        // lines.
        Rig rig;
        rig.service.replyWith(c.reply);
        const RecordingDelegate::Report report = rig.sendRaw(C::system);
        EXPECT_EQ(report.success, c.success);
        EXPECT_EQ(report.text, c.text);
        EXPECT_TRUE(report.onMainThread);
        EXPECT_EQ(report.channel, C::system);
        // Labels alone feed the profile once, but labels beside two empty probability lists leave
        // it at 0: empty lists do not fall back to the labels.
        EXPECT_EQ(rig.profiles->systemProfile().segmentCount, c.profileSegments);
        EXPECT_EQ(rig.profiles->userProfile().segmentCount, 0);
        EXPECT_TRUE(anyLogContains("system segment: 1.5s (48000 bytes)"));
        // Text sent by the server stays out of the log, the raw body as well as the error message,
        // although the delegate does receive the error message.
        EXPECT_FALSE(anyLogContains("secret internals"));
        EXPECT_FALSE(anyLogContains("model not loaded"));
        if (c.success) {
            EXPECT_DOUBLE_EQ(report.metadata.duration, 1.5);
            // The three dots follow the text even when it is short, as in [system] "hello
            // there...".
            EXPECT_TRUE(anyLogContains("[system] \"" + c.text + "...\""));
        }
    }

    {
        SCOPED_TRACE("labels from the first element; the simple update's step");
        Rig rig;
        const auto r = rig.send(parse(R"({"text":"good morning","metadata":[{"gender":"GENDER_FEMALE","age_range":"AGE_18_30","emotion":"EMOTION_SAD","intent":"INTENT_GREETING"}]})"));
        EXPECT_EQ(r.metadata.gender, QStringLiteral("GENDER_FEMALE"));
        EXPECT_EQ(r.metadata.age, QStringLiteral("AGE_18_30"));
        EXPECT_EQ(r.metadata.intent, QStringLiteral("INTENT_GREETING"));
        // EMOTION_SAD is stored under SAD, without its prefix. The expected weight is 0.24 / 0.98,
        // about 0.245.
        EXPECT_NEAR(rig.profiles->systemProfile().emotionProfile.value("SAD"), 0.3 * 0.8 / 0.98, 1e-12);
        EXPECT_NEAR(rig.profiles->systemProfile().intentProfile.value("GREETING"), 1.0, 1e-12);
    }
    {
        SCOPED_TRACE("probability maps with prefixes removed");
        Rig rig;
        rig.send(parse(R"({"text":"good morning","metadata_probs":{"emotion":[{"token":"EMOTION_HAPPY","probability":0.2},{"token":"HAPPY","probability":0.6},{"token":"EMOTION_SAD","probability":0.2}],"intent":[{"token":"INTENT_Q","probability":1}]}})"),
                 RLAudioChannel::microphone);
        const BehavioralProfile p = rig.profiles->userProfile();
        // EMOTION_HAPPY and HAPPY fall on one key, and the later 0.6 replaces the 0.2 instead of
        // adding to it. With SAD at 0.2 the sum is 0.8, so the shares are 0.6 / 0.8 = 0.75 and 0.2
        // / 0.8 = 0.25, then scaled by 0.3 to 0.225 and 0.075.
        EXPECT_NEAR(p.emotionProfile.value("HAPPY"), 0.3 * 0.75, 1e-12);
        EXPECT_NEAR(p.emotionProfile.value("SAD"), 0.3 * 0.25, 1e-12);
        EXPECT_EQ(p.intentProfile.keys(), QStringList{"Q"});
    }
}

TEST(RellumoTranscriber, SendsNothingForAnEmptySegmentAndFailsABadAddressAtOnce)
{
    Rig rig;
    // An empty segment gives neither a request nor a report, so a caller that waits for an outcome
    // must not send one.
    rig.transcriber->transcribe({}, RLAudioChannel::microphone);
    drainMainQueue();
    EXPECT_TRUE(rig.service.pcmRequests().isEmpty());
    EXPECT_TRUE(rig.delegate->reports.isEmpty());

    auto bad = std::make_shared<RellumoTranscriber>(QUrl(QStringLiteral("not a url")), rig.profiles.get());
    bad->setDelegate(rig.delegate);
    // No wait follows: the delegate can be called from inside transcribe(), and callers must be
    // ready for that.
    bad->transcribe(QByteArray(10, 'x'), RLAudioChannel::system);
    ASSERT_EQ(rig.delegate->reports.size(), 1); // before returning, on this thread
    EXPECT_EQ(rig.delegate->reports[0].text, QStringLiteral("Invalid ASR URL"));
}

TEST(RellumoTranscriber, TimesOutAfterThirtySecondsOfVirtualTime)
{
    // Declared before the Rig, so the transcriber is built and destroyed while the virtual clock
    // is in place.
    FakeScheduler clock;
    Rig rig;
    FakeReply never;
    // A delay of -1 stands for a reply that does not come, which leaves the timeout to end the
    // request.
    never.delay = -1;
    rig.service.replyWith(never);
    rig.transcriber->transcribe(QByteArray(320, '\0'), RLAudioChannel::microphone);
    // The clock moves after the request has reached the service, so that the whole 29.9 s count
    // against it.
    ASSERT_TRUE(waitUntil([&] { return rig.service.pcmRequests().size() == 1; }));
    clock.advance(29.9);
    // Whatever the clock set off has gone through the network thread and the completions.
    ASSERT_TRUE(runCompletions());
    EXPECT_TRUE(rig.delegate->reports.isEmpty());
    // 29.9 + 0.2 = 30.1 s, so the two checks lie on either side of the 30 s limit.
    clock.advance(0.2);
    ASSERT_TRUE(waitUntil([&] { return rig.delegate->reports.size() == 1; }));
    EXPECT_FALSE(rig.delegate->reports[0].success);
    EXPECT_TRUE(anyLogContains("microphone error: " + rig.delegate->reports[0].text));
    // The fake service still holds the unanswered request, so it is stopped before the Rig goes
    // away.
    rig.service.peer().stop();
}

TEST(RellumoTranscriber, TracksSpeakersPerSideUntilReset)
{
    Rig rig;
    auto reply = [](const char *gender) {
        return QJsonObject{{"text", "some words"}, {"metadata", QJsonObject{{"gender", gender}}}};
    };
    QList<QPair<int, bool>> system;
    for (const char *g : {"GENDER_FEMALE", "GENDER_MALE", "GENDER_FEMALE", "GENDER_FEMALE"}) {
        const auto r = rig.send(reply(g));
        system << qMakePair(r.metadata.speakerNumber, r.metadata.speakerChanged);
    }
    // The switch to MALE on the second segment is not yet taken as a new speaker. The switch back
    // on the third is, and raises the number to 2; the fourth repeats the gender and keeps it.
    EXPECT_EQ(system, (QList<QPair<int, bool>>{{1, false}, {1, false}, {2, true}, {2, false}}));
    EXPECT_EQ(rig.transcriber->systemSpeakerNumber(), 2);
    // Four segments on the system side have left the microphone's count alone.
    EXPECT_EQ(rig.transcriber->micSpeakerNumber(), 1);

    // A segment without text runs no tracking; one without a gender still counts.
    rig.send(parse(R"({"text":"GENDER_MALE","metadata":{"gender":"GENDER_MALE"}})"), RLAudioChannel::microphone);
    rig.send(reply("GENDER_MALE"), RLAudioChannel::microphone);
    rig.send(parse(R"({"text":"no label here"})"), RLAudioChannel::microphone);
    // The third counted segment follows one without a label, so it is no change although MALE came
    // earlier. The fourth differs from the one right before it and makes speaker 2.
    const auto third = rig.send(reply("GENDER_FEMALE"), RLAudioChannel::microphone);
    EXPECT_FALSE(third.metadata.speakerChanged);
    const auto fourth = rig.send(reply("GENDER_MALE"), RLAudioChannel::microphone);
    EXPECT_TRUE(fourth.metadata.speakerChanged);
    EXPECT_EQ(fourth.metadata.speakerNumber, 2);

    // The reset covers both sides and starts their numbering at 1 again.
    rig.transcriber->resetSpeakers();
    EXPECT_EQ(rig.send(reply("GENDER_MALE")).metadata.speakerNumber, 1);
    EXPECT_EQ(rig.send(reply("GENDER_MALE"), RLAudioChannel::microphone).metadata.speakerNumber, 1);
}

TEST(RLTranscriptionMetadata, DisplayAndLoggingForms)
{
    RLTranscriptionMetadata full{1.5, "GENDER_MALE", "AGE_30_45", "EMOTION_HAPPY", "INTENT_QUESTION", 2, true};
    // Prefixes go up to the first underscore, so AGE_30_45 shows as 30_45, and the intent stands
    // in brackets. The speaker-changed flag has no place in the text.
    EXPECT_EQ(full.displayString(), QStringLiteral("S2 1.5s MALE 30_45 HAPPY [QUESTION]"));
    RLTranscriptionMetadata bare{0.5, std::nullopt, QString(), std::nullopt, std::nullopt, 1, false};
    EXPECT_EQ(bare.displayString(), QStringLiteral("S1 0.5s"));
    // A missing label and a null string are treated alike: left out of the display, but kept in
    // the logging form as empty strings so that its keys stay the same. The logging form keeps
    // prefixes and omits the speaker.
    EXPECT_EQ(bare.loggingDict(), (QJsonObject{{"duration", 0.5}, {"gender", ""}, {"age", ""}, {"emotion", ""}, {"intent", ""}}));
    EXPECT_EQ(full.loggingDict().value("gender").toString(), QStringLiteral("GENDER_MALE"));
}
