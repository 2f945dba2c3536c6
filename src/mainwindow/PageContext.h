#pragma once

#include "calendar/CalendarEvent.h"
#include "notes/VoiceNote.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

class CalendarService;
class DynamicPanelSlot;
class NetworkSession;
class QLabel;
class QWidget;
struct ResearchSession;
class UserDefaults;

// What a tab page may reach outside itself: the shell's status line, navigation, the results-panel
// slot and the few fields several tabs share. The shell gives one to every page it creates; tests
// give a fake.
class PageContext {
public:
    virtual ~PageContext() = default;

    // The status line; callable from any thread, takes effect on the main queue in call order.
    virtual void updateStatus(const QString &text, const QColor &color) = 0;
    // A long-running job's line ("🔬 Researching in the background..."): it stays while the job
    // runs and comes back after transient lines. Callable from any thread, in call order with the above.
    virtual void beginStatusJob(const QString &job, const QString &text, const QColor &color) = 0;
    virtual void endStatusJob(const QString &job) = 0;
    // The status row (icon, text, hidden mode badge) that the Home page lays into its column.
    virtual QWidget *statusRow() const = 0;
    virtual NetworkSession &networkSession() = 0;
    virtual UserDefaults &preferences() = 0;
    // The user's calendars (local and Google).
    virtual CalendarService &calendar() = 0;
    // Shows another tab by its title ("Settings", "Calls", ...); main thread.
    virtual void navigateTo(const QString &title) = 0;
    // The results panel shown beside the Home column; the shell keeps it so a call or a spoken
    // command can fill it whichever tab built it.
    virtual QWidget *resultsPanel() const = 0;
    virtual void setResultsPanel(QWidget *panel) = 0;
    // The slot behind resultsPanel(): shows, replaces and fades the panel under one rule.
    virtual DynamicPanelSlot &resultsPanelSlot() = 0;
    // The header's date line (the shell's clock rewrites it every 30 s); nullptr before it exists.
    virtual QLabel *headerDateLabel() const = 0;

    // Shared fields.
    // The main window: parent of sheets and dialogs of several tabs.
    virtual QWidget *window() const = 0;
    // Title of the tab on screen.
    virtual QString currentView() const = 0;
    // The signed-in account's e-mail, or nothing when signed out (greeting, account sections).
    virtual std::optional<QString> signedInEmail() const = 0;
    // Runs the shell's sign-in or sign-out callback (account buttons of Settings and the user menu).
    virtual void requestLogin() = 0;
    virtual void requestLogout() = 0;
    // The background research the window follows (written by the application, polled by Home).
    virtual std::optional<QString> activeResearchJobId() const = 0;
    virtual void setActiveResearchJobId(const std::optional<QString> &id) = 0;
    // The events the Calendar tab loaded last; empty until it has loaded.
    virtual QList<CalendarEvent> calendarEvents() const = 0;
    virtual void setCalendarEvents(const QList<CalendarEvent> &events) = 0;
    // The device's notes as the Notes tab loaded them, newest first; empty until it has loaded.
    virtual QList<VoiceNote> notes() const = 0;
    virtual void setNotes(const QList<VoiceNote> &notes) = 0;
    // Reloads the calendar page's visible day or week (after a Google account was connected).
    virtual void refreshCalendarEvents() = 0;
    // Makes the main window key and brings it to the front.
    virtual void bringWindowToFront() = 0;
    // A research of Home's side panel was saved: the Research tab logs it and reloads its history.
    virtual void researchPanelDidComplete(const ResearchSession &session) = 0;
};
