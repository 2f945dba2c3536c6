#pragma once

#include "core/NetworkRequest.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The local agent's answer to a speech request, judged by its body alone (the status code is not
// looked at): audio when "success" is the JSON value true and "audio" is strict base64.
struct TTSReply {
    enum class Kind { noBody, notJSON, audio, error, unexpected };

    static constexpr double timeout = 90.0;
    // Spoken answers are a few minutes at most; base64 WAV of that stays well under this.
    static constexpr qint64 maxReplyBytes = 48 * 1024 * 1024;

    Kind kind = Kind::noBody;
    QByteArray audio;
    QString error;

    static TTSReply parse(const QByteArray &body);
    // POST <agent>/tts with {"text", "voice"}, compact JSON.
    static NetworkRequest request(const QString &text, const QString &voice);
};
