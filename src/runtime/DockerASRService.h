#pragma once

#include "runtime/DockerASRStatus.h"
#include "runtime/DockerCommandRunner.h"
#include "runtime/DockerDaemonCheck.h"
#include "runtime/DockerSettings.h"

#include "core/Scheduler.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class DockerDesktopInstaller;
class LocalModelFetcher;
class QNetworkAccessManager;

// What the service needs of the desktop, supplied by the application (tests supply fakes).
struct DockerASRHooks {
    // Shows a modal alert of informational style and returns the index of the chosen button, or -1
    // when it was dismissed. Unset: the alert is written to the log and counts as dismissed.
    std::function<int(const QString &message, const QString &informativeText, const QStringList &buttons)> showAlert;
    // Opens a web page in the default browser; unset = the shared Workspace.
    std::function<void(const QUrl &)> openURL;
    // Receives the progress lines meant for the application's log; unset = standard output.
    std::function<void(const QString &)> writeLine;
};

// The one object that keeps the local AI container running: it finds docker (installing Docker
// Desktop when it is missing), waits for the daemon, starts or recreates the container, waits until
// its services answer, watches them every 30 s and stops the container on request. Used from the
// main thread; statuses and log lines are delivered there.
class DockerASRService {
public:
    using StatusCallback = std::function<void(DockerASRStatus)>;
    using LogCallback = std::function<void(const QString &line)>;
    using ModelCompletion = std::function<void(bool ok, const QString &message)>;

    static DockerASRService &shared();

    explicit DockerASRService(DockerSettings settings = DockerSettings::defaults(), DockerASRHooks hooks = {});
    ~DockerASRService();
    DockerASRService(const DockerASRService &) = delete;
    DockerASRService &operator=(const DockerASRService &) = delete;

    const DockerSettings &settings() const { return m_settings; }
    void setHooks(DockerASRHooks hooks);

    // Path of the local model file inside the container, and where the container fetches it.
    QString defaultLLMModelPath() const { return m_settings.modelPath; }
    QString defaultLLMModelURL() const { return m_settings.modelURL; }
    // The Docker Desktop product page opened by the manual-installation alert.
    QUrl dockerDownloadURL() const { return m_settings.dockerDownloadURL; }

    // The last status reported; starts as stopped.
    DockerASRStatus status() const { return m_status; }
    // The one status receiver, replaced by every startService().
    StatusCallback statusCallback() const { return m_statusCallback; }
    // The one receiver of progress lines for a visible log; whoever sets it last receives them.
    // Called on the main thread.
    LogCallback onLogOutput;
    bool isAutoInstallingDocker() const;

    // Returns at once; stores the callback and runs the start sequence unless one already runs (then
    // only the callback is replaced). Every status change reaches the callback on the main thread.
    void startService(StatusCallback onStatusChange);
    // Returns at once; stops the health watch and the container; the completion runs on the main
    // thread when "stop" has finished (or failed, or timed out). Without a completion "stop" is
    // started detached: it completes even after the application has ended.
    void stopService(std::function<void()> completion = {});
    // True when the speech service and then the agent answer HTTP 200; completion on the main thread.
    void checkServiceHealth(std::function<void(bool healthy)> completion);
    bool isStartInProgress() const { return m_startInProgress; }

    // The command runners.
    bool isDockerInstalled() const { return m_runner.isDockerInstalled(); }
    QString dockerPath() const { return m_runner.dockerPath(); }
    void runCommand(const QString &path, const QStringList &arguments, DockerCommandRunner::Completion completion,
        double timeout = 0);
    // Output lines go to onLogOutput.
    void runCommandStreaming(const QString &path, const QStringList &arguments, std::function<void(int)> completion,
        double timeout = 0);
    void runCommandStreamingWithEnv(const QString &path, const QStringList &arguments,
        std::optional<QMap<QString, QString>> environment, std::function<void(int, const QString &)> completion,
        double timeout = 0);
    DockerCommandResult runCommandSync(const QString &path, const QStringList &arguments, double timeout = 0);
    DockerCommandRunner &commandRunner() { return m_runner; }

