// What a screen reader meets at each Tab stop of the window, on every tab: a name and a role that
// says what the stop is, and the stop alone saying it holds the focus.
#include "ProgramWindow.h"

#include "core/UserDefaults.h"
#include "mainwindow/MainWindowController.h"
#include "mainwindow/TabTable.h"
#include "support/AccessibleTree.h"
#include "support/FakeCalendarStore.h"
#include "support/FakeScheduler.h"
#include "support/TabWalk.h"
#include "support/TestUtil.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

std::string lines(const QStringList &list)
{
    return list.join(QLatin1Char('\n')).toStdString();
}

} // namespace

// Every tab of the window as the program builds it, Tab pressed round the window: no stop without a
// name or read as a bare pane (a scroll area of text to read is a panel named by what it holds),
// and at each the one element that says it has the focus is the stop itself (a scroll area's
// viewport does not say so too).
TEST(AccessibleRolesTest, EveryTabStopOfEveryTabReadsAsWhatItIsAndAloneHoldsTheFocus)
{
    UserDefaults defaults;
    UserDefaults::setStandard(&defaults);
    // Terminal and Logs show in debug mode.
    defaults.setBool("pref_debugMode", true);
    FakeScheduler clock;
    {
        FakeCalendar calendar;
        MainWindowController window{calendar.service};
        buildAsTheProgramDoes(window, QSize(1200, 800));
        int looked = 0;
        for (const TabSpec &tab : TabTable::standard()) {
            SCOPED_TRACE(tab.title.toStdString());
            window.switchToView(tab.title);
            clock.advance(0.2);
            drainMainQueue();
            QStringList faults;
            for (QWidget *stop : TabWalk::stops(window.window)) {
                ++looked;
                faults << AccessibleTree::stopFaults(stop);
                stop->setFocus(Qt::TabFocusReason);
                const QStringList focused = AccessibleTree::focused(window.window);
                if (focused.size() != 1)
                    faults << QStringLiteral("at %1: focused are %2").arg(AccessibleTree::nameOf(stop), focused.join(QStringLiteral("; ")));
            }
            faults.removeDuplicates();
            EXPECT_TRUE(faults.isEmpty()) << lines(faults);
        }
        EXPECT_GE(looked, 150);
    }
    drainMainQueue();
    EXPECT_TRUE(clock.waitForExchanges());
    UserDefaults::setStandard(nullptr);
}
