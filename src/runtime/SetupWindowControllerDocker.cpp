// The setup window's Docker card: from whatever state the machine is in to a healthy local AI
// container, one reported step at a time.

#include "runtime/SetupWindowController.h"

#include "runtime/DockerASRService.h"
#include "runtime/SetupProgressBar.h"
#include "runtime/DockerDesktopInstaller.h"
#include "runtime/DockerPackageInstaller.h"
#include "runtime/SetupTheme.h"
#include "runtime/SetupViews.h"

#include "design/Geometry.h"
#include "design/Symbols.h"
#include "platform/Alerts.h"
#include "platform/Workspace.h"

#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>

#include <algorithm>
#include <cmath>

using namespace SetupViews;

namespace {
// Room kept free at the card's right edge and before the button.
constexpr int kStatusGap = 16;
constexpr int kStatusButtonGap = 8;
// The status row's middle, from the card's top, and the lowest the status may reach (the progress
// bar starts below it).
constexpr int kStatusRowMiddle = 19;
constexpr int kStatusRowBottom = 42;
// The log is at least this tall, and grows with its lines up to kLogMostLines of them; a longer log
// scrolls and shows its end.
constexpr int kLogLeastHeight = 58;
constexpr int kLogMostLines = 8;

// The status line reaches to the button while the button is shown and to the card's edge otherwise;
// a status longer than that wraps onto a second line, both kept about the row's middle.
void fitStatus(QLabel *label, const QWidget *button)
{
    // A label or card that is already gone makes this a no-op, so callers can pass their QPointer
    // fields without checking them first.
    if (!label || !label->parentWidget())
        return;
    // isHidden() looks at the button's own state and not at its ancestors', so a button that was
    // shown on a window not yet on screen still takes its room. A null button gives the status the
    // full width.
    const int right = button && !button->isHidden() ? button->x() - kStatusButtonGap
                                                    : label->parentWidget()->width() - kStatusGap;
    const int width = std::max(0, right - label->x());
    // heightForWidth() follows the label's word wrap; the font height is a floor of one line under
    // whatever it returns.
    const int height = std::max(label->fontMetrics().height(), label->heightForWidth(width));
    const int top = std::max(0, std::min(kStatusRowMiddle - height / 2, kStatusRowBottom - height));
    label->setGeometry(label->x(), top, width, height);
}

// Refits the status whenever the button beside it shows, hides, moves or changes size.
class StatusWidthKeeper : public QObject {
public:
    // The keeper is a child of the button it watches, so replacing the button removes the keeper
    // as well and m_button needs no guard. It fits once right here, because the button is already
    // shown by then and that event has passed.
    StatusWidthKeeper(QLabel *label, QWidget *button)
        : QObject(button)
        , m_label(label)
        , m_button(button)
    {
        button->installEventFilter(this);
        fitStatus(m_label, m_button);
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        // ShowToParent and HideToParent come with the button's own show() and hide() even while
        // the window is off screen, which matches the isHidden() test in fitStatus. Plain Show and
        // Hide would miss those changes.
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
        case QEvent::Move:
        case QEvent::Resize:
            fitStatus(m_label, m_button);
            break;
        default:
            break;
        }
        // Returning false lets the button handle the event as usual; the keeper just listens.
        return false;
    }

private:
    // Guarded because the label is a sibling of the button and may be destroyed before it.
    QPointer<QLabel> m_label;
    QWidget *m_button;
};

// The log as tall as its lines (as they wrap at its width), between its least height and
// kLogMostLines lines; its top stays where it is and the card follows its bottom. Below the most it
// needs no scroll bar; at the most the bar appears and the log scrolls.
void fitLog(QPlainTextEdit *log)
{
    // Block heights as wrapped come from the plain-text layout. With another kind of layout there
    // is nothing to measure, and the log keeps its size.
    auto *layout = qobject_cast<QPlainTextDocumentLayout *>(log->document()->documentLayout());
    if (!layout)
        return;
    const QTextDocument *doc = log->document();
    const qreal margin = doc->documentMargin();
    // The view scrolls by whole pixels of each block and keeps one pixel free below the last line.
    qreal text = margin + 1;
    // A block is one logged line however many rows it wraps to, so its height covers all those
    // rows. Each call walks the whole log.
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        text += std::floor(layout->blockBoundingRect(block).height());
    // What the widget adds around its viewport (frame and style sheet padding), measured rather
    // than assumed, so a style change is followed.
    const int frame = log->height() - log->viewport()->height();
    // With margin 4, no frame and 12 pixels per line this gives 8 + 1 + 96 = 105. Three lines need
    // 4 + 1 + 36 = 41 and are raised to 58, five need 65 and get it, nine need 113 and are held at
    // 105.
    const int most = frame + int(std::ceil(2 * margin)) + 1 + kLogMostLines * log->fontMetrics().lineSpacing();
    // std::clamp requires its lower bound not to exceed its upper one. With the margin of 4 a line
    // spacing of 7 pixels already gives 8 + 1 + 56 = 65; check this again when changing either
    // constant or the font.
    const int height = std::clamp(frame + int(std::ceil(text)), kLogLeastHeight, most);
    log->setVerticalScrollBarPolicy(height < most ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    if (height != log->height())
        log->resize(log->width(), height);
}

// Fits the log again when it is shown: before then its lines were wrapped at a width it did not have yet.
class LogHeightKeeper : public QObject {
public:
    // Owned by the log it watches, so the raw pointer stays valid for as long as events can
    // arrive.
    explicit LogHeightKeeper(QPlainTextEdit *log)
        : QObject(log)
        , m_log(log)
    {
        log->installEventFilter(this);
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        // Lines added before the log was shown may wrap differently now, which moves the end of
        // the text. The scroll position is therefore set again after the fit, once the bar's
        // maximum is up to date.
        if (event->type() == QEvent::Show) {
            fitLog(m_log);
            QScrollBar *bar = m_log->verticalScrollBar();
            bar->setValue(bar->maximum());
        }
        return false;
    }

private:
    QPlainTextEdit *m_log;
};
}

