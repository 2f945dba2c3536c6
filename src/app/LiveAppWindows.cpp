#include "app/LiveAppWindows.h"

#include "accounts/FirebaseAuthService.h"
#include "accounts/LoginWindowController.h"
#include "accounts/PreferencesView.h"
#include "app/PreferencesApplier.h"
#include "mainwindow/MainWindowController.h"
#include "notes/DictationHistory.h"
#include "runtime/SetupWindowController.h"

#include <QApplication>
#include <QWidget>

LiveAppWindows::LiveAppWindows()
    : m_mainWindow(std::make_unique<MainWindowController>())
    , m_loginWindow(std::make_unique<LoginWindowController>())
{
}

LiveAppWindows::~LiveAppWindows() = default;

void LiveAppWindows::setupMainWindow()
{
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

void LiveAppWindows::createLoginWindow(std::function<void()> onLoginSuccess)
{
    m_loginWindow->onLoginSuccess = std::move(onLoginSuccess);
    m_loginWindow->setupWindow();
}

void LiveAppWindows::showLoginWindow()
{
    m_loginWindow->showWindow();
}

void LiveAppWindows::createSetupWindow(std::function<void()> onSetupComplete)
{
    m_setupWindow = std::make_unique<SetupWindowController>();
    m_setupWindow->onSetupComplete = std::move(onSetupComplete);
}

void LiveAppWindows::showSetupWindow()
{
    if (m_setupWindow)
        m_setupWindow->show();
}

void LiveAppWindows::signOut()
{
    FirebaseAuthService::shared().signOut();
}

void LiveAppWindows::quit()
{
    QApplication::quit();
}

void LiveAppWindows::updateStatus(const QString &text, const QColor &color)
{
    m_mainWindow->updateStatus(text, color);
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
