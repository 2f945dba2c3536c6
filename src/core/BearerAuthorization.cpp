/*
 * Writes the token as UTF-8 bytes into the request's authorization header.
 */
#include "core/BearerAuthorization.h"

void setBearerAuthorization(NetworkRequest &request, const std::optional<QString> &idToken)
{
    if (idToken && !idToken->isEmpty())
        request.setHeader("Authorization", "Bearer " + idToken->toUtf8());
}