// Creates the card's views as children of the card and keeps QPointers to them, so the flow's
// methods can find them gone. The action button is not made here; showDockerInstallButton adds it
// when a step needs one. The positions passed to flipFrame go with the card's height, so resizing
// the card means checking them against the status row constants.
void SetupWindowController::buildDockerCard(QWidget *card, int cw)
{
    const int h = card->height();
    dockerStatusIcon = makeSymbol(card, QStringLiteral("shippingbox.fill"), 18, SetupTheme::textSecondary,
        flipFrame(16, 90, 22, 22, h));
    // A status longer than its line wraps onto a second one rather than losing its end.
    auto *status = makeLabel(card, QStringLiteral("Checking Docker..."), systemFont(13, QFont::DemiBold),
        SetupTheme::textSecondary, flipFrame(46, 92, cw - 46 - kStatusGap, 18, h));
    // fitStatus depends on this: without word wrap the label reports no height for a given width
    // and would stay one line high.
    status->setWordWrap(true);
    status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    dockerStatusLabel = status;
    // No button exists yet, so the status starts out reaching to the card's edge.
    fitStatus(status, nullptr);
    auto *bar = new SetupProgressBar(card);
    bar->setGeometry(flipFrame(16, 72, cw - 32, 4, h));
    bar->setTextVisible(false);
    // A range of 0 to 0 is Qt's busy indicator; the flow has no percentage to show.
    bar->setRange(0, 0);
    bar->hide();
    dockerProgressBar = bar;
    auto *log = new QPlainTextEdit(card);
    log->setAccessibleName(QStringLiteral("Docker installation log"));
    log->setGeometry(flipFrame(16, 8, cw - 32, kLogLeastHeight, h));
    log->setReadOnly(true);
    log->setFrameShape(QFrame::NoFrame);
    // The vertical bar is off just to begin with; fitLog turns it on when the log reaches its
    // greatest height.
    log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    log->setFont(monospacedFont(9.5));
    // fitLog reads this margin back from the document, so changing it here is enough to keep the
    // height right.
    log->document()->setDocumentMargin(4);
    log->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border-radius: 6px; padding: 0 2px; }")
                           .arg(SetupTheme::logBg.name(), SetupTheme::logText.name()));
    setTextColor(log, SetupTheme::logText);
    // An empty log would show as a bare dark box: it appears with its first line.
    log->hide();
    // The log owns the keeper, so the pointer is not stored.
    new LogHeightKeeper(log);
    dockerLogView = log;
}

// Passing done as true closes the progress bar, and callers do so when the AI services are
// running. False leaves the bar as it is, so a step that waits for the user has to call
// stopProgress itself.
void SetupWindowController::updateDockerStatus(const QString &text, const QString &icon, const QColor &color, bool done)
{
    if (dockerStatusLabel) {
        dockerStatusLabel->setText(text);
        setTextColor(dockerStatusLabel, color);
        // Comes after setText because the height depends on the new text. Without a button the
        // pointer is null and the full width is used.
        fitStatus(dockerStatusLabel, dockerInstallButton);
    }
    if (dockerStatusIcon)
        Symbols::apply(dockerStatusIcon, icon, 18, color);
    if (done && dockerProgressBar) {
        dockerProgressBar->setRange(0, 1);
        dockerProgressBar->hide();
    }
}

// Each line is added with its line break, so the document ends in an empty block that fitLog
// counts too: four logged lines measure as five, and the tallest log shows seven lines above the
// empty one.
void SetupWindowController::appendDockerLog(const QString &line)
{
    if (!dockerLogView)
        return;
    // Setting the whole text again also resets the cursor and the scroll position, which is why
    // the end is sought again below.
    dockerLogView->setPlainText(dockerLogView->toPlainText() + line + QLatin1Char('\n'));
    dockerLogView->show();
    // The fit comes before the scrolling, since the height and the scroll bar policy decide what
    // the bar's maximum is.
    fitLog(dockerLogView);
    dockerLogView->moveCursor(QTextCursor::End);
    dockerLogView->verticalScrollBar()->setValue(dockerLogView->verticalScrollBar()->maximum());
}

namespace {
// Puts the bar back into its busy state after stopProgress or a finished status gave it a real
// range. A bar that is gone is ignored.
void startProgress(QProgressBar *bar)
{
    if (!bar)
        return;
    bar->setRange(0, 0);
    bar->show();
}

// Waiting on the user: the bar goes until something runs again.
void stopProgress(QProgressBar *bar)
{
    if (!bar)
        return;
    bar->setRange(0, 1);
    bar->hide();
}
}

