/*
 * Posts a JSON body to the agent and turns whatever comes back into either the answer text or an
 * error. send() builds the request with make(), and its reply handler calls the completion once,
 * after readReply() has judged any body that arrived.
 */
#include "core/AgentProcessRequest.h"

#include "core/Config.h"
#include "core/NetworkSession.h"

#include <QJsonDocument>

NetworkRequest AgentProcessRequest::make(const QJsonObject &body, double timeout)
{
    // Works on a copy because the caller's body is const.
    QJsonObject sent = body;
    sent.remove(QStringLiteral("stream"));
    NetworkRequest request(Config::join(Config::agentURL(), QStringLiteral("/process")), "POST", timeout);
    request.setHeader("Content-Type", "application/json");
    request.maxReplyBytes = maxReplyBytes;
    request.body = QJsonDocument(sent).toJson(QJsonDocument::Compact);
    return request;
}

AgentProcessRequest::Outcome AgentProcessRequest::readReply(const QByteArray &body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return ServiceError{errorDomain, 1, QStringLiteral("The agent's reply could not be read.")};
    const QJsonObject reply = doc.object();
    const QJsonValue success = reply.value(QStringLiteral("success"));
    const QJsonValue text = reply.value(QStringLiteral("processed_text"));
    // A "success" of 1 or "true" is not accepted, but an empty "processed_text" is a valid answer.
    if (success.isBool() && success.toBool() && text.isString())
        return text.toString();
    const QJsonValue error = reply.value(QStringLiteral("error"));
    // Code 2 means a readable refusal, code 1 an unreadable reply.
    return ServiceError{errorDomain, 2, error.isString() ? error.toString() : QStringLiteral("The agent gave no answer.")};
}

void AgentProcessRequest::send(const QJsonObject &body, double timeout, Completion completion)
{
    NetworkSession::shared().send(make(body, timeout), [completion = std::move(completion)](const NetworkResult &r) {
        // An HTTP error status passes on, since its body may explain more: a 500 with
        // {"success":false,"error":"Model busy"} reports "Model busy".
        if (r.error && !r.error->isHttpStatus()) {
            completion(ServiceError::from(*r.error, ServiceError::Peer::assistant));
            return;
        }
        const Outcome outcome = readReply(r.response.body);
        // An error status is never an answer, whatever its body says.
        if (r.error && std::holds_alternative<QString>(outcome)) {
            completion(ServiceError::from(*r.error, ServiceError::Peer::assistant));
            return;
        }
        completion(outcome);
    });
}
