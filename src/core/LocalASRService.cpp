/*
 * Packs audio into multipart uploads for the speech service and turns each network result into a
 * transcript or a ServiceError. Both transcribe methods take the same path: check the input, build
 * the request around a fresh boundary, note the uptime, send, and pass the result through
 * readReply to the completion. Input failures reach the completion before the method returns, on
 * the caller's thread; later outcomes come from the session's callback. Codes 1 and 2 mean bad
 * input, while 3 to 5 describe the service's answer.
 */
#include "core/LocalASRService.h"

#include "core/Config.h"
#include "core/GraphemeText.h"
#include "core/NetworkSession.h"
#include "core/Scheduler.h"
#include "core/ConsoleLine.h"
#include "core/MultipartFormData.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

LocalASRService &LocalASRService::shared()
{
    static LocalASRService instance;
    return instance;
}

namespace {
NetworkRequest multipartRequest(const QString &path, const MultipartFormData &form, QByteArray body)
{
    NetworkRequest request(Config::join(Config::asrURL(), path), "POST", LocalASRService::timeout);
    // The header names the boundary that separates the parts of the body, so both must come from
    // the same form.
    request.setHeader("Content-Type", form.contentType().toUtf8());
    request.maxReplyBytes = LocalASRService::maxReplyBytes;
    request.body = std::move(body);
    // A transcription changes nothing: it may go out on the connection opened ahead, and again.
    request.safeToRepeat = true;
    return request;
}
} // namespace

// Raw PCM has no header of its own, so the form fields have to describe it. Only the rate varies;
// channels and bit depth are fixed, so stereo or 24-bit samples must be converted before they get
// here.
NetworkRequest LocalASRService::makePCMRequest(const QByteArray &pcmData, int sampleRate, const QString &boundary,
                                               int topK)
{
    MultipartFormData form(boundary);
    form.addField(QStringLiteral("sample_rate"), QString::number(sampleRate));
    form.addField(QStringLiteral("channels"), QStringLiteral("1"));
    form.addField(QStringLiteral("bit_depth"), QStringLiteral("16"));
    form.addField(QStringLiteral("metadata_prob"), QStringLiteral("true"));
    form.addField(QStringLiteral("top_k"), QString::number(topK));
    form.addFile(QStringLiteral("file"), QStringLiteral("audio.pcm"), QStringLiteral("application/octet-stream"), pcmData);
    return multipartRequest(QStringLiteral("/transcribe/pcm"), form, form.finish());
}

// Sends no sample format fields, unlike the PCM form, because the audio container describes
// itself. The count of alternatives is fixed at the PCM form's default.
NetworkRequest LocalASRService::makeFileRequest(const QByteArray &fileBytes, const QString &fileName,
                                                const QString &contentType, const QString &boundary)
{
    MultipartFormData form(boundary);
    form.addField(QStringLiteral("metadata_prob"), QStringLiteral("true"));
    form.addField(QStringLiteral("top_k"), QStringLiteral("5"));
    form.addFile(QStringLiteral("file"), fileName, contentType, fileBytes);
    return multipartRequest(QStringLiteral("/transcribe"), form, form.finish());
}

// The content outranks the name: a file called clip.m4a that starts with a WAVE header is labelled
// audio.wav. The extension counts only when neither header matches.
QPair<QString, QString> LocalASRService::fileLabel(const QString &path, const QByteArray &bytes)
{
    const QPair<QString, QString> wav{QStringLiteral("audio.wav"), QStringLiteral("audio/wav")};
    const QPair<QString, QString> m4a{QStringLiteral("audio.m4a"), QStringLiteral("audio/mp4")};
    // Bytes 0 to 3 hold the RIFF tag, 4 to 7 a size and 8 to 11 the kind of content. RIFF alone is
    // not enough, since other formats share it. On a short file mid() returns fewer bytes or none,
    // so the test just fails.
    if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WAVE")
        return wav;
    // An MPEG-4 file opens with a box whose first four bytes are its length, so its type starts at
    // offset 4.
    if (bytes.mid(4, 4) == "ftyp")
        return m4a;
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("m4a") || suffix == QLatin1String("aac") || suffix == QLatin1String("mp4"))
        return m4a;
    return wav;
}

