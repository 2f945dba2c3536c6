/*
 * Draws the setup panel and drives one run from a click to running AI services. startSetup()
 * checks that docker is installed, that its daemon answers and whether the services are already
 * healthy; then the image is pulled, the container replaced and the endpoints polled until speech
 * and agent answer. Without docker the run is handed to the service, whose statuses are shown
 * instead. Steps are asynchronous and continue on the main thread. m_isSettingUp keeps a second
 * run from starting, and finishSuccess() and fail() are the two endings that clear it;
 * m_setupComplete turns the button into Continue.
 */
#include "runtime/DockerSetupView.h"

#include "runtime/DockerASRService.h"
#include "runtime/SetupProgressBar.h"
#include "runtime/SetupViews.h"

#include "core/Config.h"
#include "core/Dispatch.h"
#include "core/NetworkSession.h"
#include "design/Geometry.h"
#include "design/Layer.h"
#include "design/Symbols.h"
#include "platform/ProcessRunner.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>

using namespace SetupViews;

namespace {
const QString kSpeechName = QStringLiteral("ASR (Speech Recognition)");
const QString kLLMName = QStringLiteral("LLM (Language Model)");
const QString kAgentName = QStringLiteral("Agent (Intelligent Processing)");
// The last attempt number, counted from 0, so up to 121 polls are made. With a pause of 2 s
// between them the services get at least 240 s, plus the time the requests take.
constexpr int kServicesLastAttempt = 120;
constexpr double kWaitInterval = 2.0;
constexpr double kPollTimeout = 3.0;

// Components run from 0 to 1, as fromRgbF expects.
QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b));
}
}

const QColor DockerSetupView::background = rgb(0.97, 0.98, 0.98);
const QColor DockerSetupView::accent = rgb(0.07, 0.45, 0.35);
const QColor DockerSetupView::primaryText = rgb(0.1, 0.1, 0.12);
const QColor DockerSetupView::secondaryText = rgb(0.45, 0.47, 0.52);
const QColor DockerSetupView::logBackground = rgb(0.12, 0.12, 0.14);
const QColor DockerSetupView::logText = rgb(0.7, 0.9, 0.7);
const QColor DockerSetupView::systemRed = rgb(1.0, 0.231, 0.188);
const QColor DockerSetupView::systemOrange = rgb(1.0, 0.584, 0.0);
const QColor DockerSetupView::systemGreen = rgb(0.204, 0.78, 0.349);
const QColor DockerSetupView::disabledGrey = rgb(0.56, 0.56, 0.58);

// A null service means the shared one. The image, container and ports used here come from this
// view's own settings, while starting Docker Desktop uses the service's.
DockerSetupView::DockerSetupView(const QRect &frame, DockerASRService *service, DockerSettings settings, QWidget *parent)
    : QWidget(parent)
    , m_service(service ? service : &DockerASRService::shared())
    , m_settings(std::move(settings))
    , m_runner(m_settings.dockerPaths, m_settings.commandTimeout)
{
    speechURL = m_settings.speechHealthURL;
    agentURL = m_settings.agentHealthURL;
    llmURL = Config::join(Config::llmHealthURL(), QStringLiteral("/health"));
    // The geometry must be set before buildControls(), which reads width() and height() to place
    // each control.
    setGeometry(frame);
    buildControls();
}

DockerSetupView::~DockerSetupView()
{
    // Ends a pending pause between two service polls, the only timer this view holds itself.
    if (m_waitTimer)
        m_waitTimer->invalidate();
}

