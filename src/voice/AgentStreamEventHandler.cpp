#include "voice/AgentStreamEventHandler.h"

#include "core/Dispatch.h"
#include "core/Logger.h"
#include "core/NotificationCenter.h"
#include "core/StrictBase64.h"
#include "voice/AudioPlayerService.h"
#include "voice/GraphemeText.h"
#include "voice/StreamChunkCleaner.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

void log(LogLevel level, const QString &message)
{
    Logger::shared().log(QStringLiteral("Transcription"), level, message);
}

QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

AgentStreamEventHandler::AgentStreamEventHandler(QString requestedMode,
                                                 std::function<void(const QString &)> onStreamChunk)
    : m_onStreamChunk(std::move(onStreamChunk))
{
    m_state.detectedMode = std::move(requestedMode);
    m_audioSink = [](const QByteArray &audio) {
        AudioPlayerService::shared().play(audio, [] { log(LogLevel::debug, QStringLiteral("TTS playback complete")); });
    };
}

void AgentStreamEventHandler::handle(const QString &payload)
{
    const QJsonDocument doc = QJsonDocument::fromJson(payload.toUtf8());
    m_state.lastEventUnreadable = !doc.isObject();
    if (!doc.isObject())
        return;
    const QJsonObject event = doc.object();

    const QJsonValue chunk = event.value(QStringLiteral("chunk"));
    if (chunk.isString()) {
        // After a signature or separator nothing of the reply's text is wanted, nor the rest of
        // this event.
        if (m_state.suppressed)
            return;
        const StreamChunkCleaner::Cleaned cleaned = StreamChunkCleaner::clean(chunk.toString());
        if (cleaned.suppress)
            m_state.suppressed = true;
        if (cleaned.text.isEmpty())
            return;
        m_state.keptCharacters = GraphemeText::countJoined(
            m_state.keptText, m_state.keptCharacters, cleaned.text, GraphemeText::count(cleaned.text));
        m_state.keptText += cleaned.text;
        if (m_onStreamChunk)
            m_onStreamChunk(cleaned.text);
    }

    const QJsonValue mode = event.value(QStringLiteral("mode"));
    if (mode.isString()) {
        m_state.detectedMode = mode.toString();
        const QJsonValue autoDetected = event.value(QStringLiteral("auto_detected"));
        m_state.autoDetected = autoDetected.isBool() && autoDetected.toBool();
    }

    const QJsonValue audio = event.value(QStringLiteral("audio"));
    QByteArray audioBytes;
    if (audio.isString() && decodeStrictBase64(audio.toString(), &audioBytes)) {
        log(LogLevel::info, QStringLiteral("TTS audio received (%1 bytes)").arg(audioBytes.size()));
        Dispatch::main([sink = m_audioSink, audioBytes] {
            if (sink)
                sink(audioBytes);
        });
    }

    const QJsonValue researchStarted = event.value(QStringLiteral("research_started"));
    const QJsonValue researchId = event.value(QStringLiteral("research_id"));
    if (researchStarted.isBool() && researchId.isString()) {
        const QString id = researchId.toString();
        log(LogLevel::info, QStringLiteral("🔬 Background research started: ") + id);
        Dispatch::main([id] {
            NotificationCenter::defaultCenter().post(backgroundResearchStarted, {{QStringLiteral("research_id"), id}});
        });
    }

    const QJsonValue route = event.value(QStringLiteral("output_route"));
    if (route.isObject()) {
        const QJsonObject r = route.toObject();
        const QJsonValue channelValue = r.value(QStringLiteral("channel"));
        const QString channel = channelValue.isString() ? channelValue.toString() : QStringLiteral("paste");
        auto flag = [&r](const char *key) {
            const QJsonValue v = r.value(QLatin1String(key));
            return v.isBool() && v.toBool();
        };
        const bool suppressPaste = flag("suppress_paste");
        const bool autoSpeak = flag("auto_speak");
        const bool showInPanel = flag("show_in_panel");
        log(LogLevel::debug, QStringLiteral("📡 Output route: %1 (suppress_paste: %2, auto_speak: %3)")
                                 .arg(channel, boolText(suppressPaste), boolText(autoSpeak)));
        const QVariantMap info{{QStringLiteral("channel"), channel},
                               {QStringLiteral("suppress_paste"), suppressPaste},
                               {QStringLiteral("auto_speak"), autoSpeak},
                               {QStringLiteral("show_in_panel"), showInPanel}};
        Dispatch::main([info] { NotificationCenter::defaultCenter().post(outputRouteReceived, info); });
    }

    const QJsonValue action = event.value(QStringLiteral("action"));
    if (action.isObject()) {
        const QJsonObject a = action.toObject();
        const QJsonValue type = a.value(QStringLiteral("type"));
        log(LogLevel::info,
            QStringLiteral("🎯 Action received: ") + (type.isString() ? type.toString() : QStringLiteral("unknown")));
        const QVariantMap info = a.toVariantMap();
        Dispatch::main([info] { NotificationCenter::defaultCenter().post(executeAction, info); });
    }
}
