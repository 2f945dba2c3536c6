/*
 * Turns one segment of call audio into labelled text. transcribe posts the samples as a multipart
 * form, and handleReply sorts the answer into a failure or a transcript, then updates the speaker
 * guess of that side and the behavioural profile. Results and failures that follow a sent request
 * are handed to the delegate on the main thread. The speaker profiles and numbers of both sides
 * sit behind one mutex, as replies and getters may meet there.
 */
#include "incall/RellumoTranscriber.h"

#include "core/Config.h"
#include "core/Dispatch.h"
#include "core/GraphemeText.h"
#include "core/Logger.h"
#include "core/NetworkSession.h"
#include "incall/BehavioralProfileManager.h"
#include "incall/RLTranscriptUtils.h"
#include "core/MultipartFormData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
void asrLog(LogLevel level, const QString &message)
{
    Logger::shared().log(QStringLiteral("ASR"), level, message);
}

// Gives nullopt for a missing key and for a value of another type, so callers can tell "not sent"
// from an empty string.
std::optional<QString> text(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// token → probability from a list of {"token", "probability"} objects; a later token wins.
QMap<QString, double> probabilities(const QJsonValue &list, const QString &prefix)
{
    QMap<QString, double> map;
    if (!list.isArray())
        return map;
    for (const QJsonValue &element : list.toArray()) {
        const QJsonObject o = element.toObject();
        const QJsonValue token = o.value(QStringLiteral("token"));
        const QJsonValue probability = o.value(QStringLiteral("probability"));
        // An entry with a missing token or a non-numeric probability is skipped, not stored as
        // zero. With prefix "EMOTION_", {"token": "EMOTION_HAPPY", "probability": 0.7} becomes
        // HAPPY → 0.7; remove() takes the prefix out wherever it occurs, not just at the start.
        if (token.isString() && probability.isDouble())
            map.insert(token.toString().remove(prefix), probability.toDouble());
    }
    return map;
}
} // namespace

// The manager is held as a plain pointer and not owned: one passed in must outlive the
// transcriber.
RellumoTranscriber::RellumoTranscriber(QUrl asrBaseURL, BehavioralProfileManager *profiles)
    : m_asrBaseURL(std::move(asrBaseURL))
    , m_profiles(profiles ? profiles : &BehavioralProfileManager::shared())
{
}

void RellumoTranscriber::setDelegate(std::weak_ptr<RLTranscriberDelegate> delegate)
{
    m_delegate = std::move(delegate);
}

int RellumoTranscriber::micSpeakerNumber() const
{
    std::lock_guard lock(m_speakerMutex);
    return m_micSpeakerNumber;
}

int RellumoTranscriber::systemSpeakerNumber() const
{
    std::lock_guard lock(m_speakerMutex);
    return m_systemSpeakerNumber;
}

void RellumoTranscriber::resetSpeakers()
{
    std::lock_guard lock(m_speakerMutex);
    m_micSpeakerProfile = {};
    m_systemSpeakerProfile = {};
    m_micSpeakerNumber = 1;
    m_systemSpeakerNumber = 1;
}

// The lock spans the comparison, the update and the read of the number, so two replies for one
// side cannot both judge against the same old profile. With the number at 1, a detected change
// returns {2, true}; no change returns {1, false}.
std::pair<int, bool> RellumoTranscriber::updateSpeaker(RLAudioChannel channel, const std::optional<QString> &gender)
{
    std::lock_guard lock(m_speakerMutex);
    const bool mic = channel == RLAudioChannel::microphone;
    RLSpeakerProfile &profile = mic ? m_micSpeakerProfile : m_systemSpeakerProfile;
    int &number = mic ? m_micSpeakerNumber : m_systemSpeakerNumber;
    // Compared before update() takes this gender into the profile, or the segment would be judged
    // against itself.
    const bool changed = profile.checkSpeakerChange(gender);
    profile.update(gender);
    if (changed)
        ++number;
    return {number, changed};
}

// Static and given its boundary, so the request depends on nothing but its arguments and
// constants.
NetworkRequest RellumoTranscriber::makeRequest(const QUrl &url, const QByteArray &data, const QString &boundary)
{
    MultipartFormData form(boundary);
    // The PCM goes without a header, so these fields tell the service how to read it; they must
    // agree with the 32000 bytes per second used in transcribe.
    form.addField(QStringLiteral("sample_rate"), QStringLiteral("16000"));
    form.addField(QStringLiteral("channels"), QStringLiteral("1"));
    form.addField(QStringLiteral("bit_depth"), QStringLiteral("16"));
    form.addField(QStringLiteral("metadata_prob"), QStringLiteral("true"));
    form.addField(QStringLiteral("top_k"), QStringLiteral("10"));
    form.addFile(QStringLiteral("file"), QStringLiteral("audio.pcm"), QStringLiteral("application/octet-stream"), data);
    NetworkRequest request(url, "POST", timeout);
    request.setHeader("Content-Type", form.contentType().toUtf8());
    request.body = form.finish();
    return request;
}

// Both the transcriber and its delegate may be gone by the time the main thread runs this; the
// failure is then dropped.
void RellumoTranscriber::fail(RLAudioChannel channel, const QString &error)
{
    std::weak_ptr<RellumoTranscriber> weak = weak_from_this();
    Dispatch::main([weak, channel, error] {
        auto self = weak.lock();
        if (!self)
            return;
        if (auto d = self->m_delegate.lock())
            d->transcriberDidFail(self.get(), channel, error);
    });
}

