/*
 * Checks status first, then the content type, then the first 512 bytes of the body, which catch a
 * page sent with another type or none.
 */
#include "core/WebPageReply.h"

#include "core/NetworkRequest.h"

bool isWebPageReply(const NetworkResult &result)
{
    const NetworkResponse &response = result.response;
    if (result.error || response.statusCode < 200 || response.statusCode > 299)
        return false;
    if (response.header("Content-Type").trimmed().toLower().startsWith("text/html"))
        return true;
    const QByteArray start = response.body.left(512).trimmed().toLower();
    return start.startsWith("<!doctype html") || start.startsWith("<html") || start.startsWith("<head");
}
