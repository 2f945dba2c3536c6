/*
 * Drives the docker command line as a chain of asynchronous steps. A start asks for the daemon,
 * then the container, starts or recreates it, and polls two HTTP addresses until both answer,
 * after which a repeating watch takes over. Steps are linked by completions wrapped in bind(),
 * which go quiet once the service is destroyed, and by a start number that lets a stop cut the
 * chain. State is changed on the main thread without locks, so entry points that may be called
 * elsewhere hop there first. Process handling, installation and the model download are handed to
 * helper objects.
 */
#include "runtime/DockerASRService.h"

#include "core/Dispatch.h"
#include "platform/Workspace.h"
#include "runtime/DockerCredentialConfig.h"
#include "runtime/DockerDesktopInstaller.h"
#include "runtime/LocalModelFetcher.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <cstdio>

// The instance is created on first use and held by a plain pointer, so its destructor does not run
// at program exit. A container that should end with the application has to be stopped through
// stopService().
DockerASRService &DockerASRService::shared()
{
    static DockerASRService *instance = new DockerASRService();
    return *instance;
}

// Members are built in the order the header declares them: m_runner reads m_settings, not the
// moved-from parameter, and m_alive comes last. The installer and the fetcher are therefore
// constructed before the token exists; their constructors may keep the reference to the service
// but must not call bind().
DockerASRService::DockerASRService(DockerSettings settings, DockerASRHooks hooks)
    : m_settings(std::move(settings))
    , m_hooks(std::move(hooks))
    , m_runner(m_settings.dockerPaths, m_settings.commandTimeout)
    , m_installer(std::make_unique<DockerDesktopInstaller>(*this))
    , m_modelFetcher(std::make_unique<LocalModelFetcher>(*this))
{
}

DockerASRService::~DockerASRService()
{
    // Pending completions check this token before touching the service.
    m_alive.reset();
    // The installer's download belongs to the network manager: let it go first.
    m_installer.reset();
    m_modelFetcher.reset();
    m_network.reset();
    // The expired token already silences the timer callbacks; this ends the timers themselves.
    if (m_healthCheckTimer)
        m_healthCheckTimer->invalidate();
    if (m_healthWaitTimer)
        m_healthWaitTimer->invalidate();
}

void DockerASRService::setHooks(DockerASRHooks hooks)
{
    m_hooks = std::move(hooks);
}

bool DockerASRService::isAutoInstallingDocker() const
{
    return m_installer->isAutoInstallingDocker();
}

// ---- start sequence

void DockerASRService::startService(StatusCallback onStatusChange)
{
    // The callback, the in-progress flag and the start number are plain members, so the whole
    // sequence is moved to the main thread before any of them is touched.
    if (!Dispatch::isMainThread()) {
        Dispatch::main(bind([this, cb = std::move(onStatusChange)]() mutable { startService(std::move(cb)); }));
        return;
    }
    m_statusCallback = std::move(onStatusChange);
    write(QStringLiteral("🐳 Starting Docker ASR service..."));
    // One start at a time: a second caller only takes over the status callback.
    if (m_startInProgress)
        return;
    // This path returns before the in-progress flag is set, so there is nothing to finish and a
    // later startService() looks for docker again.
    if (!isDockerInstalled()) {
        updateStatus(DockerASRStatus::notInstalled);
        gatherDockerFacts([this](const DockerDaemonCheck::Facts &facts) {
            if (facts.engineInstall.isEmpty())
                write(QStringLiteral("❌ Docker not installed"));
            m_installer->offerInstall(facts, false);
        });
        return;
    }
    m_startInProgress = true;
    // Each start carries its own number through its continuations. If start 1 is stopped (number
    // 2) and a new start follows (number 3), a late answer meant for 1 fails isCurrentStart(1)
    // although a start is in progress again.
    const quint64 gen = ++m_startGeneration;
    updateStatus(DockerASRStatus::containerStarting);
    checkDockerRuntime(bind([this, gen](DockerDaemonCheck::State state, DockerDaemonCheck::Facts facts) {
        if (!isCurrentStart(gen))
            return;
        if (state != DockerDaemonCheck::State::running) {
            write(QStringLiteral("⚠️ Docker daemon not running"));
            updateStatus(DockerASRStatus::dockerStopped);
            // The start is closed before the prompt: while the flag is set, a startService() that
            // follows from it would only swap the callback, and checkDockerAgain() would return at
            // once.
            finishStart(gen);
            m_installer->promptStartDocker(state, facts);
            return;
        }
        checkContainerStatus(bind([this, gen](bool containerRunning) {
            if (!isCurrentStart(gen))
                return;
            // Running is reported here on docker's word alone, without waiting for the HTTP
            // addresses; the health watch does the probing from then on.
            if (containerRunning) {
                write(QStringLiteral("✅ ASR container already running"));
                updateStatus(DockerASRStatus::running);
                startHealthCheck();
                finishStart(gen);
                return;
            }
            // A stopped container and a missing one both arrive here. For a missing one "docker
            // start" fails, and startContainer() goes on to create it.
            write(QStringLiteral("🔄 Starting existing ASR container..."));
            startContainer(gen);
        }));
    }));
}