void RellumoTranscriber::transcribe(const QByteArray &data, RLAudioChannel channel)
{
    if (data.isEmpty())
        return;
    const QUrl url = Config::join(m_asrBaseURL, QStringLiteral("/transcribe/pcm"));
    // QUrl accepts a bare path such as "/transcribe/pcm" as valid, so scheme and host are checked
    // as well. This failure reaches the delegate before transcribe returns, unlike those that go
    // through fail().
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        if (auto d = m_delegate.lock())
            d->transcriberDidFail(this, channel, QStringLiteral("Invalid ASR URL"));
        return;
    }
    // 16000 samples a second × 2 bytes × 1 channel = 32000 bytes a second: 48000 bytes are 1.5 s.
    const double duration = double(data.size()) / 32000.0;
    asrLog(LogLevel::debug, rawValue(channel) + QStringLiteral(" segment: ") + QString::asprintf("%.1f", duration)
                                + QStringLiteral("s (") + QString::number(data.size()) + QStringLiteral(" bytes)"));
    std::weak_ptr<RellumoTranscriber> weak = weak_from_this();
    NetworkSession::shared().send(makeRequest(url, data, MultipartFormData::makeBoundary()),
                                  [weak, channel, duration](const NetworkResult &result) {
                                      if (auto self = weak.lock())
                                          self->handleReply(result, channel, duration);
                                  });
}

void RellumoTranscriber::handleReply(const NetworkResult &result, RLAudioChannel channel, double duration)
{
    // Only transport failures count here: an error status still has its body read.
    if (result.error && !result.error->isHttpStatus()) {
        asrLog(LogLevel::error, rawValue(channel) + QStringLiteral(" error: ") + result.error->description);
        return fail(channel, result.error->description);
    }
    // An HTTP error carries its body in the error object. A 500 with {"error": "busy"} is thus
    // reported as "busy", and one with a page that is not JSON as an invalid response.
    const QByteArray body = result.error ? result.error->body : result.response.body;
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return fail(channel, QStringLiteral("Invalid ASR response"));
    const QJsonObject reply = doc.object();

    // A null, empty or non-string "error" does not count as a failure.
    const QJsonValue error = reply.value(QStringLiteral("error"));
    if (error.isString() && !error.toString().isEmpty())
        return fail(channel, error.toString());

    QString raw;
    // The first key that holds a string wins, even an empty one; later keys are not tried then.
    for (const char *key : {"transcript", "text", "transcription"}) {
        if (auto t = text(reply, QLatin1String(key))) {
            raw = *t;
            break;
        }
    }
    const QString cleaned = RLTranscriptUtils::cleanTranscriptText(raw);
    // "empty" is a marker, not a message: RellumoView compares against it to stay quiet about
    // segments without speech. Change it in both places.
    if (cleaned.isEmpty() || RLTranscriptUtils::isMinimalContent(cleaned))
        return fail(channel, QStringLiteral("empty"));

    asrLog(LogLevel::info, QLatin1Char('[') + rawValue(channel) + QStringLiteral("] \"")
                               + GraphemeText::prefix(cleaned, 60) + QStringLiteral("...\""));

    // Metadata may come as an object or as a list, of which the first entry is used. In other
    // cases it stays empty and the labels below become nullopt.
    QJsonObject metadata;
    const QJsonValue m = reply.value(QStringLiteral("metadata"));
    if (m.isObject())
        metadata = m.toObject();
    else if (m.isArray() && !m.toArray().isEmpty())
        metadata = m.toArray().first().toObject();
    RLTranscriptionMetadata meta;
    meta.duration = duration;
    meta.gender = text(metadata, QStringLiteral("gender"));
    meta.age = text(metadata, QStringLiteral("age"));
    if (!meta.age)
        meta.age = text(metadata, QStringLiteral("age_range"));
    meta.emotion = text(metadata, QStringLiteral("emotion"));
    meta.intent = text(metadata, QStringLiteral("intent"));

    // Reached after the checks above, so a failed or empty segment does not move the speaker
    // number.
    const auto [number, changed] = updateSpeaker(channel, meta.gender);
    meta.speakerNumber = number;
    meta.speakerChanged = changed;

    // The per-token probabilities take precedence: once that object is there, the plain labels are
    // not used, even if it yields no entries. Without it, both emotion and intent must be present.
    const QJsonValue probs = reply.value(QStringLiteral("metadata_probs"));
    if (probs.isObject()) {
        const QJsonObject p = probs.toObject();
        const auto emotions = probabilities(p.value(QStringLiteral("emotion")), QStringLiteral("EMOTION_"));
        const auto intents = probabilities(p.value(QStringLiteral("intent")), QStringLiteral("INTENT_"));
        if (!emotions.isEmpty() || !intents.isEmpty())
            m_profiles->update(channel, emotions, intents);
    } else if (meta.emotion && meta.intent) {
        m_profiles->updateSimple(channel, *meta.emotion, *meta.intent);
    }

    std::weak_ptr<RellumoTranscriber> weak = weak_from_this();
    Dispatch::main([weak, cleaned, channel, meta] {
        auto self = weak.lock();
        if (!self)
            return;
        if (auto d = self->m_delegate.lock())
            d->transcriberDidTranscribe(self.get(), cleaned, channel, meta);
    });
}
