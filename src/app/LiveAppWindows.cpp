#include "app/LiveAppWindows.h"

#include "accounts/FirebaseAuthService.h"
#include "accounts/LoginWindowController.h"
#include "accounts/PreferencesView.h"
#include "app/PreferencesApplier.h"
#include "core/Dispatch.h"
#include "core/Scheduler.h"
#include "mainwindow/MainWindowController.h"
#include "notes/DictationHistory.h"
#include "platform/ClipboardHandOver.h"
#include "platform/SettingsPaneOpener.h"
#include "runtime/SetupWindow.h"
#include "runtime/SetupWindowController.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <utility>

LiveAppWindows::LiveAppWindows(CalendarService &calendar)
    : m_calendar(calendar)
    , m_mainWindow(std::make_unique<MainWindowController>(calendar))
{
    // A permission the desktop has no settings page for is shown on its row of the setup window.
    SettingsPaneOpener::setSetupWindowOpener([this](const QString &topic) { showSetupWindowAt(topic); });
}

LiveAppWindows::~LiveAppWindows()
{
    SettingsPaneOpener::setSetupWindowOpener({});
}

void LiveAppWindows::showSetupWindowAt(const QString &topic)
{
    // Already open, the window is not built again: the row only gets its hint.
    if (!m_setupWindow || !m_setupWindow->window || !m_setupWindow->window->isVisible())
        showSetupWindow();
    m_setupWindow->window->raise();
    m_setupWindow->window->activateWindow();
    m_setupWindow->showPermissionHint(topic);
}

void LiveAppWindows::setupMainWindow()
{
    // The saved account is restored on the account service's queue (it reads the key store). What
    // the window asks of the backend for the signed-in user waits for it, up to a bound; a restore
    // that ends later brings the account display and those requests again.
    struct Start {
        std::function<void()> ready; // set until the content is loaded
    };
    auto start = std::make_shared<Start>(); // main thread only
    QPointer<MainWindowController> window(m_mainWindow.get());
    m_mainWindow->waitForAccount = [start](std::function<void()> ready) {
        start->ready = std::move(ready);
        Scheduler::shared().after(accountRestoreWait, [start] {
            if (auto ready = std::exchange(start->ready, nullptr))
                ready();
        });
    };
    FirebaseAuthService::shared().whenRestored([start, window] {
        Dispatch::main([start, window] {
            if (auto ready = std::exchange(start->ready, nullptr)) {
                ready();
                return;
            }
            if (window && FirebaseAuthService::shared().isLoggedIn())
                window->updateAuthUI();
        });
    });
    m_mainWindow->setup();
}

QWidget *LiveAppWindows::mainWindowContentView()
{
    return m_mainWindow->rootContentView.data();
}

void LiveAppWindows::showMainWindow()
{
    m_mainWindow->showWindow();
}

void LiveAppWindows::hideMainWindow()
{
    if (m_mainWindow->window)
        m_mainWindow->window->hide();
}

void LiveAppWindows::startPreferencesApplier()
{
    PreferencesView::setAppearanceApplier(&PreferencesApplier::setApplicationAppearance);
    PreferencesApplier::shared().start(m_mainWindow.get());
}

void LiveAppWindows::setMainWindowAuthCallbacks(std::function<void()> onLoginClicked,
                                                std::function<void()> onLogoutClicked)
{
    m_mainWindow->onLoginClicked = std::move(onLoginClicked);
    m_mainWindow->onLogoutClicked = std::move(onLogoutClicked);
}

void LiveAppWindows::updateAuthUI()
{
    m_mainWindow->updateAuthUI();
}

// The sign-in and setup windows are built the first time they are shown.
void LiveAppWindows::createLoginWindow(std::function<void()> onLoginSuccess)
{
    m_onLoginSuccess = std::move(onLoginSuccess);
    if (m_loginWindow)
        m_loginWindow->onLoginSuccess = m_onLoginSuccess;
}

void LiveAppWindows::showLoginWindow()
{
    if (!m_loginWindow) {
        m_loginWindow = std::make_unique<LoginWindowController>();
        m_loginWindow->onLoginSuccess = m_onLoginSuccess;
    }
    m_loginWindow->show();
}

void LiveAppWindows::createSetupWindow(std::function<void()> onSetupComplete)
{
    m_onSetupComplete = std::move(onSetupComplete);
}

void LiveAppWindows::showSetupWindow()
{
    if (!m_setupWindow) {
        m_setupWindow = std::make_unique<SetupWindowController>(m_calendar);
        m_setupWindow->onSetupComplete = m_onSetupComplete;
    }
    m_setupWindow->show();
}

void LiveAppWindows::signOut()
{
    FirebaseAuthService::shared().signOut();
}

void LiveAppWindows::quit()
{
    // The loop ends from a timer: its turn goes on to the display's events after it, so the
    // programs that asked for a selection just given up get their answer before it ends.
    ClipboardHandOver::run([] { QTimer::singleShot(0, qApp, &QCoreApplication::quit); });
}

void LiveAppWindows::updateStatus(const QString &text, const QColor &color)
{
    m_mainWindow->updateStatus(text, color);
}

void LiveAppWindows::beginStatusJob(const QString &job, const QString &text, const QColor &color)
{
    m_mainWindow->beginStatusJob(job, text, color);
}

void LiveAppWindows::endStatusJob(const QString &job)
{
    m_mainWindow->endStatusJob(job);
}

void LiveAppWindows::updateDetectedMode(const QString &mode)
{
    m_mainWindow->updateDetectedMode(mode);
}

void LiveAppWindows::resetDetectedMode()
{
    m_mainWindow->resetDetectedMode();
}

void LiveAppWindows::navigateToTab(const QString &tab)
{
    m_mainWindow->navigateToTab(tab);
}

void LiveAppWindows::addHistoryEntry(const QString &mode, const QString &input, const QString &output,
                                     const QString &appContext)
{
    DictationHistory::shared().addHistoryEntry(mode, input, output, appContext);
}

void LiveAppWindows::followBackgroundResearch(const QString &researchId)
{
    m_mainWindow->followBackgroundResearch(researchId);
}

void LiveAppWindows::activateApplication()
{
    m_mainWindow->showWindow();
}
