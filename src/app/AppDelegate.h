#pragma once

#include "app/AppServices.h"
#include "app/AppWindows.h"
#include "app/CallServices.h"
#include "app/LaunchChecks.h"
#include "app/LocalServices.h"
#include "app/ServiceWarmup.h"
#include "app/SoundServerWatch.h"
#include "app/VoiceRoad.h"
#include "core/NotificationCenter.h"
#include "core/Scheduler.h"
#include "platform/TriggerKey.h"
#include "platform/UserNotifications.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <map>
#include <memory>

class CallNotificationGlue;
class KeyTap;
class LoadingOverlayView;
class OverlayWindow;
class QIcon;
class QMenu;
class QSystemTrayIcon;

// The running application: start-up and the setup gate, the trigger key and the recording of one
// voice request, the handling of its result, the start and warm-up of the local services, the
// menu-bar item and the glue between calls, notifications and the main window. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    AppDelegate(AppServices services, KeyTap *keyTap, OverlayWindow *overlayWindow = nullptr,
                QObject *parent = nullptr);
    ~AppDelegate() override;

    // Life cycle
    void applicationDidFinishLaunching();
    // The event loop has ended (or is about to): what the program does on its way out, once.
    void applicationWillTerminate();
    bool applicationShouldHandleReopen();
    // The setup gate on the facts last checked.
    bool needsSetup() const;
    static bool needsSetup(const SetupFacts &facts);
    void onSetupComplete();
    // Shows the main window, then starts the services one step per turn of the event loop.
    // showWindow: bring the main window up (and to the front); a launch that showed it already
    // leaves it where the user put it meanwhile.
    void startApp(bool showWindow = true);

    enum class LaunchState { launching, setupGate, started };
    LaunchState launchState() const { return m_launchState; }
    // Runs of startApp whose deferred steps have all run.
    int startsFinished() const { return m_startsFinished; }

    // Trigger and recording
    void setupGlobalEventTap();
    // time: the X server's time of the key event; 0 when not known.
    void handleTriggerChanged(bool down, quint32 time = 0);
    void startRecording(quint32 keyDownTime = 0);
    void stopRecordingAndTranscribe();

    // Result of a voice request
    void handleResult(const QUuid &requestId, const std::optional<TranscriptionResult> &result, const QString &error,
                      const CapturedContext &context);
    void pasteText(const QString &text, SyntheticInput::PasteKeys keys);
    // Every bracketed action tag of an answer as an action dictionary, in order of appearance.
    static QList<QVariantMap> actionTags(const QString &text);

    // The container start and the warm-up that makes the application ready.
    ServiceWarmup &warmup() { return m_warmup; }
    // Keeps a sound server that did not answer at launch on the status line until it is back.
    SoundServerWatch &soundServerWatch() { return m_soundServer; }
    bool isAppReady() const { return m_warmup.isAppReady(); }
    LoadingOverlayView *loadingOverlay() const { return m_warmup.loadingOverlay(); }

    // Menu-bar item
    void setupStatusItem();
    void showMainWindow();
    void showSetupWindow();
    // Quit in the menu, and the session's SIGTERM: the termination runs while the event loop still
    // serves the clipboard, and the loop ends once the pastes have given the user's copy back.
    void quit();

    // Notifications: the calls' glue (categories, actions, banner, in-call panel) and the
    // observers of the background research and the actions.
    void observeNotifications();

    // State, readable by tests and by the windows.
    bool isRecording = false;
    bool fnKeyDown = false;
    bool isStartingRecording = false;
    std::optional<CapturedContext> capturedContext;
    std::shared_ptr<CursorContext> capturedCursorContext;
    std::optional<QUuid> currentStreamingRequest;
    QSystemTrayIcon *statusItem() const { return m_statusItem; }
    QMenu *statusMenu() const { return m_statusMenu.get(); }
    OverlayWindow *overlayWindow() const { return m_overlayWindow; }
    bool isEventTapInstalled() const;

    static QString readyText() { return "Ready — Hold " + TriggerKey::name() + " to record"; }
    static inline const QString nothingHeardText = QStringLiteral("❌ Nothing heard");

