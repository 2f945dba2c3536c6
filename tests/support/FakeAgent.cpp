/*
 * Plays the agent by registering scripted replies as routes on a loopback HTTP peer. Construction
 * saves the QUOVELL_AGENT_URL environment variable, points it at the peer and gives the main
 * routes a default reply; destruction stops the peer and puts the variable back. The variable
 * belongs to the whole process, so overlapping instances must be destroyed in reverse order of
 * creation for the first value to return.
 */
#include "support/FakeAgent.h"

#include <QJsonDocument>

FakeAgent::FakeAgent()
{
    // Kept apart from the value because qgetenv returns an empty array both for an unset variable
    // and for one set to nothing; the destructor has to restore the right one.
    m_hadUrl = qEnvironmentVariableIsSet("QUOVELL_AGENT_URL");
    m_previousUrl = qgetenv("QUOVELL_AGENT_URL");
    qputenv("QUOVELL_AGENT_URL", m_peer.baseUrl().toString().toUtf8());
    m_peer.route("GET", QStringLiteral("/health"), FakeReply::json({{"status", "healthy"}}));
    streamEvents({});
    processReply(FakeReply::json({{"success", true}, {"processed_text", "OK"}}));
    researchEvents({});
    ttsReply(FakeReply::json({{"success", false}, {"error", "no voice loaded"}}));
}

FakeAgent::~FakeAgent()
{
    m_peer.stop();
    if (m_hadUrl)
        qputenv("QUOVELL_AGENT_URL", m_previousUrl);
    else
        qunsetenv("QUOVELL_AGENT_URL");
}

QByteArray FakeAgent::eventStream(const QList<QJsonObject> &events)
{
    QByteArray out;
    for (const QJsonObject &e : events)
        out += "data: " + QJsonDocument(e).toJson(QJsonDocument::Compact) + "\n\n";
    return out;
}

void FakeAgent::streamEvents(const QList<QJsonObject> &events, const QList<int> &splitOffsets)
{
    streamReply(FakeReply::split(eventStream(events), splitOffsets));
}

void FakeAgent::streamReply(FakeReply reply)
{
    m_peer.route("POST", QStringLiteral("/process/stream"), std::move(reply));
}

void FakeAgent::processReply(FakeReply reply)
{
    m_peer.route("POST", QStringLiteral("/process"), std::move(reply));
}

void FakeAgent::ttsReply(FakeReply reply)
{
    m_peer.route("POST", QStringLiteral("/tts"), std::move(reply));
}

FakeReply FakeAgent::ttsAudio(const QByteArray &audio, int status)
{
    // Base64 is plain ASCII, so the Latin-1 conversion loses nothing. The body says success
    // whatever the status, which lets a test pair it with an HTTP error.
    return FakeReply::json({{"success", true}, {"audio", QString::fromLatin1(audio.toBase64())}}, status);
}

void FakeAgent::processHangs()
{
    processReply(FakeReply::json({{"success", true}, {"processed_text", "late"}}).withDelay(-1));
}

void FakeAgent::processEmptyText()
{
    processReply(FakeReply::json({{"success", true}, {"processed_text", ""}}));
}

void FakeAgent::researchReply(FakeReply reply)
{
    m_peer.route("POST", QStringLiteral("/research/stream"), std::move(reply));
}

QByteArray FakeAgent::researchStream(const QList<QJsonObject> &events, bool withNoise)
{
    QByteArray out;
    if (withNoise)
        out += ": research stream\n\n";
    int n = 0;
    for (const QJsonObject &e : events) {
        // Ids count from 1 in each stream. Without noise the bytes are the same as those from
        // eventStream.
        if (withNoise)
            out += "event: step\nid: " + QByteArray::number(++n) + "\n";
        out += "data: " + QJsonDocument(e).toJson(QJsonDocument::Compact) + "\n\n";
    }
    if (withNoise)
        out += "data: [DONE]\n\n";
    return out;
}

QList<QByteArray> FakeAgent::cutEvery(const QByteArray &body, int size)
{
    QList<QByteArray> out;
    // Zero or less means one piece, and also keeps the loop below from never advancing. With size
    // 4, a body of 10 bytes gives pieces of 4, 4 and 2.
    if (size <= 0)
        return {body};
    for (qsizetype at = 0; at < body.size(); at += size)
        out.append(body.mid(at, size));
    return out;
}

void FakeAgent::researchEvents(const QList<QJsonObject> &events, int chunkSize, double chunkInterval)
{
    FakeReply reply = FakeReply::events(cutEvery(researchStream(events), chunkSize));
    reply.chunkInterval = chunkInterval;
    researchReply(std::move(reply));
}

void FakeAgent::streamRepliesByTranscript(const QList<QPair<QString, FakeReply>> &replies, FakeReply otherwise)
{
    // The replies are captured by value because the handler runs for later requests, after the
    // arguments are gone.
    m_peer.route("POST", QStringLiteral("/process/stream"), [replies, otherwise](const CapturedRequest &request) {
        const QString transcript = request.json().value("transcript").toString();
        // The first match wins, so a longer start must come before a shorter one it begins with:
        // "add" listed first would hide "add milk". An empty start matches every transcript.
        for (const auto &[start, reply] : replies) {
            if (transcript.startsWith(start))
                return reply;
        }
        return otherwise;
    });
}

void FakeAgent::weatherReply(FakeReply reply)
{
    m_peer.route("GET", QStringLiteral("/weather"), std::move(reply));
}

void FakeAgent::triggersReply(FakeReply reply)
{
    m_peer.route("POST", QStringLiteral("/triggers/evaluate"), std::move(reply));
}

void FakeAgent::researchStartReply(FakeReply reply)
{
    m_peer.route("POST", QStringLiteral("/research/start"), std::move(reply));
}

void FakeAgent::researchStatusReplies(const QString &id, QList<FakeReply> replies)
{
    // The id goes into the path unescaped, so it must be given as it appears in the request.
    m_peer.routeSequence("GET", "/research/" + id + "/status", std::move(replies));
}

QList<CapturedRequest> FakeAgent::researchStatusRequests() const
{
    QList<CapturedRequest> out;
    for (const CapturedRequest &r : m_peer.requests()) {
        // Both ends are checked because the id lies between them; this leaves out
        // "/research/start" and "/research/stream".
        if (r.path.startsWith(QLatin1String("/research/")) && r.path.endsWith(QLatin1String("/status")))
            out << r;
    }
    return out;
}
