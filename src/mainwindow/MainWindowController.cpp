#include "mainwindow/MainWindowController.h"

#include "accounts/AccountState.h"
#include "core/Dispatch.h"
#include "core/NetworkSession.h"
#include "design/DesignColors.h"
#include "design/ElidingLabel.h"
#include "design/UserMenu.h"
#include "mainwindow/ShellPageContext.h"
#include "mainwindow/StatusLineRule.h"
#include "mainwindow/TabTable.h"
#include "mainwindow/home/DynamicPanelSlot.h"
#include "mainwindow/pages/CallsPage.h"
#include "mainwindow/pages/HistoryPage.h"
#include "mainwindow/pages/HomePage.h"
#include "mainwindow/pages/NotesPage.h"
#include "mainwindow/pages/PersonalityPage.h"
#include "mainwindow/pages/SettingsPage.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace {

void paintBackground(QWidget *w, const QColor &color)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, color);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

const QSize kDefaultContentSize(1200, 800);
const QSize kCompactContentSize(980, 680);
// The date line sits this far below the content area's top, with as much room under it.
constexpr int kDateLineTop = 6;

int dateLineHeight(const QFont &font)
{
    return std::max(18, QFontMetrics(font).height());
}

} // namespace

MainWindowController::MainWindowController(CalendarService &calendar)
    : MainWindowController(calendar, TabTable::standard())
{
}

MainWindowController::MainWindowController(CalendarService &calendar, QList<TabSpec> tabs)
    : m_calendar(calendar),
      m_tabs(std::move(tabs)),
      m_resultsPanelSlot(std::make_unique<DynamicPanelSlot>(NetworkSession::shared())),
      m_statusRule(std::make_unique<StatusLineRule>(
          [this](const StatusLineRule::Line &line) { showStatusLine(line.text, line.color); })),
      m_context(std::make_unique<ShellPageContext>(*this))
{
}

MainWindowController::~MainWindowController()
{
    if (homeClockTimer)
        homeClockTimer->invalidate();
    // The account controls were never placed in a view, so nothing else owns them.
    delete authButton.data();
    delete userLabel.data();
    // The pages go with the window, before the context they hold.
    delete window.data();
    delete statusRow.data();
}

void MainWindowController::setup()
{
    // The user row shows the account as it is now, and follows each sign-in and sign-out.
    AccountState::shared().refresh();
    connect(&AccountState::shared(), &AccountState::changed, this, &MainWindowController::updateUserRow);
    window = new QWidget(nullptr, Qt::Window);
    window->setObjectName("main-window");
    window->setWindowTitle("Quovell");
    window->resize(kDefaultContentSize);
    window->setMinimumSize(900, 650);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        window->move(avail.center() - QPoint(kDefaultContentSize.width() / 2, kDefaultContentSize.height() / 2));
    }
    // Closing only hides the window: the application shows it again.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    paintBackground(window, DesignColors::bgSoft());

    auto *root = new QWidget(window);
    root->setObjectName("root-content");
    paintBackground(root, DesignColors::bgSoft());
    auto *windowLayout = new QVBoxLayout(window);
    windowLayout->setContentsMargins(0, 0, 0, 0);
    windowLayout->addWidget(root);
    rootContentView = root;
    root->resize(kDefaultContentSize);

    setupSidebar(root);

    mainContent = new QWidget(root);
    mainContent->setObjectName("main-content");
    paintBackground(mainContent, DesignColors::bgSoft());
    mainContent->setGeometry(int(sidebarWidth), 0, std::max(0, root->width() - int(sidebarWidth)), root->height());
    root->installEventFilter(this);
    mainContent->installEventFilter(this);

    setupStatusLine();
    createPages();
    // The date line and the logo are part of the window from the start, before it is first shown.
    setupHeaderDateLabel();
    setupTopLeftLogo();
    window->installEventFilter(this);
    if (!waitForAccount) {
        loadAccountContent();
        return;
    }
    QPointer<MainWindowController> self(this);
    waitForAccount([self] {
        if (self)
            self->loadAccountContent();
    });
}

