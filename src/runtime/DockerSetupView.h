#pragma once

#include "runtime/DockerCommandRunner.h"
#include "runtime/DockerSettings.h"
#include "runtime/DockerWait.h"

#include "core/Scheduler.h"

#include <QColor>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class DockerASRService;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// A self-contained panel that brings up the local AI runtime with a Docker flow of its own: checks
// Docker and its daemon (a stopped one is started and awaited through DockerWait, for as long as it
// takes), pulls the image, recreates the container and polls the local services, showing each step
// in a status line, a log and three service rows. A host window places it and
// hears of the end through onComplete and onSkip. Main thread only.
class DockerSetupView : public QWidget {
public:
    // The frame gives the panel's size, which fixes its layout. The runtime service (nullptr = the
    // shared one) answers the installation, daemon and health questions and installs Docker
    // Desktop; settings name the panel's own docker, image, container and the services it polls.
    explicit DockerSetupView(const QRect &frame, DockerASRService *service = nullptr,
        DockerSettings settings = DockerSettings::defaults(), QWidget *parent = nullptr);
    ~DockerSetupView() override;

    // Starts a run unless one is under way.
    void startSetup();
    // The main button: hands over once the services answered, else starts a run.
    void continueClicked();
    void skipClicked();

    std::function<void()> onComplete;
    std::function<void()> onSkip;

    // Display.
    void appendLog(const QString &text);
    // No colour keeps the accent.
    void updateStatus(const QString &text, const QString &icon, const QColor &color = QColor());
    void updateButton(const QString &title, bool enabled);
    void updateServiceStatus(QLabel *icon, QLabel *label, const QString &name, bool ok);

    bool isSettingUp() const { return m_isSettingUp; }
    bool setupComplete() const { return m_setupComplete; }
    // The panel's own docker: the first of its paths that exists, else the bare name.
    QString dockerPath() const { return m_runner.dockerPath(); }

    // The three services polled once the container runs.
    QUrl speechURL;
    QUrl agentURL;
    QUrl llmURL;

    // Colours.
    static const QColor background;
    static const QColor accent;
    static const QColor primaryText;
    static const QColor secondaryText;
    static const QColor logBackground;
    static const QColor logText;
    static const QColor systemRed;
    static const QColor systemOrange;
    static const QColor systemGreen;
    static const QColor disabledGrey;

    // Controls, created with the panel. The log text view scrolls itself: logScrollView is the
    // same widget seen as its scroll area.
    QPointer<QLabel> titleLabel;
    QPointer<QLabel> subtitleLabel;
    QPointer<QLabel> statusIcon;
    QPointer<QLabel> statusLabel;
    QPointer<QWidget> logScrollView;
    QPointer<QPlainTextEdit> logTextView;
    QPointer<QProgressBar> progressIndicator;
    QPointer<QPushButton> continueButton;
    QPointer<QPushButton> skipButton;
    QPointer<QLabel> asrStatusIcon;
    QPointer<QLabel> asrStatusLabel;
    QPointer<QLabel> llmStatusIcon;
    QPointer<QLabel> llmStatusLabel;
    QPointer<QLabel> agentStatusIcon;
    QPointer<QLabel> agentStatusLabel;

private:
    void buildControls();
    void waitForDocker();
    void pullAndStartContainer();
    void pullImage(const QString &docker, std::function<void(bool)> completion);
    void startContainer(const QString &docker);
    void checkServicesReady(int attempts);
    void checkEndpoint(const QUrl &url, std::function<void(bool)> completion);
    void showDockerInstallPrompt();
    void launchDockerDesktop();
    void finishSuccess(const QString &status);
    void fail(const QString &logLine, const QString &status);
    void stopProgress();
    // Wraps a continuation so that it does nothing once the panel is gone.
    template <typename F> auto guarded(F fn)
    {
        return [self = QPointer<DockerSetupView>(this), fn = std::move(fn)](auto &&...args) mutable {
            if (self)
                fn(std::forward<decltype(args)>(args)...);
        };
    }

    DockerASRService *m_service;
    DockerSettings m_settings;
    DockerCommandRunner m_runner;
    bool m_isSettingUp = false;
    bool m_setupComplete = false;
    DockerWait m_dockerWait;
    Timer m_waitTimer; // the services' next poll
};
