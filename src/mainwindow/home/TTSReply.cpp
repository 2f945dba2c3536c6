/*
 * Builds the speech request and sorts its reply into one of five kinds. parse tests from the most
 * basic failure upwards, so the first match decides, and audio or error is filled only for the
 * kind of that name.
 */
#include "mainwindow/home/TTSReply.h"

#include "core/Config.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

TTSReply TTSReply::parse(const QByteArray &body)
{
    TTSReply reply;
    // Returned early to keep the noBody default; an empty body would otherwise be reported as
    // notJSON.
    if (body.isEmpty())
        return reply;
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject()) {
        reply.kind = Kind::notJSON;
        return reply;
    }
    const QJsonObject json = doc.object();
    const QJsonValue success = json.value("success");
    const QJsonValue audio = json.value("audio");
    if (success.isBool() && success.toBool() && audio.isString()) {
        const QString text = audio.toString();
        // Anything outside ASCII is outside the alphabet too (toLatin1 would fold it into '?').
        const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
        const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // Audio that cannot be decoded does not return here but falls through, so an "error" text
        // in the same reply is still reported, and otherwise the kind is unexpected.
        if (ascii && decoded) {
            reply.kind = Kind::audio;
            reply.audio = *decoded;
            return reply;
        }
    }
    if (json.value("error").isString()) {
        reply.kind = Kind::error;
        reply.error = json.value("error").toString();
        return reply;
    }
    reply.kind = Kind::unexpected;
    return reply;
}

NetworkRequest TTSReply::request(const QString &text, const QString &voice)
{
    QUrl url = Config::agentURL();
    // Appends to the configured path rather than replacing it: "/v1" becomes "/v1/tts".
    url.setPath(url.path() + "/tts");
    NetworkRequest request = NetworkRequest::postJSON(url, QJsonObject{{"text", text}, {"voice", voice}}, timeout);
    request.maxReplyBytes = maxReplyBytes;
    return request;
}
