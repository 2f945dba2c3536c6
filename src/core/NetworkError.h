#pragma once

#include <QByteArray>
#include <QString>

// An error of an HTTP exchange. A reply outside 2xx is an error of the "HTTP" domain whose code is
// the status; transport failures are errors of the "Network" domain with the codes below.
struct NetworkError {
    static inline const QString httpDomain = QStringLiteral("HTTP");
    static inline const QString transportDomain = QStringLiteral("Network");

    static constexpr int unknown = -1;
    static constexpr int cancelled = -999;
    static constexpr int badURL = -1000;
    static constexpr int timedOut = -1001;
    static constexpr int cannotFindHost = -1003;
    static constexpr int cannotConnectToHost = -1004;
    static constexpr int connectionLost = -1005;
    static constexpr int dataLengthExceedsMaximum = -1103;

    QString domain;
    int code = unknown;
    QString description;
    int statusCode = 0;  // HTTP errors only
    QByteArray body;     // HTTP errors only: the reply's body
    // Transport errors: false when no byte of the request was handed to the connection (refused,
    // a connect or TLS handshake that failed or timed out, cancelled before it was connected).
    bool requestSent = true;

    bool isTimeout() const { return domain == transportDomain && code == timedOut; }
    bool isHttpStatus() const { return domain == httpDomain; }
    // The request never got to the peer (refused, no such host, never connected): nothing of it
    // arrived, so sending it again cannot make it arrive twice. A lost reply or a time-out once the
    // request went out may follow an arrival.
    bool neverReachedPeer() const
    {
        return domain == transportDomain && (code == cannotConnectToHost || code == cannotFindHost || !requestSent);
    }

    static NetworkError transport(int code, const QString &description);
    static NetworkError httpStatus(int status, const QByteArray &body);

    // One readable line for the user: "HTTP 500: <what the body says>" (replyMessage), or the
    // transport's description. With a service ("the research service"), a transport failure names
    // it: "the research service is not running (connection refused)", "… did not answer in time".
    QString reason(const QString &service = {}) const;
    // The same kind of line for a reply that arrived but could not be decoded.
    static QString unreadableReply(const QString &detail);
    // What a reply body says about a failure, in one line of at most maxReasonLength characters:
    // of a JSON object its "detail", else its "error", else its "message", each only as text (an
    // object's own text "message", or a list of validation problems' "msg" texts, count as text);
    // else the title of an HTML page; else short plain text. Empty for anything else (other JSON,
    // an event stream, bytes that are no UTF-8).
    static QString replyMessage(const QByteArray &body);
    static constexpr int maxReasonLength = 160;
};
