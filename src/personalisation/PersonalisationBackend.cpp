#include "personalisation/PersonalisationBackend.h"

#include "accounts/FirebaseAuthService.h"
#include "core/Config.h"

QUrl PersonalisationBackend::url(const QString &prefix, const QString &userId)
{
    // Device ids hold only letters, digits and "_"; anything else is encoded so it stays one segment.
    const QUrl url = Config::join(Config::backendURL(), prefix + QString::fromUtf8(QUrl::toPercentEncoding(userId)));
    if (!url.isValid() || url.scheme().isEmpty())
        return {};
    return url;
}

NetworkRequest PersonalisationBackend::request(const QUrl &url, const QByteArray &method, double timeout)
{
    NetworkRequest request(url, method, timeout);
    if (const auto user = FirebaseAuthService::shared().currentUser(); user && !user->idToken.isEmpty())
        request.setHeader("Authorization", "Bearer " + user->idToken.toUtf8());
    return request;
}
