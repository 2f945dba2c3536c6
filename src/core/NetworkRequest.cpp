/*
 * Builds HTTP requests and interprets their results. The factories go through the constructors and
 * post(), which also settle the time limits. On the result side, statedFailure() looks for a
 * reason in the error and then in a JSON object body, and failureReason() adds a last-resort
 * wording. writeRefusal() judges separately whether a write was taken, from the error, the status
 * and the body.
 */
#include "core/NetworkRequest.h"

#include "core/WebPageReply.h"

namespace {
// The first match wins; a missing header and one with an empty value both give an empty array.
QByteArray findHeader(const HttpHeaders &headers, const QByteArray &name)
{
    for (const auto &[k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return {};
}
} // namespace

NetworkRequest::NetworkRequest(QUrl url, QByteArray method)
    : url(std::move(url))
    , method(std::move(method))
{
}

// An idleTimeout of 0 lets a slow peer stay silent until the whole time-out has passed; left
// unset, the session's 15 seconds without bytes would end the exchange sooner.
NetworkRequest::NetworkRequest(QUrl url, QByteArray method, double timeout)
    : url(std::move(url))
    , method(std::move(method))
    , timeout(timeout)
    , idleTimeout(0)
{
}

NetworkRequest &NetworkRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    // Removing every match before appending leaves one header of the name, so setting
    // "content-type" after "Content-Type" does not send both. The new one goes to the end of the
    // list.
    headers.removeIf([&](const auto &h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.append({name, value});
    return *this;
}

QByteArray NetworkRequest::header(const QByteArray &name) const
{
    return findHeader(headers, name);
}

NetworkRequest NetworkRequest::get(const QUrl &url)
{
    return NetworkRequest(url, "GET");
}

NetworkRequest NetworkRequest::get(const QUrl &url, double timeout)
{
    return NetworkRequest(url, "GET", timeout);
}

NetworkRequest NetworkRequest::post(const QUrl &url, QByteArray body, const QByteArray &contentType)
{
    NetworkRequest r(url, "POST");
    r.body = std::move(body);
    r.setHeader("Content-Type", contentType);
    return r;
}

NetworkRequest NetworkRequest::post(const QUrl &url, QByteArray body, const QByteArray &contentType, double timeout)
{
    // The overload without a time-out leaves idleTimeout unset, so both limits are set here to
    // match the constructor that takes a time-out.
    NetworkRequest r = post(url, std::move(body), contentType);
    r.timeout = timeout;
    r.idleTimeout = 0;
    return r;
}

NetworkRequest NetworkRequest::postJSON(const QUrl &url, const QJsonObject &json)
{
    return post(url, QJsonDocument(json).toJson(QJsonDocument::Compact), "application/json");
}

NetworkRequest NetworkRequest::postJSON(const QUrl &url, const QJsonObject &json, double timeout)
{
    return post(url, QJsonDocument(json).toJson(QJsonDocument::Compact), "application/json", timeout);
}

QByteArray NetworkResponse::header(const QByteArray &name) const
{
    return findHeader(headers, name);
}

QJsonObject NetworkResult::jsonObject() const
{
    // A body that does not parse gives a null document, whose object() is empty, so the caller
    // cannot tell it from a real {}.
    return QJsonDocument::fromJson(response.body).object();
}

std::optional<QString> NetworkResult::statedFailure(const QString &service) const
{
    if (error)
        return error->reason(service);
    // A reply that came as success speaks only through a JSON object; any other body is unreadable.
    if (QJsonDocument::fromJson(response.body).isObject())
        if (const QString said = NetworkError::replyMessage(response.body); !said.isEmpty())
            return said;
    return std::nullopt;
}

// Besides a failed exchange or an error status: a 2xx web page (a captive portal's or a proxy's
// page answered in the peer's place), or a JSON object that says it failed: a "success" that is not
// true, an "error" that is text, an object or true, a "status" of "error" or "fail(ed)".
std::optional<QString> NetworkResult::writeRefusal(const QString &service) const
{
    if (error)
        return error->reason(service);
    // Reached only without an error; a default-constructed result, for example, has status 0 and
    // gives "HTTP 0".
    if (response.statusCode < 200 || response.statusCode > 299)
        return QStringLiteral("HTTP %1").arg(response.statusCode);
    const QString refused = service.isEmpty() ? QStringLiteral("the backend did not take it")
                                              : service + QStringLiteral(" did not take it");
    // Tested before the JSON check, which would take a page for an accepted write because it is no
    // JSON object.
    if (isWebPageReply(*this)) {
        const QString title = NetworkError::replyMessage(response.body);
        return NetworkError::unreadableReply(title.isEmpty() ? QStringLiteral("a web page came instead")
                                                             : QStringLiteral("a web page came instead: ") + title);
    }
    const QJsonDocument doc = QJsonDocument::fromJson(response.body);
    // A 2xx reply with an empty body or one that is no JSON object counts as accepted.
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const auto success = o.constFind(QLatin1String("success"));
    const QJsonValue err = o.value(QLatin1String("error"));
    // A status that is no string becomes empty here, so {"status": 500} is no failure, while
    // "ERROR" matches once lower-cased.
    const QString status = o.value(QLatin1String("status")).toString().toLower();
    // A missing "success" is no failure, but a present one must be the boolean true: 1, "true" and
    // null all count as failed. A blank "error" text, false or null does not.
    const bool failed = (success != o.constEnd() && *success != QJsonValue(true))
        || (err.isString() && !err.toString().trimmed().isEmpty()) || err.isObject() || err == QJsonValue(true)
        || status == QLatin1String("error") || status == QLatin1String("fail") || status == QLatin1String("failed");
    if (!failed)
        return std::nullopt;
    // {"status": "error", "message": "disk full"} gives "disk full"; {"success": false} has no
    // text and gives the general wording.
    const QString said = NetworkError::replyMessage(response.body);
    return said.isEmpty() ? refused : said;
}

QString NetworkResult::failureReason(const QString &unreadableDetail, const QString &service) const
{
    return statedFailure(service).value_or(NetworkError::unreadableReply(unreadableDetail));
}