// Asks the AI service itself before looking at Docker. A healthy container ends the flow at once,
// and no Docker command, daemon or installation is examined; otherwise beginDockerPull takes over.
void SetupWindowController::startDockerInBackground()
{
    // A run from the start ends the waits of an earlier one.
    endDockerWaits();
    m_docker->checkServiceHealth(weakly([this](bool healthy) {
        if (!healthy) {
            beginDockerPull();
            return;
        }
        // Set before refreshSetupStatus so that the refresh works with the new state.
        isDockerHealthy = true;
        updateDockerStatus(QStringLiteral("AI services running"), QStringLiteral("checkmark.circle.fill"),
            SetupTheme::granted, true);
        refreshSetupStatus();
    }));
}

// Reports a failed launch and stays silent on a good one: a launch command that succeeds does not
// mean the daemon answers yet. Callers therefore start a wait beside it, and wrap onFailed in
// weakly themselves, as no guard is added here.
void SetupWindowController::launchDockerDesktop(std::function<void(const QString &error)> onFailed)
{
    const DockerSettings &s = m_docker->settings();
    m_docker->runCommand(s.launchProgram, s.launchArguments,
        [onFailed = std::move(onFailed)](int exitCode, const QString &, const QString &error) {
            // Any exit code other than 0 counts as a failed launch, and the error text goes to the
            // caller for the log.
            if (exitCode != 0)
                onFailed(error);
        },
        s.launchTimeout);
}

// Changes what the card shows and nothing else. Neither the wait nor isInstallingDocker is
// touched, so a Docker Desktop that comes up later is still picked up.
void SetupWindowController::showDockerDesktopNotStarted(const QString &error)
{
    stopProgress(dockerProgressBar);
    updateDockerStatus(QStringLiteral("Docker Desktop could not be started"), QStringLiteral("xmark.circle.fill"),
        SetupTheme::errorRed, false);
    appendDockerLog(QStringLiteral("❌ ") + DockerDesktopInstaller::launchFailureText(error)
        + QStringLiteral("; Quovell goes on by itself once it answers."));
}

void SetupWindowController::dockerLaunchAfterInstallFailed(const QString &error)
{
    // The flag stands from the start of the installation until the daemon answers, the wait slows
    // down or the user starts over. A launch that fails after that would overwrite a newer status,
    // so it is dropped.
    if (isInstallingDocker)
        showDockerDesktopNotStarted(error);
}

// The flow's crossroads: finds out what Docker is on the machine and picks the next step. A
// running daemon leads to pullDockerImage, a stopped Docker Desktop is launched and awaited, and
// the other states put an offer or instruction on the card while a wait looks on. Most retries
// come back here, so it has to work from any earlier state.
void SetupWindowController::beginDockerPull()
{
    // A look at Docker from the start ends any wait for it still under way.
    endDockerWaits();
    // Without a docker command there is no daemon to ask. If a package command for Docker Engine
    // is known the user gets to choose; if not, the Docker Desktop installation starts without a
    // click.
    if (!m_docker->isDockerInstalled()) {
        m_docker->gatherDockerFacts(weakly([this](const DockerDaemonCheck::Facts &facts) {
            if (!facts.engineInstall.isEmpty()) {
                offerDockerInstall(facts, false);
                return;
            }
            updateDockerStatus(QStringLiteral("Docker Desktop not found — installing..."),
                QStringLiteral("arrow.down.circle.fill"), SetupTheme::pending, false);
            appendDockerLog(QStringLiteral("❌ Docker not installed."));
            // The button has to exist before autoInstallDocker, which disables it for the
            // duration; the failure paths enable this same button again for the retry.
            showDockerInstallButton();
            autoInstallDocker();
        }));
        return;
    }
    // Clears away an earlier step's button, whose action no longer fits. Hiding it also lets the
    // status line grow to the card's edge.
    if (dockerInstallButton)
        dockerInstallButton->hide();
    updateDockerStatus(QStringLiteral("Checking Docker daemon..."), QStringLiteral("arrow.triangle.2.circlepath"),
        SetupTheme::textSecondary, false);
    // The branches below that leave the next move to the user stop this bar again.
    startProgress(dockerProgressBar);
    m_docker->checkDockerRuntime(weakly([this](DockerDaemonCheck::State state, DockerDaemonCheck::Facts facts) {
        switch (state) {
        case DockerDaemonCheck::State::running:
            pullDockerImage();
            return;
        case DockerDaemonCheck::State::desktopStopped:
            updateDockerStatus(QStringLiteral("Starting Docker Desktop..."), QStringLiteral("arrow.clockwise"),
                SetupTheme::pending, false);
            appendDockerLog(QStringLiteral("⚠️ Docker daemon not running. Launching Docker Desktop..."));
            // The daemon wait below goes on whatever the launch gives; a failed launch is told, with
            // a way to launch again, until the daemon answers or the flow moves on.
            launchDockerDesktop(weakly([this, look = m_dockerLook](const QString &error) {
                // The number is taken when the launch begins. Say it is 7: if the daemon answers
                // first, endDockerWaits makes it 8, and a failure reported afterwards is ignored
                // instead of replacing the status of a flow that has moved on.
                if (look != m_dockerLook)
                    return;
                showDockerDesktopNotStarted(error);
                showDockerActionButton(QStringLiteral("Try Again"), [this] { retryDockerAfterManualInstall(); });
            }));
            waitForDockerDaemon();
            return;
        case DockerDaemonCheck::State::engineStopped:
            stopProgress(dockerProgressBar);
            updateDockerStatus(QStringLiteral("Docker Engine is not running"), QStringLiteral("exclamationmark.triangle.fill"),
                SetupTheme::pending, false);
            appendDockerLog(QStringLiteral("⚠️ Docker Engine is installed but not running. Start it with: sudo systemctl start docker"));
            // Starting the engine from here needs a password prompt, which takes a polkit agent.
            // Without one the user runs the logged command in a terminal and the button merely
            // checks again.
            if (facts.polkitAgent)
                showDockerActionButton(QStringLiteral("Start Docker"), [this] { startDockerEngine(); });
            else
                showDockerActionButton(QStringLiteral("Check Again"), [this] { retryDockerAfterManualInstall(); });
            // The looks run beside the button, so an engine started in a terminal is noticed
            // without a click.
            awaitDockerByHand();
            return;
        case DockerDaemonCheck::State::noRuntime:
            // True because the docker command is present here and just the runtime behind it is
            // lacking.
            offerDockerInstall(facts, true);
            return;
        case DockerDaemonCheck::State::permissionDenied:
            stopProgress(dockerProgressBar);
            updateDockerStatus(QStringLiteral("No permission to use Docker"), QStringLiteral("exclamationmark.triangle.fill"),
                SetupTheme::pending, false);
            appendDockerLog(QStringLiteral("⚠️ Permission denied on the Docker socket (docker.sock). Join the docker group, "
                                           "then log out and back in: sudo usermod -aG docker $USER"));
            showDockerActionButton(QStringLiteral("Check Again"), [this] { retryDockerAfterManualInstall(); });
            awaitDockerByHand();
            return;
        }
    }));
}

