/*
 * Judges an address by its scheme and host alone, without contacting it; an invalid address or one
 * with no host is refused before the scheme is considered.
 */
#include "accounts/SecureAddress.h"

#include <QHostAddress>

bool SecureAddress::isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // A host name does not parse as an address and leaves this null, with no DNS lookup made.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool SecureAddress::allowsCredentials(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}