void DockerSetupView::buildControls()
{
    // The y values are measured upwards from the bottom edge, and flipFrame() is given H to
    // convert them. The log, for instance, spans H - 400 to H - 220, which puts it just under the
    // progress bar at H - 200.
    const int W = width();
    const int H = height();
    setBackground(this, background);

    titleLabel = makeLabel(this, QStringLiteral("🐳 Setting Up Local AI"), systemFont(24, QFont::DemiBold), primaryText,
        flipFrame(30, H - 70, W - 60, 35, H));
    subtitleLabel = makeLabel(this, QStringLiteral("Quovell runs AI locally for privacy. This only happens once."),
        systemFont(14), secondaryText, flipFrame(30, H - 110, W - 60, 20, H));
    statusIcon = makeSymbol(this, QStringLiteral("arrow.down.circle"), 24, accent, flipFrame(30, H - 160, 24, 24, H));
    statusIcon->setAccessibleDescription(QStringLiteral("Status"));
    statusLabel = makeLabel(this, QStringLiteral("Ready to download AI services..."), systemFont(16, QFont::DemiBold),
        primaryText, flipFrame(60, H - 158, W - 90, 22, H));

    auto *bar = new SetupProgressBar(this);
    bar->setGeometry(flipFrame(30, H - 200, W - 60, 20, H));
    bar->setTextVisible(false);
    // A range of 0 to 0 is Qt's busy state, which shows activity without a percentage. The bar
    // stays hidden until startSetup().
    bar->setRange(0, 0);
    bar->hide();
    progressIndicator = bar;

    auto *log = new QPlainTextEdit(this);
    log->setAccessibleName(QStringLiteral("Docker installation log"));
    log->setGeometry(flipFrame(30, H - 400, W - 60, 180, H));
    log->setReadOnly(true);
    log->setFrameShape(QFrame::StyledPanel);
    log->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    log->setFont(monospacedFont(11));
    // Insets of 10 on every side.
    log->document()->setDocumentMargin(10);
    log->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; }")
                           .arg(logBackground.name(), logText.name(), secondaryText.name()));
    setTextColor(log, logText);
    // QPlainTextEdit scrolls its own content, so both members point to the same widget.
    logTextView = log;
    logScrollView = log;

    // Builds one service row, with iconY measured down from the top; the calls below are 25 apart.
    // The label is at least 250 wide: a panel of 300 gives 250 instead of 216, one of 600 gives
    // 516.
    auto row = [this, W, H](int iconY, const QString &name, QPointer<QLabel> &icon, QPointer<QLabel> &label) {
        icon = makeSymbol(this, QStringLiteral("circle"), 18, secondaryText, flipFrame(30, H - iconY, 18, 18, H));
        icon->setAccessibleDescription(QStringLiteral("Pending"));
        // Wider than 250 where the panel allows: this desktop's fonts run wider.
        label = makeLabel(this, name + QStringLiteral(" - Waiting"), systemFont(13), secondaryText,
            flipFrame(54, H - iconY - 2, qMax(250, W - 84), 18, H));
    };
    row(440, kSpeechName, asrStatusIcon, asrStatusLabel);
    row(465, kLLMName, llmStatusIcon, llmStatusLabel);
    row(490, kAgentName, agentStatusIcon, agentStatusLabel);

    continueButton = new QPushButton(this);
    continueButton->setGeometry(flipFrame(30, 20, W - 60, 44, H));
    continueButton->setFlat(true);
    continueButton->setCursor(Qt::PointingHandCursor);
    Layer::ensure(continueButton)->setCornerRadius(10);
    // Sets title, colour and enabled state through the same method that later changes them, so the
    // first look matches the one after a run.
    updateButton(QStringLiteral("Start Setup"), true);
    QObject::connect(continueButton, &QPushButton::clicked, this, [this] { continueClicked(); });

    skipButton = new QPushButton(this);
    skipButton->setGeometry(flipFrame(W / 2 - 60, 70, 120, 30, H));
    skipButton->setFlat(true);
    skipButton->setCursor(Qt::PointingHandCursor);
    setButtonTitle(skipButton, QStringLiteral("Skip for now"), secondaryText, systemFont(12));
    QObject::connect(skipButton, &QPushButton::clicked, this, [this] { skipClicked(); });
}

// Display.

void DockerSetupView::appendLog(const QString &text)
{
    if (!logTextView)
        return;
    // insertPlainText() writes at the cursor and replaces a selection, so the cursor goes to the
    // end first; otherwise a click or a selection in the log would misplace or overwrite text. No
    // newline is added, so callers bring their own and pulled output can continue a line.
    logTextView->moveCursor(QTextCursor::End);
    logTextView->insertPlainText(text);
    logTextView->moveCursor(QTextCursor::End);
    logTextView->verticalScrollBar()->setValue(logTextView->verticalScrollBar()->maximum());
}

