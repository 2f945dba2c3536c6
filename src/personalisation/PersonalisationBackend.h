#pragma once

#include "core/NetworkRequest.h"

#include <QString>

// Requests of the personalisation services to the backend: the configured base address, the
// user id as one path segment, and the signed-in user's token.
class PersonalisationBackend {
public:
    PersonalisationBackend() = delete;

    // The address of prefix + user id; invalid when the base address is not usable.
    static QUrl url(const QString &prefix, const QString &userId);
    // A request to url carrying "Authorization: Bearer <idToken>" while a user is signed in.
    static NetworkRequest request(const QUrl &url, const QByteArray &method, double timeout);
};
