/*
 * Places, answers and ends calls through the backend's HTTP interface and polls it for incoming
 * ones while idle. Requests go through send(), which adds the bearer token and brings the reply
 * back to the main thread, where the shared state is changed. A call placed here needs two
 * replies, a room and then a token, and a PendingStart shared by both reply handlers tells them
 * whether the start was given up meanwhile. Every status change passes through setCallStatus,
 * which also controls the timed return to idle. setCurrentUser has to come first, as nothing is
 * sent without a user.
 */
#include "calls/CallService.h"

#include "calls/CallOutbox.h"

#include "accounts/FirebaseAuthService.h"
#include "core/BearerAuthorization.h"
#include "core/Config.h"
#include "core/Dispatch.h"
#include "core/NetworkSession.h"
#include "core/NotificationCenter.h"
#include "core/UsageCounters.h"
#include "platform/Attention.h"
#include "core/ConsoleLine.h"

#include <QJsonDocument>
#include <QUrl>

#include <utility>

namespace {

const QString kCallStatusChanged = QStringLiteral("CallStatusChanged");
constexpr int kRefusedRoomsKept = 64;

// The codes tell callers the cases apart: 1 for no user, 2 for a reply without the wanted member,
// 3 for a call given up before it connected. fail() uses 0 when it is given no error.
CallError serviceError(int code, const QString &description)
{
    return CallError{CallError::domain, code, description};
}

CallError notLoggedIn()
{
    return serviceError(1, QStringLiteral("User not logged in"));
}

CallError endedBeforeConnecting()
{
    return serviceError(3, QStringLiteral("Call ended before it connected"));
}

const QString kCallService = QStringLiteral("the call service");

// A transport failure, its description naming the call service; a reply of any status still has a
// body that decides.
std::optional<CallError> transportError(const NetworkResult &result)
{
    // An HTTP status such as 404 is also held in result.error but is no transport failure: nullopt
    // sends the caller on to the body, where a missing member leads to invalidReply.
    if (!result.error || result.error->isHttpStatus())
        return std::nullopt;
    return CallError{result.error->domain, result.error->code, result.error->reason(kCallService)};
}

// A reply without the member that was asked for: error 2 with the reason the reply gives (its
// status and what its body says), or `unreadable` when it gives none.
CallError invalidReply(const NetworkResult &result, const QString &unreadable)
{
    return serviceError(2, result.statedFailure(kCallService).value_or(unreadable));
}

// The text member `key` of a body that is a JSON object.
std::optional<QString> textMember(const NetworkResult &result, const QString &key)
{
    const QJsonDocument doc = QJsonDocument::fromJson(result.response.body);
    const QJsonValue v = doc.object().value(key);
    // A body that is no JSON gives a null document whose object() is empty, so looking up the key
    // first does no harm. An empty text counts as present.
    if (!doc.isObject() || !v.isString())
        return std::nullopt;
    return v.toString();
}

} // namespace

CallService &CallService::shared()
{
    // Lives for the whole process: no timer is touched after the event loop is gone.
    static auto *service = new CallService;
    return *service;
}

CallService::CallService()
    : idToken([]() -> std::optional<QString> {
        if (const auto user = FirebaseAuthService::shared().currentUser())
            return user->idToken;
        return std::nullopt;
    })
    , m_self(std::make_shared<CallService *>(this))
{
}

CallService::~CallService()
{
    if (m_pollingTimer)
        m_pollingTimer->invalidate();
    if (m_settleTimer)
        m_settleTimer->invalidate();
}

// The order matters to callers: this cancels any pending return to idle, so a timer meant for the
// new status has to be set after this call, as endCall does.
void CallService::setCallStatus(CallStatus status)
{
    m_callStatus = status;
    // A pending return to idle belongs to the state it was set for.
    if (m_settleTimer)
        m_settleTimer->invalidate();
    std::weak_ptr<CallService *> weak = m_self;
    // A failure does not stick: the service is idle again a second later, so the poll resumes.
    if (status == CallStatus::failed) {
        m_settleTimer = Scheduler::shared().after(settleDelay, [weak] {
            // The status is checked again so that a failure which has already given way to another
            // state is not pushed to idle.
            if (auto self = weak.lock(); self && (*self)->m_callStatus == CallStatus::failed)
                (*self)->setCallStatus(CallStatus::idle);
        });
    }
    Dispatch::main([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        CallService &s = **self;
        // The status is read when the block runs, not when it was asked for. If connecting gives
        // way to connected before then, both blocks report connected and listeners do not see the
        // older state last.
        const CallStatus now = s.m_callStatus;
        if (s.onCallStatusChanged)
            s.onCallStatusChanged(now);
        NotificationCenter::defaultCenter().post(kCallStatusChanged, {{"status", callStatusRawValue(now)}});
    });
}

