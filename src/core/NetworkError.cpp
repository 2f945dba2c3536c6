#include "core/NetworkError.h"

NetworkError NetworkError::transport(int code, const QString &description)
{
    return NetworkError{transportDomain, code, description, 0, {}};
}

NetworkError NetworkError::httpStatus(int status, const QByteArray &body)
{
    QString description = QStringLiteral("HTTP %1").arg(status);
    // A short readable excerpt of the body helps the status line; the whole body stays in `body`.
    const QString text = QString::fromUtf8(body.left(200)).simplified();
    if (!text.isEmpty())
        description += QStringLiteral(": ") + text;
    return NetworkError{httpDomain, status, description, status, body};
}
