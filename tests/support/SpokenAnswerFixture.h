#pragma once

#include "support/AtspiFind.h"
#include "support/EndToEndPaths.h"
#include "support/EndToEndRig.h"
#include "support/Gate.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

// The agent's reply events, as the fixtures' fake agent writes them.
namespace spokenreply {

inline QJsonObject dictation()
{
    return QJsonObject{{"mode", "dictation"}};
}

inline QJsonObject chunk(const QString &text)
{
    return QJsonObject{{"chunk", text}};
}

inline QJsonObject typeText(const QString &text)
{
    return QJsonObject{{"action", QJsonObject{{"type", "type_text"}, {"text", text}}}};
}

// Each inner list is one write of the reply.
inline FakeReply reply(const QList<QList<QJsonObject>> &writes)
{
    QList<QByteArray> pieces;
    for (const auto &events : writes)
        pieces << FakeAgent::eventStream(events);
    return FakeReply::events(pieces);
}

// Holds a reply's later writes until the test opens the gate; it opens whatever the outcome, so the
// peer's thread is never left waiting on a test that ended.
struct HeldWrites {
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    ~HeldWrites() { gate->open(); }
    std::function<void(qsizetype)> hold() const
    {
        return [gate = gate](qsizetype) { gate->wait(std::chrono::seconds(120)); };
    }
};

} // namespace spokenreply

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

    // The recording pill's Stop, pressed as a screen reader presses it.
    void pressStop()
    {
        atspifind::connect();
        atspifind::Found stop{
            atspifind::waitFor(rig->appPid(), atspifind::named(QStringLiteral("Stop")), EndToEndRig::scaled(10000))};
        ASSERT_TRUE(stop.element) << rig->diagnostics().right(20000).toStdString();
        ASSERT_TRUE(atspifind::doAction(stop.element, QStringLiteral("Press")));
    }

    QString fieldText()
    {
        const auto changes = rig->fieldChanges();
        return changes.isEmpty() ? QString() : changes.last().text;
    }
};
