/*
 * Turns a network failure into a sentence for the user, worded for the peer that failed. A reply
 * with an HTTP status is told by its number and the reason in its body; other failures are told by
 * their code, with the network error's own description as the fallback. Domain and code pass
 * through unchanged.
 */
#include "core/ServiceError.h"

#include "core/GraphemeText.h"

ServiceError ServiceError::from(const NetworkError &e, Peer peer)
{
    const bool speech = peer == Peer::speechService;
    // One form opens a sentence, the other stands inside it.
    const QString subject = speech ? QStringLiteral("The speech service") : QStringLiteral("The assistant");
    const QString object = speech ? QStringLiteral("the speech service") : QStringLiteral("the assistant");
    QString text;
    if (e.isHttpStatus()) {
        // A statusCode of 0 falls back to code. A 503 from the speech service reads "Speech
        // service error (HTTP 503)".
        text = QStringLiteral("%1 error (HTTP %2)")
                   .arg(speech ? QStringLiteral("Speech service") : QStringLiteral("Assistant"))
                   .arg(e.statusCode ? e.statusCode : e.code);
        // Appended after the arg() calls, so a percent sign in the reply is never taken for a
        // placeholder.
        const QString reason = NetworkError::replyMessage(e.body);
        if (!reason.isEmpty())
            text += QStringLiteral(": ") + reason;
    } else {
        switch (e.code) {
        case NetworkError::cannotConnectToHost:
            text = subject + QStringLiteral(" is not running (connection refused): restart Quovell to start its local services");
            break;
        case NetworkError::timedOut:
            text = subject + QStringLiteral(" did not answer in time");
            break;
        case NetworkError::connectionLost:
            text = speech ? QStringLiteral("The speech service closed the connection before it answered")
                          : QStringLiteral("The assistant's answer broke off: connection closed");
            break;
        case NetworkError::dataLengthExceedsMaximum:
            text = subject + QStringLiteral("'s reply was too large");
            break;
        case NetworkError::cannotFindHost:
            text = QStringLiteral("The address of %1 could not be found").arg(object);
            break;
        default:
            // Both values go into one arg() call: a "%2" inside the first or a "%1" inside the
            // description is left as text.
            text = QStringLiteral("Could not reach %1: %2").arg(object, GraphemeText::oneLine(e.description, NetworkError::maxReasonLength));
            break;
        }
    }
    return ServiceError{e.domain, e.code, text};
}
