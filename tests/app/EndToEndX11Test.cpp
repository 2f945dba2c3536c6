// The running program on a real desktop session, one voice request from the trigger key to the
// answer in another application's text field, with every peer faked on loopback.
#include "support/PcmSamples.h"
#include "support/EndToEndPaths.h"
#include "support/AtspiFind.h"
#include "support/EndToEndRig.h"
#include "support/TestUtil.h"

#include <QJsonArray>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using pcmsamples::peak;

const QStringList answerChunks = {QStringLiteral("Bonjour "), QStringLiteral("José, "),
    QStringLiteral("ça va très "), QStringLiteral("bien — à demain !")};

} // namespace

TEST(EndToEnd, HeldTriggerRecordsSpeechAndTheStreamedAnswerIsTypedIntoTheFocusedField)
{
    EndToEndRig rig(rigPaths());
    const QString apiKey = QStringLiteral("AIza-end-to-end-test-key");
    QString why;
    ASSERT_TRUE(rig.prepareProfile(apiKey, &why)) << why.toStdString();

    rig.speech.replyWith(QJsonObject{
        {"transcript", "Say hello to José"},
        {"metadata", QJsonObject{{"emotion", "HAPPY"}, {"intent", "DICTATION"}}},
        {"metadata_probs", QJsonObject{{"emotion", QJsonArray{QJsonObject{{"token", "HAPPY"}, {"probability", 0.8}}}}}},
    });
    QList<QJsonObject> events{{{"mode", "dictation"}, {"auto_detected", true}}};
    for (const QString &chunk : answerChunks)
        events << QJsonObject{{"chunk", chunk}};
    FakeReply stream = FakeReply::events([&] {
        QList<QByteArray> pieces;
        for (const QJsonObject &e : events)
            pieces << FakeAgent::eventStream({e});
        return pieces;
    }());
    // Far enough apart that a busy machine still types the pieces as separate changes.
    stream.chunkInterval = 0.4;
    rig.agent.streamReply(stream);
    const QString expected = answerChunks.join(QString());

    const QString speech = rig.makeSpeech(QStringLiteral("Say hello to Jose"));
    ASSERT_FALSE(speech.isEmpty()) << "espeak-ng gave no speech";

    rig.backend.historyItems(QJsonArray{QJsonObject{{"timestamp", "2025-03-05T10:15:20Z"}, {"mode", "email"},
        {"transcript", "write bob"}, {"processedText", "Dear Bob"}, {"appName", "Mail"}}});

    ASSERT_TRUE(rig.startApp(&why)) << why.toStdString();
    ASSERT_TRUE(rig.waitUntilAppReady()) << rig.diagnostics().toStdString();
    {
        // The ready line names the session's trigger key (Control_R), as a screen reader reads it.
        atspifind::Found ready{atspifind::waitFor(rig.appPid(), atspifind::named(QStringLiteral("✅ Ready — Hold Right Ctrl to record")),
            EndToEndRig::scaled(10000))};
        EXPECT_TRUE(ready.element) << rig.diagnostics().toStdString();
    }
    // The container was found stopped and started through the docker command line.
    EXPECT_TRUE(rig.dockerCalls().contains("start quovell-unified")) << rig.dockerCalls().join('\n').toStdString();

    ASSERT_TRUE(rig.startField(&why)) << why.toStdString();
    ASSERT_TRUE(rig.waitUntilFieldIsFront()) << rig.diagnostics().toStdString();

    // The menu-bar item sits in the session's tray; its look is compared before, during and after.
    const QRect tray = rig.trayArea();
    ASSERT_FALSE(tray.isEmpty()) << "no tray host in the session";
    const QString before = rig.screenshot("e2e-0-ready", shotsDir());

    rig.trigger(true);
    ASSERT_TRUE(waitUntil([&] { return rig.isOverlayVisible(); }, 10000))
        << "no recording overlay\n" << rig.diagnostics().toStdString();
    ASSERT_TRUE(rig.playIntoMicrophone(speech));
    const QString during = rig.screenshot("e2e-1-recording", shotsDir());
    rig.trigger(false);

    ASSERT_TRUE(rig.waitForFieldText(expected)) << rig.diagnostics().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !rig.isOverlayVisible(); }, 10000)) << "the overlay stayed";
    const QImage restingIcon = QImage(before).copy(tray);
    ASSERT_FALSE(restingIcon.isNull()) << "no screenshot before the press";
    EXPECT_NE(QImage(during).copy(tray), restingIcon) << "the tray icon kept its resting look while recording";
    // The tray host repaints on its own time.
    QString after;
    EXPECT_TRUE(waitUntil([&] {
        after = rig.screenshot("e2e-2-answered", shotsDir());
        return QImage(after).copy(tray) == restingIcon;
    }, 10000)) << "the tray icon did not come back to its resting look";
    std::printf("screenshots in %s\n", qPrintable(shotsDir()));

    // The answer was typed as it streamed: more than one change, each a prefix of the answer.
    const QList<EndToEndRig::Change> changes = rig.fieldChanges();
    EXPECT_GE(changes.size(), 2);
    for (const EndToEndRig::Change &c : changes)
        EXPECT_TRUE(expected.startsWith(c.text)) << c.text.toStdString();

    // The speech service heard the spoken fixture, as 16 kHz PCM.
    ASSERT_EQ(rig.speech.pcmRequests().size(), 1) << rig.diagnostics().toStdString();
    const auto parts = FakeSpeechService::parts(rig.speech.pcmRequests().at(0));
    const QByteArray pcm = parts.value("file").body;
    EXPECT_GT(pcm.size(), 32000) << "less than a second of audio";
    EXPECT_GT(peak(pcm), 2000) << "the recording is silent";
    EXPECT_EQ(parts.value("sample_rate").body, QByteArray("16000"));

    // The agent got the transcript, the key from the keyring and the front application.
    // (The connection warm-up also reached the stream's address, without a body, and the Home
    // page's background news and notes requests carry a short body without the app context.)
    QList<QJsonObject> voiceRequests;
    for (const CapturedRequest &r : rig.agent.streamRequests())
        if (r.json().contains("transcript") && r.json().contains("app_context"))
            voiceRequests << r.json();
    ASSERT_EQ(voiceRequests.size(), 1) << rig.diagnostics().toStdString();
    const QJsonObject sent = voiceRequests.at(0);
    EXPECT_EQ(sent.value("transcript").toString(), QStringLiteral("Say hello to José"));
    EXPECT_EQ(sent.value("gemini_api_key").toString(), apiKey);
    // The recording lasted as long as the key was held: at least the spoken fixture.
    EXPECT_GT(sent.value("audio_duration_ms").toInt(), 1000) << QJsonDocument(sent).toJson().toStdString();
    EXPECT_TRUE(sent.value("app_context").toString().contains("End to end target"))
        << sent.value("app_context").toString().toStdString();

    // The backend got its report of the request.
    ASSERT_TRUE(rig.backend.peer().waitForRequests(1, "/log-transcription", 10000)) << rig.diagnostics().toStdString();
    const QJsonObject log = rig.backend.logs().at(0).json();
    EXPECT_EQ(log.value("processed_text").toString(), expected);
    EXPECT_EQ(log.value("transcript").toString(), QStringLiteral("Say hello to José"));
    EXPECT_EQ(log.value("voice_metadata").toObject().value("emotion").toString(), QStringLiteral("HAPPY"));
    EXPECT_GT(log.value("audio_duration_ms").toInt(), 1000);

    ASSERT_TRUE(rig.backend.peer().waitForRequests(1, "/update-voice-profile", 10000));
    EXPECT_EQ(rig.backend.profileUpdates().at(0).json().value("processed_text").toString(), expected);

    // The history: the backend's copy was fetched (50 items) and merged at start-up, and the
    // dictation had the usage figures fetched again 1.5 s later.
    ASSERT_FALSE(rig.backend.historyRequests().isEmpty()) << rig.diagnostics().toStdString();
    EXPECT_EQ(rig.backend.historyRequests().first().query.queryItemValue("limit"), "50");
    EXPECT_TRUE(waitUntil([&] { return rig.appLog().contains("📜 Loaded 1 history entries from server"); },
        EndToEndRig::scaled(5000))) << rig.appLog().toStdString();
    EXPECT_TRUE(waitUntil([&] { return rig.backend.statsRequests().size() >= 2; }, EndToEndRig::scaled(5000)))
        << rig.diagnostics().toStdString();

    // Ended as the session ends it: cleanly, after asking the container to stop, without waiting
    // for the stop, which takes two minutes (longer than the wait for the end).
    ASSERT_TRUE(rig.delayDockerCommand("stop", 120));
    EXPECT_EQ(rig.quitApp(), 0) << rig.diagnostics().toStdString();
    EXPECT_TRUE(waitUntil([&] { return rig.dockerCalls().contains("stop quovell-unified"); }, EndToEndRig::scaled(10000)))
        << rig.dockerCalls().join('\n').toStdString();
}

