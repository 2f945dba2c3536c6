/*
 * Checks how a failed exchange is put into words for a user. NetworkError turns a status and body,
 * or a transport code and description, into one short line. NetworkResult builds on that:
 * failureReason() explains a reply that gave nothing usable, and writeRefusal() decides whether a
 * write was taken. The tests are tables of made-up results beside the exact text expected, so a
 * change of wording or of the order in which a body's members are considered shows up here.
 */
#include "core/NetworkError.h"
#include "core/NetworkRequest.h"

#include <gtest/gtest.h>

namespace {

// The line a user reads for a failed exchange: the status with what the body says, one line.
TEST(NetworkError, ReasonIsOneReadableLine)
{
    // Five hundred characters, used after the table to force a cut.
    const QString longText = QString("word ").repeated(100);
    // The body is searched for something a person can read: a text member of a JSON object, the
    // title of an HTML page, or plain text with its white space folded. A member without usable
    // text is passed over, so with a detail object and the number 17 as error, the message "quota
    // exceeded" is taken. Event streams, broken JSON and bytes that are not UTF-8 add nothing, and
    // the bare status remains.
    const struct {
        const char *name;
        NetworkError error;
        QString reason;
    } cases[] = {
        {"JSON detail", NetworkError::httpStatus(500, R"({"detail": "database unavailable"})"),
         "HTTP 500: database unavailable"},
        {"JSON error", NetworkError::httpStatus(503, R"({"error": "overloaded", "detail": null})"), "HTTP 503: overloaded"},
        {"nested error message", NetworkError::httpStatus(400, R"({"error": {"message": "bad id", "code": 7}})"),
         "HTTP 400: bad id"},
        {"validation list", NetworkError::httpStatus(422, R"({"detail": [{"loc": ["q"], "msg": "field required"}]})"),
         "HTTP 422: field required"},
        {"JSON without a message", NetworkError::httpStatus(500, R"({"success": false})"), "HTTP 500"},
        {"members that are no text are passed over", NetworkError::httpStatus(500,
             R"({"detail": {"code": 5}, "error": 17, "message": "quota exceeded"})"), "HTTP 500: quota exceeded"},
        {"a message that is no text", NetworkError::httpStatus(500, R"({"message": ["a", "b"], "records": [1]})"),
         "HTTP 500"},
        {"HTML page", NetworkError::httpStatus(502, "<html><head><title>502 Bad Gateway</title></head><body>x</body></html>"),
         "HTTP 502: 502 Bad Gateway"},
        {"plain text over lines", NetworkError::httpStatus(500, "Internal\n  Server   Error\n"),
         "HTTP 500: Internal Server Error"},
        {"event stream", NetworkError::httpStatus(500, "data: {\"step_type\": \"x\"}\n\n"), "HTTP 500"},
        {"event stream opening with a comment", NetworkError::httpStatus(500, ": stream\n\ndata: {}\n\n"), "HTTP 500"},
        {"broken JSON", NetworkError::httpStatus(500, "{\"detail\": "), "HTTP 500"},
        {"no body", NetworkError::httpStatus(404, {}), "HTTP 404"},
        {"not UTF-8", NetworkError::httpStatus(500, QByteArray("\xff\xfe\x00", 3)), "HTTP 500"},
        {"transport", NetworkError::transport(NetworkError::cannotConnectToHost, "Connection refused"),
         "Connection refused"},
        {"transport over lines", NetworkError::transport(NetworkError::unknown, "Host\nunreachable "), "Host unreachable"},
        {"transport without words", NetworkError::transport(NetworkError::unknown, {}), "the request failed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.reason(), c.reason);
    }
    // A long message is cut to one short line ending in "…".
    const QString cut = NetworkError::httpStatus(500, longText.toUtf8()).reason();
    EXPECT_TRUE(cut.startsWith("HTTP 500: word word"));
    EXPECT_TRUE(cut.endsWith("…"));
    // The bound covers the "HTTP 500: " prefix and the ellipsis as well as the text.
    EXPECT_LE(cut.size(), 200);
    // A cut never splits a character: neither a pair of UTF-16 units nor a cluster of several.
    for (const QString &glyph : {QStringLiteral("😀"), QStringLiteral("👩‍👩‍👧"), QStringLiteral("🇫🇷")}) {
        SCOPED_TRACE(glyph.toStdString());
        // The leading "x" shifts the glyphs by one unit, so a cut at an even number of UTF-16
        // units would fall inside a surrogate pair.
        const QString cut = NetworkError::replyMessage(("{\"detail\": \"x" + glyph.repeated(200) + "\"}").toUtf8());
        ASSERT_TRUE(cut.endsWith("…"));
        // The limit counts visible characters, not UTF-16 units: "x" and "…" take two places and
        // whole glyphs fill the rest, though the family glyph alone is eight units long.
        EXPECT_EQ(cut, "x" + glyph.repeated(NetworkError::maxReasonLength - 2) + "…");
    }
    // A message that fits is whole, without "…".
    EXPECT_EQ(NetworkError::replyMessage(QString("{\"error\": \"%1\"}").arg(QString("👩‍👩‍👧").repeated(160)).toUtf8()),
              QString("👩‍👩‍👧").repeated(160));

    // The parser's remark goes in parentheses, which disappear when there is none.
    EXPECT_EQ(NetworkError::unreadableReply("illegal value"), "the reply could not be read (illegal value)");
    EXPECT_EQ(NetworkError::unreadableReply({}), "the reply could not be read");
}

// A transport failure names the service the user would not know failed; other failures keep
// their own line.
TEST(NetworkError, ReasonNamesTheServiceOfATransportFailure)
{
    const QString research = QStringLiteral("the research service");
    // The error code picks the sentence, and the description is mostly replaced: a time-out reads
    // the same whatever the transport said. An unknown code keeps the description after the
    // service's name, as the one clue there is. A cancelled request and an HTTP status do not
    // mention the service.
    const struct {
        NetworkError error;
        QString reason;
    } cases[] = {
        {NetworkError::transport(NetworkError::cannotConnectToHost, "Connection refused"),
         "the research service is not running (connection refused)"},
        {NetworkError::transport(NetworkError::timedOut, "The request timed out."),
         "the research service did not answer in time"},
        {NetworkError::transport(NetworkError::cannotFindHost, "Host not found"),
         "the address of the research service could not be found"},
        {NetworkError::transport(NetworkError::connectionLost, "The connection closed before any reply"),
         "the research service closed the connection before its reply was complete"},
        {NetworkError::transport(NetworkError::dataLengthExceedsMaximum, "reply too large"),
         "the research service's reply was too large"},
        {NetworkError::transport(NetworkError::unknown, "Network unreachable"),
         "could not reach the research service: Network unreachable"},
        {NetworkError::transport(NetworkError::cancelled, "cancelled"), "cancelled"},
        {NetworkError::httpStatus(503, R"({"detail": "model loading"})"), "HTTP 503: model loading"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        EXPECT_EQ(c.error.reason(research), c.reason);
    }
    // Whoever shows an error status's description reads the same line, not the raw body.
    EXPECT_EQ(NetworkError::httpStatus(500, R"({"detail": "db down"})").description, "HTTP 500: db down");
}

namespace {
// A finished exchange: its status and body, an error for a status outside 2xx.
NetworkResult reply(int status, const QByteArray &body)
{
    NetworkResult r;
    r.response.statusCode = status;
    r.response.body = body;
    // The error repeats the response's status and body, so the cases below can exercise both the
    // error's wording and the reading of the body.
    if (status < 200 || status >= 300)
        r.error = NetworkError::httpStatus(status, body);
    return r;
}

// A result with a transport error and an untouched response, as when no connection came about.
NetworkResult refusedResult()
{
    NetworkResult refused;
    refused.error = NetworkError::transport(NetworkError::cannotConnectToHost, "Connection refused");
    return refused;
}
} // namespace

// A reply that gives nothing usable says why: the failure, else what its JSON says, else that it
// could not be read; a success reply's plain text is no reason.
TEST(NetworkError, FailureReasonOfAReply)
{
    const NetworkResult refused = refusedResult();
    // The argument "no token" is what the caller found missing. It appears when the reply offers
    // no explanation: a 200 with success false and an error text yields that text, while the same
    // reply without the text yields "the reply could not be read (no token)". A failed exchange
    // keeps its own reason.
    const struct {
        const char *name;
        NetworkResult result;
        QString reason;
    } cases[] = {
        {"500 with detail", reply(500, R"({"detail": "calls service down for maintenance"})"),
         "HTTP 500: calls service down for maintenance"},
        {"403 with error", reply(403, R"({"error": "recipient refuses calls"})"), "HTTP 403: recipient refuses calls"},
        {"HTML page", reply(502, "<html><head><title>502 Bad Gateway</title></head></html>"), "HTTP 502: 502 Bad Gateway"},
        {"success that says it failed", reply(200, R"({"success": false, "error": "quota exceeded"})"), "quota exceeded"},
        {"success without a reason", reply(200, R"({"success": false})"), "the reply could not be read (no token)"},
        {"undecodable", reply(200, "this is not JSON {"), "the reply could not be read (no token)"},
        {"no body", reply(200, ""), "the reply could not be read (no token)"},
        {"refused", refused, "Connection refused"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result.failureReason("no token"), c.reason);
    }
    // With a service named, a transport failure takes the wording that mentions it; the empty
    // first argument leaves no trace.
    EXPECT_EQ(refused.failureReason({}, "the call service"), "the call service is not running (connection refused)");
}

// A write counts as taken only when the exchange succeeded and the reply does not say otherwise.
TEST(NetworkError, WriteRefusalOfAReply)
{
    const NetworkResult refused = refusedResult();
    // An empty refusal means the write was taken. A 2xx status is not enough: success false, even
    // as the text "false", a filled error member, the status "error" or a web page in place of the
    // reply all refuse it. Silence counts as consent, so an empty body, plain text, or JSON
    // without such a member passes, and so does an error that is null.
    const struct {
        const char *name;
        NetworkResult result;
        std::optional<QString> refusal;
    } cases[] = {
        {"500 with detail", reply(500, R"({"detail": "db down"})"), "HTTP 500: db down"},
        {"200 success false with error", reply(200, R"({"success": false, "error": "quota exceeded"})"),
         "quota exceeded"},
        {"201 success false with message", reply(201, R"({"success": false, "message": "read only"})"), "read only"},
        {"200 success false, no reason", reply(200, R"({"success": false})"), "the backend did not take it"},
        {"200 success as text", reply(200, R"({"success": "false"})"), "the backend did not take it"},
        {"200 success true", reply(200, R"({"success": true, "id": "a"})"), std::nullopt},
        {"200 without success", reply(200, R"({"id": "a"})"), std::nullopt},
        {"200 plain text", reply(200, "OK"), std::nullopt},
        {"204 no body", reply(204, ""), std::nullopt},
        {"200 error", reply(200, R"({"error": "quota exceeded"})"), "quota exceeded"},
        {"200 error object", reply(200, R"({"error": {"message": "quota exceeded"}})"), "quota exceeded"},
        {"200 status error", reply(200, R"({"status": "error"})"), "the backend did not take it"},
        {"200 status ok, no error", reply(200, R"({"status": "ok", "error": null})"), std::nullopt},
        {"200 sign-in page", reply(200, "<!DOCTYPE html><html><head><title>Sign in to Wi-Fi</title></head></html>"),
         "the reply could not be read (a web page came instead: Sign in to Wi-Fi)"},
        {"refused", refused, "Connection refused"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as optionals, so an empty string would not pass for a write that was taken.
        EXPECT_EQ(c.result.writeRefusal(), c.refusal);
    }
    // The name given replaces "the backend" in the fallback sentence.
    EXPECT_EQ(reply(200, R"({"success": false})").writeRefusal("the call service"),
              "the call service did not take it");
}

} // namespace
