#include "platform/SpeechSynthesizer.h"
#include "platform/SpeechSynthesizerUnavailable.h"

#include "support/BrokenModules.h"
#include "support/FakeSpeechSynthesizer.h"
#include "support/TestUtil.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The speech module's state belongs to the process: its cases run in order in one test, the
// missing module first, since a module once open stays open.
TEST(SpeechSynthesizer, MissingModuleFailsEachUtteranceThenTheBuiltModuleSpeaks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const BrokenModule &c : brokenModules(dir, QStringLiteral("libquovell_speech.so"))) {
        SCOPED_TRACE(c.path.toStdString());
        SpeechSynthesizer::setModulePaths({c.path});
        std::unique_ptr<SpeechSynthesizer> speech = SpeechSynthesizer::create();
        ASSERT_NE(speech, nullptr);
        EXPECT_FALSE(SpeechSynthesizer::isModuleLoaded());
        EXPECT_TRUE(SpeechSynthesizer::loadError().contains(c.inError)) << SpeechSynthesizer::loadError().toStdString();
        EXPECT_TRUE(SpeechSynthesizer::loadError().contains(c.path));
        EXPECT_TRUE(speech->availableVoices().isEmpty());

        // The utterance ends from the event loop, once, as a spoken one would.
        int finished = 0;
        QString failure;
        speech->onFinished = [&](const QString &reason) {
            ++finished;
            failure = reason;
        };
        speech->speak("Hello", {}, 1.0, 1.0);
        EXPECT_EQ(finished, 0);
        ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
        drainMainQueue();
        EXPECT_EQ(finished, 1);
        // It ends as failed, with the reason it cannot speak.
        EXPECT_FALSE(speech->unavailableReason().isEmpty());
        EXPECT_EQ(failure, speech->unavailableReason());

        // An utterance whose synthesizer is gone before it ends runs nothing.
        speech->speak("Again", {}, 1.0, 1.0);
        speech.reset();
        drainMainQueue();
        EXPECT_EQ(finished, 1);
        // Spoken and released on its own; the caller learns that nothing was heard.
        QString told;
        SpeechSynthesizer::speakNew("Nobody hears this", {}, 1.0, 1.0, [&](const QString &reason) { told = reason; });
        ASSERT_TRUE(waitUntil([&] { return !told.isEmpty(); }, 5000));
    }

    // The build tree's module: opened at the first synthesizer, which is then the system's own.
    SpeechSynthesizer::setModulePaths({});
    ASSERT_FALSE(SpeechSynthesizer::isModuleLoaded());
    std::unique_ptr<SpeechSynthesizer> speech = SpeechSynthesizer::create();
    ASSERT_TRUE(SpeechSynthesizer::isModuleLoaded()) << SpeechSynthesizer::loadError().toStdString();
    EXPECT_TRUE(SpeechSynthesizer::loadError().isEmpty());
    EXPECT_EQ(dynamic_cast<SpeechSynthesizerUnavailable *>(speech.get()), nullptr);
    for (const SpeechSynthesizer::Voice &v : speech->availableVoices())
        EXPECT_FALSE(v.id.isEmpty());
    int finished = 0;
    speech->onFinished = [&](const QString &) { ++finished; };
    speech->speak("   ", {}, 1.0, 1.0);
    EXPECT_EQ(finished, 1);
    // Paths set later do not close an open module.
    SpeechSynthesizer::setModulePaths({dir.filePath("absent/libquovell_speech.so")});
    EXPECT_TRUE(SpeechSynthesizer::isModuleLoaded());
    EXPECT_EQ(dynamic_cast<SpeechSynthesizerUnavailable *>(SpeechSynthesizer::create().get()), nullptr);
    SpeechSynthesizer::setModulePaths({});
}

TEST(SpeechSynthesizer, FactoryReplacesTheModule)
{
    FakeSpeechSynthesizer::Recorder recorder;
    recorder.setVoiceNames({"english"});
    std::unique_ptr<SpeechSynthesizer> speech = SpeechSynthesizer::create();
    EXPECT_EQ(recorder.created(), 1);
    ASSERT_EQ(speech->availableVoices().size(), 1);
    EXPECT_EQ(speech->availableVoices()[0].id, "english");
}

TEST(SpeechSynthesizer, SpeedFactorBecomesQtsRate)
{
    const struct {
        double factor;
        double qt;
    } cases[] = {{1.0, 0.0}, {2.0, 1.0}, {0.5, -1.0}, {4.0, 1.0}, {0.1, -1.0}, {std::sqrt(2.0), 0.5}, {0.0, 0.0},
        {-1.0, 0.0}, {std::nan(""), 0.0}};
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(SpeechSynthesizer::qtRate(c.factor), c.qt) << c.factor;
}

TEST(SpeechSynthesizer, VoiceNamesAndStyles)
{
    EXPECT_EQ(SpeechSynthesizer::displayName("english-us  WOMAN"), "English-us  Woman");
    EXPECT_EQ(SpeechSynthesizer::displayName(""), "");
    const QList<SpeechSynthesizer::Voice> voices{{"en", "English"}, {"de", "german female"}, {"de2", "German male"}};
    const struct {
        QString style;
        QString id;
    } cases[] = {{"GERMAN", "de"}, {"male", "de"}, {"Male", "de"}, {"Default", ""}, {"", ""}, {"Klingon", ""},
        {"english", "en"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.style.toStdString());
        const std::optional<SpeechSynthesizer::Voice> v = SpeechSynthesizer::matchVoice(voices, c.style);
        EXPECT_EQ(v ? v->id : QString(), c.id);
    }
}

} // namespace

// Every reason speech fails for says what to do next.
TEST(SpeechSynthesizer, ReasonsSayTheNextStep)
{
    using P = SpeechSynthesizer::Problem;
    const struct {
        P problem;
        QString detail;
        QString reason;
    } cases[] = {
        {P::engineUnreachable, "Connection to speech-dispatcher failed",
         "Connection to speech-dispatcher failed — install or start speech-dispatcher"},
        {P::engineUnreachable, {}, "Connection to speech-dispatcher failed — install or start speech-dispatcher"},
        {P::noVoice, {}, "no voice is installed for the system speech engine — install one for speech-dispatcher, such as "
                         "the package speech-dispatcher-espeak-ng"},
        {P::engineSilent, {}, "the speech engine did not start speaking — check speech-dispatcher's output module and the sound output"},
        {P::engineFailed, "Output module\ncrashed", "Output module crashed — restart speech-dispatcher and try again"},
        {P::moduleMissing, {}, "the speech module is missing or broken — reinstall Quovell"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SpeechSynthesizer::describe(c.problem, c.detail), c.reason);
    EXPECT_EQ(SpeechSynthesizerUnavailable("no such file").unavailableReason(),
              "the speech module is missing or broken — reinstall Quovell");

    // The system's synthesizer, whatever this machine's speech set-up: a reason it gives names a step.
    SpeechSynthesizer::setModulePaths({});
    const QString reason = SpeechSynthesizer::create()->unavailableReason();
    if (!reason.isEmpty()) {
        EXPECT_TRUE(reason.contains(" — ")) << reason.toStdString();
        // speech-dispatcher without an output module has no voice: restarting it is no help.
        EXPECT_FALSE(reason.contains("no modules", Qt::CaseInsensitive)) << reason.toStdString();
    }
}
