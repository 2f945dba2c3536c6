#include "mainwindow/ShellPageContext.h"

#include "core/NetworkSession.h"
#include "core/UserDefaults.h"
#include "mainwindow/MainWindowController.h"
#include "mainwindow/pages/CalendarPage.h"

ShellPageContext::ShellPageContext(MainWindowController &shell) : m_shell(shell) {}

void ShellPageContext::updateStatus(const QString &text, const QColor &color)
{
    m_shell.updateStatus(text, color);
}

QWidget *ShellPageContext::statusRow() const
{
    return m_shell.statusRow;
}

NetworkSession &ShellPageContext::networkSession()
{
    return NetworkSession::shared();
}

UserDefaults &ShellPageContext::preferences()
{
    return UserDefaults::standard();
}

void ShellPageContext::navigateTo(const QString &title)
{
    m_shell.switchToView(title);
}

QWidget *ShellPageContext::resultsPanel() const
{
    return m_shell.dynamicContentPanel;
}

void ShellPageContext::setResultsPanel(QWidget *panel)
{
    m_shell.dynamicContentPanel = panel;
}

QWidget *ShellPageContext::window() const
{
    return m_shell.window;
}

QString ShellPageContext::currentView() const
{
    return m_shell.currentView;
}

std::optional<QString> ShellPageContext::signedInEmail() const
{
    return m_shell.signedInEmail();
}

void ShellPageContext::requestLogin()
{
    if (m_shell.onLoginClicked)
        m_shell.onLoginClicked();
}

void ShellPageContext::requestLogout()
{
    if (m_shell.onLogoutClicked)
        m_shell.onLogoutClicked();
}

std::optional<QString> ShellPageContext::activeResearchJobId() const
{
    return m_shell.activeResearchJobId;
}

void ShellPageContext::setActiveResearchJobId(const std::optional<QString> &id)
{
    m_shell.activeResearchJobId = id;
}

void ShellPageContext::refreshCalendarEvents()
{
    if (auto *calendar = m_shell.page<CalendarPage>())
        calendar->refreshCalendarEvents();
}

void ShellPageContext::bringWindowToFront()
{
    if (QWidget *window = m_shell.window) {
        window->raise();
        window->activateWindow();
    }
}
