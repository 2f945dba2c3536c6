/*
 * Holds the fixed rows that describe the main window's tabs and looks a row up by its title. A row
 * carries a factory rather than a page, so reading the table builds nothing; a page comes into
 * being when a caller runs the factory with a context. The lookup takes the table as an argument,
 * so it serves other lists of rows as well as the standard one.
 */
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
#include "mainwindow/pages/RellumoPage.h"
#include "mainwindow/pages/ResearchPage.h"
#include "mainwindow/pages/SettingsPage.h"
#include "mainwindow/pages/TerminalPage.h"

namespace TabTable {

namespace {

// Gives the page classes one common signature, so a row can store its page as a plain function.
// Page must derive from TabPage and be constructible from a PageContext reference.
template <class Page>
TabPage *make(PageContext &context)
{
    return new Page(context);
}

} // namespace

// The list is built on the first call and shared from then on, so pointers into it stay valid
// while the program runs.
const QList<TabSpec> &standard()
{
    // Research and history deliberately have no spoken name.
    static const QList<TabSpec> table = {
        {"Home", "house.fill", "home", make<HomePage>, false, 1},
        {"Research", "brain.head.profile", "", make<ResearchPage>, false, 1},
        {"Rellumo", "waveform.circle.fill", "", make<RellumoPage>, false, 1},
        {"Calls", "phone.fill", "calls", make<CallsPage>, false, 1},
        {"Calendar", "calendar", "calendar", make<CalendarPage>, false, 2},
        {"Notes", "note.text", "notes", make<NotesPage>, false, 2},
        {"History", "clock.arrow.circlepath", "", make<HistoryPage>, false, 2},
        {"Personality", "person.crop.circle", "personality", make<PersonalityPage>, false, 3},
        {"Terminal", "terminal.fill", "", make<TerminalPage>, true, 4},
        {"Logs", "doc.text.fill", "", make<LogsPage>, true, 4},
        {"Settings", "gearshape", "settings", make<SettingsPage>, false, 0},
        {"Modes", "square.stack.3d.up", "modes", make<ModesPage>, false, 0},
        {"Preferences", "slider.horizontal.3", "preferences", make<PreferencesPage>, false, 0},
    };
    return table;
}

// Compares titles exactly, case included: "home" does not find the "Home" row. The result points
// into the given table, so that list must outlive it and stay unchanged.
const TabSpec *find(const QList<TabSpec> &table, const QString &title)
{
    for (const TabSpec &tabRow : table) {
        if (tabRow.title == title)
            return &tabRow;
    }
    return nullptr;
}

} // namespace TabTable
