/*
 * Builds the addresses of the contact requests, adds the account's token and sends them through a
 * network session. Both public requests end in get, which turns the reply body into contacts for
 * the completion.
 */
#include "accounts/ContactsClient.h"

#include "accounts/FirebaseAuthService.h"
#include "core/BearerAuthorization.h"
#include "core/Config.h"
#include "core/NetworkSession.h"

#include <QUrlQuery>

ContactsClient::ContactsClient(NetworkSession *session) : m_session(session ? session : &NetworkSession::shared()) {}

QUrl ContactsClient::frequentURL(const QString &deviceId)
{
    const QString base = Config::join(Config::backendURL(), QStringLiteral("/contacts/frequent/")).toString(QUrl::FullyEncoded);
    // Encoding keeps the id in one path segment: "a/b" becomes "a%2Fb".
    return QUrl(base + QString::fromLatin1(QUrl::toPercentEncoding(deviceId)), QUrl::StrictMode);
}

QUrl ContactsClient::searchURL(const QString &deviceId, const QString &query)
{
    QUrl url = Config::join(Config::backendURL(), QStringLiteral("/contacts/search"));
    // Encoded by hand: QUrlQuery would leave "+", "&" and "=" as they are.
    const QString encoded = QStringLiteral("device_user_id=") + QString::fromLatin1(QUrl::toPercentEncoding(deviceId))
        + QStringLiteral("&query=") + QString::fromLatin1(QUrl::toPercentEncoding(query));
    // The text is already encoded, so a search for "a+b" arrives as "a%2Bb" and its plus is not
    // read as a space.
    url.setQuery(encoded, QUrl::StrictMode);
    return url;
}

std::optional<QString> ContactsClient::currentIdToken()
{
    // An empty token counts as no token.
    if (const auto user = FirebaseAuthService::shared().currentUser(); user && !user->idToken.isEmpty())
        return user->idToken;
    return std::nullopt;
}

void ContactsClient::authorize(NetworkRequest &request)
{
    setBearerAuthorization(request, currentIdToken());
}

NetworkTask ContactsClient::fetchFrequent(const QString &deviceId, Completion completion) const
{
    return get(frequentURL(deviceId), std::move(completion));
}

NetworkTask ContactsClient::search(const QString &deviceId, const QString &query, Completion completion) const
{
    return get(searchURL(deviceId, query), std::move(completion));
}

NetworkTask ContactsClient::get(const QUrl &url, Completion completion) const
{
    // An unusable address is answered here, before get returns and on the caller's thread, with an
    // empty task.
    if (!url.isValid() || url.scheme().isEmpty()) {
        completion(std::nullopt);
        return {};
    }
    NetworkRequest request = NetworkRequest::get(url);
    request.maxReplyBytes = maxReplyBytes;
    authorize(request);
    return m_session->send(request, [completion = std::move(completion)](const NetworkResult &result) {
        // The result's error is not looked at either: an empty body is no JSON object and so gives
        // nothing.
        completion(ContactRecord::listFromReply(result.response.body));
    });
}
