#pragma once

#include "runtime/DockerDaemonCheck.h"
#include "runtime/DockerPackageInstaller.h"
#include "runtime/DockerWait.h"
#include "runtime/SetupServices.h"

#include "core/Scheduler.h"

#include <QColor>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <type_traits>

class CalendarService;
class DockerASRService;
class ElidingLabel;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QWidget;
class SetupWindow;

// The first-run setup window: checks and brings up the local AI services, shows the permissions,
// takes the language-model choice and the user's name, and hands over to the application through
// onSetupComplete once everything required is in place. Main thread only.
class SetupWindowController {
public:
    // The calendar service learns the calendar permission's answers; it must outlive the window.
    explicit SetupWindowController(CalendarService &calendar, DockerASRService *docker = nullptr,
                                   SetupServices services = SetupServices::defaults());
    ~SetupWindowController();
    SetupWindowController(const SetupWindowController &) = delete;
    SetupWindowController &operator=(const SetupWindowController &) = delete;

    // Builds (on first use) and shows the window, refreshes it every second and starts the Docker flow.
    void show();

    std::function<void()> onSetupComplete;

    // Where the desktop has no settings page for a permission: the page scrolls to the permission's
    // row (topic "Privacy_Microphone"; empty: the permissions header) and the row says what to do.
    void showPermissionHint(const QString &topic);
    // What a row that is not granted needs, and where a granted row's answer comes from.
    static QString permissionHint(const QString &topic);
    static QString permissionInformation(const QString &topic);

    // Readiness.
    bool hasValidAI() const;
    bool isSetupReady();
    QString getMissingParts();
    bool isScreenRecordingGranted();
    bool testAutomationPermission();

    // Status refresh and its steps.
    void refreshSetupStatus();
    void updatePermissionStatus();
    void updateAIValidation();
    void updateContinueButton(bool enabled);
    void updateLocationDisplay();

    // Control actions.
    void continueClicked();
    void pasteGeminiKey();
    void toggleUseLocalLLM(QCheckBox *sender);
    void downloadLocalLLMModel();
    void controlTextDidChange(QLineEdit *field);
    void controlTextDidEndEditing(QLineEdit *field);
    void requestLocationPermission();
    void openAccessibilitySettings();
    void requestMicrophonePermission();
    void requestCameraPermission();
    void openScreenRecordingSettings();
    void openAutomationSettings();
    void requestCalendarPermission();

    // The Docker flow.
    void startDockerInBackground();
    void beginDockerPull();
    void showDockerInstallButton();
    void dockerInstallButtonClicked();
    void autoInstallDocker();
    // Installs the downloaded Docker Desktop package.
    void installDockerPackage(const QString &packagePath);
    // The installer could not be launched: the package is opened for the user to install by hand.
    void fallbackOpenPackage(const QString &packagePath);
    void retryDockerAfterManualInstall();
    // No runtime to run containers with (no docker, or its client alone): what was found, and Docker
    // Engine from the distribution's packages beside the Docker Desktop download.
    void offerDockerInstall(const DockerDaemonCheck::Facts &facts, bool clientOnly);
    void chooseDockerInstall(const DockerDaemonCheck::Facts &facts);
    void installDockerEngine(const DockerDaemonCheck::Facts &facts);
    // Docker Desktop was installed or launched: the wait for its daemon. Past its first 2 minutes the
    // card offers to launch it again, and the looks go on.
    void waitForDockerAfterInstall();
    // Docker Desktop or Docker Engine is being started: the wait for its daemon.
    void waitForDockerDaemon();
    void pullDockerImage();
    void updateDockerStatus(const QString &text, const QString &icon, const QColor &color, bool done);
    void appendDockerLog(const QString &line);

    // Fields (views are owned by the window).
    QPointer<SetupWindow> window;
    QPointer<QLineEdit> nameTextField;
    QPointer<QLineEdit> geminiKeyTextField;
    // Why the key could not be stored; empty and hidden while storing works.
    QPointer<ElidingLabel> geminiKeyErrorLabel;
    QPointer<QCheckBox> useLocalLLMSwitch;
    QPointer<QLabel> dockerStatusIcon;
    QPointer<QLabel> dockerStatusLabel;
    QPointer<QProgressBar> dockerProgressBar;
    QPointer<QPlainTextEdit> dockerLogView;
    QPointer<QPushButton> dockerInstallButton;
    bool isDockerHealthy = false;
    bool isInstallingDocker = false;
    QPointer<QLabel> aiValidationLabel;
    QPointer<QLabel> locationStatusIcon;
    QPointer<QPushButton> locationButton;
    QPointer<ElidingLabel> locationDisplayLabel;
    QPointer<QLabel> accessibilityStatusIcon;
    QPointer<QLabel> accessibilityStatusLabel;
    QPointer<QLabel> microphoneStatusIcon;
    QPointer<QLabel> microphoneStatusLabel;
    QPointer<QLabel> cameraStatusIcon;
    QPointer<QLabel> cameraStatusLabel;
    QPointer<QLabel> screenRecordingStatusIcon;
    QPointer<QLabel> screenRecordingStatusLabel;
    QPointer<QLabel> automationStatusIcon;
    QPointer<QLabel> automationStatusLabel;
    QPointer<QLabel> calendarStatusIcon;
    QPointer<QLabel> calendarStatusLabel;
    QPointer<QPushButton> continueButton;
    Timer refreshTimer;

