#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QUrl>

#include "core/NetworkError.h"

#include <optional>

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// A complete HTTP request: the client adds nothing of its own. Multipart bodies are given as bytes
// with their "Content-Type" header (boundary included) set by the caller.
struct NetworkRequest {
    static constexpr double defaultTimeout = 60.0;
    static constexpr qint64 defaultMaxReplyBytes = 4 * 1024 * 1024;

    QUrl url;
    QByteArray method = "GET";
    HttpHeaders headers;
    QByteArray body;
    // Seconds. NetworkSession: the whole exchange; SSEClient: the longest wait for the next bytes.
    double timeout = defaultTimeout;
    // NetworkSession: seconds without reply bytes before the exchange ends (0: no such limit);
    // unset: the session's own rule. A request made with a time-out of its own waits that long
    // (0), whatever its value; one made without has the session's shorter idle limit.
    std::optional<double> idleTimeout;
    // The most body bytes read into memory; a longer reply ends the exchange with an error.
    qint64 maxReplyBytes = defaultMaxReplyBytes;
    // A POST or PATCH that changes nothing when it arrives twice (a transcription): it may share
    // kept-alive connections, where a closed one makes the client send it again. Any other POST
    // goes out once, on a connection of its own (HttpExchange).
    bool safeToRepeat = false;

    NetworkRequest() = default;
    explicit NetworkRequest(QUrl url, QByteArray method = "GET");
    NetworkRequest(QUrl url, QByteArray method, double timeout);

    // Replaces any header of that name (names compare case-insensitively).
    NetworkRequest &setHeader(const QByteArray &name, const QByteArray &value);
    QByteArray header(const QByteArray &name) const;

    // Without a time-out: the session's default (defaultTimeout in all, a shorter idle limit).
    static NetworkRequest get(const QUrl &url);
    static NetworkRequest get(const QUrl &url, double timeout);
    static NetworkRequest post(const QUrl &url, QByteArray body, const QByteArray &contentType);
    static NetworkRequest post(const QUrl &url, QByteArray body, const QByteArray &contentType, double timeout);
    static NetworkRequest postJSON(const QUrl &url, const QJsonObject &json);
    static NetworkRequest postJSON(const QUrl &url, const QJsonObject &json, double timeout);
};

// Status, headers and body of a reply (also of one with an error status).
struct NetworkResponse {
    int statusCode = 0;
    HttpHeaders headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const;
};

// The outcome of one NetworkSession request.
struct NetworkResult {
    NetworkResponse response;
    std::optional<NetworkError> error;

    bool ok() const { return !error.has_value(); }
    // The body as a JSON object; empty when it is not one.
    QJsonObject jsonObject() const;
    // Why this reply gives nothing usable, in one line for the user: a failed exchange's reason
    // (NetworkError::reason, naming `service` when given); else what a JSON object body says
    // (NetworkError::replyMessage, as for {"success": false, "error": "quota exceeded"}); else
    // "the reply could not be read (<unreadableDetail>)".
    QString failureReason(const QString &unreadableDetail = {}, const QString &service = {}) const;
    // The same without the last resort: nothing when the reply came as success and says no reason.
    std::optional<QString> statedFailure(const QString &service = {}) const;
    // Why the peer did not take a write, or nothing when it did: a failed exchange or an error
    // status (statedFailure); a 2xx web page answering in the peer's place (isWebPageReply); or a
    // reply whose JSON object says it failed: a "success" that is not true, an "error" that is text,
    // an object or true, a "status" of "error" or "fail(ed)", as {"success": false, "error": "quota
    // exceeded"} (what it says, else that it was refused).
    std::optional<QString> writeRefusal(const QString &service = {}) const;
};
