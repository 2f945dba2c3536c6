// The running program driven only through the desktop's accessibility bus, as a screen reader
// user drives it: every press is an AT-SPI action, every check reads what the bus reports.
#include "core/UserDefaults.h"
#include "mainwindow/pages/CalendarPage.h"
#include "support/AtspiFind.h"
#include "support/EndToEndPaths.h"
#include "support/EndToEndRig.h"
#include "support/TestUtil.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace atspifind;

namespace {

Match labelled(const std::function<bool(const QString &)> &name)
{
    return [name](AtspiAccessible *a) { return roleOf(a) == QLatin1String("label") && isShowing(a) && name(nameOf(a)); };
}

const QString kProfile = QStringLiteral("You think out loud and decide fast; you like short answers with one clear next step.");

} // namespace

TEST(AccessiblePressesX11, TabsSwitchesSavesAndTextsWorkThroughTheAccessibilityBus)
{
    EndToEndRig rig(rigPaths());
    QString why;
    ASSERT_TRUE(rig.prepareProfile(QStringLiteral("AIza-accessible-presses"), &why)) << why.toStdString();
    {
        UserDefaults defaults(rig.userDefaultsPath());
        defaults.setString("vesk_user_personality", kProfile);
    }
    ASSERT_TRUE(rig.startApp(&why)) << why.toStdString();
    ASSERT_TRUE(rig.waitUntilAppReady()) << rig.diagnostics().toStdString();
    atspifind::connect();
    const qint64 pid = rig.appPid();
    const auto open = [&](const QString &tab, const Match &shown) -> bool {
        Found row{waitFor(pid, named(tab, QStringLiteral("push button")))};
        if (!row.element) {
            ADD_FAILURE() << "no sidebar button \"" << tab.toStdString() << "\"";
            return false;
        }
        EXPECT_TRUE(doAction(row.element, QStringLiteral("Press"))) << tab.toStdString();
        Found page{waitFor(pid, shown)};
        return page.element != nullptr;
    };

    // Calendar: Week and Day pressed through the bus change the title and the grid.
    ASSERT_TRUE(open(QStringLiteral("Calendar"), named(QStringLiteral("Week")))) << rig.diagnostics().toStdString();
    Found week{waitFor(pid, named(QStringLiteral("Week")))};
    Found day{waitFor(pid, named(QStringLiteral("Day")))};
    ASSERT_TRUE(week.element && day.element);
    const QDateTime now = QDateTime::currentDateTime();
    const QString weekTitle = CalendarPage::formatCalendarWeekRange(now);
    const QString dayTitle = CalendarPage::formatCalendarDate(now);
    Found title{waitFor(pid, labelled([&](const QString &n) { return n == dayTitle; }))};
    EXPECT_TRUE(title.element) << "no day title \"" << dayTitle.toStdString() << "\"";
    ASSERT_TRUE(actionNames(week.element).contains(QStringLiteral("Toggle"))) << actionNames(week.element).join(", ").toStdString();
    ASSERT_TRUE(doAction(week.element, QStringLiteral("Toggle")));
    Found weekShown{waitFor(pid, labelled([&](const QString &n) { return n == weekTitle; }))};
    EXPECT_TRUE(weekShown.element) << "the title did not become \"" << weekTitle.toStdString() << "\"";
    EXPECT_TRUE(isChecked(week.element));
    EXPECT_FALSE(isChecked(day.element));
    rig.screenshot(QStringLiteral("accessible-week"), shotsDir());
    ASSERT_TRUE(doAction(day.element, QStringLiteral("Toggle")));
    Found dayShown{waitFor(pid, labelled([&](const QString &n) { return n == dayTitle; }))};
    EXPECT_TRUE(dayShown.element) << "the title did not go back to \"" << dayTitle.toStdString() << "\"";

    // Personality: the profile text reads on the bus as it shows on the screen.
    ASSERT_TRUE(open(QStringLiteral("Personality"), named(QStringLiteral("YOUR PROFILE"), QStringLiteral("label"))))
        << rig.diagnostics().toStdString();
    Found profile{waitFor(pid, [](AtspiAccessible *a) { return nameOf(a) == QLatin1String("YOUR PROFILE") && roleOf(a) != QLatin1String("label"); }, 5000)};
    ASSERT_TRUE(profile.element) << "the profile text is not named by its heading";
    EXPECT_EQ(textOf(profile.element), kProfile);
    rig.screenshot(QStringLiteral("accessible-personality"), shotsDir());

    // Modes, from the user menu: Save says so in a toast that the bus reports.
    Found userRow{waitFor(pid, [](AtspiAccessible *a) { return roleOf(a) == QLatin1String("push button") && nameOf(a).contains(QLatin1String("Quovell v")); })};
    ASSERT_TRUE(userRow.element) << "no user row button";
    // The menu pops up as its own window, which the bus lists only through its events: the keys
    // a keyboard user presses choose its second item.
    Found save{chooseInMenu(pid, userRow.element, 2, named(QStringLiteral("Save Email"), QStringLiteral("push button")))};
    ASSERT_TRUE(save.element) << "the Modes page did not open";
    ASSERT_TRUE(doAction(save.element, QStringLiteral("Press")));
    // The toast is a child of the window and lives about two seconds: a shallow walk keeps up
    // with it on a busy machine, where a walk of the whole tree can outlast it.
    // Its text is kept as it was read: the toast may be gone by the next look.
    QString toastText;
    Found toast{waitFor(pid, labelled([&](const QString &n) {
        if (!n.endsWith(QLatin1String(" saved!")))
            return false;
        toastText = n;
        return true;
    }), 10000, 4)};
    rig.screenshot(QStringLiteral("accessible-modes-saved"), shotsDir());
    EXPECT_TRUE(toast.element) << "no \"… saved!\" toast\n" << rig.diagnostics().toStdString();
    EXPECT_EQ(toastText, QStringLiteral("email saved!"));
    EXPECT_EQ(rig.quitApp(), 0) << rig.diagnostics().toStdString();
}
