/*
 * Connects call events and notification actions to the call services and the windows. Constructing
 * the object only stores its collaborators; start() registers the categories, takes the
 * notification response slot and subscribes to the incoming, connected and ended events. Answering
 * from the banner and answering from a notification meet in one method, which leaves either the
 * video call or the failure on screen. Work that may arrive late carries a QPointer to the object
 * and does nothing once it is gone.
 */
#include "app/CallNotificationGlue.h"

#include "app/AppWindows.h"
#include "app/CallServices.h"
#include "core/Dispatch.h"
#include "core/Logger.h"

#include <QPointer>

namespace {
// Used for logging alone; the tab name "Calls" is written out at each navigateToTab call, so
// changing one does not change the other.
const QString kCalls = QStringLiteral("Calls");
}

// The services struct holds references, so copying it keeps nothing alive: the collaborators must
// outlive this object, whose destructor still reaches the notifications.
CallNotificationGlue::CallNotificationGlue(AppServices services, QObject *parent)
    : QObject(parent)
    , m_services(services)
{
}

CallNotificationGlue::~CallNotificationGlue()
{
    // The center and the notifications object are not owned here and would otherwise keep these
    // callbacks after the object is gone.
    for (NotificationCenter::Token t : m_observers)
        NotificationCenter::defaultCenter().removeObserver(t);
    m_services.notifications.onResponse = nullptr;
}

// Call it once per object: a second call would append a second set of observers, and each call
// event would then be handled twice.
void CallNotificationGlue::start()
{
    registerNotificationCategories();
    QPointer<CallNotificationGlue> self(this);
    m_services.notifications.onResponse = [self](const UserNotifications::Response &r) {
        if (self)
            self->handleNotificationResponse(r);
    };
    setupGlobalIncomingCallHandler();
}

void CallNotificationGlue::registerNotificationCategories()
{
    using A = UserNotifications::ActionOption;
    // The action identifiers are matched as plain strings in handleNotificationResponse, so
    // renaming one here without the other leaves its button without effect.
    m_services.notifications.setNotificationCategories({
        {"INCOMING_CALL", {{"ANSWER_CALL", "Answer", A::foreground}, {"DECLINE_CALL", "Decline", A::destructive}}},
        {"POST_CALL_SUMMARY",
            {{"VIEW_SUMMARY", "View Summary", A::foreground}, {"CALL_BACK", "Call Back", A::foreground}}},
    });
}

void CallNotificationGlue::setupGlobalIncomingCallHandler()
{
    QPointer<CallNotificationGlue> self(this);
    m_observers << NotificationCenter::defaultCenter().addObserver(CallNotifications::incomingCallReceived, [self](const Notification &n) {
        // canConvert alone would also accept another type that converts to IncomingCall; the type
        // id comparison lets only a real IncomingCall through.
        if (!self || !n.object.canConvert<IncomingCall>() || n.object.typeId() != qMetaTypeId<IncomingCall>())
            return;
        const IncomingCall call = n.object.value<IncomingCall>();
        // The three handlers stay with the banner until the user acts or it times out, so each one
        // checks self again. Decline and timeout both end the call and differ only in the reason
        // passed on.
        self->m_services.calls.showIncomingCallBanner(
            call,
            [self](const IncomingCall &c) {
                if (!self)
                    return;
                Logger::shared().log(kCalls, LogLevel::info, "Global banner: answering " + c.callerName);
                self->answerIncomingCall(c.roomName, c.callerName, QStringLiteral("Failed to answer: "));
            },
            [self](const IncomingCall &) {
                if (self)
                    self->m_services.calls.endCall(QStringLiteral("declined"));
            },
            [self](const IncomingCall &) {
                if (self)
                    self->m_services.calls.endCall(QStringLiteral("timeout"));
            });
    });
    m_observers << NotificationCenter::defaultCenter().addObserver(CallNotifications::callConnected, [self](const Notification &n) {
        if (!self)
            return;
        // A name that is missing or not a string opens the panel with an empty caller: the number
        // 42 gives "", not "42".
        const QVariant caller = n.userInfo.value("callerName");
        self->m_services.calls.showInCallPanel(caller.typeId() == QMetaType::QString ? caller.toString() : QString());
        // Starting the feedback empties its conversation, so a repeated connected event must not
        // start it again while it runs.
        if (!self->m_services.calls.isInCallFeedbackRunning())
            self->m_services.calls.startInCallFeedback();
    });
    m_observers << NotificationCenter::defaultCenter().addObserver(CallNotifications::callEnded, [self](const Notification &) {
        if (self)
            self->m_services.calls.dismissInCallPanel();
    });
}