NetworkRequest CallService::post(const QString &path, const QJsonObject &body) const
{
    // Placing a call may keep the backend busy for a while before it says anything: the request
    // waits its whole time-out.
    return NetworkRequest::postJSON(Config::join(Config::backendURL(), path), body, postTimeout);
}

QUrl CallService::userURL(const QString &prefix) const
{
    const QString base = Config::join(Config::backendURL(), prefix).toString(QUrl::FullyEncoded);
    // The id is percent-encoded so that it stays one path segment: "a/b c" becomes "a%2Fb%20c".
    // Without a user the segment would be empty, so the callers check m_currentUserId before they
    // come here.
    return QUrl(base + QString::fromLatin1(QUrl::toPercentEncoding(m_currentUserId.value_or(QString()))),
        QUrl::StrictMode);
}

// The request is taken by value because the authorization header is added to this copy, with the
// token as it is at the moment of sending.
void CallService::send(NetworkRequest request, std::function<void(const NetworkResult &)> onMain)
{
    setBearerAuthorization(request, idToken ? idToken() : std::nullopt);
    std::weak_ptr<CallService *> weak = m_self;
    NetworkSession::shared().send(request, [weak, onMain = std::move(onMain)](const NetworkResult &result) {
        Dispatch::main([weak, onMain, result] {
            // Handlers run only while the service exists, which is why callers may capture this
            // directly. The check holds for the whole handler only if the service is destroyed on
            // the main thread. A completion waiting on a destroyed service is not called.
            if (weak.lock())
                onMain(result);
        });
    });
}

void CallService::setCurrentUser(const QString &userId)
{
    m_currentUserId = userId;
    startPollingForIncomingCalls();
}

// On success completion receives the room name, unlike answerCall, which passes the token; here
// the token is found in m_currentCall. Without a user, completion runs before this method returns.
void CallService::initiateCall(const QString &to, const QString &callerName, Completion completion)
{
    if (!m_currentUserId) {
        completion(std::nullopt, notLoggedIn());
        return;
    }
    // A start still under way is replaced: its callee stops ringing.
    abandonPendingStart(QStringLiteral("ended"));
    auto start = std::make_shared<PendingStart>();
    m_pendingStart = start;
    // For an outgoing call this field holds the id that was dialled; callerName is only sent to
    // the backend.
    m_currentCallerName = to;
    setCallStatus(CallStatus::ringing);
    const QString user = *m_currentUserId;
    send(post(QStringLiteral("/calls/initiate"), {{"callerId", user}, {"callerName", callerName}, {"recipientId", to}}),
        [this, start, completion](const NetworkResult &result) {
            const std::optional<CallError> transport = transportError(result);
            std::optional<QString> room;
            if (!transport)
                room = textMember(result, QStringLiteral("roomName"));
            // Given up before the room was known, the start could not be ended on the backend at
            // that time, so it happens here. The status is left alone because it may already
            // belong to another call.
            if (start->abandoned) {
                start->roomName = room;
                endAbandonedRoom(*start);
                completion(std::nullopt, endedBeforeConnecting());
                return;
            }
            if (!room) {
                // A start that is not abandoned is still the one in m_pendingStart, since a newer
                // one first abandons it. Resetting the member therefore cannot drop somebody
                // else's start.
                m_pendingStart.reset();
                const CallError error = transport.value_or(invalidReply(result, QStringLiteral("Invalid response")));
                fail(error);
                completion(std::nullopt, error);
                return;
            }
            // From here on the room is known, so abandonPendingStart can end it at once without
            // waiting for the token reply.
            start->roomName = room;
            getToken(*room, [this, start, room = *room, completion](std::optional<QString> token, std::optional<CallError> error) {
                // Given up while the token was on its way: the room was ended then.
                if (start->abandoned) {
                    completion(std::nullopt, endedBeforeConnecting());
                    return;
                }
                m_pendingStart.reset();
                if (!token) {
                    fail(error);
                    completion(std::nullopt, error);
                    return;
                }
                m_currentCall = CurrentCall{room, *token};
                setCallStatus(CallStatus::connecting);
                completion(room, std::nullopt);
            });
        });
}

void CallService::abandonPendingStart(const QString &reason)
{
    // The member is emptied first, and the flag lives on in the object the reply handlers share.
    // Without a pending start this does nothing, so callers need not check.
    const std::shared_ptr<PendingStart> start = std::exchange(m_pendingStart, nullptr);
    if (!start)
        return;
    start->abandoned = true;
    start->reason = reason;
    endAbandonedRoom(*start);
}