// Checks run from the outside in: transport, HTTP status, empty body, JSON syntax, top-level
// shape. Each step relies on the ones before it, so keep the order. pcmRequest changes only the
// wording of the printed errors.
LocalASRService::Outcome LocalASRService::readReply(const NetworkResult &result, double elapsed, bool pcmRequest)
{
    if (result.error && !result.error->isHttpStatus()) {
        printLine((pcmRequest ? QStringLiteral("❌ Local ASR PCM error: ") : QStringLiteral("❌ Local ASR error: "))
                  + result.error->description);
        return ServiceError::from(*result.error, ServiceError::Peer::speechService);
    }
    if (result.error) {
        // A failing service is an error for the user, never "nothing was said".
        printLine((pcmRequest ? QStringLiteral("❌ Local ASR PCM error: ") : QStringLiteral("❌ Local ASR error: "))
                  + result.error->description);
        // Status failures get this class's domain and code 5, so callers can tell them from
        // transport failures, while the text still comes from the shared mapping.
        return ServiceError{errorDomain, 5,
            ServiceError::from(*result.error, ServiceError::Peer::speechService).description};
    }
    const QByteArray &body = result.response.body;
    // Tested before parsing, because the parser would report an empty body as a syntax error and
    // hide that nothing arrived.
    if (body.isEmpty())
        return ServiceError{errorDomain, 3, QStringLiteral("No data received from ASR")};
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        printLine(QStringLiteral("❌ JSON parse error: ") + parseError.errorString());
        // Syntax errors carry the parser's own code under the "JSON" domain, so that number can't
        // be mistaken for one of errorDomain's codes.
        return ServiceError{QStringLiteral("JSON"), int(parseError.error),
            QStringLiteral("The speech service's reply could not be read (%1)").arg(parseError.errorString())};
    }
    // Well-formed JSON can still be an array such as [], which has no members to read.
    if (!doc.isObject())
        return ServiceError{errorDomain, 4, QStringLiteral("Invalid JSON response from ASR")};

    LocalASRResult asr = LocalASRResult::fromReply(doc.object());
    printLine(QStringLiteral("✅ Local ASR complete in %1s: \"%2...\"")
                  .arg(QString::number(elapsed, 'f', 2), GraphemeText::prefix(asr.transcript, 50)));
    // Either value may be absent even when metadata exists; a reply with only an emotion prints as
    // "happy / ?".
    if (asr.metadata)
        printLine(QStringLiteral("🎭 Metadata: %1 / %2")
                      .arg(asr.metadata->emotion.value_or(QStringLiteral("?")),
                           asr.metadata->intent.value_or(QStringLiteral("?"))));
    return asr;
}

void LocalASRService::transcribePCM(const QByteArray &pcmData, int sampleRate, Completion completion, int topK)
{
    if (pcmData.isEmpty()) {
        completion(ServiceError{errorDomain, 1, QStringLiteral("No audio data")});
        return;
    }
    printLine(QStringLiteral("🎤 Sending raw PCM to local ASR: %1 bytes").arg(pcmData.size()));
    const NetworkRequest request = makePCMRequest(pcmData, sampleRate, MultipartFormData::makeBoundary(), topK);
    // Taken after the body is built, so the printed time covers the exchange and not the packing.
    const double started = Scheduler::shared().uptime();
    // The callback owns the completion, since it may run after this method has returned.
    NetworkSession::shared().send(request, [completion = std::move(completion), started](const NetworkResult &r) {
        completion(readReply(r, Scheduler::shared().uptime() - started, true));
    });
}

void LocalASRService::transcribe(const QString &audioPath, Completion completion)
{
    printLine(QStringLiteral("🎤 Sending audio to local ASR: ") + audioPath);
    QFile file(audioPath);
    if (!file.open(QIODevice::ReadOnly)) {
        completion(ServiceError{errorDomain, 2, QStringLiteral("Failed to read audio file")});
        return;
    }
    // Reads the whole file into memory on the calling thread before anything is sent.
    const QByteArray bytes = file.readAll();
    const auto label = fileLabel(audioPath, bytes);
    const NetworkRequest request = makeFileRequest(bytes, label.first, label.second, MultipartFormData::makeBoundary());
    printLine(QStringLiteral("📊 Audio size: %1 bytes").arg(bytes.size()));
    const double started = Scheduler::shared().uptime();
    NetworkSession::shared().send(request, [completion = std::move(completion), started](const NetworkResult &r) {
        completion(readReply(r, Scheduler::shared().uptime() - started, false));
    });
}
