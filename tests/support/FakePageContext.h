#pragma once

#include "calendar/CalendarService.h"
#include "core/UserDefaults.h"
#include "mainwindow/PageContext.h"
#include "mainwindow/StatusLineRule.h"
#include "mainwindow/home/DynamicPanelSlot.h"
#include "research/ResearchSession.h"
#include "support/FakeCalendarStore.h"

#include <QLabel>

#include <QList>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

// A page's surroundings without the main window: status lines and navigations are recorded,
// preferences live in their own defaults, the status row and window are plain widgets.
class FakePageContext : public PageContext {
public:
    FakePageContext();
    ~FakePageContext() override;

    // Every line written, in call order.
    QList<QPair<QString, QColor>> statuses;
    // What the status line shows under the shell's rule.
    StatusLineRule statusLine{nullptr};
    QString shownStatus() const { return statusLine.shown().text; }
    QStringList navigations;
    UserDefaults defaults;
    // The calendars the pages read: a scripted store behind a real service.
    FakeCalendarStore calendarStore;
    CalendarService calendarService{calendarStore};
    QString shownTab = QStringLiteral("Home");
    std::optional<QString> email;
    int logins = 0;
    int logouts = 0;
    int calendarRefreshes = 0;
    int windowRaises = 0;
    std::optional<QString> researchJobId;
    std::unique_ptr<QWidget> mainWindow;
    // Handed to the Home page, which takes it over.
    QPointer<QWidget> row;
    std::unique_ptr<DynamicPanelSlot> slot;
    std::unique_ptr<QLabel> dateLabel;
    QList<CalendarEvent> events;
    QList<VoiceNote> voiceNotes;
    // Sessions the Home side panel reported as saved.
    QList<ResearchSession> completedResearch;

    void updateStatus(const QString &text, const QColor &color) override;
    void beginStatusJob(const QString &job, const QString &text, const QColor &color) override;
    void endStatusJob(const QString &job) override;
    QWidget *statusRow() const override;
    NetworkSession &networkSession() override;
    UserDefaults &preferences() override;
    CalendarService &calendar() override { return calendarService; }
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
    void refreshCalendarEvents() override { ++calendarRefreshes; }
    void bringWindowToFront() override { ++windowRaises; }
    void researchPanelDidComplete(const ResearchSession &session) override { completedResearch << session; }
};