private:
    void setStatusIcon(bool recording);
    static QIcon recordingIcon();
    void startRecorder(bool wasPlayingTTS);
    void recorderStartAnswered(quint64 press, bool wasPlayingTTS, const QString &error);
    void showRecordingFailed(const QString &error);
    void onRecorderStarted();
    // The input died under the recording of this press: the screen says so at once.
    void recordingInputLost(quint64 press, const QString &reason);
    void showRecordingIn(const CapturedContext &context);
    void recordingStopped(quint64 press, const QByteArray &pcm);
    void endRecordingLook();
    struct Press;
    // The recording of a press, with the contexts captured for that press, goes to the agent.
    void sendRecording(const QByteArray &pcm, qint64 durationMs, const Press &captured);
    // The window system's answer for a press: what its speech goes with when its capture is late.
    void frontWindowArrived(quint64 press, const std::shared_ptr<CursorContext> &front);
    // The capture of a released press did not come within captureWaitBound.
    void captureCameTooLate(quint64 press);
    // A held press's speech goes with its front window instead of its capture.
    void sendWithFrontWindow(quint64 press);
    // A press is being recorded or its recorder is starting.
    bool pressUnderWay() const { return isRecording || isStartingRecording; }
    void finishLaunching();
    // typingSettled: see VoiceRoad::stopTyping.
    void terminate(std::function<void()> typingSettled);
    static bool isSetupRecorded();
    using Next = std::function<void()>;
    using Step = std::function<void(Next)>;
    void runSteps(QList<Step> steps);
    void scheduleReadyStatus();
    // The user pressed a request's Stop: the line says so at once, and again when its reply ended
    // with what was carried out before the Stop.
    void requestStopped(const QString &app, int carriedOut = 0);
    // The status line for how an answer ended; left alone while a press is being recorded.
    void answerStatus(const QString &text, const QColor &color);
    // A later answer began or stopped waiting for an earlier one into the same window.
    void answerWaiting(const QString &app, bool waiting);
    // The actions a reply carried, by the reply's id, as they answer; what runs once all have.
    struct ReplyActions {
        int ran = 0;
        int pending = 0;
        int failed = 0;
        QString note;
        std::function<void()> settled;
        bool command = false; // the reply's answer was a text command
    };
    void actionAnswered(const QUuid &reply, bool ok, const QString &note);
    // One action of an agent's reply (null reply: of no reply), tallied for the reply's result;
    // after, when given, once it has answered. requestId: the voice request whose reply carries
    // the action, for which it is carried out.
    void carryOutAction(const QVariantMap &action, const QUuid &reply, VoiceRoad::ActionDone after,
        const QUuid &requestId);
    // A reply in command mode with something to carry out.
    static bool isCommandReply(const TranscriptionResult &result);
    // Off the main thread, before the request completes: the command reply's action tags (or, with
    // none, its text command) carried out one after the other through the request's own road,
    // which drops what the user has stopped. Returns once each has answered (bounded).
    static void carryOutCommandReply(
        QPointer<AppDelegate> self, VoiceRoad *voice, const QUuid &requestId, const TranscriptionResult &result);
    // The reply's text command, tallied as its action.
    void carryOutCommand(const QString &command, const std::optional<QString> &commandType, const QUuid &reply,
        const QUuid &requestId, VoiceRoad::ActionDone after);
    // A reply whose answer was its actions or its command: its outcome once they have all answered.
    void finishActionReply(const TranscriptionResult &result, const QUuid &requestId, const QString &app);
    // The line and history for what of such a reply ran: stopped, the command's outcome, or the
    // actions'.
    void showReplyOutcome(const TranscriptionResult &result, const ReplyActions &tally, bool stopped, const QString &app);
    // The status line and history once the actions of one answer have answered.
    void showActionsOutcome(const QString &transcript, int ran, int failed, const QString &note);
    void addObserver(const QString &name, NotificationCenter::Handler handler);
    QPointer<AppDelegate> weakSelf() { return QPointer<AppDelegate>(this); }

    AppServices m_services;
    QHash<QUuid, ReplyActions> m_replyActions;
    KeyTap *m_keyTap;
    OverlayWindow *m_overlayWindow;
    std::unique_ptr<OverlayWindow> m_ownedOverlay;
    std::unique_ptr<CallNotificationGlue> m_callGlue;
    ServiceWarmup m_warmup;
    SoundServerWatch m_soundServer;
    QSystemTrayIcon *m_statusItem = nullptr;
    std::unique_ptr<QMenu> m_statusMenu;
    QList<NotificationCenter::Token> m_observers;
    bool m_servicesStarted = false;
    bool m_terminated = false;
    // The setup gate's facts as last checked off the main thread.
    SetupFacts m_setupFacts;
    LaunchState m_launchState = LaunchState::launching;
    bool m_setupWindowShown = false;
    int m_startsFinished = 0;
    // Ties a context capture to the press that asked for it.
    quint64 m_pressSerial = 0;
    // The recorder's start was asked for and has not answered yet.
    bool m_recorderStartPending = false;
    // The key went up while the recorder was starting; the stop was asked for at once.
    bool m_releasedDuringStart = false;
    // The press whose recorder start failed last.
    quint64 m_failedStartPress = 0;
    // The press whose input died while it recorded.
    quint64 m_inputLostPress = 0;
    // Whether the capture of the current press has arrived (with or without a target).
    bool m_captureArrived = false;
    // A press until its recording is sent: the contexts captured for it, and once its key went up
    // and its capture is still on the way, its recording, kept until the capture arrives or
    // captureWaitBound has passed. A later press does not end an earlier one's wait.
    struct Press {
        bool captured = false;
        std::optional<CapturedContext> context;
        std::shared_ptr<CursorContext> cursor;
        std::shared_ptr<CursorContext> front; // the window system's answer
        bool stopAsked = false; // its recorder's stop is on the way
        bool held = false;
        bool waitedEnough = false; // held past captureWaitBound
        QByteArray pcm;
        qint64 durationMs = 0;
    };
    std::map<quint64, Press> m_presses;
};