// A busy GTK 3 application: its answers to the key-down capture come only after the trigger went
// up. The release waits for that capture and the answer still reaches the text view.
TEST(EndToEnd, ASlowGtkTargetThatAnswersAfterTheReleaseStillGetsTheAnswer)
{
    EndToEndRig rig(rigPaths());
    QString why;
    ASSERT_TRUE(rig.prepareProfile(QStringLiteral("AIza-end-to-end-test-key"), &why)) << why.toStdString();
    rig.speech.replyWith(QJsonObject{{"transcript", "Say hello"}});
    QList<QByteArray> pieces{FakeAgent::eventStream({QJsonObject{{"mode", "dictation"}, {"auto_detected", true}}})};
    for (const QString &chunk : answerChunks)
        pieces << FakeAgent::eventStream({QJsonObject{{"chunk", chunk}}});
    FakeReply stream = FakeReply::events(pieces);
    stream.chunkInterval = 0.2;
    rig.agent.streamReply(stream);
    const QString expected = answerChunks.join(QString());
    const QString speech = rig.makeSpeech(QStringLiteral("Hi"));
    ASSERT_FALSE(speech.isEmpty()) << "espeak-ng gave no speech";

    ASSERT_TRUE(rig.startApp(&why)) << why.toStdString();
    ASSERT_TRUE(rig.waitUntilAppReady()) << rig.diagnostics().toStdString();
    // Each key press holds the application up for 0.8 s: longer than the press, shorter than the
    // bound of one accessibility call.
    ASSERT_TRUE(rig.startField(&why, true, {"--stall-on-key", "800"})) << why.toStdString();
    ASSERT_TRUE(rig.waitUntilFieldIsFront()) << rig.diagnostics().toStdString();

    rig.trigger(true);
    // Spoken once the program shows that it records, as in the test above: on a starved machine
    // the recording may start only after a word this short is over.
    ASSERT_TRUE(waitUntil([&] { return rig.isOverlayVisible(); }, EndToEndRig::scaled(10000)))
        << "no recording overlay\n" << rig.diagnostics().toStdString();
    ASSERT_TRUE(rig.playIntoMicrophone(speech));
    rig.trigger(false);
    ASSERT_TRUE(rig.waitForFieldText(expected)) << rig.diagnostics().toStdString();
    int voiceRequests = 0;
    for (const CapturedRequest &r : rig.agent.streamRequests())
        voiceRequests += r.json().contains("transcript") && r.json().contains("app_context") ? 1 : 0;
    EXPECT_EQ(voiceRequests, 1) << rig.diagnostics().toStdString();
    EXPECT_EQ(rig.quitApp(), 0) << rig.diagnostics().toStdString();
}

