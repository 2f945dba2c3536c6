#pragma once

#include "core/NetworkError.h"

#include <QString>

// An error as the services of the voice pipeline report it: the service's domain, a code and a
// readable description shown to the user.
struct ServiceError {
    QString domain;
    int code = 0;
    QString description;

    static ServiceError from(const NetworkError &e) { return ServiceError{e.domain, e.code, e.description}; }
    bool operator==(const ServiceError &) const = default;
};
