#include "core/UserDefaults.h"
#include "mainwindow/MainWindowController.h"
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

TEST_P(ScreensLaidOutTest, EveryTabHasNoCutTextNoOverlapAndStaysOnTheScreen)
{
    const QSize size = GetParam().size;
    MainWindowController c;
    c.setup();
    c.window->move(0, 0);
    c.window->resize(size);
    c.showWindow();
    drainMainQueue();
    for (const QString &tab : GetParam().tabs) {
        c.switchToView(tab);
        clock.advance(0.2);
        drainMainQueue();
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
    MainWindowController c;
    c.setup();
    c.window->move(0, 0);
    c.window->resize(1200, 800);
    c.showWindow();
    drainMainQueue();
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
