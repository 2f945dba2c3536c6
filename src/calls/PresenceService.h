#pragma once

#include "calls/OnlineUser.h"
#include "core/NetworkRequest.h"
#include "core/Scheduler.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Tells the backend that this installation is online (a heartbeat every 30 s) and keeps the list
// of the other users online (every 10 s) for the calls page. Main thread only.
class PresenceService {
public:
    using UsersCompletion = std::function<void(const QList<OnlineUser> &)>;

    static constexpr double heartbeatInterval = 30.0;
    static constexpr double refreshInterval = 10.0;

    static PresenceService &shared();
    PresenceService();
    ~PresenceService();
    PresenceService(const PresenceService &) = delete;
    PresenceService &operator=(const PresenceService &) = delete;

    // A heartbeat at once, then both timers (replacing running ones).
    void startPresence();
    // Both timers stopped; the backend is told this device went offline (not awaited).
    void stopPresence();
    // The completion (main queue) gets the list, or an empty one on any failure.
    void fetchOnlineUsers(UsersCompletion completion = {});

    bool isRunning() const { return m_heartbeatTimer || m_refreshTimer; }
    // The last list received successfully.
    QList<OnlineUser> onlineUsers() const { return m_onlineUsers; }
    // Called on the main queue with every list received successfully; set by the calls page.
    UsersCompletion onUsersUpdated;
    // Who this installation is towards the backend, read for every request.
    std::function<QString()> deviceIdProvider;
    // The signed-in account's token for the backend, read for every request.
    std::function<std::optional<QString>()> idToken;

private:
    void sendHeartbeat();
    void goOffline();
    void send(NetworkRequest request, std::function<void(const NetworkResult &)> completion);
    void usersReceived(const QList<OnlineUser> &users, const UsersCompletion &completion);

    Timer m_heartbeatTimer;
    Timer m_refreshTimer;
    QList<OnlineUser> m_onlineUsers;
    // Replies and timer ticks hold the service through this token, so they do nothing once it is gone.
    std::shared_ptr<PresenceService *> m_self;
};
