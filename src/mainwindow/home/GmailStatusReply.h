#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// The backend's answer to the mail access check: "hasAccess" (Boolean, else false) and
// "unreadCount" (integer, else 0).
struct GmailStatusReply {
    bool hasAccess = false;
    int unreadCount = 0;

    // Nothing for an empty body, one that is no JSON or JSON that is not an object.
    static std::optional<GmailStatusReply> fromBody(const QByteArray &body);
    // <backend>/gmail/status/<device id as one encoded segment>.
    static QUrl url(const QString &deviceId);
    static constexpr qint64 maxReplyBytes = 64 * 1024;
};
