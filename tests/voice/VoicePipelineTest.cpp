// One voice request end to end, with every peer on loopback: the recorder is fed spoken audio at
// 48 kHz, its PCM goes to the speech service, the transcript to the agent, whose answer arrives in
// pieces cut at awkward byte positions.
#include "core/NotificationCenter.h"
#include "core/UserDefaults.h"
#include "support/FakeAgent.h"
#include "support/FakeAudioDevices.h"
#include "support/FakeAudioInputs.h"
#include "support/FakeAudioSpeech.h"
#include "support/FakeBackend.h"
#include "support/FakeKeyStore.h"
#include "support/FakeScheduler.h"
#include "support/FakeSpeechService.h"
#include "support/TestUtil.h"
#include "voice/AgentStreamEventHandler.h"
#include "support/RecorderWait.h"
#include "recording/AudioRecorder.h"
#include "voice/TranscriptionService.h"

#include <QJsonArray>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

namespace {

// What the recorder must make of the device's samples: per 4096-frame buffer every third frame,
// clamped, scaled and truncated; and one smoothed level per buffer.
void expectedConversion(const std::vector<float> &device, float gain, QByteArray *pcm, QList<float> *levels)
{
    float smoothed = 0;
    for (size_t first = 0; first < device.size(); first += 4096) {
        const size_t frames = std::min<size_t>(4096, device.size() - first);
        float sum = 0;
        for (size_t i = 0; i < frames; ++i)
            sum += std::fabs(device[first + i]);
        smoothed = smoothed * 0.7f + std::min(sum / float(frames) * gain, 1.0f) * 0.3f;
        levels->append(smoothed);
        for (size_t i = 0; i < size_t(double(frames) / 3.0); ++i) {
            const float s = std::clamp(device[first + size_t(3.0 * double(i))], -1.0f, 1.0f);
            char b[2];
            qToLittleEndian(qint16(s * 32767.0f), b);
            pcm->append(b, 2);
        }
    }
}

// Byte offsets that fall inside a multi-byte character, inside "data: ", and between the two
// line feeds that end an event.
QList<int> awkwardOffsets(const QByteArray &stream)
{
    QList<int> offsets;
    const qsizetype emoji = stream.indexOf("\xF0\x9F");
    offsets << int(emoji + 2);
    const qsizetype secondData = stream.indexOf("data: ", 1);
    offsets << int(secondData + 3);
    const qsizetype blank = stream.indexOf("\n\n", secondData);
    offsets << int(blank + 1);
    const qsizetype eot = stream.indexOf("<|eot");
    offsets << int(eot + 3);
    std::sort(offsets.begin(), offsets.end());
    return offsets;
}

} // namespace

