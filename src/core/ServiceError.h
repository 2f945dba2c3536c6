#pragma once

#include "core/NetworkError.h"

#include <QString>

// An error as the services of the voice pipeline report it: the service's domain, a code and a
// readable description shown to the user.
struct ServiceError {
    QString domain;
    int code = 0;
    QString description;

    // The local peers of a voice request, as the user knows them.
    enum class Peer { speechService, assistant };

    static ServiceError from(const NetworkError &e) { return ServiceError{e.domain, e.code, e.description}; }
    // The same error with a description that names the peer, gives the reason in one line (what
    // the body says, NetworkError::replyMessage) and, where the user can act, what to do.
    static ServiceError from(const NetworkError &e, Peer peer);
    bool operator==(const ServiceError &) const = default;
};
