/*
 * Builds a tab table whose pages add one to a shared hash when one of their counted hooks is
 * called, then carry on with the plain page's behaviour. A caller passes its hash to countingTabs
 * and gives the returned table to a shell; calling a factory from that table makes a counted page
 * that keeps a reference to the hash. The hash must therefore outlive the table, its copies and
 * the pages made from it.
 */
#pragma once

#include "mainwindow/TabTable.h"
#include "mainwindow/pages/CalendarPage.h"
#include "mainwindow/pages/CallsPage.h"
#include "mainwindow/pages/HistoryPage.h"
#include "mainwindow/pages/HomePage.h"
#include "mainwindow/pages/LogsPage.h"
#include "mainwindow/pages/ModesPage.h"
#include "mainwindow/pages/NotesPage.h"
#include "mainwindow/pages/PersonalityPage.h"
#include "mainwindow/pages/PreferencesPage.h"
#include "mainwindow/pages/ResearchPage.h"
#include "mainwindow/pages/SettingsPage.h"
#include "mainwindow/pages/TerminalPage.h"

#include <QHash>

// The standard pages with their hooks counted into one tally, so shell tests see which hooks the
// shell built and refreshed. Each counted hook still runs the page's own.
using HookTally = QHash<QString, int>;

// The hash key is the hook's bare name: COUNT_HOOK(HomePage, void, refreshHomeOnShow) raises
// tally["refreshHomeOnShow"], from 0 to 1 on the first call. Counting comes before the base call,
// and the qualified Base::hook() keeps that call from coming back to the override. Returning its
// result also compiles for void hooks. The override keyword makes the build fail if a base hook is
// renamed or changes its parameters. Page names are not in the key, so two pages with a hook of
// the same name would share one count.
#define COUNT_HOOK(Base, ret, hook)                                                                                    \
    ret hook() override                                                                                                \
    {                                                                                                                  \
        ++tally[#hook];                                                                                                \
        return Base::hook();                                                                                           \
    }

struct CountedHome : HomePage {
    CountedHome(PageContext &c, HookTally &t) : HomePage(c), tally(t) {}
    // Belongs to the caller; held by reference so that pages made from one table write to the same
    // hash.
    HookTally &tally;
    COUNT_HOOK(HomePage, void, refreshHomeOnShow)
    COUNT_HOOK(HomePage, void, startAllBackgroundCaches)
};
struct CountedResearch : ResearchPage {
    CountedResearch(PageContext &c, HookTally &t) : ResearchPage(c), tally(t) {}
    HookTally &tally;
    COUNT_HOOK(ResearchPage, void, setupResearchView)
    COUNT_HOOK(ResearchPage, void, reloadResearchHistory)
};
struct CountedCalls : CallsPage {
    CountedCalls(PageContext &c, HookTally &t) : CallsPage(c), tally(t) {}
    HookTally &tally;
    COUNT_HOOK(CallsPage, void, setupCallsView)
    COUNT_HOOK(CallsPage, void, reloadCallHistory)
};
struct CountedCalendar : CalendarPage {
    CountedCalendar(PageContext &c, HookTally &t) : CalendarPage(c), tally(t) {}
    HookTally &tally;
    COUNT_HOOK(CalendarPage, void, setupCalendarView)
    COUNT_HOOK(CalendarPage, void, refreshCalendarEvents)
};
struct CountedNotes : NotesPage {
    CountedNotes(PageContext &c, HookTally &t) : NotesPage(c), tally(t) {}
    HookTally &tally;
    COUNT_HOOK(NotesPage, void, setupNotesView)
    COUNT_HOOK(NotesPage, void, refreshNotes)
};
struct CountedHistory : HistoryPage {
    CountedHistory(PageContext &c, HookTally &t) : HistoryPage(c), tally(t) {}
    HookTally &tally;
    COUNT_HOOK(HistoryPage, void, setupHistoryView)
    COUNT_HOOK(HistoryPage, void, fetchHistoryFromServer)
    COUNT_HOOK(HistoryPage, void, updateHistoryView)
};
struct CountedPersonality : PersonalityPage {
    CountedPersonality(PageContext &c, HookTally &t) : PersonalityPage(c), tally(t) {}
    HookTally &tally;
    COUNT_HOOK(PersonalityPage, void, setupPersonalityView)
    COUNT_HOOK(PersonalityPage, void, refreshPersonalityView)
    COUNT_HOOK(PersonalityPage, void, fetchAndDisplayArchetype)
};
struct CountedModes : ModesPage {
    CountedModes(PageContext &c, HookTally &t) : ModesPage(c), tally(t) {}
    HookTally &tally;
    // The widget made by the plain page is passed back as it is, so the caller gets the same
    // content as without counting.
    COUNT_HOOK(ModesPage, QWidget *, createModesView)
};
struct CountedSettings : SettingsPage {
    CountedSettings(PageContext &c, HookTally &t) : SettingsPage(c), tally(t) {}
    HookTally &tally;
    COUNT_HOOK(SettingsPage, void, setupSettingsView)
    COUNT_HOOK(SettingsPage, void, refreshSettingsView)
    COUNT_HOOK(SettingsPage, void, updateQuovellAccountUI)
    COUNT_HOOK(SettingsPage, void, linkQuovellAccountToDevice)
    COUNT_HOOK(SettingsPage, void, refreshStats)
};
struct CountedPreferences : PreferencesPage {
    CountedPreferences(PageContext &c, HookTally &t) : PreferencesPage(c), tally(t) {}
    HookTally &tally;
    COUNT_HOOK(PreferencesPage, QWidget *, createPreferencesView)
};
struct CountedTerminal : TerminalPage {
    CountedTerminal(PageContext &c, HookTally &t) : TerminalPage(c), tally(t) {}
    HookTally &tally;
    COUNT_HOOK(TerminalPage, QWidget *, createTerminalView)
    COUNT_HOOK(TerminalPage, void, focusTerminal)
};
struct CountedLogs : LogsPage {
    CountedLogs(PageContext &c, HookTally &t) : LogsPage(c), tally(t) {}
    HookTally &tally;
    COUNT_HOOK(LogsPage, QWidget *, createLogsView)
    COUNT_HOOK(LogsPage, void, refreshLogs)
};

#undef COUNT_HOOK

// The standard table with every counted page in place of the plain one (Rellumo has no hooks).
inline QList<TabSpec> countingTabs(HookTally &tally)
{
    // A copy, so the changes below leave the standard table alone; tab order and the fields other
    // than factory stay as they are.
    QList<TabSpec> tabs = TabTable::standard();
    // Keys are tab titles. The lambdas capture the caller's tally by reference and can run long
    // after this function has returned; each call makes a new page.
    const QHash<QString, std::function<TabPage *(PageContext &)>> counted = {
        {"Home", [&tally](PageContext &c) { return new CountedHome(c, tally); }},
        {"Research", [&tally](PageContext &c) { return new CountedResearch(c, tally); }},
        {"Calls", [&tally](PageContext &c) { return new CountedCalls(c, tally); }},
        {"Calendar", [&tally](PageContext &c) { return new CountedCalendar(c, tally); }},
        {"Notes", [&tally](PageContext &c) { return new CountedNotes(c, tally); }},
        {"History", [&tally](PageContext &c) { return new CountedHistory(c, tally); }},
        {"Personality", [&tally](PageContext &c) { return new CountedPersonality(c, tally); }},
        {"Modes", [&tally](PageContext &c) { return new CountedModes(c, tally); }},
        {"Settings", [&tally](PageContext &c) { return new CountedSettings(c, tally); }},
        {"Preferences", [&tally](PageContext &c) { return new CountedPreferences(c, tally); }},
        {"Terminal", [&tally](PageContext &c) { return new CountedTerminal(c, tally); }},
        {"Logs", [&tally](PageContext &c) { return new CountedLogs(c, tally); }},
    };
    for (TabSpec &tabRow : tabs) {
        // Titles must match exactly. A tab with no entry keeps its plain factory without any
        // warning, so a retitled tab needs its key changed here too.
        if (counted.contains(tabRow.title))
            tabRow.factory = counted.value(tabRow.title);
    }
    return tabs;
}
