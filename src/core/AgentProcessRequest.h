#pragma once

#include "core/NetworkRequest.h"
#include "core/ServiceError.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <variant>

// The agent's whole-answer endpoint "/process", shared by every writer in the application:
// the request form and the reading of its reply.
class AgentProcessRequest {
public:
    using Outcome = std::variant<QString, ServiceError>; // the answer, or why there is none
    using Completion = std::function<void(const Outcome &)>;

    static inline const QString errorDomain = QStringLiteral("AgentProcessRequest");
    // The whole answer in one JSON object: a few pages of text at most.
    static constexpr qint64 maxReplyBytes = 4 * 1024 * 1024;

    // POST with "Content-Type: application/json" only; a "stream" key is never sent.
    static NetworkRequest make(const QJsonObject &body, double timeout);
    // An answer only for a JSON object whose "success" is true and "processed_text" is text.
    static Outcome readReply(const QByteArray &body);
    // Sends and reads; transport failures and error statuses are errors too. The completion runs
    // on the HTTP session's queue.
    static void send(const QJsonObject &body, double timeout, Completion completion);
};