void CallNotificationGlue::answerIncomingCall(const QString &room, const QString &caller, const QString &failurePrefix)
{
    QPointer<CallNotificationGlue> self(this);
    // The completion may come on any thread, so it only forwards its values; self is tested and
    // the windows are touched on the main thread.
    m_services.calls.answerCall(room, [self, room, caller, failurePrefix](std::optional<QString> token, QString error) {
        Dispatch::main([self, room, caller, failurePrefix, token, error] {
            if (!self)
                return;
            if (!token) {
                // The prefix tells the two ways of answering apart in the log only; the user is
                // shown the bare error.
                Logger::shared().log(kCalls, LogLevel::error, failurePrefix + error);
                // Shown where the call would have run: the Calls tab is made with its hooks by its
                // switch, then Home says why, as for an answered call.
                self->m_services.windows.navigateToTab(QStringLiteral("Calls"));
                Dispatch::main([self, room, caller, error] {
                    if (self)
                        self->m_services.calls.showAnswerFailure(room, caller, error);
                });
                return;
            }
            // The tab switch runs later on the main queue; the hand-over follows it, so the Calls
            // tab exists with its hooks and Home, where the call is shown, is the tab left on screen.
            self->m_services.windows.navigateToTab(QStringLiteral("Calls"));
            // The token was checked above, so it can be dereferenced; the capture holds its own
            // copy for the later turn.
            Dispatch::main([self, token = *token, room, caller] {
                if (self)
                    self->m_services.calls.showVideoCall(token, room, caller);
            });
        });
    });
}

void CallNotificationGlue::handleNotificationResponse(const UserNotifications::Response &response)
{
    const QString &action = response.actionIdentifier;
    QPointer<CallNotificationGlue> self(this);
    if (action == "ANSWER_CALL" || action == "DECLINE_CALL") {
        // The notification's own call, and only while that call is still the one ringing.
        const QVariant room = response.request.userInfo.value("roomName");
        // The result is a copy, so its room and caller stay usable after the banner is dismissed
        // below. If the notification names room "a" while "b" is ringing, or nothing rings any
        // more, the action is ignored.
        const std::optional<IncomingCall> call = m_services.calls.currentIncomingCall();
        if (!call || room.typeId() != QMetaType::QString || room.toString() != call->roomName)
            return;
        if (action == "ANSWER_CALL") {
            Logger::shared().log(kCalls, LogLevel::info, "Answering call from notification: " + call->callerName);
            // Taken down before answering, so the banner does not stay up while the answer is
            // under way.
            m_services.calls.dismissIncomingCallBanner();
            answerIncomingCall(call->roomName, call->callerName, QStringLiteral("Answer from notification failed: "));
        } else {
            Logger::shared().log(kCalls, LogLevel::info, "Declining call from notification: " + call->callerName);
            m_services.calls.dismissIncomingCallBanner();
            m_services.calls.endCall(QStringLiteral("declined"));
        }
    } else if (action == "VIEW_SUMMARY") {
        Dispatch::main([self] {
            if (!self)
                return;
            self->m_services.windows.navigateToTab(QStringLiteral("Calls"));
            self->m_services.windows.activateApplication();
        });
    } else if (action == "CALL_BACK") {
        // The name is required and the id optional: with callerName "Ana" and callerId as the
        // integer 7, the request is posted with the name alone.
        const QVariant name = response.request.userInfo.value("callerName");
        if (name.typeId() != QMetaType::QString)
            return;
        const QString caller = name.toString();
        QVariantMap info{{"callerName", caller}};
        if (const QVariant id = response.request.userInfo.value("callerId"); id.typeId() == QMetaType::QString)
            info.insert("callerId", id.toString());
        Logger::shared().log(kCalls, LogLevel::info, "Callback requested from notification: " + caller);
        Dispatch::main([self, info] {
            if (!self)
                return;
            self->m_services.windows.navigateToTab(QStringLiteral("Calls"));
            self->m_services.windows.activateApplication();
            NotificationCenter::defaultCenter().post(CallNotifications::callBackRequested, info);
        });
    } else if (action == UserNotifications::defaultActionIdentifier) {
        // Opening the notification itself only brings the window forward; no tab is asked for and
        // no call is touched.
        Dispatch::main([self] {
            if (self)
                self->m_services.windows.activateApplication();
        });
    }
}
