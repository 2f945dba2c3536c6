// The running program on a sound server of the test's own, which goes away and comes back as a
// crash, an update or a late start of the session would make it: spoken answers keep playing, a
// program started without it opens as usual and records once it is there, and a microphone lost
// under a held key shows at once. What is checked is what reaches the server and the screen.
#include "support/AtspiFind.h"
#include "support/EndToEndPaths.h"
#include "support/EndToEndRig.h"
#include "support/PrivateSoundServer.h"
#include "support/SoundServerProbe.h"
#include "support/TestUtil.h"

#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

const QString readyLine = QStringLiteral("Ready — Hold Right Ctrl to record");

// Whether the program shows a window with exactly that title.
bool showsWindow(qint64 pid, const QString &title)
{
    QProcess xdotool;
    xdotool.start("xdotool", {"search", "--all", "--onlyvisible", "--pid", QString::number(pid), "--name", "^" + title + "$"});
    xdotool.waitForFinished(3000);
    return xdotool.exitCode() == 0 && !xdotool.readAllStandardOutput().trimmed().isEmpty();
}

// The status line (or any text) of the program that starts so, waited for.
bool showsTextStarting(qint64 pid, const QString &start, int timeoutMs)
{
    atspifind::Found found{atspifind::waitFor(pid,
        [&start](AtspiAccessible *a) { return atspifind::nameOf(a).startsWith(start) && atspifind::isShowing(a); },
        timeoutMs)};
    return found.element != nullptr;
}

// A profile whose speech service hears `said` and whose agent answers it by writing `answer`
// into the field; the speech, spoken by espeak-ng, in `speech`.
void prepareDictation(EndToEndRig &rig, const QString &said, const QString &answer, QString *speech)
{
    QString why;
    ASSERT_TRUE(rig.prepareProfile(QStringLiteral("AIza-end-to-end-test-key"), &why)) << why.toStdString();
    rig.speech.replyWith(QJsonObject{{"transcript", said}});
    rig.agent.streamReply(FakeReply::events({FakeAgent::eventStream({QJsonObject{{"mode", "dictation"}, {"auto_detected", true}}}),
        FakeAgent::eventStream({QJsonObject{{"chunk", answer}}})}));
    *speech = rig.makeSpeech(said);
    ASSERT_FALSE(speech->isEmpty()) << "espeak-ng gave no speech";
}

} // namespace

TEST(SoundServerRestart, ASpokenAnswerPlaysAgainAfterTheSoundServerRestarted)
{
    PrivateSoundServer server({"null"});
    ASSERT_TRUE(server.start());
    EndToEndRig rig(rigPaths());
    QString why;
    ASSERT_TRUE(rig.prepareProfile(QStringLiteral("AIza-end-to-end-test-key"), &why)) << why.toStdString();
    rig.speech.replyWith(QJsonObject{{"transcript", "Read it to me"}});
    rig.agent.streamRepliesByTranscript(
        {{QStringLiteral("Read it to me"),
          FakeReply::events({FakeAgent::eventStream({QJsonObject{{"mode", "conversation"}, {"auto_detected", true}}}),
              FakeAgent::eventStream({QJsonObject{{"chunk", "Here it is."}}}),
              FakeAgent::eventStream({QJsonObject{{"audio", QString(soundprobe::toneWav(2.5).toBase64())}}})})}},
        FakeReply::events({FakeAgent::eventStream({})}));
    const QString speech = rig.makeSpeech(QStringLiteral("Read it to me"));
    ASSERT_FALSE(speech.isEmpty()) << "espeak-ng gave no speech";
    ASSERT_TRUE(rig.bringUp(&why)) << why.toStdString() << rig.diagnostics().toStdString();

    // One question spoken, and its answer heard on the server's output: the program's own stream
    // comes and goes, and the answer's 2.5 s tone reaches the sink's monitor.
    const auto askAndHear = [&](const char *when, int pressesBefore) {
        SCOPED_TRACE(when);
        soundprobe::Recorder monitor;
        ASSERT_TRUE(monitor.start(server.address(), "null.monitor"));
        ASSERT_TRUE(rig.speakWithTriggerHeld(speech)) << rig.diagnostics().toStdString();
        ASSERT_TRUE(waitUntil([&] { return rig.speech.pcmRequests().size() == pressesBefore + 1; },
            EndToEndRig::scaled(20000)))
            << rig.diagnostics().toStdString();
        EXPECT_TRUE(waitUntil([&] { return !soundprobe::sinkInputsOf(server.address(), rig.appPid()).isEmpty(); },
            EndToEndRig::scaled(20000)))
            << rig.diagnostics().toStdString();
        EXPECT_TRUE(waitUntil([&] { return soundprobe::sinkInputsOf(server.address(), rig.appPid()).isEmpty(); },
            EndToEndRig::scaled(10000)));
        ASSERT_TRUE(waitUntil([&] {
            return rig.appLog().count("🔊 Audio playback finished (success: true)") == pressesBefore + 1;
        }, EndToEndRig::scaled(5000)))
            << rig.diagnostics().toStdString();
        EXPECT_GE(soundprobe::Recorder::toneSeconds(monitor.stop()), 2.0);
    };

    ASSERT_NO_FATAL_FAILURE(askAndHear("before the restart", 0));

    // The server crashes and comes back; the next answer plays on the new one.
    server.kill();
    ASSERT_TRUE(server.start());
    ASSERT_NO_FATAL_FAILURE(askAndHear("after the restart", 1));
    EXPECT_EQ(rig.appLog().count("🔊 Audio playback finished (success: true)"), 2) << rig.appLog().toStdString();
    EXPECT_EQ(rig.quitApp(), 0) << rig.diagnostics().toStdString();
}

