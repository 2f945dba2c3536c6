#include "voice/AgentStreamEventHandler.h"

#include "core/Dispatch.h"
#include "core/Logger.h"
#include "core/NotificationCenter.h"
#include "core/StrictBase64.h"
#include "voice/AudioPlayerService.h"
#include "voice/StreamChunkCleaner.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <simdjson.h>

#include <optional>

namespace {

void log(LogLevel level, const QString &message)
{
    Logger::shared().log(QStringLiteral("Transcription"), level, message);
}

QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// The text of an event that holds nothing but {"chunk": "<text>"}, the event a long answer comes
// in; read without building a document (Qt's parser takes most of a second for 10 MB). Anything
// else is left to the full reading. The parser is kept from event to event: its buffers are
// made once for the largest.
std::optional<QString> chunkOnly(simdjson::dom::parser &parser, const QByteArray &utf8)
{
    simdjson::dom::object object;
    // A payload with room enough after its end is read where it is, not copied first.
    const bool padded = utf8.capacity() - utf8.size() >= qsizetype(simdjson::SIMDJSON_PADDING);
    if (parser.parse(utf8.constData(), size_t(utf8.size()), !padded).get_object().get(object) != simdjson::SUCCESS
        || object.size() != 1)
        return std::nullopt;
    std::string_view text;
    if (object["chunk"].get_string().get(text) != simdjson::SUCCESS)
        return std::nullopt;
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

AgentStreamEventHandler::AgentStreamEventHandler(QString requestedMode,
                                                 std::function<void(const QString &)> onStreamChunk)
    : m_onStreamChunk(std::move(onStreamChunk))
    , m_parser(std::make_unique<simdjson::dom::parser>())
{
    m_state.detectedMode = std::move(requestedMode);
    m_audioSink = [](const QByteArray &audio) {
        AudioPlayerService::shared().play(audio, [] { log(LogLevel::debug, QStringLiteral("TTS playback complete")); });
    };
}

AgentStreamEventHandler::~AgentStreamEventHandler() = default;
AgentStreamEventHandler::AgentStreamEventHandler(AgentStreamEventHandler &&) noexcept = default;
AgentStreamEventHandler &AgentStreamEventHandler::operator=(AgentStreamEventHandler &&) noexcept = default;

bool AgentStreamEventHandler::handleChunk(const QString &text)
{
    // After a signature or separator nothing of the reply's text is wanted, nor the rest of this
    // event.
    if (m_state.suppressed)
        return false;
    const StreamChunkCleaner::Cleaned cleaned = StreamChunkCleaner::clean(text);
    if (cleaned.suppress)
        m_state.suppressed = true;
    if (cleaned.text.isEmpty())
        return false;
    // The reply keeps all of it (a command's tags are read from it at the end); the document gets
    // what is not a command's.
    m_state.keptText.append(cleaned.text);
    const QString typed = isCommand() ? m_commandText.take(cleaned.text) : m_commandText.finish() + cleaned.text;
    if (m_onStreamChunk && !typed.isEmpty())
        m_onStreamChunk(typed);
    return true;
}

bool AgentStreamEventHandler::isCommand() const
{
    return m_state.detectedMode == u"command";
}

void AgentStreamEventHandler::finish()
{
    const QString rest = m_commandText.finish();
    if (m_onStreamChunk && !rest.isEmpty())
        m_onStreamChunk(rest);
}

void AgentStreamEventHandler::handle(const QByteArray &utf8)
{
    if (const std::optional<QString> text = chunkOnly(*m_parser, utf8)) {
        m_state.lastEventUnreadable = false;
        handleChunk(*text);
        return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(utf8);
    m_state.lastEventUnreadable = !doc.isObject();
    if (!doc.isObject())
        return;
    const QJsonObject event = doc.object();

    const QJsonValue chunk = event.value(QStringLiteral("chunk"));
    if (chunk.isString() && !handleChunk(chunk.toString()))
        return;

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
        ++m_state.actions;
        // Carried out only for its request, in its place among the text: a reply read without a
        // request to carry it out for has its actions dropped.
        if (m_actionSink)
            m_actionSink(info, m_state.replyId);
        else
            log(LogLevel::warning, QStringLiteral("An action of a reply read without a request is dropped"));
    }
}