void CallService::endAbandonedRoom(const PendingStart &start)
{
    // Called both when the start is given up and when its room reply arrives late. Only one of the
    // two sends the request: on giving up if the room is known by then, else on the reply.
    if (!start.roomName || !m_currentUserId)
        return;
    send(post(QStringLiteral("/calls/end"), {{"userId", *m_currentUserId}, {"roomName", *start.roomName}, {"reason", start.reason}}),
        [](const NetworkResult &) {});
}

void CallService::fail(const std::optional<CallError> &error)
{
    // Set before the status changes, so a listener told of the failure finds its reason here.
    m_lastFailure = error.value_or(CallError{CallError::domain, 0, QStringLiteral("Unknown error")});
    setCallStatus(CallStatus::failed);
}

// Shared by placing and answering. It changes no status itself: both callers decide what a missing
// token means for their call.
void CallService::getToken(const QString &roomName, Completion completion)
{
    if (!m_currentUserId) {
        completion(std::nullopt, notLoggedIn());
        return;
    }
    const QString user = *m_currentUserId;
    send(post(QStringLiteral("/calls/token"), {{"userId", user}, {"identity", user}, {"roomName", roomName}}),
        [completion](const NetworkResult &result) {
            if (auto error = transportError(result))
                return completion(std::nullopt, error);
            if (const auto token = textMember(result, QStringLiteral("token")))
                return completion(*token, std::nullopt);
            completion(std::nullopt, invalidReply(result, QStringLiteral("Invalid token response")));
        });
}

void CallService::answerCall(const QString &roomName, Completion completion)
{
    if (!m_currentUserId) {
        completion(std::nullopt, notLoggedIn());
        return;
    }
    // An answered call is no longer ringing; left in place, a later refusal in endCall would be
    // sent for this room.
    if (m_ringingCall && m_ringingCall->roomName == roomName)
        m_ringingCall.reset();
    abandonPendingStart(QStringLiteral("ended"));
    setCallStatus(CallStatus::connecting);
    const QString user = *m_currentUserId;
    send(post(QStringLiteral("/calls/answer"), {{"userId", user}, {"roomName", roomName}}),
        [this, roomName, completion](const NetworkResult &) {
            // Whatever the answer request says, the token decides.
            getToken(roomName, [this, roomName, completion](std::optional<QString> token, std::optional<CallError> error) {
                if (!token) {
                    fail(error);
                    completion(std::nullopt, error);
                    return;
                }
                m_currentCall = CurrentCall{roomName, *token};
                setCallStatus(CallStatus::connected);
                std::weak_ptr<CallService *> weak = m_self;
                Dispatch::main([weak, roomName] {
                    auto self = weak.lock();
                    if (!self)
                        return;
                    // The caller's name is read when the notification goes out, so it is empty if
                    // the call was ended and the name cleared before then.
                    NotificationCenter::defaultCenter().post(CallNotifications::callConnected,
                        {{"roomName", roomName}, {"callerName", (*self)->m_currentCallerName.value_or(QString())}});
                });
                completion(*token, std::nullopt);
            });
        });
}

void CallService::endCall(const QString &reason)
{
    // Comes before the check for a current call, because a start under way has no m_currentCall
    // yet and would otherwise carry on after the user hung up.
    abandonPendingStart(reason);
    if (!m_currentUserId || !m_currentCall) {
        // A call refused while still ringing: the backend learns it too, and later polls that still
        // report the room do not bring it back.
        const bool refused = reason == QLatin1String("declined") || reason == QLatin1String("timeout");
        if (m_currentUserId && m_ringingCall && refused) {
            const QString room = m_ringingCall->roomName;
            m_refusedRooms.append(room);
            // The list keeps the newest 64 rooms: the 65th refusal pushes out the first, and that
            // room could ring again if the backend still reported it.
            while (m_refusedRooms.size() > kRefusedRoomsKept)
                m_refusedRooms.removeFirst();
            send(post(QStringLiteral("/calls/end"), {{"userId", *m_currentUserId}, {"roomName", room}, {"reason", reason}}),
                [](const NetworkResult &) {});
        }
        m_ringingCall.reset();
        setCallStatus(CallStatus::idle);
        return;
    }
    setCallStatus(reason == QLatin1String("declined") ? CallStatus::declined : CallStatus::ended);
    // The end of a call that ran is kept on this machine until the backend has it.
    (outbox ? *outbox : CallOutbox::shared())
        .submit(QStringLiteral("/calls/end"),
            {{"userId", *m_currentUserId}, {"roomName", m_currentCall->roomName}, {"reason", reason}},
            m_currentCallerName.value_or(QString()), postTimeout, idToken ? idToken() : std::nullopt);
    m_currentCall.reset();
    m_currentCallerName.reset();
    m_ringingCall.reset();
    // The terminal's stats count every call that was connected and ended, wherever it ran.
    UsageCounters::increment(UsageCounters::totalCallsKey);
    NotificationCenter::defaultCenter().post(CallNotifications::callEnded, {{"reason", reason}});
    std::weak_ptr<CallService *> weak = m_self;
    // Set after setCallStatus above, which would have cancelled it. The block needs no status
    // check of its own: another change of status in the meantime invalidates the timer.
    m_settleTimer = Scheduler::shared().after(settleDelay, [weak] {
        if (auto self = weak.lock())
            (*self)->setCallStatus(CallStatus::idle);
    });
}

