#include "mainwindow/pages/HomePage.h"
#include "support/FakeAgent.h"
#include "support/FakePageContext.h"
#include "support/TestUtil.h"
#include "voice/AudioPlayerService.h"

#include <QAbstractButton>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A short spoken WAV made by espeak-ng now; empty when it cannot be made.
QByteArray spokenWav(const QTemporaryDir &dir)
{
    const QString path = dir.filePath("latest.wav");
    QProcess espeak;
    espeak.start("espeak-ng", {"-w", path, "Here is your latest."});
    if (!espeak.waitForFinished(20000) || espeak.exitCode() != 0)
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList texts(const FakePageContext &context)
{
    QStringList out;
    for (const auto &s : context.statuses)
        out << s.first;
    return out;
}

// The "Latest" button plays real audio through the session's PulseAudio null sink.
TEST(HomeSpeechX11Test, LatestPlaysCachedAudioAndSpokenTextToTheEnd)
{
    QTemporaryDir dir;
    const QByteArray wav = spokenWav(dir);
    ASSERT_GT(wav.size(), 1000);
    FakeAgent agent;
    FakePageContext context;
    AudioPlayerService::shared().stopAndClear();
    {
        HomePage page(context);
        page.resize(1200, 800);
        page.show();
        page.ensureBuilt();
        drainMainQueue();

        page.cachedLatestBriefingAudio = wav;
        context.statuses.clear();
        page.latestButton->click();
        EXPECT_EQ(texts(context), QStringList{"🔊 Here's your latest..."});
        ASSERT_TRUE(AudioPlayerService::shared().audioPlayer());
        ASSERT_TRUE(waitUntil([&] { return texts(context).contains("Ready — hold Right Ctrl to speak"); }, 20000));
        EXPECT_FALSE(AudioPlayerService::shared().audioPlayer()->isPlaying());

        // Only the text is cached: the agent's speech of it plays the same way.
        page.cachedLatestBriefingAudio.reset();
        page.cachedLatestBriefingText = QString("Here is your latest.");
        agent.ttsReply(FakeAgent::ttsAudio(wav));
        context.statuses.clear();
        page.latestButton->click();
        ASSERT_TRUE(waitUntil([&] { return texts(context).contains("Hold Right Ctrl to ask anything"); }, 20000));
        EXPECT_EQ(texts(context), (QStringList{"🔊 Speaking your latest...", "🔊 Speaking...", "Ready — hold Right Ctrl to speak",
                                               "Hold Right Ctrl to ask anything"}));
        // Home's briefing cache may ask for its own speech meanwhile: one request for this text.
        int asked = 0;
        for (const CapturedRequest &r : agent.ttsRequests())
            asked += r.json().value("text").toString() == "Here is your latest.";
        EXPECT_EQ(asked, 1);
    }
    AudioPlayerService::shared().stopAndClear();
}

} // namespace