// Two presses 0.3 s apart into a GTK 3 application that stalls 2 s on each key press: the first
// press's capture comes after its release and after the second press began. Neither recording is
// lost: the speech service hears both, and the agent gets a request for each.
TEST(EndToEnd, TwoQuickPressesIntoAStallingTargetSendBothRecordings)
{
    EndToEndRig rig(rigPaths());
    QString why;
    ASSERT_TRUE(rig.prepareProfile(QStringLiteral("AIza-end-to-end-test-key"), &why)) << why.toStdString();
    rig.speech.replyWith(QJsonObject{{"transcript", "Say hello"}});
    rig.agent.streamReply(FakeReply::events({FakeAgent::eventStream({QJsonObject{{"mode", "dictation"}}}),
        FakeAgent::eventStream({QJsonObject{{"chunk", "Hello. "}}})}));
    const QString speech = rig.makeSpeech(QStringLiteral("Hi"));
    ASSERT_FALSE(speech.isEmpty()) << "espeak-ng gave no speech";

    ASSERT_TRUE(rig.startApp(&why)) << why.toStdString();
    ASSERT_TRUE(rig.waitUntilAppReady()) << rig.diagnostics().toStdString();
    ASSERT_TRUE(rig.startField(&why, true, {"--stall-on-key", "2000"})) << why.toStdString();
    ASSERT_TRUE(rig.waitUntilFieldIsFront()) << rig.diagnostics().toStdString();

    for (int press = 0; press < 2; ++press) {
        ASSERT_TRUE(rig.speakWithTriggerHeld(speech)) << rig.diagnostics().toStdString();
        if (press == 0)
            waitUntil([] { return false; }, 300);
    }
    ASSERT_TRUE(waitUntil([&] { return rig.speech.pcmRequests().size() >= 2; }, EndToEndRig::scaled(20000)))
        << rig.diagnostics().toStdString();
    EXPECT_EQ(rig.speech.pcmRequests().size(), 2);
    for (const CapturedRequest &r : rig.speech.pcmRequests()) {
        const QByteArray pcm = FakeSpeechService::parts(r).value("file").body;
        EXPECT_GT(pcm.size(), 8000) << "less than a quarter of a second of audio";
        EXPECT_GT(peak(pcm), 2000) << "the recording is silent";
    }
    auto voiceRequests = [&] {
        int n = 0;
        for (const CapturedRequest &r : rig.agent.streamRequests())
            n += r.json().contains("transcript") && r.json().contains("app_context") ? 1 : 0;
        return n;
    };
    EXPECT_TRUE(waitUntil([&] { return voiceRequests() == 2; }, EndToEndRig::scaled(10000)))
        << rig.diagnostics().toStdString();
    EXPECT_EQ(rig.quitApp(), 0) << rig.diagnostics().toStdString();
}
