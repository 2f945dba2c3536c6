#pragma once

#include "core/NetworkTask.h"
#include "accounts/ContactRecord.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class NetworkSession;
struct NetworkRequest;

// The backend's two contact requests: the device's frequent contacts and a search by text. Both
// carry the signed-in account's token. The completion runs on the session's queue with the
// reply's contacts, or nothing when the body holds no list of contact objects (the status code is
// not looked at).
class ContactsClient {
public:
    using Completion = std::function<void(std::optional<QList<ContactRecord>>)>;
    static constexpr qint64 maxReplyBytes = 1024 * 1024;

    // nullptr: NetworkSession::shared().
    explicit ContactsClient(NetworkSession *session = nullptr);

    // <backend>/contacts/frequent/<device id as one encoded segment>.
    static QUrl frequentURL(const QString &deviceId);
    // <backend>/contacts/search?device_user_id=…&query=…, both values encoded.
    static QUrl searchURL(const QString &deviceId, const QString &query);
    // The signed-in account's token, when there is one.
    static std::optional<QString> currentIdToken();
    // Adds the signed-in account's bearer token to a backend request.
    static void authorize(NetworkRequest &request);

    NetworkTask fetchFrequent(const QString &deviceId, Completion completion) const;
    NetworkTask search(const QString &deviceId, const QString &query, Completion completion) const;

private:
    NetworkTask get(const QUrl &url, Completion completion) const;

    NetworkSession *m_session;
};
