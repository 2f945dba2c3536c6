#include "core/NetworkError.h"

#include <gtest/gtest.h>

namespace {

// The line a user reads for a failed exchange: the status with what the body says, one line.
TEST(NetworkError, ReasonIsOneReadableLine)
{
    const QString longText = QString("word ").repeated(100);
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
    EXPECT_LE(cut.size(), 200);
    // A cut never splits a character made of two UTF-16 units.
    const QString emoji = QString("😀").repeated(120);
    const QString emojiCut = NetworkError::replyMessage(emoji.toUtf8());
    EXPECT_TRUE(emojiCut.endsWith("…"));
    EXPECT_FALSE(emojiCut.chopped(1).back().isHighSurrogate());

    EXPECT_EQ(NetworkError::unreadableReply("illegal value"), "the reply could not be read (illegal value)");
    EXPECT_EQ(NetworkError::unreadableReply({}), "the reply could not be read");
}

} // namespace