// The comparison keeps an outdated sequence from clearing the flag of a newer start. A path that
// ends a start must come through here or through stopService(), otherwise later starts are taken
// for second callers.
void DockerASRService::finishStart(quint64 gen)
{
    if (gen == m_startGeneration)
        m_startInProgress = false;
}

// Docker's name filter matches parts of names, so ^ and $ pin it to the exact one. With -a stopped
// containers are listed too: "Up 5 minutes" gives true, "Exited (0) 2 hours ago" gives false, and
// no line at all, meaning no such container, gives false. The exit code is not looked at.
void DockerASRService::checkContainerStatus(std::function<void(bool)> completion)
{
    runCommand(dockerPath(),
        {QStringLiteral("ps"), QStringLiteral("-a"), QStringLiteral("--filter"),
            QStringLiteral("name=^%1$").arg(m_settings.containerName), QStringLiteral("--format"),
            QStringLiteral("{{.Status}}")},
        [completion = std::move(completion)](int, const QString &output, const QString &) {
            const QString status = output.trimmed();
            completion(!status.isEmpty() && status.toLower().contains(QLatin1String("up")));
        });
}

void DockerASRService::startContainer(quint64 gen)
{
    updateStatus(DockerASRStatus::containerStarting);
    log(QStringLiteral("Starting existing container..."));
    runCommand(dockerPath(), {QStringLiteral("start"), m_settings.containerName},
        bind([this, gen](int exitCode, const QString &, const QString &error) {
            if (!isCurrentStart(gen))
                return;
            if (exitCode == 0) {
                log(QStringLiteral("✓ Container started"));
                waitForHealthy(0, gen);
                return;
            }
            // A failed start is not final: the container is thrown away and built anew under the
            // same start number, so the status stays at starting meanwhile.
            write(QStringLiteral("❌ Failed to start container: ") + error);
            log(QStringLiteral("Recreating container..."));
            createAndStartContainer(gen);
        }));
}

// Docker refuses a second container of the same name, so the old one is removed first, even if it
// is running. The result of "rm" is ignored because the container may not exist; a name that is
// still taken shows up as a failure of "run". Whatever was stored only inside the old container
// goes with it.
void DockerASRService::createAndStartContainer(quint64 gen)
{
    write(QStringLiteral("🚀 Creating ASR container..."));
    updateStatus(DockerASRStatus::containerStarting);
    log(QStringLiteral("Creating container: ") + m_settings.containerName);
    const QString docker = dockerPath();
    runCommand(docker, {QStringLiteral("rm"), QStringLiteral("-f"), m_settings.containerName},
        bind([this, gen, docker](int, const QString &, const QString &) {
            if (!isCurrentStart(gen))
                return;
            log(QStringLiteral("Starting container with ports 8001, 8082, 8765..."));
            QStringList args{QStringLiteral("run"), QStringLiteral("-d"), QStringLiteral("--name"), m_settings.containerName};
            // Options have to stand before the image: docker passes everything after the image
            // name to the container as its command.
            for (const QString &port : m_settings.publishedPorts)
                args << QStringLiteral("-p") << port;
            args << QStringLiteral("--restart") << m_settings.restartPolicy << m_settings.image;
            // "docker run" downloads an image that is not present locally before it starts the
            // container, so this call has its own time limit, runTimeout, instead of the default
            // one.
            runCommand(docker, args,
                bind([this, gen](int exitCode, const QString &output, const QString &error) {
                    if (!isCurrentStart(gen))
                        return;
                    if (exitCode != 0) {
                        write(QStringLiteral("❌ Failed to start container: ") + error);
                        log(QStringLiteral("Error: Failed to start container"));
                        updateStatus(DockerASRStatus::makeError(QStringLiteral("Failed to start ASR service")));
                        finishStart(gen);
                        return;
                    }
                    // With -d docker prints the full container id; its first 12 characters are the
                    // short form that "docker ps" shows.
                    write(QStringLiteral("✅ Container started: ") + output.left(12));
                    log(QStringLiteral("✓ Container started"));
                    log(QStringLiteral("Initializing AI models..."));
                    waitForHealthy(0, gen);
                }),
                m_settings.runTimeout);
        }));
}