// Makes a fresh button through showDockerInstallButton and then gives it another title and action,
// so nothing of an earlier step's button is left.
void SetupWindowController::showDockerActionButton(const QString &title, std::function<void()> action)
{
    showDockerInstallButton();
    if (!dockerInstallButton)
        return;
    setButtonTitle(dockerInstallButton, title, SetupTheme::accent, systemFont(11, QFont::DemiBold));
    // The new button arrives wired to dockerInstallButtonClicked. Without this a click on, say,
    // Check Again would start the Docker Desktop installation as well.
    QObject::disconnect(dockerInstallButton, &QPushButton::clicked, nullptr, nullptr);
    QObject::connect(dockerInstallButton, &QPushButton::clicked, dockerInstallButton, weakly(std::move(action)));
}

// Called at the start of a new step. The raised number silences late launch reports, and the waits
// are stopped. Because m_installWait survives while isInstallingDocker is set, the order around
// this call matters: installations call it before setting the flag, and
// retryDockerAfterManualInstall clears the flag first, so that an older installation's wait ends
// too.
void SetupWindowController::endDockerWaits()
{
    ++m_dockerLook;
    m_dockerWait.stop();
    // A fresh installation's wait is its own until the installation is over.
    if (!isInstallingDocker)
        m_installWait.stop();
}

// Shared ending of the waits held by m_dockerWait for a daemon to answer. The bar is started again
// because it may have been stopped while the user had something to do.
void SetupWindowController::dockerDaemonStarted()
{
    endDockerWaits(); // a launch that reports later has nothing more to say
    if (dockerInstallButton)
        dockerInstallButton->hide();
    appendDockerLog(QStringLiteral("✅ Docker daemon started"));
    startProgress(dockerProgressBar);
    pullDockerImage();
}

// A look asks the daemon once and passes done straight to the check, so the wait gets its answer
// from there.
DockerWait::Look SetupWindowController::daemonLook()
{
    return [this](std::function<void(bool)> done) { m_docker->checkDockerDaemon(std::move(done)); };
}

void SetupWindowController::tellDockerWaitSlowed()
{
    // The times are written out in the text, so this line has to be changed along with
    // DockerWait's intervals.
    appendDockerLog(QStringLiteral("⚠️ Docker did not answer for 2 minutes; still looking every 10 s."));
}

void SetupWindowController::awaitDockerByHand()
{
    endDockerWaits();
    // The card already says what the user is to do; it only learns that the looks are further apart.
    m_dockerWait.start({daemonLook(), [this] { dockerDaemonStarted(); }, [this] { tellDockerWaitSlowed(); }});
}

// What counts as installed depends on clientOnly. If false, the docker command was missing and its
// appearance is enough. If true, the command was there all along, so the look needs a runtime's
// files on disk or an answer from the daemon.
void SetupWindowController::awaitDockerInstalledByHand(bool clientOnly)
{
    endDockerWaits();
    // What the look found, told once the wait is over.
    auto foundLine = std::make_shared<QString>();
    DockerWait::Look look = [this, clientOnly, foundLine](std::function<void(bool)> done) {
        // While the application itself is installing, the look says no, so the flow is not
        // restarted underneath that installation. Each path of the look gives done an answer, as
        // the wait relies on it.
        if (isInstallingDocker || !m_docker->isDockerInstalled()) {
            done(false);
            return;
        }
        if (!clientOnly || isDockerRuntimeInstalled()) {
            *foundLine = QStringLiteral("✅ Docker is installed now");
            // The line is stored before done is called, because done may end the wait and run the
            // callback that logs it.
            done(true);
            return;
        }
        *foundLine = QStringLiteral("✅ Docker daemon started");
        // The line was set before the answer is known. That does no harm: it is read after a
        // successful look, and each look that gets this far sets it anew.
        m_docker->checkDockerDaemon(std::move(done));
    };
    m_dockerWait.start({std::move(look),
        [this, foundLine] {
            appendDockerLog(*foundLine);
            // From the start: the daemon may run, be stopped or refuse this user.
            beginDockerPull();
        },
        [this] { tellDockerWaitSlowed(); }});
}

