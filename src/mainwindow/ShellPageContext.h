/*
 * Adapts the window controller to the interface that pages use, so a page needs no knowledge of
 * the controller. The controller is only forward-declared here, which keeps its header out of
 * files that include this one. Apart from the reference to it, the adapter has no state.
 */
#pragma once

#include "mainwindow/PageContext.h"

#include <QPointer>

class MainWindowController;

// The context the shell gives its pages: each call goes to the controller.
class ShellPageContext : public PageContext {
public:
    // Only binds the reference and calls nothing on the controller, so it can run while the
    // controller is still being constructed.
    explicit ShellPageContext(MainWindowController &shell);

    void updateStatus(const QString &text, const QColor &color) override;
    void beginStatusJob(const QString &job, const QString &text, const QColor &color) override;
    void endStatusJob(const QString &job) override;
    QWidget *statusRow() const override;
    NetworkSession &networkSession() override;
    UserDefaults &preferences() override;
    CalendarService &calendar() override;
    void navigateTo(const QString &title) override;
    QWidget *resultsPanel() const override;
    void setResultsPanel(QWidget *panel) override;
    DynamicPanelSlot &resultsPanelSlot() override;
    QLabel *headerDateLabel() const override;
    QWidget *window() const override;
    QString currentView() const override;
    std::optional<QString> signedInEmail() const override;
    void requestLogin() override;
    void requestLogout() override;
    std::optional<QString> activeResearchJobId() const override;
    void setActiveResearchJobId(const std::optional<QString> &id) override;
    QList<CalendarEvent> calendarEvents() const override;
    void setCalendarEvents(const QList<CalendarEvent> &events) override;
    QList<VoiceNote> notes() const override;
    void setNotes(const QList<VoiceNote> &notes) override;
    void refreshCalendarEvents() override;
    void bringWindowToFront() override;
    void researchPanelDidComplete(const ResearchSession &session) override;

private:
    // Not owned: the controller must outlive this object, and the methods use it without a check.
    MainWindowController &m_shell;
};
