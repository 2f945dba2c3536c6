#pragma once

#include "calls/CallRecord.h"
#include "calls/CallStatus.h"
#include "calls/IncomingCall.h"
#include "core/Scheduler.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct NetworkRequest;
struct NetworkResult;
class CallOutbox;

// An error of a call operation: the service's own ("CallService", 1 "User not logged in", 2 for
// replies without the expected member) or a transport failure passed on.
struct CallError {
    static inline const QString domain = QStringLiteral("CallService");
    QString errorDomain;
    int code = 0;
    QString description;
};

// Signalling for one-to-one calls through the backend: placing, answering and ending calls,
// the call history, and a 3 s poll for incoming calls while idle. Main thread only: replies are
// acted on in the main queue, where every status change is announced through onCallStatusChanged
// and "CallStatusChanged".
class CallService {
public:
    struct CurrentCall {
        QString roomName;
        QString token;
        bool operator==(const CurrentCall &) const = default;
    };
    using Completion = std::function<void(std::optional<QString> value, std::optional<CallError> error)>;
    using HistoryCompletion = std::function<void(const QList<CallRecord> &)>;

    static constexpr double pollInterval = 3.0;
    // A POST waits this long for its whole reply, however long the backend stays silent.
    static constexpr double postTimeout = 60.0;
    // Seconds after an end (and after a failure) before the service is idle again.
    static constexpr double settleDelay = 1.0;

    static CallService &shared();
    CallService();
    ~CallService();
    CallService(const CallService &) = delete;
    CallService &operator=(const CallService &) = delete;

    // Sets the user and (re)starts the incoming-call poll.
    void setCurrentUser(const QString &userId);
    // Places a call to the user `to`; the completion gets the room name.
    void initiateCall(const QString &to, const QString &callerName, Completion completion);
    // Answers the call in roomName; the completion gets the access token.
    void answerCall(const QString &roomName, Completion completion);
    // "ended", "declined" or "timeout". Declining or timing out a call still ringing tells the
    // backend too; so does ending a call whose start is still under way, once its room is known.
    void endCall(const QString &reason);
    // The completion gets the records (empty on any failure); `failed`, when given, learns why first.
    void fetchCallHistory(HistoryCompletion completion, std::function<void(const CallError &)> failed = {});

    CallStatus callStatus() const { return m_callStatus; }
    // Why the service last went to `failed`.
    std::optional<CallError> lastFailure() const { return m_lastFailure; }
    std::optional<CurrentCall> currentCall() const { return m_currentCall; }
    std::optional<QString> currentCallerName() const { return m_currentCallerName; }
    std::optional<QString> currentUserId() const { return m_currentUserId; }
    // The incoming call the poll reported that is neither answered nor refused yet.
    std::optional<IncomingCall> ringingCall() const { return m_ringingCall; }
    bool isPolling() const { return m_pollingTimer && m_pollingTimer->isValid(); }

    std::function<void(const IncomingCall &)> onIncomingCall;
    std::function<void(CallStatus)> onCallStatusChanged;
    std::function<void(const QList<CallRecord> &)> onCallHistoryUpdated;
    // Opens a call on the Home screen (token, room, caller name); set by the main window.
    std::function<void(const QString &, const QString &, const QString &)> onShowVideoCall;
    std::function<void()> onHideVideoCall;
    // Shows on the Home screen, where the call would have run, that a call answered from the banner
    // or its notification could not be joined (room, caller name, reason); set by the main window.
    std::function<void(const QString &, const QString &, const QString &)> onShowCallFailure;
    // The signed-in account's token for the backend, read for every request.
    std::function<std::optional<QString>()> idToken;
    // Where the end of a call waits while the backend cannot be reached (the shared one unless replaced).
    CallOutbox *outbox = nullptr;

private:
    // An outgoing call between initiateCall and its token. Once given up (ended before it connected,
    // or replaced by another call), its room is ended with `reason` as soon as it is known, and the
    // service's state is no longer its to change.
    struct PendingStart {
        bool abandoned = false;
        QString reason;
        std::optional<QString> roomName;
    };
    void abandonPendingStart(const QString &reason);
    void endAbandonedRoom(const PendingStart &start);
    void setCallStatus(CallStatus status);
    void fail(const std::optional<CallError> &error);
    void getToken(const QString &roomName, Completion completion);
    void startPollingForIncomingCalls();
    void checkForIncomingCalls();
    void incomingCallFound(const IncomingCall &call);
    void send(NetworkRequest request, std::function<void(const NetworkResult &)> onMain);
    NetworkRequest post(const QString &path, const QJsonObject &body) const;
    QUrl userURL(const QString &prefix) const;

    Timer m_pollingTimer;
    Timer m_settleTimer;
    std::optional<QString> m_currentUserId;
    std::optional<QString> m_currentCallerName;
    std::optional<CurrentCall> m_currentCall;
    std::optional<IncomingCall> m_ringingCall;
    std::shared_ptr<PendingStart> m_pendingStart;
    QList<QString> m_refusedRooms; // declined or timed out, never announced again
    CallStatus m_callStatus = CallStatus::idle;
    std::optional<CallError> m_lastFailure;
    // Replies and timers hold the service through this token.
    std::shared_ptr<CallService *> m_self;
};