void DockerSetupView::updateStatus(const QString &text, const QString &icon, const QColor &color)
{
    if (statusLabel)
        statusLabel->setText(text);
    if (statusIcon) {
        // An omitted colour arrives as an invalid QColor and falls back to the accent colour.
        Symbols::apply(statusIcon, icon, 24, color.isValid() ? color : accent);
        statusIcon->setAccessibleDescription(QStringLiteral("Status"));
    }
}

void DockerSetupView::updateButton(const QString &title, bool enabled)
{
    if (!continueButton)
        return;
    // The title is drawn white in both states; the background alone shows whether the button can
    // be used.
    setButtonTitle(continueButton, title, Qt::white, systemFont(15, QFont::DemiBold));
    continueButton->setEnabled(enabled);
    Layer::ensure(continueButton)->setBackgroundColor(enabled ? accent : disabledGrey);
}

// Shows one service's latest poll result. A service that stops answering between polls goes back
// from Ready to Starting, since nothing is remembered here.
void DockerSetupView::updateServiceStatus(QLabel *icon, QLabel *label, const QString &name, bool ok)
{
    const QColor color = ok ? systemGreen : secondaryText;
    if (icon) {
        Symbols::apply(icon, ok ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), 18, color);
        icon->setAccessibleDescription(ok ? QStringLiteral("Ready") : QStringLiteral("Waiting"));
    }
    if (label) {
        label->setText(name + (ok ? QStringLiteral(" - Ready") : QStringLiteral(" - Starting...")));
        setTextColor(label, color);
    }
}

void DockerSetupView::stopProgress()
{
    if (!progressIndicator)
        return;
    // Leaving the 0 to 0 range ends the busy state before the bar is hidden; startSetup() sets it
    // again for the next run.
    progressIndicator->setRange(0, 1);
    progressIndicator->hide();
}

void DockerSetupView::finishSuccess(const QString &status)
{
    // From here on a click on the button calls onComplete instead of starting a run.
    m_setupComplete = true;
    stopProgress();
    updateStatus(status, QStringLiteral("checkmark.circle.fill"), systemGreen);
    updateButton(QStringLiteral("Continue"), true);
    m_isSettingUp = false;
}

// Every failure ends the run alike; the progress bar is left as it is.
void DockerSetupView::fail(const QString &logLine, const QString &status)
{
    appendLog(logLine);
    updateStatus(status, QStringLiteral("xmark.circle.fill"), systemRed);
    updateButton(QStringLiteral("Retry"), true);
    // Clearing the flag is what makes Retry work: the next click passes the check in
    // continueClicked() and starts again from the first step.
    m_isSettingUp = false;
}

// Actions.

void DockerSetupView::continueClicked()
{
    // Completion is tested first, since m_isSettingUp is false after a success too and the click
    // would otherwise start a second setup.
    if (m_setupComplete) {
        if (onComplete)
            onComplete();
        return;
    }
    if (!m_isSettingUp)
        startSetup();
}

void DockerSetupView::skipClicked()
{
    if (onSkip)
        onSkip();
}

// The flow.

