/*
 * Sorts a finished exchange into one of four outcomes and runs a readable body through a fresh
 * ResearchStreamParser in one go, so a whole reply is read by the same rules as a live stream.
 */
#include "research/ResearchReply.h"

#include "research/ResearchStreamParser.h"

#include <QUtf8StringView>

ResearchReply ResearchReply::read(const NetworkResult &result)
{
    ResearchReply reply;
    // An HTTP status error passes this test, so that the check below can report it with its code
    // and body.
    if (result.error && !result.error->isHttpStatus()) {
        reply.kind = Kind::connectionFailure;
        reply.errorDescription = result.error->reason();
        return reply;
    }
    if (result.response.statusCode != 200) {
        reply.kind = Kind::serverError;
        reply.statusCode = result.response.statusCode;
        reply.errorDescription = NetworkError::httpStatus(reply.statusCode, result.response.body).reason();
        return reply;
    }
    const QByteArray &body = result.response.body;
    if (body.isEmpty() || !QUtf8StringView(body.constData(), body.size()).isValidUtf8()) {
        reply.kind = Kind::noResponse;
        return reply;
    }
    reply.kind = Kind::events;
    ResearchStreamParser parser;
    reply.events = parser.feed(body);
    // A last line without a line feed gives its event only here, and may still set the summary and
    // sources read next.
    reply.events += parser.finish();
    reply.summary = parser.summary();
    reply.sources = parser.sources();
    return reply;
}
