#include "core/Logger.h"
#include "core/UserDefaults.h"
#include "incall/RellumoAudioEngine.h"
#include "incall/RellumoChatModel.h"
#include "incall/RellumoChatView.h"
#include "incall/RellumoSessionManager.h"
#include "incall/RellumoView.h"
#include "support/FakeBackend.h"
#include "support/FakeSpeechService.h"
#include "support/PrivateSoundServer.h"
#include "support/TestUtil.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QListView>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    waitUntil([&] { return p.state() == QProcess::NotRunning; }, 20000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Shows the tab and starts its capture; fails with the status line when it does not start.
::testing::AssertionResult showAndCapture(RellumoView &view)
{
    view.resize(1100, 700);
    view.show();
    view.startCapture();
    waitUntil([&] { return view.isCapturing() || view.statusText().startsWith("Error"); });
    if (view.isCapturing())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << view.statusText().toStdString();
}

} // namespace

// The call's sound output is a null sink made the default; a tone played into it is the other
// party speaking. The speech service and the backend are fakes on loopback.
TEST(RellumoViewX11, ASpokenTurnOfTheOtherSideAppearsAsABubble)
{
    const QString module = runTool("pactl", {"load-module", "module-null-sink", "sink_name=rellumosink", "norewinds=1"});
    ASSERT_FALSE(module.isEmpty());
    runTool("pactl", {"set-default-sink", "rellumosink"});
    QTemporaryDir dir;
    const QString tone = dir.filePath("tone.wav");
    runTool("sox", {"-n", "-r", "44100", "-c", "1", "-b", "16", tone, "synth", "2", "sine", "700", "vol", "0.5"});
    ASSERT_TRUE(QFile::exists(tone));

    UserDefaults defaults;
    UserDefaults::setStandard(&defaults);
    FakeBackend backend;
    FakeSpeechService speech;
    speech.replyWith(QJsonObject{{"transcript", "Hello from the other side"}});
    {
        RellumoView view;
        ASSERT_TRUE(showAndCapture(view));

        QProcess player;
        player.start("paplay", {"--device=rellumosink", tone});
        ASSERT_TRUE(waitUntil([&] {
            for (const RLChatMessage &m : view.chatView()->messages())
                if (m.channel == RLAudioChannel::system && m.text == "Hello from the other side")
                    return true;
            return false;
        }, 30000));
        waitUntil([&] { return player.state() == QProcess::NotRunning; });
        // The bubble is on screen with the recognised text (the chat lays out on a later turn).
        RellumoChatView *chat = view.chatView();
        EXPECT_TRUE(waitUntil([&] {
            if (!chat->listView()->isVisible())
                return false;
            const QRect viewport = chat->listView()->viewport()->rect();
            for (int row = 0; row < chat->rowCount(); ++row)
                if (chat->model()->index(row).data().toString() == "Hello from the other side" &&
                    viewport.contains(chat->bubbleRect(row)))
                    return true;
            return false;
        }));
        EXPECT_TRUE(waitUntil([&] { return !backend.rellumoTranscripts().isEmpty(); }));
        view.stopCapture();
        view.audioEngine().waitForBufferQueue();
        drainMainQueue();
    }
    runTool("pactl", {"unload-module", module});
    UserDefaults::setStandard(nullptr);
}

// The sound server dies under a running capture: within a few seconds the tab says in its notice
// line that neither side can be heard, while it keeps trying; Stop takes the notices away beside
// "Capture stopped".
TEST(RellumoViewX11, TheCantHearNoticesComeWithinSecondsAndGoAtStop)
{
    PrivateSoundServer server({"voice", "speakers"});
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.pactl({"set-default-sink", "speakers"}));
    ASSERT_TRUE(server.pactl({"set-default-source", "mic"}));
    UserDefaults defaults;
    UserDefaults::setStandard(&defaults);
    FakeBackend backend;
    FakeSpeechService speech;
    {
        RellumoView view;
        ASSERT_TRUE(showAndCapture(view));
        QLabel *notice = view.audioNoticeLabel();
        EXPECT_FALSE(notice->isVisible());

        const QList<LogEntry> before = Logger::shared().getEntries();
        server.kill();
        QElapsedTimer down;
        down.start();
        ASSERT_TRUE(waitUntil([&] {
            return notice->text().contains("Can't hear the other side") && notice->text().contains("Can't hear your microphone");
        }, 20000)) << notice->text().toStdString();
        RecordProperty("cant_hear_notice_ms", int(down.elapsed()));
        // Shown while the sides are still being tried, long before the attempts run out.
        for (const LogEntry &e : Logger::shared().getEntries().mid(before.size()))
            EXPECT_FALSE(e.message.contains("❌ Too many")) << e.message.toStdString();
        EXPECT_TRUE(notice->isVisible());
        EXPECT_TRUE(view.isCapturing());

        view.stopCapture();
        EXPECT_FALSE(notice->isVisible());
        EXPECT_TRUE(notice->text().isEmpty());
        EXPECT_EQ(view.statusText(), "Capture stopped");
        view.audioEngine().waitForBufferQueue();
        drainMainQueue();
    }
    UserDefaults::setStandard(nullptr);
}
