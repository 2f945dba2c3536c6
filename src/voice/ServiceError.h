#pragma once

#include <QString>

// An error as the services of the voice pipeline report it: the service's domain, a code and a
// readable description shown to the user.
struct ServiceError {
    QString domain;
    int code = 0;
    QString description;

    bool operator==(const ServiceError &) const = default;
};