void DockerSetupView::startSetup()
{
    if (m_isSettingUp)
        return;
    // Set before the first asynchronous check, so a click arriving while that check is under way
    // finds the run already taken.
    m_isSettingUp = true;
    appendLog(QStringLiteral("🚀 Starting Docker setup...\n"));
    if (progressIndicator) {
        progressIndicator->setRange(0, 0);
        progressIndicator->show();
    }
    // Hidden while this view does the work itself; showDockerInstallPrompt() brings it back when
    // Docker has to be installed.
    if (skipButton)
        skipButton->hide();
    updateStatus(QStringLiteral("Checking Docker installation..."), QStringLiteral("arrow.triangle.2.circlepath"));
    updateButton(QStringLiteral("Setting up..."), false);

    // Without the docker command neither the daemon check nor the pull can work, so the service's
    // installation takes over and this method ends.
    if (!m_service->isDockerInstalled()) {
        appendLog(QStringLiteral("❌ Docker not installed\n"));
        updateStatus(QStringLiteral("Docker Desktop required"), QStringLiteral("exclamationmark.triangle.fill"), systemOrange);
        showDockerInstallPrompt();
        return;
    }
    appendLog(QStringLiteral("✅ Docker installed\n"));
    m_service->checkDockerDaemon(guarded([this](bool running) {
        if (!running) {
            appendLog(QStringLiteral("⚠️ Docker daemon not running\n"));
            appendLog(QStringLiteral("🔄 Starting Docker Desktop...\n"));
            updateStatus(QStringLiteral("Starting Docker Desktop..."), QStringLiteral("arrow.clockwise"));
            // The launch reports nothing back. Whether it worked is learned only from the wait,
            // which goes on to the pull once the daemon answers.
            launchDockerDesktop();
            waitForDocker();
            return;
        }
        appendLog(QStringLiteral("✅ Docker daemon running\n"));
        appendLog(QStringLiteral("🔍 Checking if AI services are already running...\n"));
        // Services that already answer are left alone: going on would pull the image and then
        // remove the running container in startContainer().
        m_service->checkServiceHealth(guarded([this](bool healthy) {
            if (!healthy) {
                appendLog(QStringLiteral("Services not yet running. Pulling image...\n"));
                pullAndStartContainer();
                return;
            }
            appendLog(QStringLiteral("✅ AI services already running — nothing to download!\n"));
            updateServiceStatus(asrStatusIcon, asrStatusLabel, kSpeechName, true);
            updateServiceStatus(agentStatusIcon, agentStatusLabel, kAgentName, true);
            finishSuccess(QStringLiteral("AI services are already running."));
        }));
    }));
}

// Docker Desktop on Linux is started as the user's service, as the runtime service does it.
void DockerSetupView::launchDockerDesktop()
{
    // The result is dropped because waitForDocker() judges by the daemon's answer, not by the exit
    // code of the start command.
    const DockerSettings &s = m_service->settings();
    m_service->runCommand(s.launchProgram, s.launchArguments, [](int, const QString &, const QString &) {},
        s.launchTimeout);
}

// The one Docker wait (DockerWait): a look at once, every 2 s for 2 minutes, then every 10 s for as
// long as it takes; each look that finds nothing is logged with the time waited so far.
void DockerSetupView::waitForDocker()
{
    // Taken before the first look, so the logged seconds cover the whole wait, including the time
    // the looks themselves take.
    const double startedAt = Scheduler::shared().uptime();
    DockerWait::Steps steps;
    steps.look = [this](std::function<void(bool)> done) { m_service->checkDockerDaemon(std::move(done)); };
    // Found leads straight to the pull, without another health check of the services.
    steps.found = guarded([this] {
        appendLog(QStringLiteral("✅ Docker daemon started\n"));
        pullAndStartContainer();
    });
    steps.slowed = guarded([this] {
        appendLog(QStringLiteral("⚠️ Docker did not answer for 2 minutes; still looking every 10 s.\n"));
    });
    // A count of 0 logs nothing, so a daemon that answers the first look leaves no waiting line.
    // The time is rounded: 4.3 s after the start reads "4s".
    steps.looking = guarded([this, startedAt](int looks) {
        if (looks > 0)
            appendLog(QStringLiteral("⏳ Waiting for Docker... (%1s)\n")
                          .arg(qRound(Scheduler::shared().uptime() - startedAt)));
    });
    m_dockerWait.start(std::move(steps), DockerWait::First::now);
}

void DockerSetupView::pullAndStartContainer()
{
    updateStatus(QStringLiteral("Downloading AI services (~1.5GB)..."), QStringLiteral("arrow.down.circle"));
    appendLog(QStringLiteral("\n📥 Pulling Docker image: ") + m_settings.image + QStringLiteral("\n"));
    appendLog(QStringLiteral("   This may take a few minutes on first run...\n\n"));
    // The path is looked up once and handed on, so the pull, the removal and the start all use the
    // same docker client.
    const QString docker = dockerPath();
    pullImage(docker, guarded([this, docker](bool ok) {
        if (!ok) {
            fail(QStringLiteral("\n❌ Failed to download image\n"), QStringLiteral("Download failed"));
            return;
        }
        appendLog(QStringLiteral("\n✅ Image downloaded successfully\n"));
        startContainer(docker);
    }));
}

