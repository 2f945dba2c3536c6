/*
 * Passes page requests on to the window controller and reads shared fields from it at each call,
 * so a value one page sets is what the next page gets. The network session and the preferences
 * come from their own shared accessors instead. Requests meant for one particular page look that
 * page up first and do nothing when the lookup gives null.
 */
#include "mainwindow/ShellPageContext.h"

#include "core/NetworkSession.h"
#include "core/UserDefaults.h"
#include "mainwindow/MainWindowController.h"
#include "mainwindow/home/DynamicPanelSlot.h"
#include "mainwindow/pages/CalendarPage.h"
#include "mainwindow/pages/ResearchPage.h"

#include <QLabel>

ShellPageContext::ShellPageContext(MainWindowController &shell) : m_shell(shell) {}

void ShellPageContext::updateStatus(const QString &text, const QColor &color)
{
    m_shell.updateStatus(text, color);
}

void ShellPageContext::beginStatusJob(const QString &job, const QString &text, const QColor &color)
{
    m_shell.beginStatusJob(job, text, color);
}

void ShellPageContext::endStatusJob(const QString &job)
{
    m_shell.endStatusJob(job);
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

CalendarService &ShellPageContext::calendar()
{
    return m_shell.calendar();
}

void ShellPageContext::navigateTo(const QString &title)
{
    m_shell.switchToView(title);
}

QWidget *ShellPageContext::resultsPanel() const
{
    // Read from the slot at each call, so a caller that keeps the pointer may miss a later
    // replacement.
    return m_shell.resultsPanelSlot().dynamicContentPanel;
}

void ShellPageContext::setResultsPanel(QWidget *panel)
{
    // Goes through the same slot that resultsPanel() reads and resultsPanelSlot() hands out, so
    // the three share one state.
    m_shell.resultsPanelSlot().install(panel, nullptr, nullptr);
}

DynamicPanelSlot &ShellPageContext::resultsPanelSlot()
{
    return m_shell.resultsPanelSlot();
}

QLabel *ShellPageContext::headerDateLabel() const
{
    return m_shell.headerDateLabel;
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
    // The callback is optional: while none is set, a login request does nothing.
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
    // An empty optional clears the id; any earlier id is replaced without a check.
    m_shell.activeResearchJobId = id;
}

QList<CalendarEvent> ShellPageContext::calendarEvents() const
{
    // The list is returned by value, so editing it changes nothing for other tabs until it is
    // handed to setCalendarEvents().
    return m_shell.calendarEvents;
}

void ShellPageContext::setCalendarEvents(const QList<CalendarEvent> &events)
{
    m_shell.calendarEvents = events;
}

QList<VoiceNote> ShellPageContext::notes() const
{
    return m_shell.notes;
}

void ShellPageContext::setNotes(const QList<VoiceNote> &notes)
{
    m_shell.notes = notes;
}

void ShellPageContext::refreshCalendarEvents()
{
    // Without a calendar page there is nothing to reload, and the request is not remembered for
    // later.
    if (auto *calendar = m_shell.page<CalendarPage>())
        calendar->refreshCalendarEvents();
}

void ShellPageContext::bringWindowToFront()
{
    // Both calls are needed: raise() changes only the stacking order, activateWindow() asks for
    // keyboard focus. Neither shows a hidden window.
    if (QWidget *window = m_shell.window) {
        window->raise();
        window->activateWindow();
    }
}

void ShellPageContext::researchPanelDidComplete(const ResearchSession &session)
{
    // Delivered only to an existing Research page; otherwise the session is dropped here and not
    // queued.
    if (auto *research = m_shell.page<ResearchPage>())
        research->researchPanelDidComplete(session);
}
