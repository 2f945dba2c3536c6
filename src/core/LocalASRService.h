#pragma once

#include "core/LocalASRResult.h"
#include "core/ServiceError.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <variant>

struct NetworkRequest;
struct NetworkResult;

// Client of the local speech recognition service: uploads raw PCM or an audio file as
// multipart form data and reads the reply. Holds no state; completions arrive on the HTTP
// session's queue, never on the main queue.
class LocalASRService {
public:
    using Outcome = std::variant<LocalASRResult, ServiceError>;
    using Completion = std::function<void(const Outcome &)>;

    static inline const QString errorDomain = QStringLiteral("LocalASRService");
    static constexpr double timeout = 30.0;
    // A transcript with its alternatives and metadata is a few KiB; anything near this is not one.
    static constexpr qint64 maxReplyBytes = 4 * 1024 * 1024;

    static LocalASRService &shared();

    // pcmData: 16-bit mono PCM at sampleRate (callers pass 16000).
    void transcribePCM(const QByteArray &pcmData, int sampleRate, Completion completion, int topK = 5);
    // A WAV or AAC (.m4a) file, labelled by its real format.
    void transcribe(const QString &audioPath, Completion completion);

    // The two request forms, exactly as sent.
    static NetworkRequest makePCMRequest(const QByteArray &pcmData, int sampleRate, const QString &boundary,
                                         int topK = 5);
    static NetworkRequest makeFileRequest(const QByteArray &fileBytes, const QString &fileName,
                                          const QString &contentType, const QString &boundary);
    // File name and content type by the file's own header: WAV → audio.wav/audio/wav,
    // MPEG-4 audio → audio.m4a/audio/mp4; others by extension, else WAV.
    static QPair<QString, QString> fileLabel(const QString &path, const QByteArray &bytes);

    // The reply: transport and HTTP status errors, a missing body, JSON and shape errors.
    static Outcome readReply(const NetworkResult &result, double elapsed, bool pcmRequest);
};
