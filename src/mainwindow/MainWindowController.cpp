#include "mainwindow/MainWindowController.h"

#include "core/Dispatch.h"
#include "core/UserDefaults.h"
#include "design/DesignColors.h"
#include "voice/AudioRecorder.h"

#include <QAbstractButton>
#include <QEvent>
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

} // namespace

MainWindowController::MainWindowController()
    : selectedCalendarDate(Scheduler::shared().now()), noteAudioRecorder(std::make_unique<AudioRecorder>())
{
}

MainWindowController::~MainWindowController()
{
    if (homeClockTimer)
        homeClockTimer->invalidate();
    // The account controls were never placed in a view, so nothing else owns them.
    delete authButton.data();
    delete userLabel.data();
    delete window.data();
}

void MainWindowController::setup()
{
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

    setupHomeView();
    setupRellumoView();
    setupHeaderDateLabel();
    setupTopLeftLogo();
    updateHistoryView();
    updateAuthUI();

    refreshStats();
    fetchHistoryFromServer();
    startAllBackgroundCaches();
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
    const QRect bounds = mainContent->rect();
    for (QObject *child : mainContent->children()) {
        auto *view = qobject_cast<QWidget *>(child);
        if (view && view->property("fillsContent").toBool())
            view->setGeometry(bounds);
    }
    if (headerDateLabel)
        headerDateLabel->setGeometry(0, 6, bounds.width(), 18);
}

bool MainWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        if (watched == rootContentView)
            layoutRootContent();
        else if (watched == mainContent)
            layoutMainContent();
        else if (watched == sidebarView)
            layoutSidebar();
    }
    return QObject::eventFilter(watched, event);
}

void MainWindowController::updateAuthUI()
{
    QPointer<MainWindowController> self(this);
    Dispatch::main([self] {
        if (!self)
            return;
        self->updateQuovellAccountUI();
        if (self->signedInEmail())
            self->linkQuovellAccountToDevice();
        self->refreshAllData();
    });
}

void MainWindowController::refreshAllData()
{
    refreshStats();
    updateHistoryView();
    refreshNotes();
    fetchAndDisplayArchetype();
    refreshPersonalityView();
    refreshSettingsView();
    updateWelcomeMessage();
}

void MainWindowController::updateWelcomeMessage()
{
    const QString name = UserDefaults::standard().stringForKey("vesk_user_name");
    QString greeting;
    if (!name.isEmpty()) {
        greeting = "Welcome, " + name;
    } else if (const auto email = signedInEmail()) {
        const qsizetype at = email->indexOf('@');
        greeting = "Welcome, " + (at < 0 ? *email : email->left(at));
    } else {
        greeting = "Welcome, Guest";
    }
    if (welcomeLabel)
        welcomeLabel->setText(greeting);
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

void MainWindowController::addTabView(QWidget *view, bool hidden)
{
    if (!view || !mainContent)
        return;
    view->setParent(mainContent);
    view->setProperty("fillsContent", true);
    view->setGeometry(mainContent->rect());
    view->setVisible(!hidden);
}