    // The document view of the page's scroll area.
    QWidget *pageView() const;

private:
    void setupWindow();
    void buildUI();
    void startRefreshTimer();
    void stopRefreshTimer();
    QWidget *makeCard(QWidget *parent, int x, int y, int w, int h);
    QPushButton *makePrimaryButton(const QString &title, QWidget *parent);
    QPushButton *makeSmallButton(const QString &title, const QColor &color, QWidget *parent);
    QWidget *pillBadge(const QString &text, const QColor &color, QWidget *parent);
    QWidget *buildPermissionRow(QWidget *card, int y, int w, const QString &icon, const QString &title,
        const QString &desc, std::function<void()> action, bool isLast);
    void buildDockerCard(QWidget *card, int cw);
    void buildKeyCard(QWidget *card, int cw);
    void buildLocalModelCard(QWidget *card, int cw);
    void buildNameCard(QWidget *card, int cw);
    void buildLocationCard(QWidget *card, int cw);
    void updateStatusUI(QLabel *icon, QLabel *label, bool granted, bool isOptional);
    void openPane(const QString &pane);
    // The row of a permission topic shows its green check.
    bool isRowGranted(const QString &topic) const;
    void requestCaptureAccess(int kind, const QString &pane);
    // The automation probe runs on a worker thread; refreshes read its last answer.
    void probeAutomation();
    // Starts Docker Desktop's user service; onFailed gets the error of a launch that failed.
    void launchDockerDesktop(std::function<void(const QString &error)> onFailed);
    // The card says that Docker Desktop did not start, why, and what to do; the wait under way goes on.
    void showDockerDesktopNotStarted(const QString &error);
    // Docker Desktop, just installed or found, did not start: told while the wait after the
    // installation still runs (it goes on).
    void dockerLaunchAfterInstallFailed(const QString &error);
    // The Docker card's button with another title and action (start the engine, check again).
    void showDockerActionButton(const QString &title, std::function<void()> action);
    void startDockerEngine();
    // Every wait below is the one DockerWait: a look every 2 s for 2 minutes, then every 10 s, and
    // the flow goes on by itself once Docker answers. Any new step of the flow ends it.
    // Docker is left to the user (start the engine, join the docker group): its daemon is awaited.
    void awaitDockerByHand();
    // Docker is to be installed by hand (the card offers the installation): the flow starts over once
    // the docker command (or, for a lone client, Docker Engine or Docker Desktop, or an answer of
    // its daemon) is there.
    void awaitDockerInstalledByHand(bool clientOnly);
    void endDockerWaits();
    DockerWait::Look daemonLook();
    void dockerDaemonStarted();
    void tellDockerWaitSlowed();
    // Docker Engine's or Docker Desktop's files are in place.
    bool isDockerRuntimeInstalled() const;
    void dockerPackageFinished(DockerPackageInstaller::Outcome outcome, const QString &packagePath);
    // Wraps a continuation so that it does nothing once the controller is gone.
    template <typename F> auto weakly(F fn) const
    {
        return [alive = std::weak_ptr<int>(m_alive), fn = std::move(fn)](auto &&...args) mutable {
            if (alive.expired())
                return;
            // Signals may pass arguments a continuation has no use for.
            if constexpr (std::is_invocable_v<F &, decltype(args)...>)
                fn(std::forward<decltype(args)>(args)...);
            else
                fn();
        };
    }

    CalendarService &m_calendar;
    DockerASRService *m_docker;
    SetupServices m_services;
    QScrollArea *m_scrollArea = nullptr;
    // Stores the key; a refusal is shown under the field, a success logged with savedLine.
    void saveGeminiKey(const QString &text, const QString &savedLine);

    bool m_automationGranted = false;
    bool m_automationProbing = false;
    // The current (or last) installation of the Docker Desktop package.
    std::unique_ptr<DockerPackageInstaller> m_packageInstaller;
    // The Docker flow's current step; what an older one started has nothing more to say.
    quint64 m_dockerLook = 0;
    DockerWait m_dockerWait;
    // The wait after an installation or launch of Docker Desktop, which a new run of the flow
    // leaves alone while the installation is under way.
    DockerWait m_installWait;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
