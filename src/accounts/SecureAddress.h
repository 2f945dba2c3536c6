#pragma once

#include <QUrl>

// Whether a password or token may be sent to an address: https anywhere, plain http only to this
// machine (the loopback peers of the tests).
class SecureAddress {
public:
    static bool allowsCredentials(const QUrl &url);
    static bool isLoopbackHost(const QString &host);
};