// Judges by files alone and says nothing about whether the runtime is running. An empty Docker
// Desktop path counts as not installed, one existing engine marker is enough, and an empty marker
// list gives false.
bool SetupWindowController::isDockerRuntimeInstalled() const
{
    const DockerSettings &s = m_docker->settings();
    if (!s.desktopInstalledPath.isEmpty() && QFileInfo::exists(s.desktopInstalledPath))
        return true;
    return std::any_of(s.engineMarkers.begin(), s.engineMarkers.end(), [](const QString &m) { return QFileInfo::exists(m); });
}

void SetupWindowController::startDockerEngine()
{
    // Ends the wait by hand before the start is tried. Otherwise that wait could see the daemon
    // come up and go on to the image while the start's own callback does the same.
    endDockerWaits();
    if (dockerInstallButton)
        dockerInstallButton->hide();
    updateDockerStatus(QStringLiteral("Starting Docker Engine..."), QStringLiteral("arrow.clockwise"), SetupTheme::pending,
        false);
    appendDockerLog(QStringLiteral("🔐 Starting Docker Engine: pkexec systemctl start docker"));
    startProgress(dockerProgressBar);
    // Success means that the start command worked, so the daemon's answer is still awaited. After
    // a failure or a refused prompt the card falls back to instructions and the slower path by
    // hand.
    m_docker->startDockerEngine(weakly([this](bool started) {
        if (!started) {
            stopProgress(dockerProgressBar);
            updateDockerStatus(QStringLiteral("Docker Engine did not start"), QStringLiteral("xmark.circle.fill"),
                SetupTheme::errorRed, false);
            appendDockerLog(QStringLiteral("❌ Could not start Docker Engine. Start it with: sudo systemctl start docker"));
            showDockerActionButton(QStringLiteral("Check Again"), [this] { retryDockerAfterManualInstall(); });
            awaitDockerByHand();
            return;
        }
        waitForDockerDaemon();
    }));
}

// Reached from beginDockerPull with clientOnly false when there is no docker command, and true
// when the client has no runtime. The wait starts before the button is made, so Docker installed
// in a terminal moves the flow on whichever button is showing.
void SetupWindowController::offerDockerInstall(const DockerDaemonCheck::Facts &facts, bool clientOnly)
{
    stopProgress(dockerProgressBar);
    updateDockerStatus(clientOnly ? QStringLiteral("No Docker Engine or Docker Desktop") : QStringLiteral("Docker not installed"),
        QStringLiteral("exclamationmark.triangle.fill"), SetupTheme::pending, false);
    appendDockerLog(clientOnly ? DockerDaemonCheck::clientOnlyLine() : QStringLiteral("❌ Docker not installed."));
    // Installed by hand meanwhile (in a terminal, say), Docker is found without a click.
    awaitDockerInstalledByHand(clientOnly);
    // Without a package command there is nothing to choose between, so the button starts the
    // Docker Desktop installation directly and no dialog is shown.
    if (facts.engineInstall.isEmpty()) {
        showDockerActionButton(QStringLiteral("Install Docker Desktop"), [this] { autoInstallDocker(); });
        return;
    }
    const QString from = facts.distribution.isEmpty() ? QStringLiteral("the distribution") : facts.distribution;
    appendDockerLog(QStringLiteral("💡 Docker Engine comes with %1's packages: %2")
                        .arg(from, DockerDaemonCheck::shellCommand(facts.engineInstall)));
    appendDockerLog(QStringLiteral("💡 Or Docker Desktop, a download from Docker that needs hardware virtualisation."));
    // The facts are copied into the action, since the reference is not valid any more by the time
    // of the click.
    showDockerActionButton(QStringLiteral("Install Docker…"), [this, facts] { chooseDockerInstall(facts); });
}

// The answer is an index into the button list, so both lists below must keep Docker Desktop at 1
// and Cancel last. Index 0 installs the engine with a polkit agent and checks again without one.
// Any other answer changes nothing: the card, its button and the wait stay as they were.
void SetupWindowController::chooseDockerInstall(const DockerDaemonCheck::Facts &facts)
{
    const QString from = facts.distribution.isEmpty() ? QStringLiteral("the distribution") : facts.distribution;
    const QString command = DockerDaemonCheck::shellCommand(facts.engineInstall);
    AlertRequest alert;
    alert.title = QStringLiteral("Install Docker");
    alert.text = QStringLiteral("Docker Engine comes with %1's packages:\n    %2\n\nDocker Desktop is a download from "
                                "Docker and needs hardware virtualisation.")
                     .arg(from, command);
    if (facts.polkitAgent)
        alert.buttons = {QStringLiteral("Install Docker Engine"), QStringLiteral("Install Docker Desktop"), QStringLiteral("Cancel")};
    else {
        alert.text += QStringLiteral("\n\nNo password prompt can be shown on this desktop: install Docker Engine in a "
                                     "terminal, then check again.");
        alert.buttons = {QStringLiteral("Check Again"), QStringLiteral("Install Docker Desktop"), QStringLiteral("Cancel")};
    }
    const int choice = Alerts::shared().runModal(alert);
    if (choice == 0 && facts.polkitAgent)
        installDockerEngine(facts);
    else if (choice == 0)
        retryDockerAfterManualInstall();
    else if (choice == 1)
        autoInstallDocker();
}

