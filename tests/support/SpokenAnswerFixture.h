#pragma once

#include "support/EndToEndPaths.h"
#include "support/EndToEndRig.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

// The running program on a private desktop session: each press speaks "Write it down" and the
// agent answers the voice requests with the test's replies in turn. Every peer is faked on loopback.
class SpokenAnswerFixture : public ::testing::Test {
protected:
    std::unique_ptr<EndToEndRig> rig;
    QString speech;
    std::shared_ptr<std::atomic<int>> voiceRequests = std::make_shared<std::atomic<int>>(0);

    // The program started and ready, answering with `replies`.
    void startProgram(const QList<FakeReply> &replies)
    {
        rig = std::make_unique<EndToEndRig>(rigPaths());
        QString why;
        ASSERT_TRUE(rig->prepareProfile(QStringLiteral("AIza-end-to-end-test-key"), &why)) << why.toStdString();
        rig->speech.replyWith(QJsonObject{{"transcript", "Write it down"}});
        voiceRequests = rig->answerVoiceRequestsWith(replies);
        speech = rig->makeSpeech(QStringLiteral("Write it down"));
        ASSERT_FALSE(speech.isEmpty()) << "espeak-ng gave no speech";
        ASSERT_TRUE(rig->startApp(&why)) << why.toStdString();
        ASSERT_TRUE(rig->waitUntilAppReady()) << rig->diagnostics().toStdString();
    }

    // The field app started with `fieldArgs` and in front.
    void startField(const QStringList &fieldArgs = {})
    {
        QString why;
        ASSERT_TRUE(rig->startField(&why, true, fieldArgs)) << why.toStdString();
        ASSERT_TRUE(rig->waitUntilFieldIsFront()) << rig->diagnostics().toStdString();
    }

    // The trigger held while the speech plays into the microphone, then let go.
    void press()
    {
        rig->trigger(true);
        ASSERT_TRUE(waitUntil([&] { return rig->isOverlayVisible(); }, EndToEndRig::scaled(5000)))
            << "no recording overlay\n" << rig->diagnostics().toStdString();
        ASSERT_TRUE(rig->playIntoMicrophone(speech));
        rig->trigger(false);
    }

    QString fieldText()
    {
        const auto changes = rig->fieldChanges();
        return changes.isEmpty() ? QString() : changes.last().text;
    }
};
