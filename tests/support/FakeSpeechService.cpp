/*
 * Runs a loopback HTTP peer and points the speech service's environment variable at it, so code
 * reading that variable talks to the peer. Until a test scripts something else, transcriptions
 * succeed with an empty transcript. The reply helpers all end in the FakeReply overload, which
 * sets both transcription routes together.
 */
#include "support/FakeSpeechService.h"

FakeSpeechService::FakeSpeechService()
{
    // qgetenv() returns an empty array for both an unset and an empty variable, so whether it was
    // set is kept separately for the destructor.
    m_hadUrl = qEnvironmentVariableIsSet("QUOVELL_ASR_URL");
    m_previousUrl = qgetenv("QUOVELL_ASR_URL");
    qputenv("QUOVELL_ASR_URL", m_peer.baseUrl().toString().toUtf8());
    m_peer.route("GET", QStringLiteral("/"), FakeReply::json({{"status", "ok"}}));
    replyTranscript(QString());
}

FakeSpeechService::~FakeSpeechService()
{
    m_peer.stop();
    if (m_hadUrl)
        qputenv("QUOVELL_ASR_URL", m_previousUrl);
    else
        qunsetenv("QUOVELL_ASR_URL");
}

void FakeSpeechService::replyWith(FakeReply reply)
{
    m_peer.route("POST", QStringLiteral("/transcribe/pcm"), reply);
    m_peer.route("POST", QStringLiteral("/transcribe"), reply);
}

void FakeSpeechService::replyWith(const QJsonObject &reply, int status)
{
    replyWith(FakeReply::json(reply, status));
}

void FakeSpeechService::replyTranscript(const QString &transcript)
{
    replyWith(QJsonObject{{"transcript", transcript}});
}

QMap<QString, FakeSpeechService::Part> FakeSpeechService::parts(const CapturedRequest &request)
{
    QMap<QString, Part> out;
    for (const CapturedPart &p : request.parts)
        out.insert(QString::fromUtf8(p.name), Part{p.filename, p.contentType, p.content});
    return out;
}