TEST(VoicePipeline, SpokenRequestFromMicrophoneToCleanedAnswerAndReports)
{
    const std::vector<float> speechAt48k = FakeAudioSpeech::spoken(QStringLiteral("Open my calendar for tomorrow"));
    ASSERT_GT(speechAt48k.size(), size_t(48000)) << "espeak-ng gave no speech";

    FakeKeyStore keys;
    UserDefaults defaults;
    UserDefaults::setStandard(&defaults);
    AudioRecorder::applyPreferences();
    FakeScheduler clock;
    FakeAudioDevices devices;
    FakeAudioInputs inputs;
    FakeSpeechService speech;
    FakeAgent agent;
    FakeBackend backend;

    // Recording.
    AudioRecorder recorder;
    QList<float> levels;
    recorder.setOnAudioLevel([&](float l) { levels << l; });
    ASSERT_FALSE(startAndWait(recorder));
    inputs.feed(speechAt48k);
    clock.advance(2.5);
    drainMainQueue();
    const AudioRecorder::StopResult stopped = stopAndWait(recorder);
    QByteArray expectedPcm;
    QList<float> expectedLevels;
    expectedConversion(speechAt48k, AudioRecorder::levelAmplification(), &expectedPcm, &expectedLevels);
    ASSERT_EQ(stopped.pcmData.size(), expectedPcm.size());
    EXPECT_TRUE(stopped.pcmData == expectedPcm);
    ASSERT_EQ(levels.size(), expectedLevels.size());
    for (int i = 0; i < levels.size(); ++i)
        EXPECT_NEAR(levels[i], expectedLevels[i], 1e-4) << i;
    EXPECT_GT(*std::max_element(levels.begin(), levels.end()), 0.05f); // it is speech, not silence
    EXPECT_EQ(recorder.audioDurationMs(), 2500);

    // Peers.
    speech.replyWith(QJsonObject{
        {"transcript", "Open my calendar for tomorrow"},
        {"metadata", QJsonObject{{"emotion", "NEUTRAL"}, {"intent", "COMMAND"}}},
        {"metadata_probs", QJsonObject{{"intent", QJsonArray{QJsonObject{{"token", "COMMAND"}, {"probability", 0.9}}}}}},
        {"entities", QJsonArray{QJsonObject{{"type", "date"}, {"value", "tomorrow"}}}},
    });
    const QJsonObject action{{"type", "open_tab"}, {"tab", "calendar"}};
    const QList<QJsonObject> events{
        {{"mode", "command"}, {"auto_detected", true}},
        {{"chunk", "Opening 📅 "}},
        // NUL and other control characters never reach the field.
        {{"chunk", QStringLiteral("your") + QChar(0) + QStringLiteral(" cal") + QChar(0x1b) + QStringLiteral("endar<|eot_id|>") + QChar(0)}},
        {{"action", action}},
        {{"output_route", QJsonObject{{"channel", "panel"}, {"show_in_panel", true}}}},
        {{"chunk", "\u200Bfor tomorrow.\nSent from my Mac"}},
        {{"chunk", "never shown"}},
        {{"research_started", true}, {"research_id", "res-7"}},
    };
    const QByteArray stream = FakeAgent::eventStream(events);
    agent.streamEvents(events, awkwardOffsets(stream));

    QList<Notification> posted;
    QList<NotificationCenter::Token> tokens;
    for (const QString &name : {QStringLiteral("ExecuteAction"), AgentStreamEventHandler::outputRouteReceived,
                                AgentStreamEventHandler::backgroundResearchStarted})
        tokens << NotificationCenter::defaultCenter().addObserver(name, [&](const Notification &n) { posted << n; });

    // The request.
    TranscriptionService service;
    CapturedContext context;
    context.appName = QStringLiteral("Firefox");
    context.audioDurationMs = recorder.audioDurationMs();
    std::mutex mutex;
    QStringList chunks;
    QList<std::pair<QVariantMap, qsizetype>> actions; // with the number of chunks before each
    std::optional<TranscriptionService::Outcome> outcome;
    service.transcribePCMStreaming(
        stopped.pcmData, QStringLiteral("auto"), context, std::nullopt,
        [&](const QString &c) {
            std::lock_guard lock(mutex);
            chunks << c;
        },
        [&](const TranscriptionService::Outcome &o) {
            std::lock_guard lock(mutex);
            outcome = o;
        },
        [&](const QVariantMap &a, const QUuid &) {
            std::lock_guard lock(mutex);
            actions.append({a, chunks.size()});
        });
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return outcome.has_value();
    }, 15000));
    drainMainQueue();

    // The speech service got exactly the recorder's PCM.
    ASSERT_EQ(speech.pcmRequests().size(), 1);
    const auto parts = FakeSpeechService::parts(speech.pcmRequests()[0]);
    EXPECT_TRUE(parts.value("file").body == expectedPcm);
    EXPECT_EQ(parts.value("sample_rate").body, QByteArray("16000"));

    // The answer, cleaned, in order, cut at the signature.
    ASSERT_TRUE(std::holds_alternative<TranscriptionResult>(*outcome));
    const auto &result = std::get<TranscriptionResult>(*outcome);
    EXPECT_EQ(chunks, (QStringList{"Opening 📅 ", "your calendar", "for tomorrow.\n"}));
    EXPECT_EQ(result.text, QStringLiteral("Opening 📅 your calendarfor tomorrow.\n"));
    EXPECT_EQ(result.mode, QStringLiteral("command"));
    EXPECT_TRUE(result.autoDetected);
    EXPECT_EQ(result.transcript, QStringLiteral("Open my calendar for tomorrow"));

    // The action went to the request in its place among the text; route and research reached the
    // main queue in stream order.
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0].first, action.toVariantMap());
    EXPECT_EQ(actions[0].second, 2);
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(posted[0].name, QStringLiteral("OutputRouteReceived"));
    EXPECT_EQ(posted[0].userInfo.value("channel"), QVariant(QStringLiteral("panel")));
    EXPECT_EQ(posted[1].name, QStringLiteral("BackgroundResearchStarted"));
    EXPECT_EQ(posted[1].userInfo.value("research_id"), QVariant(QStringLiteral("res-7")));

    // The agent saw the transcript with its metadata; the backend got both reports.
    const QJsonObject sent = agent.streamRequests().value(0).json();
    EXPECT_EQ(sent.value("transcript"), QJsonValue("Open my calendar for tomorrow"));
    EXPECT_EQ(sent.value("audio_duration_ms"), QJsonValue(2500));
    EXPECT_EQ(sent.value("entities").toArray().size(), 1);
    ASSERT_TRUE(backend.peer().waitForRequests(1, "/log-transcription"));
    ASSERT_TRUE(backend.peer().waitForRequests(1, "/update-voice-profile"));
    const QJsonObject log = backend.logs()[0].json();
    EXPECT_EQ(log.value("processed_text"), QJsonValue(result.text));
    EXPECT_EQ(log.value("detected_mode"), QJsonValue("command"));
    EXPECT_EQ(log.value("audio_duration_ms"), QJsonValue(2500));
    EXPECT_EQ(log.value("voice_metadata").toObject().value("intent"), QJsonValue("COMMAND"));
    EXPECT_EQ(backend.profileUpdates()[0].json().value("processed_text"), QJsonValue(result.text));

    for (auto t : tokens)
        NotificationCenter::defaultCenter().removeObserver(t);
    UserDefaults::setStandard(nullptr);
}
