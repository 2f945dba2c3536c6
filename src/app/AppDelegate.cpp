#include "app/AppDelegate.h"

#include "app/CallNotificationGlue.h"
#include "app/LoadingOverlayView.h"
#include "core/Config.h"
#include "core/Dispatch.h"
#include "core/Logger.h"
#include "core/UserDefaults.h"
#include "design/DesignColors.h"
#include "design/Symbols.h"
#include "platform/KeyTap.h"
#include "voice/OverlayWindow.h"
#include "voice/StreamingRequest.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QWidgetAction>

#include <utility>

AppDelegate::AppDelegate(AppServices services, KeyTap *keyTap, OverlayWindow *overlayWindow, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_keyTap(keyTap)
    , m_overlayWindow(overlayWindow)
    , m_callGlue(std::make_unique<CallNotificationGlue>(services))
    , m_warmup(services.local, services.windows)
    , m_soundServer(services.launch, services.windows, &AppDelegate::readyText)
{
}

AppDelegate::~AppDelegate()
{
    for (NotificationCenter::Token t : m_observers)
        NotificationCenter::defaultCenter().removeObserver(t);
    if (m_keyTap)
        m_keyTap->onTriggerChanged = nullptr;
}

void AppDelegate::applicationDidFinishLaunching()
{
    m_services.launch.startOutputCapture();
    Logger::shared().log("App", LogLevel::info, "Application launched - comprehensive logging enabled");

    m_services.windows.setupMainWindow();
    m_services.windows.startPreferencesApplier();
    QPointer<AppDelegate> self = weakSelf();
    // Spoken answers play from several places; a failure is told where the user looks.
    m_services.voice.setOnSpokenAnswerFailed([self](const QString &reason) {
        if (self)
            self->m_services.windows.updateStatus("❌ Spoken answer not played: " + reason, DesignColors::red());
    });
    // A later answer into a window that an earlier one is still landing in waits for it.
    m_services.voice.setOnAnswerWaiting([self](const QUuid &requestId, const QString &app, bool waiting) {
        if (self && !self->m_services.voice.isStopped(requestId))
            self->answerWaiting(app, waiting);
    });
    // The line says so as the pill's Stop is pressed, not when the agent's stream ends.
    m_services.voice.setOnRequestStopped([self](const QUuid &, const QString &app) {
        if (self)
            self->requestStopped(app);
    });
    m_services.windows.setMainWindowAuthCallbacks(
        [self] {
            if (self)
                self->m_services.windows.showLoginWindow();
        },
        [self] {
            if (!self)
                return;
            self->m_services.windows.signOut();
            self->m_services.windows.updateAuthUI();
        });
    m_services.windows.createLoginWindow([self] {
        if (self)
            self->m_services.windows.updateAuthUI();
    });
    m_services.windows.createSetupWindow([self] {
        if (self)
            self->onSetupComplete();
    });
    if (!m_overlayWindow) {
        m_ownedOverlay = std::make_unique<OverlayWindow>();
        m_overlayWindow = m_ownedOverlay.get();
    }
    setupStatusItem();

    // The first window comes up before anything that waits. Setup never recorded needs no probe to
    // know that the setup window is the first one.
    if (isSetupRecorded()) {
        showMainWindow();
    } else {
        m_services.windows.hideMainWindow();
        m_services.windows.showSetupWindow();
        m_setupWindowShown = true;
    }

    // The gate's probes (D-Bus, helper programs, the key store) run off the main thread.
    m_services.launch.checkSetupFacts([self](const SetupFacts &facts) {
        if (!self)
            return;
        self->m_setupFacts = facts;
        self->finishLaunching();
    });
}

void AppDelegate::finishLaunching()
{
    if (!m_setupFacts.soundServerProblem.isEmpty())
        m_soundServer.serverUnavailable(m_setupFacts.soundServerProblem);
    if (!needsSetup()) {
        m_launchState = LaunchState::started;
        // The main window came up at launch; the user may have gone to another window since.
        startApp(false);
        return;
    }
    m_launchState = LaunchState::setupGate;
    if (!m_setupWindowShown) {
        m_services.windows.hideMainWindow();
        m_services.windows.showSetupWindow();
        m_setupWindowShown = true;
    }
}

bool AppDelegate::isSetupRecorded()
{
    const UserDefaults &defaults = UserDefaults::standard();
    return defaults.typeOf("vesk_setup_completed") == UserDefaults::Type::Bool
        && defaults.boolForKey("vesk_setup_completed");
}

bool AppDelegate::needsSetup() const
{
    return needsSetup(m_setupFacts);
}

bool AppDelegate::needsSetup(const SetupFacts &facts)
{
    const UserDefaults &defaults = UserDefaults::standard();
    const bool recorded = isSetupRecorded() && facts.machineMatch;
    const bool localLLM = defaults.typeOf("pref_useLocalLLM") == UserDefaults::Type::Bool
        && defaults.boolForKey("pref_useLocalLLM");
    const bool llmConfigured = !facts.geminiApiKey.isEmpty() || localLLM;
    // A sound server that does not answer says nothing of the microphone: a failure, not a setup step.
    const bool microphone = facts.microphoneAuthorized || !facts.soundServerProblem.isEmpty();
    return !(recorded && facts.accessibilityTrusted && microphone && llmConfigured && facts.dockerInstalled);
}

void AppDelegate::onSetupComplete()
{
    UserDefaults::standard().setBool("vesk_setup_completed", true);
    UserDefaults::standard().setString("vesk_setup_machine_id", m_services.launch.machineId());
    m_launchState = LaunchState::started;
    startApp();
    m_services.windows.showMainWindow();
}

void AppDelegate::startApp(bool showWindow)
{
    // A repeated start (setup completed again from the menu) adds nothing that is already running:
    // one overlay, one tap, one set of observers. Only a tap refused earlier is tried again.
    if (!m_servicesStarted && !isAppReady() && !loadingOverlay()) {
        if (QWidget *content = m_services.windows.mainWindowContentView()) {
            auto *overlay = new LoadingOverlayView(content->rect(), content);
            overlay->raise();
            overlay->show();
            overlay->llmServiceDisplayName = QStringLiteral("Language Model");
            overlay->updateServiceStatus(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
            overlay->updateStatus(QStringLiteral("Initializing services..."));
            m_warmup.setLoadingOverlay(overlay);
        }
    }
    if (showWindow)
        m_services.windows.showMainWindow();

    // What follows waits on devices, processes or peers: each step on its own turn of the event
    // loop after the window is up, in this order.
    const bool first = !m_servicesStarted;
    m_servicesStarted = true;
    QList<Step> steps;
    if (first)
        steps << [this](Next next) {
            m_services.local.prepareAudioEngine();
            next();
        };
    if (!isEventTapInstalled())
        steps << [this](Next next) {
            m_services.launch.checkAccessibility([self = weakSelf(), next](bool trusted) {
                if (!self)
                    return;
                if (!self->isEventTapInstalled()) {
                    if (!trusted) {
                        if (LoadingOverlayView *overlay = self->loadingOverlay())
                            overlay->updateStatus(QStringLiteral("⚠️ Accessibility required"));
                    } else {
                        self->setupGlobalEventTap();
                    }
                }
                next();
            });
        };
    if (first) {
        steps << [this](Next next) {
            m_warmup.startDockerASRWithWarmup();
            next();
        };
        steps << [this](Next next) {
            m_services.local.prewarmStream(Config::join(Config::agentURL(), "/process/stream"));
            m_services.local.prewarmSpeech(Config::asrURL());
            next();
        };
        steps << [this](Next next) {
            m_services.local.startPresence();
            next();
        };
        steps << [this](Next next) {
            observeNotifications();
            next();
        };
    }
    runSteps(std::move(steps));
}

void AppDelegate::runSteps(QList<Step> steps)
{
    if (steps.isEmpty()) {
        ++m_startsFinished;
        return;
    }
    Dispatch::main([self = weakSelf(), steps = std::move(steps)]() mutable {
        if (!self)
            return;
        Step step = steps.takeFirst();
        step([self, rest = std::move(steps)]() mutable {
            if (self)
                self->runSteps(std::move(rest));
        });
    });
}

void AppDelegate::observeNotifications()
{
    m_callGlue->start();
    QPointer<AppDelegate> self = weakSelf();
    addObserver("BackgroundResearchStarted", [self](const Notification &n) {
        if (!self)
            return;
        const QVariant id = n.userInfo.value("research_id");
        // Follow the research the agent started; starting another one would lose it.
        if (id.typeId() == QMetaType::QString)
            self->m_services.windows.followBackgroundResearch(id.toString());
    });
}

void AppDelegate::carryOutAction(
    const QVariantMap &action, const QUuid &reply, VoiceRoad::ActionDone after, const QUuid &requestId)
{
    QPointer<AppDelegate> self = weakSelf();
    // The reply it came in: its result waits for the action's outcome.
    if (!reply.isNull()) {
        ReplyActions &tally = m_replyActions[reply];
        ++tally.ran;
        ++tally.pending;
    }
    auto answered = [self, reply, requestId, after = std::move(after)](bool ok, const QString &note) {
        if (self) {
            // Text an action typed that did not land: the user is told where it is (a stopped
            // request has said it was stopped).
            if (!note.isEmpty() && !self->m_services.voice.isStopped(requestId))
                self->answerStatus(note, DesignColors::orange());
            if (!reply.isNull())
                self->actionAnswered(reply, ok, note);
        }
        if (after)
            after(ok, note);
    };
    m_services.voice.executeReplyAction(requestId, action, std::move(answered));
}

void AppDelegate::addObserver(const QString &name, NotificationCenter::Handler handler)
{
    m_observers << NotificationCenter::defaultCenter().addObserver(name, std::move(handler));
}

void AppDelegate::applicationWillTerminate()
{
    terminate({});
}

void AppDelegate::terminate(std::function<void()> typingSettled)
{
    if (std::exchange(m_terminated, true))
        return;
    // Whatever is still on its way into another application stays out of it from now on.
    m_services.voice.stopTyping(std::move(typingSettled));
    // The other side of a call in progress is not left alone in its room.
    m_services.calls.endCallInProgress();
    m_services.local.stopPresence();
    if (m_keyTap && m_keyTap->isInstalled())
        m_keyTap->setEnabled(false);
    // Termination does not wait for the container to stop.
    m_services.local.stopContainer();
}

bool AppDelegate::applicationShouldHandleReopen()
{
    m_services.windows.showMainWindow();
    return true;
}

bool AppDelegate::isEventTapInstalled() const
{
    return m_keyTap && m_keyTap->isInstalled();
}

void AppDelegate::setStatusIcon(bool recording)
{
    if (!m_statusItem)
        return;
    const QString symbol = recording ? QStringLiteral("mic.circle.fill") : QStringLiteral("mic.fill");
    if (m_statusItem->property("symbolName").toString() == symbol)
        return;
    m_statusItem->setProperty("symbolName", symbol);
    m_statusItem->setIcon(recording ? recordingIcon() : Symbols::icon(symbol));
    m_statusItem->setToolTip(recording ? QStringLiteral("Recording") : QStringLiteral("Quovell"));
}

QIcon AppDelegate::recordingIcon()
{
    // Icon themes draw one microphone for both looks, so the recording look is drawn here: the
    // microphone in white on a filled red circle.
    QIcon icon;
    for (const int side : {16, 22, 24, 32, 48, 64}) {
        QPixmap canvas(side, side);
        canvas.fill(Qt::transparent);
        QPainter p(&canvas);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(DesignColors::red());
        p.drawEllipse(QRectF(0.5, 0.5, side - 1.0, side - 1.0));
        const int inner = std::max(8, side * 3 / 5);
        p.drawPixmap((side - inner) / 2, (side - inner) / 2,
            Symbols::pixmap(QStringLiteral("mic.fill"), QSize(inner, inner), Qt::white));
        p.end();
        icon.addPixmap(canvas);
    }
    return icon;
}

void AppDelegate::setupStatusItem()
{
    if (m_statusItem)
        return;
    m_statusItem = new QSystemTrayIcon(this);
    setStatusIcon(false);

    m_statusMenu = std::make_unique<QMenu>();
    auto *header = new QWidgetAction(m_statusMenu.get());
    auto *label = new QLabel(QStringLiteral("🎤"));
    QFont bold = label->font();
    bold.setPointSizeF(14);
    bold.setBold(true);
    label->setFont(bold);
    label->setFixedSize(80, 22);
    label->setAlignment(Qt::AlignCenter);
    header->setDefaultWidget(label);
    // Trays that export the menu see the action itself: a title row, not a blank clickable item.
    header->setText(QStringLiteral("🎤"));
    header->setEnabled(false);
    m_statusMenu->addAction(header);
    m_statusMenu->addSeparator();
    m_statusMenu->addAction(QStringLiteral("Show Window"), this, [this] { showMainWindow(); });
    QAction *setup = m_statusMenu->addAction(QStringLiteral("Setup && Permissions..."), this, [this] { showSetupWindow(); });
    setup->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    m_statusMenu->addSeparator();
    QAction *quitAction = m_statusMenu->addAction(QStringLiteral("Quit"), this, [this] { quit(); });
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_statusItem->setContextMenu(m_statusMenu.get());
    m_statusItem->show();
}

void AppDelegate::showMainWindow()
{
    m_services.windows.showMainWindow();
}

void AppDelegate::showSetupWindow()
{
    m_services.windows.showSetupWindow();
}

void AppDelegate::quit()
{
    // The loop keeps answering the programs that ask for the clipboard until the user's copy is
    // back on it (a paste under way is stopped, and its application gets an empty text).
    QPointer<AppDelegate> self = this;
    terminate([self] {
        if (self)
            self->m_services.windows.quit();
    });
}