// The command line's output goes to the log chunk by chunk, as it comes, both streams alike.
void DockerSetupView::pullImage(const QString &docker, std::function<void(bool)> completion)
{
    // The process runs off the main thread, so the chunk handler touches no widget. It carries a
    // QPointer and tests it only on the main thread, where the view is destroyed; an output chunk
    // arriving after that is dropped.
    auto toLog = [self = QPointer<DockerSetupView>(this)](const QByteArray &chunk) {
        bool ok = false;
        const QString text = DockerCommandRunner::decodeUtf8(chunk, &ok);
        if (!ok || text.isEmpty())
            return;
        Dispatch::main([self, text] {
            if (self)
                self->appendLog(text);
        });
    };
    ProcessRequest request;
    request.program = docker;
    request.arguments = {QStringLiteral("pull"), m_settings.image};
    request.timeoutSeconds = m_settings.pullTimeout;
    request.onStandardOutput = toLog;
    request.onStandardError = toLog;
    auto done = guarded([this, completion = std::move(completion)](const ProcessResult &r) {
        // Docker's own error messages are already in the log through its error stream. Only a
        // failed launch or a time-out, which docker cannot print, needs a line here.
        if (!r.launched || r.timedOut)
            appendLog(QStringLiteral("Error: ") + r.errorDescription + QStringLiteral("\n"));
        // All three conditions are needed: an exit code of 0 counts only for a process that
        // started and was not cut off. The completion is called on failure as well, so that the
        // caller can end the run.
        completion(r.launched && !r.timedOut && r.exitCode == 0);
    });
    // run() returns only when the process has ended, which a pull may take up to pullTimeout to
    // do, so it must not block the main thread. The result is copied back there, since done
    // updates the view.
    Dispatch::global([request, done]() mutable {
        const ProcessResult r = ProcessRunner::shared().run(request);
        Dispatch::main([done, r]() mutable { done(r); });
    });
}

void DockerSetupView::startContainer(const QString &docker)
{
    updateStatus(QStringLiteral("Starting AI services..."), QStringLiteral("play.circle"));
    appendLog(QStringLiteral("\n🚀 Starting container...\n"));
    // Docker refuses to run a container under a name already in use, so an old one is removed
    // first. The result is ignored: on a first run there is none to remove, and a removal that
    // truly failed shows up in the run below.
    m_runner.runCommand(docker, {QStringLiteral("rm"), QStringLiteral("-f"), m_settings.containerName},
        guarded([this, docker](int, const QString &, const QString &) {
            QStringList args{QStringLiteral("run"), QStringLiteral("-d"), QStringLiteral("--name"), m_settings.containerName};
            for (const QString &port : m_settings.publishedPorts)
                args << QStringLiteral("-p") << port;
            // The image must come last: docker takes everything after it as the command to run
            // inside the container.
            args << QStringLiteral("--restart") << m_settings.restartPolicy << m_settings.image;
            m_runner.runCommand(docker, args,
                guarded([this](int exitCode, const QString &output, const QString &error) {
                    if (exitCode != 0) {
                        fail(QStringLiteral("❌ Failed to start container: ") + error + QStringLiteral("\n"),
                            QStringLiteral("Failed to start services"));
                        return;
                    }
                    // A detached run prints the full container id; its first 12 characters are the
                    // short form that docker ps shows.
                    appendLog(QStringLiteral("✅ Container started: ") + output.left(12) + QStringLiteral("\n"));
                    updateStatus(QStringLiteral("Waiting for services to be ready..."), QStringLiteral("clock"));
                    appendLog(QStringLiteral("\n⏳ Waiting for services to initialize...\n"));
                    appendLog(QStringLiteral("   (This takes about 30-60 seconds on first run)\n\n"));
                    // Exit code 0 means only that the container was started, so polling begins
                    // from attempt 0 to learn when the services inside it answer.
                    checkServicesReady(0);
                }),
                m_settings.runTimeout);
        }));
}

