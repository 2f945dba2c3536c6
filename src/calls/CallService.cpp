#include "calls/CallService.h"

#include "calls/IncomingCall.h"
#include "core/Config.h"
#include "core/Dispatch.h"
#include "core/NetworkSession.h"
#include "core/NotificationCenter.h"

CallService &CallService::shared()
{
    static CallService service;
    return service;
}

void CallService::setCurrentUser(const QString &userId)
{
    std::lock_guard lock(m_mutex);
    m_userId = userId;
}

void CallService::setCurrentCallerName(const QString &name)
{
    std::lock_guard lock(m_mutex);
    m_callerName = name;
}

std::optional<QString> CallService::currentRoom() const
{
    std::lock_guard lock(m_mutex);
    return m_room;
}

void CallService::answerCall(const QString &roomName, TokenCompletion completion)
{
    QString user;
    {
        std::lock_guard lock(m_mutex);
        user = m_userId;
    }
    if (user.isEmpty()) {
        completion(std::nullopt, QStringLiteral("User not logged in"));
        return;
    }
    const QUrl base = Config::backendURL();
    NetworkSession::shared().postJSON(Config::join(base, "/calls/answer"), {{"userId", user}, {"roomName", roomName}},
        [this, base, user, roomName, completion](const NetworkResult &) {
            // Whatever the answer request says, the token decides.
            NetworkSession::shared().postJSON(Config::join(base, "/calls/token"),
                {{"userId", user}, {"identity", user}, {"roomName", roomName}},
                [this, roomName, completion](const NetworkResult &r) {
                    if (r.error && !r.error->isHttpStatus()) {
                        completion(std::nullopt, r.error->description);
                        return;
                    }
                    const QJsonValue token = r.jsonObject().value("token");
                    if (!token.isString()) {
                        completion(std::nullopt, QStringLiteral("Invalid token response"));
                        return;
                    }
                    {
                        std::lock_guard lock(m_mutex);
                        m_room = roomName;
                    }
                    Dispatch::main([this, roomName] {
                        QString caller;
                        {
                            std::lock_guard lock(m_mutex);
                            caller = m_callerName;
                        }
                        NotificationCenter::defaultCenter().post(CallNotifications::callConnected,
                            {{"roomName", roomName}, {"callerName", caller}});
                    });
                    completion(token.toString(), QString());
                });
        });
}

void CallService::endCall(const QString &reason)
{
    QString user;
    std::optional<QString> room;
    {
        std::lock_guard lock(m_mutex);
        user = m_userId;
        room = m_room;
        m_room.reset();
        m_callerName.clear();
    }
    if (user.isEmpty() || !room)
        return; // nothing was answered: nothing to end
    NetworkSession::shared().postJSON(Config::join(Config::backendURL(), "/calls/end"),
        {{"userId", user}, {"roomName", *room}, {"reason", reason}}, [](const NetworkResult &) {});
    NotificationCenter::defaultCenter().post(CallNotifications::callEnded, {{"reason", reason}});
}