void SetupWindowController::installDockerEngine(const DockerDaemonCheck::Facts &facts)
{
    if (isInstallingDocker)
        return;
    // Has to come before the flag is set, because endDockerWaits spares m_installWait while an
    // installation is marked as running.
    endDockerWaits(); // the installation ends any wait for Docker
    isInstallingDocker = true;
    if (dockerInstallButton)
        dockerInstallButton->hide();
    const QString command = DockerDaemonCheck::shellCommand(facts.engineInstall);
    updateDockerStatus(QStringLiteral("Installing Docker Engine..."), QStringLiteral("square.and.arrow.down.fill"),
        SetupTheme::textSecondary, false);
    // The command's first five characters give way to pkexec, so the logged line reads correctly
    // as long as the command begins with a prefix of that length, such as "sudo ".
    appendDockerLog(QStringLiteral("🔐 Installing Docker Engine: pkexec ") + command.mid(5));
    startProgress(dockerProgressBar);
    // Connected before the installation starts so that its first lines reach the log too.
    m_docker->onLogOutput = weakly([this](const QString &line) { appendDockerLog(line); });
    m_docker->installDockerEngine(facts.engineInstall, weakly([this, command](bool installed) {
        // Cleared before either outcome is handled. With the flag still set, beginDockerPull would
        // leave an installation wait alone and autoInstallDocker would return at once.
        isInstallingDocker = false;
        if (!installed) {
            stopProgress(dockerProgressBar);
            updateDockerStatus(QStringLiteral("Docker Engine was not installed"), QStringLiteral("xmark.circle.fill"),
                SetupTheme::errorRed, false);
            appendDockerLog(QStringLiteral("❌ Could not install Docker Engine. Install it with: ") + command);
            // No wait is started on this path; the button is what takes the flow on.
            showDockerActionButton(QStringLiteral("Check Again"), [this] { retryDockerAfterManualInstall(); });
            return;
        }
        appendDockerLog(QStringLiteral("✅ Docker Engine installed"));
        // The flow starts over: the daemon is running, stopped, or refuses this user.
        beginDockerPull();
    }));
}

// Replaces any button on the card with a new one in its default role, the Docker Desktop
// installation. The card is found through the status label, so without that label nothing is made
// and callers must check dockerInstallButton afterwards.
void SetupWindowController::showDockerInstallButton()
{
    if (!dockerStatusLabel || !dockerStatusLabel->parentWidget())
        return;
    QWidget *card = dockerStatusLabel->parentWidget();
    // Deleting at once also clears the QPointer and takes the old StatusWidthKeeper along, so two
    // keepers do not compete for the label.
    if (dockerInstallButton)
        delete dockerInstallButton.data();
    QPushButton *button = makeSmallButton(QStringLiteral("Install Docker Desktop"), SetupTheme::accent, card);
    // 160 wide and starting 176 from the right edge, the button leaves 16 pixels free, the same as
    // kStatusGap. The status then ends 8 pixels before it, at the card's width minus 184.
    button->setGeometry(flipFrame(card->width() - 176, card->height() - 32, 160, 28, card->height()));
    QObject::connect(button, &QPushButton::clicked, button, weakly([this] { dockerInstallButtonClicked(); }));
    button->show();
    // Created after show(), so the keeper's first fit already finds the button visible and
    // shortens the status line.
    new StatusWidthKeeper(dockerStatusLabel, button);
    dockerInstallButton = button;
}

void SetupWindowController::dockerInstallButtonClicked()
{
    if (!isInstallingDocker)
        autoInstallDocker();
}