// With -q only image ids are printed, so empty output means the image is absent. A failing docker
// command that prints nothing on its standard output reads as absent too.
void DockerASRService::checkImageExists(std::function<void(bool)> completion)
{
    runCommand(dockerPath(), {QStringLiteral("images"), QStringLiteral("-q"), m_settings.image},
        [completion = std::move(completion)](int, const QString &output, const QString &) {
            completion(!output.trimmed().isEmpty());
        });
}

// The client configuration is repaired first because "docker pull" consults the credential helper
// named there and fails when that program is missing. The pull starts from the repair's
// continuation, not beside it.
void DockerASRService::pullAndStartContainer(quint64 gen)
{
    write(QStringLiteral("📥 Pulling ASR image: ") + m_settings.image + QStringLiteral(" (this may take a few minutes...)"));
    updateStatus(DockerASRStatus::imagePulling);
    log(QStringLiteral("Pulling image: ") + m_settings.image);
    log(QStringLiteral("This may take a few minutes..."));
    fixDockerCredentialConfig(bind([this, gen] { pullImage(gen); }));
}

void DockerASRService::pullImage(quint64 gen)
{
    // The repair ran on another thread, and a stop may have arrived in the meantime; without this
    // check the download would begin for a start that has ended.
    if (!isCurrentStart(gen))
        return;
    log(QStringLiteral("Downloading from Docker Hub..."));
    runCommandStreaming(dockerPath(), {QStringLiteral("pull"), m_settings.image},
        bind([this, gen](int exitCode) {
            if (!isCurrentStart(gen))
                return;
            if (exitCode != 0) {
                write(QStringLiteral("❌ Failed to pull image"));
                log(QStringLiteral("Failed to download image"));
                updateStatus(DockerASRStatus::makeError(QStringLiteral("Failed to download ASR model")));
                finishStart(gen);
                return;
            }
            write(QStringLiteral("✅ Image pulled successfully"));
            log(QStringLiteral("✓ Image downloaded successfully"));
            createAndStartContainer(gen);
        }),
        m_settings.pullTimeout);
}

// Polls by rescheduling itself: each round probes once and, when the answer is no, books the next
// round 2 seconds after that answer. Rounds do not overlap, and the start number is checked both
// before the probe and after it.
void DockerASRService::waitForHealthy(int attempts, quint64 gen)
{
    if (!isCurrentStart(gen))
        return;
    // Attempts 0 to 180 probe, 181 gives up. That is 181 probes with 181 waits of 2 s, about 362 s
    // plus the time the probes themselves take.
    if (attempts >= 181) {
        log(QStringLiteral("Error: Service startup timeout"));
        updateStatus(DockerASRStatus::makeError(QStringLiteral("ASR service failed to start")));
        finishStart(gen);
        return;
    }
    if (attempts > 0 && attempts % 10 == 0) {
        // Only the waits are counted: attempt 10 reports 20s, however long the ten probes before
        // it took.
        write(QStringLiteral("⏳ Waiting for ASR service to be ready... (%1s)").arg(2 * attempts));
        log(QStringLiteral("Loading models... (%1s)").arg(2 * attempts));
    }
    checkServiceHealth(bind([this, attempts, gen](bool healthy) {
        if (!isCurrentStart(gen))
            return;
        if (healthy) {
            write(QStringLiteral("✅ ASR service is healthy and ready!"));
            updateStatus(DockerASRStatus::running);
            startHealthCheck();
            finishStart(gen);
            return;
        }
        m_healthWaitTimer = Scheduler::shared().after(2.0, bind([this, attempts, gen] {
            waitForHealthy(attempts + 1, gen);
        }));
    }));
}

// ---- health

