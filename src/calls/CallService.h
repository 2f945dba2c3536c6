#pragma once

#include <QString>

#include <functional>
#include <mutex>
#include <optional>

// One-to-one calls through the backend: answering an incoming call and ending the current one.
class CallService {
public:
    using TokenCompletion = std::function<void(std::optional<QString> token, QString error)>;

    static CallService &shared();

    // The identifier the backend knows this user by; without one nothing can be answered.
    void setCurrentUser(const QString &userId);
    void setCurrentCallerName(const QString &name);

    // POST /calls/answer, then /calls/token for the room; posts "CallConnected" on success.
    void answerCall(const QString &roomName, TokenCompletion completion);
    // POST /calls/end for the current call and posts "CallEnded" with the reason.
    void endCall(const QString &reason);

    std::optional<QString> currentRoom() const;
    // Opens the video call (token, room, caller); set by the calls page.
    std::function<void(const QString &, const QString &, const QString &)> onShowVideoCall;

private:
    mutable std::mutex m_mutex;
    QString m_userId;
    QString m_callerName;
    std::optional<QString> m_room;
};