// Launches Docker Desktop if it is already on disk and downloads it otherwise. isInstallingDocker
// keeps a second run out and stays set through download, installation and launch, until an outcome
// or the wait clears it.
void SetupWindowController::autoInstallDocker()
{
    if (isInstallingDocker)
        return;
    // After a slowed wait the flag is clear while m_installWait still looks. A retry therefore
    // stops the old wait here, before the flag is set again and a new one begins.
    endDockerWaits(); // the installation ends any wait for Docker
    isInstallingDocker = true;
    // Disabled rather than hidden, so that a failed attempt can offer the same button for another
    // try.
    if (dockerInstallButton)
        dockerInstallButton->setEnabled(false);
    startProgress(dockerProgressBar);

    const DockerSettings &s = m_docker->settings();
    // Files found on disk skip the download. This is also the path a retry takes after the package
    // was installed but its daemon was slow to answer.
    if (!s.desktopInstalledPath.isEmpty() && QFileInfo::exists(s.desktopInstalledPath)) {
        appendDockerLog(QStringLiteral("📦 Docker Desktop found in %1 — launching...").arg(s.desktopInstalledPath));
        updateDockerStatus(QStringLiteral("Launching Docker Desktop..."), QStringLiteral("play.circle"),
            SetupTheme::textSecondary, false);
        launchDockerDesktop(weakly([this](const QString &error) { dockerLaunchAfterInstallFailed(error); }));
        waitForDockerAfterInstall();
        return;
    }

    // The installer drives the next steps through these callbacks: downloaded leads to
    // installDockerPackage, which hands the file back to the installer, and finished ends in
    // dockerPackageFinished. They hold a bare this, as the installer calling them belongs to the
    // controller.
    DockerPackageInstaller::Reports reports;
    reports.log = [this](const QString &line) { appendDockerLog(line); };
    reports.downloading = [this](const QString &arch) {
        appendDockerLog(QStringLiteral("📥 Downloading Docker Desktop for Linux (%1)...").arg(arch.toUpper()));
        updateDockerStatus(QStringLiteral("Downloading Docker Desktop..."), QStringLiteral("arrow.down.circle"),
            SetupTheme::textSecondary, false);
    };
    reports.downloaded = [this](const QString &packagePath) { installDockerPackage(packagePath); };
    reports.finished = [this](DockerPackageInstaller::Outcome outcome, const QString &packagePath) {
        dockerPackageFinished(outcome, packagePath);
    };
    // The previous attempt's installer (and a package it kept for the user) goes.
    m_packageInstaller = std::make_unique<DockerPackageInstaller>(*m_docker, std::move(reports));
    // Started after the member is set, because installDockerPackage reaches the installer through
    // m_packageInstaller.
    m_packageInstaller->downloadPackage();
}

// The middle step between download and outcome. The result does not come back here but through the
// finished report.
void SetupWindowController::installDockerPackage(const QString &packagePath)
{
    appendDockerLog(QStringLiteral("📦 Installing %1...").arg(QFileInfo(packagePath).fileName()));
    updateDockerStatus(QStringLiteral("Installing Docker Desktop..."), QStringLiteral("square.and.arrow.down.fill"),
        SetupTheme::textSecondary, false);
    if (m_packageInstaller)
        m_packageInstaller->installPackage(packagePath);
}

// Decides what follows each outcome. The package path matters for installerNotStarted alone, where
// the user is to open the file.
void SetupWindowController::dockerPackageFinished(DockerPackageInstaller::Outcome outcome, const QString &packagePath)
{
    using Outcome = DockerPackageInstaller::Outcome;
    // Gives the card back to the user: the flag allows a new attempt and the button can be clicked
    // again. The installed outcome leaves this out on purpose of the flow, since the wait that
    // follows is still part of the installation.
    auto stop = [this] {
        isInstallingDocker = false;
        if (dockerInstallButton)
            dockerInstallButton->setEnabled(true);
    };
    switch (outcome) {
    case Outcome::installed:
        appendDockerLog(QStringLiteral("🚀 Launching Docker Desktop..."));
        updateDockerStatus(QStringLiteral("Launching Docker Desktop..."), QStringLiteral("play.circle.fill"),
            SetupTheme::textSecondary, false);
        // The flag is still set here, which lets a failed launch be told and keeps m_installWait
        // going if the flow is run again meanwhile.
        launchDockerDesktop(weakly([this](const QString &error) { dockerLaunchAfterInstallFailed(error); }));
        waitForDockerAfterInstall();
        return;
    case Outcome::unavailable:
    case Outcome::notSaved:
        stop();
        return;
    case Outcome::downloadFailed:
        updateDockerStatus(QStringLiteral("Download failed — click to retry"), QStringLiteral("xmark.circle.fill"),
            SetupTheme::errorRed, false);
        stop();
        if (dockerInstallButton)
            dockerInstallButton->show();
        return;
    case Outcome::installerNotStarted:
        fallbackOpenPackage(packagePath);
        return;
    case Outcome::installFailed:
        appendDockerLog(QStringLiteral("💡 You may need to install the Docker Desktop package manually."));
        stop();
        updateDockerStatus(QStringLiteral("Install failed — click to retry"), QStringLiteral("xmark.circle.fill"),
            SetupTheme::errorRed, false);
        return;
    }
}

void SetupWindowController::fallbackOpenPackage(const QString &packagePath)
{
    appendDockerLog(QStringLiteral("💡 Opening the package — please install Docker Desktop from it."));
    updateDockerStatus(QStringLiteral("Please install Docker Desktop"), QStringLiteral("arrow.right.circle.fill"),
        SetupTheme::pending, false);
    Workspace::shared().openURL(QUrl::fromLocalFile(packagePath));
    // The installation is now in the user's hands, so the application no longer counts as
    // installing. No wait is started; the button below takes the flow on.
    isInstallingDocker = false;
    if (!dockerInstallButton)
        return;
    dockerInstallButton->setEnabled(true);
    setButtonTitle(dockerInstallButton, QStringLiteral("I've Installed Docker"), SetupTheme::accent,
        systemFont(11, QFont::DemiBold));
    // The button may carry the action of whichever step made it, so that action is removed before
    // the new one is connected.
    QObject::disconnect(dockerInstallButton, &QPushButton::clicked, nullptr, nullptr);
    QObject::connect(dockerInstallButton, &QPushButton::clicked, dockerInstallButton,
        weakly([this] { retryDockerAfterManualInstall(); }));
    dockerInstallButton->show();
}