void MainWindowController::loadAccountContent()
{
    // Home and Rellumo are built now, the other tabs on their first show.
    for (const QString &title : {QStringLiteral("Home"), QStringLiteral("Rellumo")}) {
        if (TabPage *p = pageForTab(title)) {
            p->ensureBuilt();
            p->setVisible(title == currentView);
        }
    }
    if (auto *history = page<HistoryPage>())
        history->updateHistoryView();
    updateAuthUI();

    if (auto *settings = page<SettingsPage>())
        settings->refreshStats();
    if (auto *history = page<HistoryPage>())
        history->fetchHistoryFromServer();
    // Home's background work started with its first refresh, when it was built above.
}

void MainWindowController::createPages()
{
    for (const TabSpec &tabRow : std::as_const(m_tabs)) {
        TabPage *p = tabRow.factory ? tabRow.factory(*m_context) : nullptr;
        if (!p)
            continue;
        p->setParent(mainContent);
        p->setProperty("fillsContent", true);
        p->setGeometry(pageBounds());
        p->hide();
        m_pages.insert(tabRow.title, p);
    }
    // A call answered from the banner is shown on Home.
    if (auto *calls = page<CallsPage>()) {
        QPointer<HomePage> home = page<HomePage>();
        calls->showVideoCallOverlay = [home](const QString &token, const QString &room, const QString &caller) {
            if (home)
                home->showVideoCallOverlay(token, room, caller);
        };
        calls->hideVideoCallOverlay = [home] {
            if (home)
                home->hideVideoCallOverlay();
        };
        calls->showCallFailureOverlay = [home](const QString &caller, const QString &reason) {
            if (home)
                home->showCallAnswerFailed(caller, reason);
        };
        // Its recording comes back to the Calls tab's transcriber for the post-call transcript.
        QPointer<CallsPage> callsPage = calls;
        if (home)
            home->transcribeCallRecording = [callsPage](const QString &path, const QString &room, const QString &caller,
                                                        double duration) {
                if (callsPage)
                    callsPage->callRecordingTranscriber.transcribeCallRecording(path, room, caller, duration);
            };
    }
    // What of an ended call waits on this machine for the backend is said on Home.
    if (QPointer<HomePage> home = page<HomePage>()) {
        QPointer<CallsPage> callsPage = page<CallsPage>();
        home->followCallRecords(CallOutbox::shared(), [callsPage] {
            if (callsPage && callsPage->callRecordingTranscriber.onTranscriptSaved)
                callsPage->callRecordingTranscriber.onTranscriptSaved();
        });
        // A call's recording an earlier run left (quit or ended by a signal during the call) is
        // transcribed now; one that cannot be is said on Home.
        if (callsPage) {
            callsPage->callRecordingTranscriber.onNotTranscribed
                = [home](const QString &path, const QString &caller, const QString &reason) {
                      if (home)
                          home->showRecordingNotTranscribed(path, caller, reason);
                  };
            callsPage->callRecordingTranscriber.transcribeLeftRecordings();
        }
    }
    // A finished personality test updates the Settings tab's status line.
    if (auto *personality = page<PersonalityPage>()) {
        QPointer<SettingsPage> settings = page<SettingsPage>();
        personality->personalityStatusChanged = [settings] {
            if (settings)
                settings->updatePersonalityStatusLabel();
        };
    }
}

void MainWindowController::showWindow()
{
    if (!window)
        return;
    window->show();
    window->raise();
    window->activateWindow();
}

void MainWindowController::setCompactMode(bool compact)
{
    if (!window)
        return;
    if (compact) {
        if (!nonCompactContentSize)
            nonCompactContentSize = window->size();
        window->resize(kCompactContentSize);
    } else {
        // The first size saved stays the one every later restore returns to.
        window->resize(nonCompactContentSize.value_or(kDefaultContentSize));
    }
}

