// The running program on a private desktop session: the user presses again to dictate the next
// sentence while the earlier answer is still arriving, and still holds the trigger (Right Ctrl)
// when that answer is pasted. The recording runs until the user lets go: all of it reaches the
// speech service, and both answers land in the field, one after the other. Every peer is faked on
// loopback.
#include "support/FakeSpeechService.h"
#include "support/Gate.h"
#include "support/PcmSamples.h"
#include "support/SpokenAnswerFixture.h"

#include <gtest/gtest.h>

#include <QMap>

#include <memory>
#include <ostream>

namespace {

// Where the answers go by the paste, and the keys that paste there.
struct PasteRoad {
    const char *name;
    QStringList fieldArgs;
    QMap<QString, QString> fieldEnv;
    const char *keys;
};

void PrintTo(const PasteRoad &road, std::ostream *os)
{
    *os << road.name;
}

class RecordingThroughAPaste : public SpokenAnswerFixture, public ::testing::WithParamInterface<PasteRoad> {
protected:
    void TearDown() override
    {
        if (rig) {
            EXPECT_EQ(rig->quitApp(), 0) << rig->diagnostics().toStdString();
        }
    }
};

} // namespace

TEST_P(RecordingThroughAPaste, TheWholeSecondRecordingIsSentAndItsAnswerLands)
{
    const PasteRoad &road = GetParam();
    const QString first = QStringLiteral("Here is the first answer.");
    const QString second = QStringLiteral(" And here the second one.");
    // The first answer streams a word at a time and its last word waits for the test: it ends, and
    // is pasted, only once the second recording runs.
    auto lastWord = std::make_shared<Gate>();
    QList<QByteArray> writes{FakeAgent::eventStream({QJsonObject{{"mode", "dictation"}}})};
    const QStringList words = first.split(u' ');
    for (qsizetype i = 0; i < words.size(); ++i)
        writes << FakeAgent::eventStream({QJsonObject{{"chunk", (i ? " " : "") + words.at(i)}}});
    FakeReply firstReply = FakeReply::events(writes);
    firstReply.chunkInterval = 0.05;
    const qsizetype last = writes.size() - 1;
    firstReply.beforeWrite = [lastWord, last](qsizetype write) {
        if (write == last)
            lastWord->wait();
    };
    const FakeReply secondReply =
        FakeReply::events({FakeAgent::eventStream({QJsonObject{{"mode", "dictation"}}, QJsonObject{{"chunk", second}}})});
    ASSERT_NO_FATAL_FAILURE(startProgram({firstReply, secondReply}));
    for (auto it = road.fieldEnv.cbegin(); it != road.fieldEnv.cend(); ++it)
        rig->setFieldEnvironment(it.key(), it.value());
    ASSERT_NO_FATAL_FAILURE(startField(road.fieldArgs));

    ASSERT_NO_FATAL_FAILURE(press());
    ASSERT_TRUE(waitUntil([&] { return voiceRequests->load() == 1; }, EndToEndRig::scaled(20000)))
        << rig->diagnostics().toStdString();

    // The second press, while the first answer is still arriving.
    const QString started = QStringLiteral("🎙️ Recording started");
    rig->trigger(true);
    ASSERT_TRUE(waitUntil([&] { return rig->appLog().count(started) == 2; }, EndToEndRig::scaled(15000)))
        << rig->diagnostics().toStdString();
    const qint64 recordingSeen = EndToEndRig::monotonicNs();
    lastWord->open();
    const QString posted = QString::fromUtf8("📋 ✅ %1 posted").arg(QString::fromLatin1(road.keys));
    ASSERT_TRUE(waitUntil([&] { return rig->appLog().contains(posted); }, EndToEndRig::scaled(20000)))
        << rig->diagnostics().toStdString();
    // The trigger held did not make the paste another shortcut: the first answer is in the field.
    EXPECT_TRUE(rig->waitForFieldText(first)) << fieldText().toStdString() << "\n" << rig->appLog().toStdString();
    // The rest of the sentence, spoken after the paste, with the trigger still held.
    ASSERT_TRUE(rig->playIntoMicrophone(speech));
    const qint64 released = rig->trigger(false);

    ASSERT_TRUE(waitUntil([&] { return rig->speech.pcmRequests().size() >= 2; }, EndToEndRig::scaled(20000)))
        << rig->diagnostics().toStdString();
    const QByteArray pcm = FakeSpeechService::parts(rig->speech.pcmRequests().at(1)).value("file").body;
    // The whole hold reached the speech service (16 kHz, 16-bit mono), the words spoken after the
    // paste with it.
    const double recordedSeconds = pcm.size() / 32000.0;
    const double heldSeconds = (released - recordingSeen) / 1e9;
    EXPECT_GE(recordedSeconds, 0.75 * heldSeconds) << rig->appLog().toStdString();
    EXPECT_GT(pcmsamples::peak(pcm), 2000) << "nothing spoken after the paste was recorded";

    EXPECT_TRUE(rig->waitForFieldText(first + second))
        << fieldText().toStdString() << "\n" << rig->diagnostics().right(20000).toStdString();
    EXPECT_EQ(voiceRequests->load(), 2);
    EXPECT_EQ(rig->speech.pcmRequests().size(), 2);
    EXPECT_FALSE(rig->appLog().contains("No audio recorded")) << rig->appLog().toStdString();
}

INSTANTIATE_TEST_SUITE_P(PasteKeys, RecordingThroughAPaste,
    ::testing::Values(
        // A chat application's field: Ctrl+V, whose Ctrl the held Right Ctrl already gives.
        PasteRoad{"CtrlV", {"--target-name", "slack-quovell-chat"}, {}, "Ctrl+V"},
        // A terminal that shows nothing to the accessibility service: Shift+Insert, which the held
        // Right Ctrl would make Ctrl+Shift+Insert.
        PasteRoad{"ShiftInsert", {"--target-name", "XTerm"}, {{"NO_AT_BRIDGE", "1"}}, "Shift+Insert"}),
    [](const auto &info) { return std::string(info.param.name); });
