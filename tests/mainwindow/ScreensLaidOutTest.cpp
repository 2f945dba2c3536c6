#include "core/UserDefaults.h"
#include "mainwindow/MainWindowController.h"
#include "ProgramWindow.h"
#include "support/FakeCalendarStore.h"
#include "support/FakeScheduler.h"
#include "support/LayoutCheck.h"
#include "support/TestUtil.h"

#include <QHash>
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

struct Resize {
    QSize from, to;
};

void PrintTo(const Resize &r, std::ostream *out)
{
    *out << r.from.width() << "×" << r.from.height() << " to " << r.to.width() << "×" << r.to.height();
}

const QStringList kEveryTab{"Home", "Research", "Calls", "Calendar", "Notes", "History", "Personality", "Modes",
                            "Settings", "Preferences", "Terminal", "Logs", "Rellumo"};

// The main window with the developer tabs shown, on a fake clock.
class WindowFixture : public ::testing::Test {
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

// The main window's tabs at the default and at the smallest window size.
class ScreensLaidOutTest : public WindowFixture, public ::testing::WithParamInterface<WindowSize> {};

// The main window's tabs before and after a resize.
class ScreensFollowTheWindowTest : public WindowFixture, public ::testing::WithParamInterface<Resize> {};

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

// A window resized after every tab was shown, smaller or larger, lays each tab out again: nothing
// cut, nothing over another, and every view that filled its room before fills it now.
TEST_P(ScreensFollowTheWindowTest, EveryTabFollowsTheWindow)
{
    const Resize resize = GetParam();
    FakeCalendar calendar;
    MainWindowController c{calendar.service};
    buildAsTheProgramDoes(c, resize.from);
    QHash<QString, LayoutCheck::Frames> before;
    for (const QString &tab : kEveryTab) {
        c.switchToView(tab);
        clock.advance(0.2);
        drainMainQueue();
        before.insert(tab, LayoutCheck::frames(c.pageForTab(tab)));
    }
    c.window->resize(resize.to);
    drainMainQueue();
    for (const QString &tab : kEveryTab) {
        c.switchToView(tab);
        clock.advance(0.2);
        drainMainQueue();
        const QStringList missing = missingFromTheWindow(c);
        EXPECT_TRUE(missing.isEmpty()) << tab.toStdString() << " after the resize:\n" << missing.join('\n').toStdString();
        const QStringList faults = LayoutCheck::faults(c.window) + LayoutCheck::notFollowing(c.window, before.value(tab));
        EXPECT_TRUE(faults.isEmpty()) << tab.toStdString() << " after the resize:\n" << faults.join('\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    WindowSizes, ScreensLaidOutTest,
    ::testing::Values(WindowSize{QSize(1200, 800), kEveryTab}, WindowSize{QSize(900, 650), kEveryTab}),
    [](const auto &info) {
        return QStringLiteral("%1x%2").arg(info.param.size.width()).arg(info.param.size.height()).toStdString();
    });

INSTANTIATE_TEST_SUITE_P(
    Resizes, ScreensFollowTheWindowTest,
    ::testing::Values(Resize{QSize(1200, 800), QSize(900, 650)}, Resize{QSize(900, 650), QSize(1200, 800)},
                      Resize{QSize(900, 650), QSize(1260, 900)}),
    [](const auto &info) {
        const Resize &r = info.param;
        return QStringLiteral("%1x%2To%3x%4")
            .arg(r.from.width())
            .arg(r.from.height())
            .arg(r.to.width())
            .arg(r.to.height())
            .toStdString();
    });

} // namespace