// Each call makes one poll and schedules the next with attempts + 1, so polls never overlap. The
// numbers travel in the callbacks' captures, and a retry starts counting from 0 again.
void DockerSetupView::checkServicesReady(int attempts)
{
    if (attempts > kServicesLastAttempt) {
        fail(QStringLiteral("❌ Services failed to start\n"), QStringLiteral("Services failed to start"));
        return;
    }
    // One poll: speech, then agent, then the local model server, each once the previous answered.
    checkEndpoint(speechURL, guarded([this, attempts](bool speech) {
        // Each row changes as soon as its own answer arrives, but success is decided only after
        // the third answer, so a silent model server can delay it by up to kPollTimeout.
        updateServiceStatus(asrStatusIcon, asrStatusLabel, kSpeechName, speech);
        checkEndpoint(agentURL, guarded([this, attempts, speech](bool agent) {
            updateServiceStatus(agentStatusIcon, agentStatusLabel, kAgentName, agent);
            checkEndpoint(llmURL, guarded([this, attempts, speech, agent](bool llm) {
                updateServiceStatus(llmStatusIcon, llmStatusLabel, kLLMName, llm);
                // The local model server is optional.
                if (speech && agent) {
                    appendLog(QStringLiteral("\n✅ All services ready!\n"));
                    finishSuccess(QStringLiteral("Setup complete! AI services are running."));
                    return;
                }
                // Every fifth attempt is logged: attempts 0, 5 and 10 give 0 s, 10 s and 20 s. The
                // figure counts the pauses only, so the real time is somewhat longer.
                if (attempts % 5 == 0)
                    appendLog(QStringLiteral("⏳ Services starting... (%1s)\n").arg(attempts * 2));
                // The timer is kept in a member so that the destructor can cancel it.
                m_waitTimer = Scheduler::shared().after(kWaitInterval,
                    guarded([this, attempts] { checkServicesReady(attempts + 1); }));
            }));
        }));
    }));
}

// Asks once and reports up only for a status of exactly 200; a 204, an error status or a time-out
// all count as down. The answer is passed to the main thread, because the completions update
// labels.
void DockerSetupView::checkEndpoint(const QUrl &url, std::function<void(bool)> completion)
{
    auto answer = guarded(std::move(completion));
    NetworkSession::shared().get(url,
        [answer](const NetworkResult &result) mutable {
            const bool up = result.ok() && result.response.statusCode == 200;
            Dispatch::main([answer, up]() mutable { answer(up); });
        },
        kPollTimeout);
}

void DockerSetupView::showDockerInstallPrompt()
{
    if (skipButton)
        skipButton->show();
    // The button stays disabled and m_isSettingUp stays true while the service installs Docker, so
    // Skip is the way out offered meanwhile.
    updateButton(QStringLiteral("Installing Docker..."), false);
    appendLog(QStringLiteral("\n📥 Auto-installing Docker Desktop...\n"));
    // Set before startService(), so that its first lines are not missed. The service can outlive
    // this view, hence the QPointer instead of a plain this; its lines come without a newline,
    // which is added here.
    m_service->onLogOutput = [self = QPointer<DockerSetupView>(this)](const QString &line) {
        Dispatch::main([self, line] {
            if (self)
                self->appendLog(line + QStringLiteral("\n"));
        });
    };
    // The callback takes each status the service reports, so it may run many times: progress
    // statuses only change the headline, while running and error end the run.
    m_service->startService(guarded([this](DockerASRStatus status) {
        switch (status.kind) {
        case DockerASRStatus::installingDocker:
            updateStatus(QStringLiteral("Installing Docker Desktop..."), QStringLiteral("arrow.down.circle"));
            break;
        case DockerASRStatus::imagePulling:
            updateStatus(QStringLiteral("Downloading AI models (~1.5GB)..."), QStringLiteral("arrow.down.circle"));
            break;
        case DockerASRStatus::containerStarting:
            updateStatus(QStringLiteral("Starting AI services..."), QStringLiteral("play.circle"));
            break;
        case DockerASRStatus::running:
            appendLog(QStringLiteral("\n✅ Docker installed and AI services running!\n"));
            finishSuccess(QStringLiteral("Setup complete!"));
            break;
        case DockerASRStatus::error:
            fail(QStringLiteral("❌ ") + status.message + QStringLiteral("\n"), QStringLiteral("Error: ") + status.message);
            break;
        case DockerASRStatus::notInstalled:
        case DockerASRStatus::dockerStopped:
        case DockerASRStatus::stopped:
            break;
        }
    }));
}