void MainWindowController::setSidebarVisible(bool visible)
{
    if (!rootContentView)
        return;
    if (sidebarView)
        sidebarView->setVisible(visible);
    layoutRootContent();
}

void MainWindowController::layoutRootContent()
{
    if (!rootContentView)
        return;
    const int w = rootContentView->width();
    const int h = rootContentView->height();
    const bool sidebarShown = sidebarView && !sidebarView->isHidden();
    if (sidebarView)
        sidebarView->setGeometry(0, 0, int(sidebarWidth), h);
    if (mainContent) {
        const int x = sidebarShown ? int(sidebarWidth) : 0;
        mainContent->setGeometry(x, 0, std::max(0, w - x), h);
    }
}

void MainWindowController::layoutMainContent()
{
    if (!mainContent)
        return;
    const QRect bounds = pageBounds();
    for (QObject *child : mainContent->children()) {
        auto *view = qobject_cast<QWidget *>(child);
        if (view && view->property("fillsContent").toBool())
            view->setGeometry(bounds);
    }
    if (headerDateLabel)
        headerDateLabel->setGeometry(0, kDateLineTop, mainContent->width(), dateLineHeight(headerDateLabel->font()));
}

QRect MainWindowController::pageBounds() const
{
    if (!mainContent)
        return {};
    if (!headerDateLabel)
        return mainContent->rect();
    // The date line keeps the top strip to itself, so no page puts its controls under it.
    const int strip = kDateLineTop + dateLineHeight(headerDateLabel->font()) + kDateLineTop;
    return mainContent->rect().adjusted(0, std::min(strip, mainContent->height()), 0, 0);
}

bool MainWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // A name given while the window was hidden (first-run setup) shows as soon as it comes up.
    if (watched == window && event->type() == QEvent::Show && updateUserRow())
        updateWelcomeMessage();
    if (event->type() == QEvent::Resize) {
        if (watched == rootContentView)
            layoutRootContent();
        else if (watched == statusRow)
            layoutStatusRow();
        else if (watched == mainContent)
            layoutMainContent();
        else if (watched == sidebarView)
            layoutSidebar();
        else if (auto *row = qobject_cast<QWidget *>(watched); row && row->property("navRow").toBool())
            layoutNavItem(row);
    }
    return QObject::eventFilter(watched, event);
}

void MainWindowController::updateAuthUI()
{
    QPointer<MainWindowController> self(this);
    Dispatch::main([self] {
        if (!self)
            return;
        auto *settings = self->page<SettingsPage>();
        if (settings)
            settings->updateQuovellAccountUI();
        if (settings && self->signedInEmail())
            settings->linkQuovellAccountToDevice();
        self->refreshAllData();
    });
}

void MainWindowController::refreshAllData()
{
    auto *settings = page<SettingsPage>();
    auto *personality = page<PersonalityPage>();
    if (settings)
        settings->refreshStats();
    if (auto *history = page<HistoryPage>())
        history->updateHistoryView();
    if (auto *notes = page<NotesPage>())
        notes->refreshNotes();
    if (personality) {
        personality->fetchAndDisplayArchetype();
        personality->refreshPersonalityView();
    }
    if (settings)
        settings->refreshSettingsView();
    updateUserRow();
    updateWelcomeMessage();
}

void MainWindowController::updateWelcomeMessage()
{
    if (auto *home = page<HomePage>())
        home->updateWelcomeMessage();
}

std::optional<QString> MainWindowController::signedInEmail() const
{
    return AccountState::shared().email();
}

void MainWindowController::authButtonClicked()
{
    const auto &callback = signedInEmail() ? onLogoutClicked : onLoginClicked;
    if (callback)
        callback();
}

void MainWindowController::userMenuSignOut()
{
    if (signedInEmail() && onLogoutClicked)
        onLogoutClicked();
}
