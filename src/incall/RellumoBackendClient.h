#pragma once

#include "core/NetworkRequest.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// JSON requests of the in-call engine and screen to the cloud backend (Config::backendURL()).
// The base must be https; plain http is allowed only for loopback hosts. Requests carry the
// signed-in account's bearer token when there is one. Completions run on the main thread.
class RellumoBackendClient {
public:
    using Completion = std::function<void(const NetworkResult &)>;

    // Base + path, or nullopt (with one error line under logSource) when the base is refused.
    static std::optional<QUrl> url(const QString &path, const QString &logSource);
    static std::optional<QUrl> url(const QUrl &base, const QString &path, const QString &logSource);
    static bool isAllowedBase(const QUrl &base);
    // Percent-encodes a value as one path segment ("/" and "?" included).
    static QString pathSegment(const QString &value);
    // Percent-encodes a query value; everything outside the unreserved set, "+" included.
    static QString queryValue(const QString &value);

    // The description of a transport failure; nullopt when a reply arrived (any status).
    static std::optional<QString> transportError(const NetworkResult &result);
    // The reply body as a JSON object, whatever the status; nullopt when it is not one.
    static std::optional<QJsonObject> replyObject(const NetworkResult &result);

    static NetworkRequest postRequest(const QUrl &url, const QJsonObject &body, double timeout);
    static NetworkRequest getRequest(const QUrl &url, double timeout);

    // completion may be empty. The reply's JSON is read by the caller on the main thread.
    static void post(const QUrl &url, const QJsonObject &body, double timeout, Completion completion);
    static void get(const QUrl &url, double timeout, Completion completion);
    static void send(NetworkRequest request, Completion completion);
};