void DockerASRService::checkServiceHealth(std::function<void(bool)> completion)
{
    if (!Dispatch::isMainThread()) {
        Dispatch::main(bind([this, completion = std::move(completion)]() mutable { checkServiceHealth(std::move(completion)); }));
        return;
    }
    const QUrl agent = m_settings.agentHealthURL;
    // The two addresses are asked one after the other, and the agent only once the speech service
    // is up. The completion runs once in either case, and a whole check can last up to two request
    // time limits.
    checkEndpoint(m_settings.speechHealthURL, bind([this, agent, completion = std::move(completion)](bool up) {
        if (!up) {
            completion(false);
            return;
        }
        checkEndpoint(agent, completion);
    }));
}

// Only a plain 200 counts as up. Redirects are not followed, so a 302 is a no. On a time limit
// abort() makes the reply emit finished with an error, so refusal, time-out and success share the
// one handler below and the completion is called from a single place.
void DockerASRService::checkEndpoint(const QUrl &url, std::function<void(bool)> completion)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = network().get(request);
    QPointer<QNetworkReply> guard(reply);
    Timer timeout = Scheduler::shared().after(m_settings.healthRequestTimeout, [guard] {
        if (guard)
            guard->abort();
    });
    // The reply is the context object of its own connection, so the handler goes when the reply
    // does. The token is tested last: the timer and the reply are tidied up even when the service
    // no longer exists.
    QObject::connect(reply, &QNetworkReply::finished, reply,
        [reply, timeout, completion = std::move(completion), alive = std::weak_ptr<int>(m_alive)] {
            timeout->invalidate();
            const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const bool up = reply->error() == QNetworkReply::NoError && code == 200;
            reply->deleteLater();
            if (!alive.expired())
                completion(up);
        });
}

void DockerASRService::startHealthCheck()
{
    // Both the start path and the already-running path come here, so an earlier watch is ended
    // first; otherwise two would probe side by side.
    if (m_healthCheckTimer)
        m_healthCheckTimer->invalidate();
    m_healthCheckTimer = Scheduler::shared().every(30.0, bind([this] {
        checkServiceHealth(bind([this](bool healthy) {
            // A good answer leaves the status untouched. A bad one reports stopped but neither
            // restarts the container nor ends the watch.
            if (healthy)
                return;
            write(QStringLiteral("⚠️ ASR service health check failed"));
            updateStatus(DockerASRStatus::stopped);
        }));
    }));
}

// ---- stop

void DockerASRService::stopService(std::function<void()> completion)
{
    if (!Dispatch::isMainThread()) {
        Dispatch::main(bind([this, completion = std::move(completion)]() mutable { stopService(std::move(completion)); }));
        return;
    }
    write(QStringLiteral("🛑 Stopping ASR container..."));
    if (m_healthCheckTimer) {
        m_healthCheckTimer->invalidate();
        m_healthCheckTimer.reset();
    }
    // A start under way ends here rather than reporting running after the stop.
    if (m_healthWaitTimer)
        m_healthWaitTimer->invalidate();
    // Either change alone would make pending continuations of the current start give up; raising
    // the number also keeps them out once a new start sets the flag again.
    m_startInProgress = false;
    ++m_startGeneration;
    // An empty completion selects a different way of stopping, not just silence: the docker
    // process is cut loose, and stopped is reported without waiting for its result.
    if (!completion) {
        // Nobody waits for this stop (the application quitting): it runs on after we are gone.
        if (!m_runner.startDetached(dockerPath(), {QStringLiteral("stop"), m_settings.containerName}))
            write(QStringLiteral("❌ Could not start docker stop"));
        updateStatus(DockerASRStatus::stopped);
        return;
    }
    // The exit code is ignored, so the status becomes stopped and the caller is told even when
    // docker reports an error, for instance because the container does not exist.
    runCommand(dockerPath(), {QStringLiteral("stop"), m_settings.containerName},
        bind([this, completion = std::move(completion)](int, const QString &, const QString &) {
            updateStatus(DockerASRStatus::stopped);
            if (completion)
                completion();
        }));
}

// ---- status and output

void DockerASRService::updateStatus(const DockerASRStatus &status)
{
    // The callback is looked up when the status is delivered, not when it is reported, so a
    // receiver that was replaced in between does not get it. m_status is set first: a callback
    // that asks status() sees the new value.
    Dispatch::main(bind([this, status] {
        m_status = status;
        if (m_statusCallback)
            m_statusCallback(status);
    }));
}

