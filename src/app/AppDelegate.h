#pragma once

#include "app/AppServices.h"
#include "app/AppWindows.h"
#include "app/CallServices.h"
#include "app/LaunchChecks.h"
#include "app/LocalServices.h"
#include "app/VoiceRoad.h"
#include "core/NotificationCenter.h"
#include "core/Scheduler.h"
#include "platform/UserNotifications.h"

#include <QObject>
#include <QPointer>

#include <algorithm>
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
    void applicationWillTerminate();
    bool applicationShouldHandleReopen();
    bool needsSetup() const;
    void onSetupComplete();
    void startApp();

    // Trigger and recording
    void setupGlobalEventTap();
    void handleTriggerChanged(bool down);
    void startRecording();
    void stopRecordingAndTranscribe();

    // Result of a voice request
    void handleResult(const QUuid &requestId, const std::optional<TranscriptionResult> &result, const QString &error,
                      const CapturedContext &context);
    void pasteText(const QString &text);
    // Every bracketed action tag of an answer as an action dictionary, in order of appearance.
    static QList<QVariantMap> actionTags(const QString &text);

    // Local services
    void startDockerASRWithWarmup();
    void handleContainerStatus(const DockerASRStatus &status);
    void warmupConnectionsWithRetry();
    void prewarmLLM();

    // Menu-bar item
    void setupStatusItem();
    void showMainWindow();
    void showSetupWindow();
    void quit();

    // Notifications: the calls' glue (categories, actions, banner, in-call panel) and the
    // observers of the background research and the actions.
    void observeNotifications();

    // State, readable by tests and by the windows.
    bool isAppReady = false;
    bool isRecording = false;
    bool fnKeyDown = false;
    bool isStartingRecording = false;
    int warmupRetryCount = 0;
    static constexpr int maxWarmupRetries = 10;
    Timer llmKeepAliveTimer;
    QPointer<LoadingOverlayView> loadingOverlay;
    std::optional<CapturedContext> capturedContext;
    std::shared_ptr<CursorContext> capturedCursorContext;
    std::optional<QUuid> currentStreamingRequest;
    QSystemTrayIcon *statusItem() const { return m_statusItem; }
    QMenu *statusMenu() const { return m_statusMenu.get(); }
    OverlayWindow *overlayWindow() const { return m_overlayWindow; }
    bool isEventTapInstalled() const;

    static inline const QString readyText = QStringLiteral("Ready — Hold fn 🌐 to record");
    static inline const QString nothingHeardText = QStringLiteral("❌ Nothing heard");
    static constexpr double warmupRetryDelay(int attempt) { return std::min(2.0 + 0.5 * attempt, 5.0); }

private:
    void setStatusIcon(bool recording);
    static QIcon recordingIcon();
    void startRecorder(bool wasPlayingTTS);
    void onRecorderStarted();
    void endRecordingLook();
    void becomeReady(const QString &statusText, const QColor &color);
    void finishLaunching();
    void scheduleReadyStatus();
    void addObserver(const QString &name, NotificationCenter::Handler handler);
    QPointer<AppDelegate> weakSelf() { return QPointer<AppDelegate>(this); }

    AppServices m_services;
    KeyTap *m_keyTap;
    OverlayWindow *m_overlayWindow;
    std::unique_ptr<OverlayWindow> m_ownedOverlay;
    std::unique_ptr<CallNotificationGlue> m_callGlue;
    QSystemTrayIcon *m_statusItem = nullptr;
    std::unique_ptr<QMenu> m_statusMenu;
    QList<NotificationCenter::Token> m_observers;
    bool m_servicesStarted = false;
    // The language-model key as last read off the main thread.
    QString m_geminiApiKey;
    // Ties a context capture to the press that asked for it.
    quint64 m_pressSerial = 0;
};
