// The running program while the session's sound server hangs (SIGSTOP): presses of the trigger key
// leave the program's main loop turning, the user reads why nothing records, and once the server
// runs again (SIGCONT) the next press records and the answer lands in the field.
#include "platform/PulseClient.h"
#include "support/AtspiFind.h"
#include "support/EndToEndPaths.h"
#include "support/EndToEndRig.h"
#include "support/TestUtil.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>

namespace {

// The session's PulseAudio (scripts/x11-session starts it as a daemon with a pid file).
qint64 soundServerPid()
{
    QFile file(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pulse/pid"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().trimmed().toLongLong();
}

// Lets a stopped sound server run again whatever way the test ends.
struct Resume {
    qint64 pid = 0;
    ~Resume()
    {
        if (pid > 0)
            ::kill(pid_t(pid), SIGCONT);
    }
};

} // namespace

TEST(SoundServerHang, PressesWhileTheServerHangsLeaveTheMainLoopFreeAndTheNextPressRecords)
{
    EndToEndRig rig(rigPaths());
    QString why;
    ASSERT_TRUE(rig.prepareProfile(QStringLiteral("AIza-end-to-end-test-key"), &why)) << why.toStdString();
    rig.speech.replyWith(QJsonObject{{"transcript", "Write it down"}});
    const QString answer = QStringLiteral("Back again.");
    rig.agent.streamReply(FakeReply::events({FakeAgent::eventStream({QJsonObject{{"mode", "dictation"}, {"auto_detected", true}}}),
        FakeAgent::eventStream({QJsonObject{{"chunk", answer}}})}));
    const QString speech = rig.makeSpeech(QStringLiteral("Write it down"));
    ASSERT_FALSE(speech.isEmpty()) << "espeak-ng gave no speech";
    rig.setAppEnvironment("QUOVELL_MAIN_LOOP_WATCH", "1");
    ASSERT_TRUE(rig.startApp(&why)) << why.toStdString();
    ASSERT_TRUE(rig.waitUntilAppReady()) << rig.diagnostics().toStdString();
    ASSERT_TRUE(rig.startField(&why)) << why.toStdString();
    ASSERT_TRUE(rig.waitUntilFieldIsFront()) << rig.diagnostics().toStdString();
    // The watch reports; an engine is pre-warmed on a live connection to the server.
    ASSERT_TRUE(waitUntil([&] { return rig.appLog().contains("Audio engine pre-warmed"); }, EndToEndRig::scaled(10000)))
        << rig.diagnostics().toStdString();

    const qint64 server = soundServerPid();
    ASSERT_GT(server, 0) << "no pid file of the session's sound server";
    Resume resume{server};
    ASSERT_EQ(::kill(pid_t(server), SIGSTOP), 0);

    // A press and its release, which reaches the program while the recorder still waits on the server.
    const qint64 pressed = EndToEndRig::monotonicNs();
    rig.trigger(true);
    rig.trigger(false);
    // The recorder gives up on the server after its time-outs; the user reads why.
    ASSERT_TRUE(waitUntil([&] { return rig.appLog().contains("🎤 Recording error: "); }, EndToEndRig::scaled(30000)))
        << rig.diagnostics().toStdString();
    {
        // What the user reads on the status line, as before: the server's own reason. The answer
        // comes from the program's main thread, so its loop has turned since the error.
        atspifind::Found failed{atspifind::waitFor(rig.appPid(),
            atspifind::named(QStringLiteral("❌ Recording failed: The sound server is not available (Timeout).")),
            EndToEndRig::scaled(10000))};
        EXPECT_TRUE(failed.element) << rig.diagnostics().toStdString();
    }
    EXPECT_TRUE(rig.speech.pcmRequests().isEmpty());
    ASSERT_EQ(::kill(pid_t(server), SIGCONT), 0);
    resume.pid = 0;
    const qint64 settled = EndToEndRig::monotonicNs();

    // A recorder that waited on the main thread would hold the loop up for a whole time-out per
    // round trip with the server.
    const int heldUp = rig.longestMainLoopHoldUpMs(pressed, settled);
    std::printf("longest main-loop hold-up while the sound server hung: %d ms over %lld ms\n", heldUp,
        static_cast<long long>((settled - pressed) / 1000000));
    EXPECT_LT(heldUp, PulseClient::timeoutMs) << rig.appLog().toStdString();

    // The next press connects afresh and records.
    ASSERT_TRUE(rig.speakWithTriggerHeld(speech)) << rig.diagnostics().toStdString();
    ASSERT_TRUE(waitUntil([&] { return rig.speech.pcmRequests().size() == 1; }, EndToEndRig::scaled(20000)))
        << rig.diagnostics().toStdString();
    EXPECT_TRUE(rig.waitForFieldText(answer, EndToEndRig::scaled(20000))) << rig.diagnostics().toStdString();
    EXPECT_EQ(rig.quitApp(), 0) << rig.diagnostics().toStdString();
}