void SetupWindowController::retryDockerAfterManualInstall()
{
    if (dockerInstallButton)
        dockerInstallButton->hide();
    // Cleared before beginDockerPull so that its endDockerWaits stops m_installWait as well and a
    // new installation is not turned away.
    isInstallingDocker = false;
    beginDockerPull();
}

// Uses m_installWait and not m_dockerWait, so a new run of the flow does not cut it short during
// the installation. Callers have set isInstallingDocker; this wait clears it when the daemon
// answers or when the first 2 minutes are over.
void SetupWindowController::waitForDockerAfterInstall()
{
    m_installWait.start(
        {[this](std::function<void(bool)> done) {
             // Until the docker command exists there is nothing to ask the daemon with, so the
             // look answers no and the wait goes on.
             if (!m_docker->isDockerInstalled()) {
                 done(false);
                 return;
             }
             m_docker->checkDockerDaemon(std::move(done));
         },
            [this] {
                endDockerWaits();
                appendDockerLog(QStringLiteral("✅ Docker Desktop is ready!"));
                isInstallingDocker = false;
                if (dockerInstallButton)
                    dockerInstallButton->hide();
                startProgress(dockerProgressBar);
                pullDockerImage();
            },
            // The user may launch it again; the looks go on meanwhile, and the card with them.
            [this] {
                updateDockerStatus(QStringLiteral("Docker taking too long — click to retry"),
                    QStringLiteral("xmark.circle.fill"), SetupTheme::errorRed, false);
                tellDockerWaitSlowed();
                // Clearing the flag makes the button work again, and from here on any new step
                // ends this wait through endDockerWaits like the others.
                isInstallingDocker = false;
                if (dockerInstallButton) {
                    dockerInstallButton->setEnabled(true);
                    dockerInstallButton->show();
                }
            },
            [this](int looks) {
                // One line for every five looks: at 2 s apart, look 5 logs 10s and look 10 logs
                // 20s. Once the looks are further apart the product would no longer be the time
                // passed, so the lines stop.
                if (looks % 5 == 0 && !m_installWait.isSlowed())
                    appendDockerLog(QStringLiteral("⏳ Waiting for Docker Desktop to start... (%1s)")
                                        .arg(looks * int(DockerWait::lookInterval)));
            }},
        DockerWait::First::now);
}

// Does not call endDockerWaits; both callers did so earlier. Raising the number here would make
// beginDockerPull's launch callback look outdated and drop a failure the user should see.
void SetupWindowController::waitForDockerDaemon()
{
    // Past the first 2 minutes the card says so and offers to start over at once.
    m_dockerWait.start({daemonLook(), [this] { dockerDaemonStarted(); },
                           [this] {
                               updateDockerStatus(QStringLiteral("Docker is not answering yet — still looking"),
                                   QStringLiteral("exclamationmark.triangle.fill"), SetupTheme::pending, false);
                               tellDockerWaitSlowed();
                               showDockerActionButton(QStringLiteral("Check Again"), [this] { retryDockerAfterManualInstall(); });
                           }},
        DockerWait::First::now);
}

// Last stretch of the flow, entered once the daemon answers. The service is checked again first,
// since its container may already be up, in which case nothing is pulled.
void SetupWindowController::pullDockerImage()
{
    m_docker->checkServiceHealth(weakly([this](bool healthy) {
        if (healthy) {
            isDockerHealthy = true;
            updateDockerStatus(QStringLiteral("AI services running"), QStringLiteral("checkmark.circle.fill"),
                SetupTheme::granted, true);
            refreshSetupStatus();
            return;
        }
        const QString image = m_docker->settings().image;
        updateDockerStatus(QStringLiteral("Pulling %1...").arg(image), QStringLiteral("arrow.down.circle"),
            SetupTheme::textSecondary, false);
        appendDockerLog(QStringLiteral("📥 Pulling image: ") + image);
        // Replaces whatever log handler an engine installation had set, and must be in place
        // before startService produces output.
        m_docker->onLogOutput = weakly([this](const QString &line) { appendDockerLog(line); });
        // Called for each stage of the start, so the card follows it step by step. Of these stages
        // just running marks Docker as healthy and closes the progress bar.
        m_docker->startService(weakly([this](DockerASRStatus status) {
            switch (status.kind) {
            case DockerASRStatus::imagePulling:
                updateDockerStatus(QStringLiteral("Downloading AI models (~1.5 GB)..."), QStringLiteral("arrow.down.circle"),
                    SetupTheme::textSecondary, false);
                break;
            case DockerASRStatus::containerStarting:
                updateDockerStatus(QStringLiteral("Starting AI services..."), QStringLiteral("play.circle"),
                    SetupTheme::textSecondary, false);
                break;
            case DockerASRStatus::running:
                isDockerHealthy = true;
                updateDockerStatus(QStringLiteral("AI services running"), QStringLiteral("checkmark.circle.fill"),
                    SetupTheme::granted, true);
                appendDockerLog(QStringLiteral("✅ All services ready"));
                break;
            case DockerASRStatus::error:
                updateDockerStatus(QStringLiteral("Error: ") + status.message, QStringLiteral("xmark.circle.fill"),
                    SetupTheme::errorRed, false);
                appendDockerLog(QStringLiteral("❌ ") + status.message);
                break;
            default:
                break;
            }
            // Runs for every reported stage, including those the switch passes over, so the rest
            // of the window keeps up with the service.
            refreshSetupStatus();
        }));
    }));
}