    // Docker Desktop installation and daemon start.
    // "docker info" answers with exit code 0; completion on the main thread.
    void checkDockerDaemon(std::function<void(bool running)> completion);
    // "docker info", and when it does not answer, which runtime is installed and why it does not:
    // completion on the main thread.
    void checkDockerRuntime(std::function<void(DockerDaemonCheck::State state, DockerDaemonCheck::Facts facts)> completion);
    // What is installed and how Docker Engine would be installed, looked at off the main thread;
    // completion on the main thread.
    void gatherDockerFacts(std::function<void(DockerDaemonCheck::Facts facts)> completion);
    // Starts Docker Engine's system service through pkexec; completion on the main thread.
    void startDockerEngine(std::function<void(bool started)> completion);
    // Installs Docker Engine with the distribution's package manager through pkexec (the command
    // as DockerDaemonCheck::Facts::engineInstall gives it); output lines go to onLogOutput.
    void installDockerEngine(const QStringList &command, std::function<void(bool installed)> completion);
    // Starts the automatic installation unless one runs already.
    void promptInstallDocker();
    // Asks the user to start Docker Desktop; on consent launches it and waits for the daemon.
    void promptStartDocker();
    // While Docker is missing or stopped and nothing installs it: looks for the daemon again at once
    // and waits for it anew (a running wait starts over); the service starts when it answers.
    void checkDockerAgain();
    // Removes a credential-store entry whose helper is missing from the docker client configuration.
    // Looks the credential helper up off the main thread (it runs a process); `then` follows on
    // the main thread once the lines of the repair were written.
    void fixDockerCredentialConfig(std::function<void()> then = {});
    DockerDesktopInstaller &installer() { return *m_installer; }

    // The local model file inside the container; completions on the main thread.
    void ensureLocalLLMModelPresent(ModelCompletion completion);
    void downloadLocalLLMModel(ModelCompletion completion);
    bool isDownloadingLocalLLMModel() const;

private:
    friend class DockerDesktopInstaller;
    friend class DockerPackageInstaller;
    friend class LocalModelFetcher;

    DockerDaemonCheck::Places daemonCheckPlaces() const;
    void checkEndpoint(const QUrl &url, std::function<void(bool up)> completion);
    void checkContainerStatus(std::function<void(bool running)> completion);
    void checkImageExists(std::function<void(bool present)> completion);
    void startContainer(quint64 gen);
    void createAndStartContainer(quint64 gen);
    void pullAndStartContainer(quint64 gen);
    void waitForHealthy(int attempts, quint64 gen);
    void startHealthCheck();
    void updateStatus(const DockerASRStatus &status);
    void finishStart(quint64 gen);
    void pullImage(quint64 gen);

    void log(const QString &line);   // onLogOutput, on the main thread
    void write(const QString &line); // the application's log
    int showAlert(const QString &message, const QString &informativeText, const QStringList &buttons);
    void openURL(const QUrl &url);
    // Wraps a continuation so that it does nothing once the service is gone.
    template <typename F> auto bind(F fn) const
    {
        return [alive = std::weak_ptr<int>(m_alive), fn = std::move(fn)](auto &&...args) mutable {
            if (!alive.expired())
                fn(std::forward<decltype(args)>(args)...);
        };
    }
    // True while the start sequence begun as generation gen is still the current one.
    bool isCurrentStart(quint64 gen) const { return m_startInProgress && gen == m_startGeneration; }
    QNetworkAccessManager &network();

    DockerSettings m_settings;
    DockerASRHooks m_hooks;
    DockerCommandRunner m_runner;
    DockerASRStatus m_status;
    StatusCallback m_statusCallback;
    Timer m_healthCheckTimer;
    Timer m_healthWaitTimer;
    bool m_startInProgress = false;
    quint64 m_startGeneration = 0;
    std::unique_ptr<DockerDesktopInstaller> m_installer;
    std::unique_ptr<LocalModelFetcher> m_modelFetcher;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
