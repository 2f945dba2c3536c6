/*
 * Builds backend addresses, sends JSON requests and interprets the replies. A caller takes an
 * address from url(), the one place here that checks the base, and passes it to post() or get();
 * both build a request and hand it to send(), which brings the result to the main thread. There
 * transportError() separates a failed exchange from an answered one, and replyObject() extracts
 * the JSON. The class keeps no state between calls.
 */
#include "incall/RellumoBackendClient.h"

#include "accounts/FirebaseAuthService.h"
#include "core/BearerAuthorization.h"
#include "core/Config.h"
#include "core/Dispatch.h"
#include "core/Logger.h"
#include "core/NetworkSession.h"

#include <QHostAddress>
#include <QJsonDocument>

std::optional<QUrl> RellumoBackendClient::url(const QString &path, const QString &logSource)
{
    return url(Config::backendURL(), path, logSource);
}

std::optional<QUrl> RellumoBackendClient::url(const QUrl &base, const QString &path, const QString &logSource)
{
    // A base that is invalid or has no host ends here without a log line; only a disallowed one is
    // logged.
    if (!base.isValid() || base.host().isEmpty())
        return std::nullopt;
    if (!isAllowedBase(base)) {
        Logger::shared().log(logSource, LogLevel::error, QStringLiteral("Backend address refused: https required"));
        return std::nullopt;
    }
    const QUrl joined = Config::join(base, path);
    if (!joined.isValid())
        return std::nullopt;
    return joined;
}

bool RellumoBackendClient::isAllowedBase(const QUrl &base)
{
    const QString scheme = base.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = base.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // QHostAddress parses literal addresses and does no DNS lookup, so any name other than
    // localhost gives a null address and is refused over http.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString RellumoBackendClient::pathSegment(const QString &value)
{
    // The encoded form is pure ASCII, so fromLatin1 loses nothing: "a/b c" becomes "a%2Fb%20c".
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString RellumoBackendClient::queryValue(const QString &value)
{
    // A bare "+" is often decoded as a space in queries, hence "1+1" goes out as "1%2B1".
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

std::optional<QString> RellumoBackendClient::transportError(const NetworkResult &result)
{
    // An HTTP status error such as 404 still means the server answered, so it does not count as a
    // transport failure.
    if (!result.error || result.error->isHttpStatus())
        return std::nullopt;
    return result.error->description;
}

std::optional<QJsonObject> RellumoBackendClient::replyObject(const NetworkResult &result)
{
    if (transportError(result))
        return std::nullopt;
    const QByteArray &body = result.error ? result.error->body : result.response.body;
    QJsonParseError error;
    // An error without a body falls back to the response's body. If both are empty, parsing fails
    // and the caller gets nullopt, as with a JSON array.
    const QJsonDocument doc = QJsonDocument::fromJson(body.isEmpty() ? result.response.body : body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

namespace {
void addAuthorization(NetworkRequest &request)
{
    // The token is read when the request is built; when signed out, the request goes without the
    // header.
    if (const auto user = FirebaseAuthService::shared().currentUser())
        setBearerAuthorization(request, user->idToken);
}
} // namespace

NetworkRequest RellumoBackendClient::postRequest(const QUrl &url, const QJsonObject &body, double timeout)
{
    NetworkRequest request(url, "POST", timeout);
    request.setHeader("Content-Type", "application/json");
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    addAuthorization(request);
    return request;
}

NetworkRequest RellumoBackendClient::getRequest(const QUrl &url, double timeout)
{
    NetworkRequest request(url, "GET", timeout);
    addAuthorization(request);
    return request;
}

void RellumoBackendClient::post(const QUrl &url, const QJsonObject &body, double timeout, Completion completion)
{
    send(postRequest(url, body, timeout), std::move(completion));
}

void RellumoBackendClient::get(const QUrl &url, double timeout, Completion completion)
{
    send(getRequest(url, timeout), std::move(completion));
}

void RellumoBackendClient::send(NetworkRequest request, Completion completion)
{
    NetworkSession::shared().send(request, [completion = std::move(completion)](const NetworkResult &result) {
        if (!completion)
            return;
        // Captures the result by value, because the reference may no longer be valid when the main
        // thread runs this block.
        Dispatch::main([completion, result] { completion(result); });
    });
}
