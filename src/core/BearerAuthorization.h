#pragma once

#include "core/NetworkRequest.h"

#include <QString>

#include <optional>

// Sets "Authorization: Bearer <idToken>" on a backend request while an account is signed in; an
// absent or empty token leaves the request without the header.
void setBearerAuthorization(NetworkRequest &request, const std::optional<QString> &idToken);
