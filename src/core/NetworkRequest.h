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
    // unset: the session's own rule.
    std::optional<double> idleTimeout;
    // The most body bytes read into memory; a longer reply ends the exchange with an error.
    qint64 maxReplyBytes = defaultMaxReplyBytes;

    NetworkRequest() = default;
    explicit NetworkRequest(QUrl url, QByteArray method = "GET", double timeout = defaultTimeout);

    // Replaces any header of that name (names compare case-insensitively).
    NetworkRequest &setHeader(const QByteArray &name, const QByteArray &value);
    QByteArray header(const QByteArray &name) const;

    static NetworkRequest get(const QUrl &url, double timeout = defaultTimeout);
    static NetworkRequest post(const QUrl &url, QByteArray body, const QByteArray &contentType,
        double timeout = defaultTimeout);
    static NetworkRequest postJSON(const QUrl &url, const QJsonObject &json, double timeout = defaultTimeout);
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
};