TEST(SoundServerRestart, AProgramStartedWithoutTheSoundServerOpensAsUsualAndRecordsOnceItIsBack)
{
    PrivateSoundServer server({"null"});
    EndToEndRig rig(rigPaths());
    const QString answer = QStringLiteral("Written.");
    QString speech;
    ASSERT_NO_FATAL_FAILURE(prepareDictation(rig, QStringLiteral("Write it down"), answer, &speech));
    QString why;

    ASSERT_TRUE(rig.startApp(&why)) << why.toStdString();
    ASSERT_TRUE(rig.waitUntilAppReady()) << rig.diagnostics().toStdString();
    // The main window, not the setup window; its status line says why nothing can be recorded.
    EXPECT_TRUE(waitUntil([&] { return showsWindow(rig.appPid(), "Quovell"); }, EndToEndRig::scaled(5000)));
    EXPECT_FALSE(showsWindow(rig.appPid(), "Welcome to Quovell")) << rig.diagnostics().toStdString();
    const QString unavailable = QStringLiteral("⚠️ The sound server is not available (Connection refused).");
    ASSERT_TRUE(showsTextStarting(rig.appPid(), unavailable, EndToEndRig::scaled(10000))) << rig.diagnostics().toStdString();
    // It keeps saying so through the program's later checks while the server stays down.
    EXPECT_FALSE(waitUntil([&] { return !showsTextStarting(rig.appPid(), unavailable, 1000); }, EndToEndRig::scaled(5000)))
        << rig.diagnostics().toStdString();

    // The server comes up: the line says so by itself, and the first press records.
    ASSERT_TRUE(server.start());
    EXPECT_TRUE(showsTextStarting(rig.appPid(), readyLine, EndToEndRig::scaled(10000))) << rig.diagnostics().toStdString();
    EXPECT_TRUE(showsWindow(rig.appPid(), "Quovell"));
    EXPECT_FALSE(showsWindow(rig.appPid(), "Welcome to Quovell"));
    ASSERT_TRUE(rig.startField(&why)) << why.toStdString();
    ASSERT_TRUE(rig.waitUntilFieldIsFront()) << rig.diagnostics().toStdString();
    ASSERT_TRUE(rig.speakWithTriggerHeld(speech)) << rig.diagnostics().toStdString();
    ASSERT_TRUE(waitUntil([&] { return rig.speech.pcmRequests().size() == 1; }, EndToEndRig::scaled(20000)))
        << rig.diagnostics().toStdString();
    EXPECT_TRUE(rig.waitForFieldText(answer, EndToEndRig::scaled(20000))) << rig.diagnostics().toStdString();
    EXPECT_EQ(rig.quitApp(), 0) << rig.diagnostics().toStdString();
}

TEST(SoundServerRestart, AMicrophoneLostUnderAHeldKeyShowsAtOnceAndWhatCameBeforeIsSent)
{
    PrivateSoundServer server({"null"});
    ASSERT_TRUE(server.start());
    EndToEndRig rig(rigPaths());
    const QString answer = QStringLiteral("Kept.");
    QString speech;
    ASSERT_NO_FATAL_FAILURE(prepareDictation(rig, QStringLiteral("Keep this part"), answer, &speech));
    QString why;
    ASSERT_TRUE(rig.bringUp(&why)) << why.toStdString() << rig.diagnostics().toStdString();

    rig.trigger(true);
    ASSERT_TRUE(waitUntil([&] { return rig.appLog().contains("🎙️ Recording started"); }, EndToEndRig::scaled(15000)))
        << rig.diagnostics().toStdString();
    ASSERT_TRUE(rig.playIntoMicrophone(speech));
    ASSERT_TRUE(showsTextStarting(rig.appPid(), "🔴 Recording", EndToEndRig::scaled(5000))) << rig.diagnostics().toStdString();

    // The server goes while the key is still held: the screen says so before the release.
    server.kill();
    EXPECT_TRUE(showsTextStarting(rig.appPid(), "⚠️ Audio input lost while recording: The sound server is not available (",
        EndToEndRig::scaled(5000)))
        << rig.diagnostics().toStdString();
    EXPECT_TRUE(showsTextStarting(rig.appPid(), "Microphone lost", EndToEndRig::scaled(2000))) << rig.diagnostics().toStdString();
    EXPECT_TRUE(rig.isOverlayVisible());
    EXPECT_TRUE(rig.speech.pcmRequests().isEmpty());

    // At the release what was said before the loss goes to the speech service and is answered.
    rig.trigger(false);
    ASSERT_TRUE(waitUntil([&] { return rig.speech.pcmRequests().size() == 1; }, EndToEndRig::scaled(20000)))
        << rig.diagnostics().toStdString();
    const QByteArray pcm = FakeSpeechService::parts(rig.speech.pcmRequests().at(0)).value("file").body;
    EXPECT_GT(pcm.size(), 16000) << "less than half a second of audio";
    EXPECT_TRUE(rig.waitForFieldText(answer, EndToEndRig::scaled(20000))) << rig.diagnostics().toStdString();
    EXPECT_EQ(rig.quitApp(), 0) << rig.diagnostics().toStdString();
}
