/*
 * Pins down how ServiceError::from turns a NetworkError, together with the peer it came from, into
 * one sentence for the user. A table pairs HTTP failures with various reply bodies, then transport
 * failures, with the exact text each must give, and one loop sends every row through the same
 * conversion. The loop also holds the result to the domain and code of the error it was made from.
 */
#include "core/ServiceError.h"

#include <gtest/gtest.h>

using Peer = ServiceError::Peer;

// What the status line says after "❌ " for each way a peer of a voice request can fail.
TEST(ServiceError, FailuresNameTheServiceAndAReadableReason)
{
    // Its row expects 159 of these 400 characters and then the ellipsis U+2026, so the reason is
    // cut to 160 in all; the "Assistant error (HTTP 500): " before it is not counted.
    const QByteArray tooLong = "{\"detail\": \"" + QByteArray(400, 'x') + "\"}";
    struct Case {
        const char *name;
        // For an HTTP status the second argument is the raw reply body. A "detail" is preferred to
        // an "error", and a list of details gives its "msg" values joined with "; ". Plain text is
        // taken trimmed, while a web page or JSON without either key leaves the status alone.
        NetworkError error;
        Peer peer;
        // Compared whole, so any change of wording or punctuation in the conversion has to be made
        // here as well.
        QString text;
    } cases[] = {
        {"detail wins over error", NetworkError::httpStatus(500, R"J({"error": "Internal Server Error (fake)", "detail": "boom"})J"),
         Peer::assistant, "Assistant error (HTTP 500): boom"},
        {"error when there is no detail", NetworkError::httpStatus(503, R"({"error": "model offline"})"), Peer::speechService,
         "Speech service error (HTTP 503): model offline"},
        {"error object with a message", NetworkError::httpStatus(429, R"({"error": {"message": "slow down"}})"),
         Peer::assistant, "Assistant error (HTTP 429): slow down"},
        {"validation errors", NetworkError::httpStatus(422,
             R"({"detail": [{"loc": ["body", "transcript"], "msg": "field required"}, {"msg": "bad mode"}]})"),
         Peer::assistant, "Assistant error (HTTP 422): field required; bad mode"},
        {"message on several lines", NetworkError::httpStatus(500, "{\"detail\": \"first\\n  second\"}"), Peer::assistant,
         "Assistant error (HTTP 500): first second"},
        {"JSON without a reason", NetworkError::httpStatus(500, R"({"transcript": ""})"), Peer::speechService,
         "Speech service error (HTTP 500)"},
        {"empty body", NetworkError::httpStatus(502, ""), Peer::assistant, "Assistant error (HTTP 502)"},
        {"plain text body", NetworkError::httpStatus(500, "Internal Server Error\n"), Peer::assistant,
         "Assistant error (HTTP 500): Internal Server Error"},
        {"a web page", NetworkError::httpStatus(404, "<html><body>Not Found</body></html>"), Peer::speechService,
         "Speech service error (HTTP 404)"},
        {"a long reason is cut", NetworkError::httpStatus(500, tooLong), Peer::assistant,
         "Assistant error (HTTP 500): " + QString(159, 'x') + QChar(0x2026)},
        {"assistant not running", NetworkError::transport(NetworkError::cannotConnectToHost, "Connection refused"),
         Peer::assistant,
         "The assistant is not running (connection refused): restart Quovell to start its local services"},
        {"speech service not running", NetworkError::transport(NetworkError::cannotConnectToHost, "Connection refused"),
         Peer::speechService,
         "The speech service is not running (connection refused): restart Quovell to start its local services"},
        {"answer cut", NetworkError::transport(NetworkError::connectionLost, "The connection closed before the reply's last chunk"),
         Peer::assistant, "The assistant's answer broke off: connection closed"},
        {"speech service hung up", NetworkError::transport(NetworkError::connectionLost, "The connection closed"),
         Peer::speechService, "The speech service closed the connection before it answered"},
        {"time-out", NetworkError::transport(NetworkError::timedOut, "timed out"), Peer::assistant,
         "The assistant did not answer in time"},
        {"reply too large", NetworkError::transport(NetworkError::dataLengthExceedsMaximum, "reply too large"),
         Peer::speechService, "The speech service's reply was too large"},
        {"anything else", NetworkError::transport(NetworkError::unknown, "Network unreachable"), Peer::speechService,
         "Could not reach the speech service: Network unreachable"},
    };
    for (const Case &c : cases) {
        const ServiceError e = ServiceError::from(c.error, c.peer);
        EXPECT_EQ(e.description, c.text) << c.name;
        // The kind of failure stays for the code that tells them apart.
        EXPECT_EQ(e.domain, c.error.domain) << c.name;
        // Both are compared with the input error, so a row needs no expected domain or code of its
        // own.
        EXPECT_EQ(e.code, c.error.code) << c.name;
        // Reasons come from the peer and may span lines: "first\n  second" must end up as "first
        // second", the break and the blanks after it becoming one space.
        EXPECT_FALSE(e.description.contains('\n')) << c.name;
    }
}