// Every failure first tells failed, if there is one, and then completes with an empty list, so a
// caller waiting on completion alone still goes on. Without a user only completion is called, at
// once.
void CallService::fetchCallHistory(HistoryCompletion completion, std::function<void(const CallError &)> failed)
{
    if (!m_currentUserId) {
        completion({});
        return;
    }
    send(NetworkRequest::get(userURL(QStringLiteral("/calls/history/"))), [this, completion, failed](const NetworkResult &result) {
        if (auto error = transportError(result)) {
            if (failed)
                failed(*error);
            return completion({});
        }
        if (result.response.body.isEmpty()) {
            if (failed)
                failed(invalidReply(result, QStringLiteral("Empty history reply")));
            return completion({});
        }
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(result.response.body, &parseError);
        QString why;
        std::optional<QList<CallRecord>> calls;
        // The three causes are tested from the outside in, so why names the first that applies:
        // bad JSON, then a reply that is no object, then the member or record decodeCallHistory
        // refused.
        if (parseError.error != QJsonParseError::NoError)
            why = parseError.errorString();
        else if (!doc.isObject())
            why = QStringLiteral("reply is not an object");
        else
            calls = decodeCallHistory(doc.object(), &why);
        if (!calls) {
            printLine("Failed to decode call history: " + why);
            if (failed)
                failed(invalidReply(result, NetworkError::unreadableReply(why)));
            return completion({});
        }
        // Reached only with a decoded reply, so after a failed fetch listeners keep the history
        // they had. An empty but valid history does get through.
        if (onCallHistoryUpdated)
            onCallHistoryUpdated(*calls);
        completion(*calls);
    });
}

void CallService::startPollingForIncomingCalls()
{
    // Setting a user again would otherwise leave the old timer running beside the new one and
    // double the polling.
    if (m_pollingTimer)
        m_pollingTimer->invalidate();
    std::weak_ptr<CallService *> weak = m_self;
    m_pollingTimer = Scheduler::shared().every(pollInterval, [weak] {
        if (auto self = weak.lock())
            (*self)->checkForIncomingCalls();
    });
}

void CallService::checkForIncomingCalls()
{
    // Polling pauses during a call and in the short time after it, until setCallStatus brings the
    // service back to idle. The timer itself keeps running.
    if (!m_currentUserId || m_callStatus != CallStatus::idle)
        return;
    send(NetworkRequest::get(userURL(QStringLiteral("/calls/incoming/"))), [this](const NetworkResult &result) {
        if (transportError(result))
            return;
        const QJsonDocument doc = QJsonDocument::fromJson(result.response.body);
        const QJsonObject o = doc.object();
        const QJsonValue room = o.value("roomName"), callerId = o.value("callerId"), callerName = o.value("callerName");
        // hasIncoming has to be the JSON value true; 1 or "true" does not count. A reply that
        // fails here is ignored without a message, and the next poll asks again.
        if (!doc.isObject() || o.value("hasIncoming") != QJsonValue(true) || !room.isString() || !callerId.isString()
            || !callerName.isString())
            return;
        incomingCallFound(IncomingCall{room.toString(), callerId.toString(), callerName.toString()});
    });
}

void CallService::incomingCallFound(const IncomingCall &call)
{
    if (m_refusedRooms.contains(call.roomName))
        return;
    // Leaving idle stops further polls, so the same ringing call is not announced every interval.
    setCallStatus(CallStatus::ringing);
    m_currentCallerName = call.callerName;
    // Name and call are stored before anyone is told, because a listener may decline right away
    // and endCall takes the room to refuse from m_ringingCall.
    m_ringingCall = call;
    NotificationCenter::defaultCenter().post(CallNotifications::incomingCallReceived, {}, QVariant::fromValue(call));
    if (onIncomingCall)
        onIncomingCall(call);
    Attention::shared().requestAttention();
}
