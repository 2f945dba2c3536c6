/*
 * Reports this device to the backend as online and keeps the list of other users who are online.
 * startPresence() sets up one timer for heartbeats and one for fetching the list; stopPresence()
 * ends both and signs the device off. All requests leave through send(), which adds the
 * authorization. A list that was read successfully is passed through Dispatch::main to
 * usersReceived(), which stores it and tells the listeners, while a failed fetch leaves the stored
 * list as it was.
 */
#include "calls/PresenceService.h"

#include "accounts/FirebaseAuthService.h"
#include "core/BearerAuthorization.h"
#include "core/Config.h"
#include "core/DeviceIdManager.h"
#include "core/Dispatch.h"
#include "core/NetworkSession.h"
#include "core/UserDefaults.h"
#include "core/ConsoleLine.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace {

const QString kUserNameKey = QStringLiteral("vesk_user_name");

QUrl onlineListURL(const QString &deviceId)
{
    QUrl url = Config::join(Config::backendURL(), QStringLiteral("/presence/online"));
    // Encoded so that a reserved character stays part of the value: "a&b" is sent as "a%26b".
    // Strict mode takes the text as already encoded.
    url.setQuery(QStringLiteral("excludeDeviceId=") + QString::fromLatin1(QUrl::toPercentEncoding(deviceId)),
        QUrl::StrictMode);
    return url;
}

// A transport failure; a reply of any status still carries a body worth reading.
bool isTransportError(const NetworkResult &result)
{
    return result.error && !result.error->isHttpStatus();
}

} // namespace

PresenceService &PresenceService::shared()
{
    // Lives for the whole process, so no timer is touched after the event loop is gone.
    static auto *service = new PresenceService;
    return *service;
}

PresenceService::PresenceService()
    : deviceIdProvider([] { return DeviceIdManager::shared().deviceId(); })
    , idToken([]() -> std::optional<QString> {
        // Asked again for each request, so a sign-in, sign-out or new token counts from the next
        // request on.
        if (const auto user = FirebaseAuthService::shared().currentUser())
            return user->idToken;
        return std::nullopt;
    })
    , m_self(std::make_shared<PresenceService *>(this))
{
}

// Callbacks hold only a weak_ptr to m_self, so a reply arriving after this finds no service to
// update.
PresenceService::~PresenceService()
{
    if (m_heartbeatTimer)
        m_heartbeatTimer->invalidate();
    if (m_refreshTimer)
        m_refreshTimer->invalidate();
}

void PresenceService::startPresence()
{
    // Sent at once, so the device does not have to wait a whole interval to be reported. The list
    // is not fetched here; that is left to the timer or to a direct call.
    sendHeartbeat();
    std::weak_ptr<PresenceService *> weak = m_self;
    // Starting twice replaces the timers rather than doubling the requests.
    if (m_heartbeatTimer)
        m_heartbeatTimer->invalidate();
    m_heartbeatTimer = Scheduler::shared().every(heartbeatInterval, [weak] {
        if (auto self = weak.lock())
            (*self)->sendHeartbeat();
    });
    if (m_refreshTimer)
        m_refreshTimer->invalidate();
    m_refreshTimer = Scheduler::shared().every(refreshInterval, [weak] {
        if (auto self = weak.lock())
            (*self)->fetchOnlineUsers();
    });
    printLine(QStringLiteral("✅ Presence service started"));
}

void PresenceService::stopPresence()
{
    if (m_heartbeatTimer)
        m_heartbeatTimer->invalidate();
    if (m_refreshTimer)
        m_refreshTimer->invalidate();
    // Both timers end before goOffline(), so that no later tick reports the device as online
    // again.
    m_heartbeatTimer.reset();
    m_refreshTimer.reset();
    goOffline();
    printLine(QStringLiteral("🔴 Presence service stopped"));
}

void PresenceService::sendHeartbeat()
{
    const QString deviceId = deviceIdProvider();
    // The device id serves as the user id as well.
    const QJsonObject body{{"userId", deviceId}, {"deviceId", deviceId},
        {"userName", UserDefaults::standard().stringForKey(kUserNameKey)}};
    send(NetworkRequest::postJSON(Config::join(Config::backendURL(), QStringLiteral("/presence/heartbeat")), body),
        [](const NetworkResult &result) {
            // Only a request that got no reply is reported; a reply with an error status passes
            // without a message.
            if (isTransportError(result))
                printLine("❌ Heartbeat failed: " + result.error->description);
        });
}

void PresenceService::goOffline()
{
    send(NetworkRequest::postJSON(Config::join(Config::backendURL(), QStringLiteral("/presence/offline")),
             QJsonObject{{"deviceId", deviceIdProvider()}}),
        [](const NetworkResult &) {});
}

void PresenceService::fetchOnlineUsers(UsersCompletion completion)
{
    std::weak_ptr<PresenceService *> weak = m_self;
    // Tells only the caller, with an empty list. onUsersUpdated is not run, so listeners keep what
    // they last received.
    auto fail = [completion] {
        Dispatch::main([completion] {
            if (completion)
                completion({});
        });
    };
    send(NetworkRequest::get(onlineListURL(deviceIdProvider())), [weak, completion, fail](const NetworkResult &r) {
        const QByteArray &body = r.response.body;
        // The status is not checked here: an error reply goes on to the parser and fails below
        // unless it holds a "users" array.
        if (isTransportError(r) || body.isEmpty())
            return fail();
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            printLine("❌ Failed to parse online users: " + parseError.errorString());
            return fail();
        }
        const QJsonValue users = doc.object().value("users");
        // If the document is an array, doc.object() is empty and "users" undefined, so this check
        // catches that case too.
        if (!doc.isObject() || !users.isArray())
            return fail();
        QList<OnlineUser> list;
        for (const QJsonValue &element : users.toArray()) {
            if (!element.isObject())
                return fail(); // one stray element makes the whole list unusable
            // An object without the two ids is merely skipped: a valid user followed by {} gives
            // one entry, followed by 5 it gives a failure. An empty array is a success and clears
            // the stored list.
            if (auto user = OnlineUser::fromListElement(element.toObject()))
                list.append(*user);
        }
        // If the service has gone in the meantime, the caller still gets the list.
        Dispatch::main([weak, list, completion] {
            if (auto self = weak.lock())
                (*self)->usersReceived(list, completion);
            else if (completion)
                completion(list);
        });
    });
}

void PresenceService::send(NetworkRequest request, std::function<void(const NetworkResult &)> completion)
{
    // Without an idToken function the request is treated like one with no user signed in.
    setBearerAuthorization(request, idToken ? idToken() : std::nullopt);
    NetworkSession::shared().send(request, std::move(completion));
}

void PresenceService::usersReceived(const QList<OnlineUser> &users, const UsersCompletion &completion)
{
    // Stored first, so that code called from either callback already finds the new list in
    // m_onlineUsers.
    m_onlineUsers = users;
    if (onUsersUpdated)
        onUsersUpdated(users);
    if (completion)
        completion(users);
}