void DockerASRService::log(const QString &line)
{
    if (!Dispatch::isMainThread()) {
        Dispatch::main(bind([this, line] { log(line); }));
        return;
    }
    if (onLogOutput)
        onLogOutput(line);
}

// Unlike log(), this does not change threads: the hook is called on whatever thread the caller is
// on. The newline is added for standard output only, and the flush makes each line visible at once
// when the output is a pipe or a file.
void DockerASRService::write(const QString &line)
{
    if (m_hooks.writeLine) {
        m_hooks.writeLine(line);
        return;
    }
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

int DockerASRService::showAlert(const QString &message, const QString &informativeText, const QStringList &buttons)
{
    if (m_hooks.showAlert)
        return m_hooks.showAlert(message, informativeText, buttons);
    // Only the message is written, not the informative text. The -1 matches no button index, so
    // callers treat it like a dismissed alert.
    write(QStringLiteral("Alert not shown (no alert presenter): ") + message);
    return -1;
}

void DockerASRService::openURL(const QUrl &url)
{
    if (m_hooks.openURL)
        m_hooks.openURL(url);
    else
        Workspace::shared().openURL(url);
}

// A network manager belongs to the thread that creates it and must be used there. The first call
// therefore has to come from the main thread, which checkServiceHealth() makes sure of before it
// gets here.
QNetworkAccessManager &DockerASRService::network()
{
    if (!m_network)
        m_network = std::make_unique<QNetworkAccessManager>();
    return *m_network;
}

// ---- command runners

void DockerASRService::runCommand(const QString &path, const QStringList &arguments,
    DockerCommandRunner::Completion completion, double timeout)
{
    // The completion is passed on as it is, without bind(). A caller whose completion touches the
    // service has to wrap it itself, as the start sequence does.
    m_runner.runCommand(path, arguments, std::move(completion), timeout);
}

void DockerASRService::runCommandStreaming(const QString &path, const QStringList &arguments,
    std::function<void(int)> completion, double timeout)
{
    // Only the line receiver is guarded by the token here; guarding the completion is again the
    // caller's part.
    m_runner.runCommandStreaming(path, arguments, bind([this](const QString &line) { log(line); }),
        std::move(completion), timeout);
}

void DockerASRService::runCommandStreamingWithEnv(const QString &path, const QStringList &arguments,
    std::optional<QMap<QString, QString>> environment, std::function<void(int, const QString &)> completion,
    double timeout)
{
    m_runner.runCommandStreamingWithEnv(path, arguments, std::move(environment),
        bind([this](const QString &line) { log(line); }), std::move(completion), timeout);
}

DockerCommandResult DockerASRService::runCommandSync(const QString &path, const QStringList &arguments, double timeout)
{
    return m_runner.runCommandSync(path, arguments, timeout);
}

// ---- installation and model: see DockerDesktopInstaller, DockerCredentialConfig, LocalModelFetcher

void DockerASRService::checkDockerDaemon(std::function<void(bool)> completion)
{
    runCommand(dockerPath(), {QStringLiteral("info")},
        [completion = std::move(completion)](int exitCode, const QString &, const QString &) {
            if (completion)
                completion(exitCode == 0);
        });
}

// Copies the paths out of the settings, so that the worker threads of the two fact-gathering
// methods read their own copy and not the service.
DockerDaemonCheck::Places DockerASRService::daemonCheckPlaces() const
{
    DockerDaemonCheck::Places places;
    places.desktopInstalledPath = m_settings.desktopInstalledPath;
    places.engineMarkers = m_settings.engineMarkers;
    places.pkexecProgram = m_settings.installerProgram;
    places.procDir = m_settings.procDir;
    places.osRelease = m_settings.osReleasePath;
    return places;
}

void DockerASRService::gatherDockerFacts(std::function<void(DockerDaemonCheck::Facts)> completion)
{
    // The completion is wrapped before the hop, while the service surely exists. The worker only
    // carries it along, and the token is tested on the main thread when it is finally called.
    Dispatch::global([completion = bind(std::move(completion)), places = daemonCheckPlaces()]() mutable {
        const DockerDaemonCheck::Facts facts = DockerDaemonCheck::gather(places);
        Dispatch::main([completion = std::move(completion), facts]() mutable { completion(facts); });
    });
}

void DockerASRService::installDockerEngine(const QStringList &command, std::function<void(bool)> completion)
{
    // With no command the answer comes at once, before this method returns; in the other case it
    // comes after the process has ended. Callers have to cope with both orders.
    if (command.isEmpty()) {
        if (completion)
            completion(false);
        return;
    }
    runCommandStreaming(m_settings.installerProgram, command,
        [completion = std::move(completion)](int exitCode) {
            if (completion)
                completion(exitCode == 0);
        },
        m_settings.installTimeout);
}

// Works in two stages. An exit code of 0 settles the matter with empty facts and no look at the
// file system. Otherwise the facts are gathered on a worker thread, and classify() combines them
// with docker's exit code and error text. The token is tested only when "docker info" returns, not
// on the later hops, so a completion that uses the service must be wrapped in bind(), as in
// startService().
void DockerASRService::checkDockerRuntime(std::function<void(DockerDaemonCheck::State, DockerDaemonCheck::Facts)> completion)
{
    const DockerDaemonCheck::Places places = daemonCheckPlaces();
    runCommand(dockerPath(), {QStringLiteral("info")},
        bind([completion = std::move(completion), places](int exitCode, const QString &, const QString &error) {
            if (exitCode == 0) {
                completion(DockerDaemonCheck::State::running, {});
                return;
            }
            // The look at the file system and the session's processes is made off the main thread.
            Dispatch::global([completion, places, exitCode, error] {
                const DockerDaemonCheck::Facts facts = DockerDaemonCheck::gather(places);
                Dispatch::main([completion, facts, exitCode, error] {
                    completion(DockerDaemonCheck::classify(exitCode, error, facts), facts);
                });
            });
        }));
}

void DockerASRService::startDockerEngine(std::function<void(bool)> completion)
{
    // pkexec may wait at a password prompt, and that time counts against installTimeout as well.
    runCommand(m_settings.installerProgram, m_settings.engineStartArguments,
        [completion = std::move(completion)](int exitCode, const QString &, const QString &) {
            if (completion)
                completion(exitCode == 0);
        },
        m_settings.installTimeout);
}

void DockerASRService::promptInstallDocker()
{
    m_installer->promptInstallDocker();
}

void DockerASRService::promptStartDocker()
{
    m_installer->promptStartDocker();
}

void DockerASRService::checkDockerAgain()
{
    // A start under way already asks for the daemon. The kind stopped, which stopService() and the
    // health watch report, is not dockerStopped: a container that was stopped does not set off a
    // new search.
    if (m_startInProgress || (m_status.kind != DockerASRStatus::dockerStopped && m_status.kind != DockerASRStatus::notInstalled))
        return;
    m_installer->checkDockerAgain();
}

void DockerASRService::fixDockerCredentialConfig(std::function<void()> then)
{
    // Runs on the main thread and fixes the order: lines for the application's log, lines for the
    // visible log, then the continuation. `then` thus starts after the repair is complete, whether
    // or not anything was changed.
    auto finish = bind([this, then = std::move(then)](const QStringList &written, const QStringList &logged) {
        for (const QString &line : written)
            write(line);
        for (const QString &line : logged)
            log(line);
        if (then)
            then();
    });
    // The worker gets copies of the runner, the paths and the time limit and no pointer to the
    // service, so it can finish even if the service is destroyed meanwhile; `finish` then does
    // nothing.
    Dispatch::global([finish, runner = m_runner, path = m_settings.dockerConfigPath, which = m_settings.whichProgram,
                         timeout = m_settings.lookupTimeout]() mutable {
        QStringList written;
        QStringList logged;
        // A helper counts as present when the lookup program exits with 0 for its name. The call
        // waits for that process, which is why the repair runs off the main thread.
        DockerCredentialConfig repair(path, [&](const QString &helper) {
            return runner.runCommandSync(which, {helper}, timeout).exitCode == 0;
        });
        repair.fix([&](const QString &line) { written << line; }, [&](const QString &line) { logged << line; });
        Dispatch::main([finish, written, logged]() mutable { finish(written, logged); });
    });
}

void DockerASRService::ensureLocalLLMModelPresent(ModelCompletion completion)
{
    m_modelFetcher->ensureLocalLLMModelPresent(std::move(completion));
}

void DockerASRService::downloadLocalLLMModel(ModelCompletion completion)
{
    m_modelFetcher->downloadLocalLLMModel(std::move(completion));
}

bool DockerASRService::isDownloadingLocalLLMModel() const
{
    return m_modelFetcher->isDownloading();
}
