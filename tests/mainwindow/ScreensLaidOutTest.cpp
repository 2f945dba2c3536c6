#include "core/UserDefaults.h"
#include "mainwindow/MainWindowController.h"
#include "ProgramWindow.h"
#include "support/FakeCalendarStore.h"
#include "support/FakeScheduler.h"
#include "support/LayoutCheck.h"
#include "support/TestUtil.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

struct WindowSize {
    QSize size;
    // The tabs checked at this size.
    QStringList tabs;
};

void PrintTo(const WindowSize &size, std::ostream *out)
{
    *out << size.size.width() << "×" << size.size.height();
}

// The main window's tabs at the default and at the smallest window size.
class ScreensLaidOutTest : public ::testing::TestWithParam<WindowSize> {
protected:
    void SetUp() override
    {
        UserDefaults::setStandard(&defaults);
        defaults.setBool("pref_debugMode", true);
    }
    void TearDown() override { UserDefaults::setStandard(nullptr); }

    UserDefaults defaults;
    FakeScheduler clock;
};

// The window built as the program builds it (the account wait included) shows its date line,
// logo, user row and the tab's page, with no cut text, no overlap and nothing off the screen.
TEST_P(ScreensLaidOutTest, EveryTabHasNoCutTextNoOverlapAndStaysOnTheScreen)
{
    const QSize size = GetParam().size;
    FakeCalendar calendar;
    MainWindowController c{calendar.service};
    buildAsTheProgramDoes(c, size);
    for (const QString &tab : GetParam().tabs) {
        c.switchToView(tab);
        clock.advance(0.2);
        drainMainQueue();
        const QStringList missing = missingFromTheWindow(c);
        EXPECT_TRUE(missing.isEmpty()) << tab.toStdString() << " at " << size.width() << "×" << size.height() << ":\n"
                                       << missing.join('\n').toStdString();
        const QStringList faults = LayoutCheck::faults(c.window);
        EXPECT_TRUE(faults.isEmpty()) << tab.toStdString() << " at " << size.width() << "×" << size.height() << ":\n"
                                      << faults.join('\n').toStdString();
    }
}

// A window made smaller after every tab was shown lays each tab out again.
TEST_F(ScreensLaidOutTest, EveryTabFollowsTheWindowDownToTheSmallestSize)
{
    const QStringList tabs{"Home", "Research", "Calls", "Calendar", "Notes", "History", "Personality", "Modes",
                           "Settings", "Preferences", "Terminal", "Logs", "Rellumo"};
    FakeCalendar calendar;
    MainWindowController c{calendar.service};
    buildAsTheProgramDoes(c, QSize(1200, 800));
    for (const QString &tab : tabs) {
        c.switchToView(tab);
        clock.advance(0.2);
        drainMainQueue();
    }
    c.window->resize(900, 650);
    drainMainQueue();
    for (const QString &tab : tabs) {
        c.switchToView(tab);
        clock.advance(0.2);
        drainMainQueue();
        const QStringList missing = missingFromTheWindow(c);
        EXPECT_TRUE(missing.isEmpty()) << tab.toStdString() << " after the window shrank:\n"
                                       << missing.join('\n').toStdString();
        const QStringList faults = LayoutCheck::faults(c.window);
        EXPECT_TRUE(faults.isEmpty()) << tab.toStdString() << " after the window shrank:\n"
                                      << faults.join('\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    WindowSizes, ScreensLaidOutTest,
    ::testing::Values(WindowSize{QSize(1200, 800),
                                 {"Home", "Research", "Calls", "Calendar", "Notes", "History", "Personality", "Modes",
                                  "Settings", "Preferences", "Terminal", "Logs", "Rellumo"}},
                      WindowSize{QSize(900, 650),
                                 {"Home", "Research", "Calls", "Calendar", "Notes", "History", "Personality", "Modes",
                                  "Settings", "Preferences", "Terminal", "Logs", "Rellumo"}}),
    [](const auto &info) {
        return QStringLiteral("%1x%2").arg(info.param.size.width()).arg(info.param.size.height()).toStdString();
    });

} // namespace
