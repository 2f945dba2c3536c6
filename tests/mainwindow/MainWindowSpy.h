/*
 * Puts a counting layer over the real controller: an overridden hook adds one to a tally under its
 * own name, and a test reads the tally through count(). The setup and create hooks then go on to
 * the base class, so the real pages are built. The refresh, fetch and similar hooks end after
 * counting, so the base class's work for them does not run. The signed-in address is whatever the
 * test has put in the email field.
 */
#pragma once

#include "mainwindow/MainWindowController.h"

#include <QHash>

// The controller with its tab-area hooks counted, so tests see which were built and refreshed.
class MainWindowSpy : public MainWindowController {
public:
    // Keyed by method name; a hook gets its entry on the first call, when operator[] inserts a 0
    // that is then raised to 1.
    QHash<QString, int> calls;
    // Without a value until a test sets one. It is read at each call of signedInEmail(), so a
    // change in mid-test counts from the next call on.
    std::optional<QString> email;

    // A hook not yet called gives 0, and so does a misspelt name, so the string must match the
    // method exactly.
    int count(const QString &hook) const { return calls.value(hook); }

    void setupResearchView() override { ++calls["setupResearchView"]; MainWindowController::setupResearchView(); }
    void setupCallsView() override { ++calls["setupCallsView"]; MainWindowController::setupCallsView(); }
    void setupCalendarView() override { ++calls["setupCalendarView"]; MainWindowController::setupCalendarView(); }
    void setupNotesView() override { ++calls["setupNotesView"]; MainWindowController::setupNotesView(); }
    void setupHistoryView() override { ++calls["setupHistoryView"]; MainWindowController::setupHistoryView(); }
    void setupPersonalityView() override
    {
        ++calls["setupPersonalityView"];
        MainWindowController::setupPersonalityView();
    }
    void setupSettingsView() override { ++calls["setupSettingsView"]; MainWindowController::setupSettingsView(); }
    // The widget made by the base class is passed on untouched, so the caller owns and places it
    // as without the spy.
    QWidget *createModesView() override { ++calls["createModesView"]; return MainWindowController::createModesView(); }
    QWidget *createTerminalView() override
    {
        ++calls["createTerminalView"];
        return MainWindowController::createTerminalView();
    }
    QWidget *createLogsView() override { ++calls["createLogsView"]; return MainWindowController::createLogsView(); }
    QWidget *createPreferencesView() override
    {
        ++calls["createPreferencesView"];
        return MainWindowController::createPreferencesView();
    }

    // From here on the base method is left out: a test learns that the hook was asked for, not
    // what it would have done.
    void refreshHomeOnShow() override { ++calls["refreshHomeOnShow"]; }
    void reloadResearchHistory() override { ++calls["reloadResearchHistory"]; }
    void reloadCallHistory() override { ++calls["reloadCallHistory"]; }
    void refreshCalendarEvents() override { ++calls["refreshCalendarEvents"]; }
    void refreshNotes() override { ++calls["refreshNotes"]; }
    void fetchHistoryFromServer() override { ++calls["fetchHistoryFromServer"]; }
    void refreshStats() override { ++calls["refreshStats"]; }
    void updateHistoryView() override { ++calls["updateHistoryView"]; }
    void refreshPersonalityView() override { ++calls["refreshPersonalityView"]; }
    void fetchAndDisplayArchetype() override { ++calls["fetchAndDisplayArchetype"]; }
    void refreshSettingsView() override { ++calls["refreshSettingsView"]; }
    void updateQuovellAccountUI() override { ++calls["updateQuovellAccountUI"]; }
    void linkQuovellAccountToDevice() override { ++calls["linkQuovellAccountToDevice"]; }
    void startAllBackgroundCaches() override { ++calls["startAllBackgroundCaches"]; }
    void focusTerminal() override { ++calls["focusTerminal"]; }
    void refreshLogs() override { ++calls["refreshLogs"]; }
    // Not counted: the method is const and the tally is not mutable.
    std::optional<QString> signedInEmail() const override { return email; }
};
