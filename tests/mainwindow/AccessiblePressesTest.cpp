// What a screen reader's press does to the controls of every tab: the same as a click. Presses go
// through the widgets' accessibility interfaces, the road the desktop's accessibility bus takes.
#include "CountingPages.h"

#include "core/UserDefaults.h"
#include "design/UserMenu.h"
#include "mainwindow/MainWindowController.h"
#include "mainwindow/TabTable.h"
#include "mainwindow/pages/CalendarPage.h"
#include "support/FakeCalendarStore.h"
#include "support/FakePageContext.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QButtonGroup>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

bool pressAccessibly(QObject *control, const QString &action)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(control);
    if (!iface || !iface->actionInterface() || !iface->actionInterface()->actionNames().contains(action))
        return false;
    iface->actionInterface()->doAction(action);
    return true;
}

QString describe(const QAbstractButton *b)
{
    QString name = b->text().isEmpty() ? b->objectName() : b->text();
    for (const QWidget *w = b->parentWidget(); w && name.isEmpty(); w = w->parentWidget())
        name = w->objectName();
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(b->metaObject()->className()), name);
}

class AccessiblePressesTest : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::setStandard(&defaults); }
    void TearDown() override
    {
        EXPECT_TRUE(clock.waitForExchanges());
        UserDefaults::setStandard(nullptr);
    }

    UserDefaults defaults;
    FakeScheduler clock;
    FakePageContext context;
};

} // namespace

// Every check box, switch and segment of every tab: "Toggle" and "Press" each click it once and
// change it as a click does.
TEST_F(AccessiblePressesTest, EveryCheckableControlOfEveryTabClicksOnEachAccessibleAction)
{
    defaults.setBool("pref_debugMode", true);
    int pressed = 0;
    for (const TabSpec &tab : TabTable::standard()) {
        SCOPED_TRACE(tab.title.toStdString());
        std::unique_ptr<TabPage> page(tab.factory(context));
        page->resize(1200, 800);
        page->show();
        page->ensureBuilt();
        page->refreshOnShow();
        drainMainQueue();
        QList<QPointer<QAbstractButton>> controls;
        for (QAbstractButton *b : page->findChildren<QAbstractButton *>())
            if (b->isCheckable() && b->isEnabled() && !qobject_cast<QToolButton *>(b))
                controls << b;
        for (const QPointer<QAbstractButton> &b : controls) {
            for (const QString &action : {QAccessibleActionInterface::toggleAction(), QAccessibleActionInterface::pressAction()}) {
                // A control that an earlier press took away, disabled or turned into a plain button is done.
                if (!b || !b->isEnabled() || !b->isCheckable() || !b->isVisibleTo(page.get()))
                    break;
                const std::string what = describe(b).toStdString() + " on " + action.toStdString();
                QSignalSpy clicks(b.data(), &QAbstractButton::clicked);
                const bool before = b->isChecked();
                const bool exclusive = b->group() && b->group()->exclusive();
                ASSERT_TRUE(pressAccessibly(b, action)) << what << ": no such action";
                drainMainQueue();
                EXPECT_EQ(clicks.count(), 1) << what;
                if (b && clicks.count() == 1 && !clicks.first().isEmpty()) {
                    // What the click carried is what a mouse click on it would have carried.
                    EXPECT_EQ(clicks.first().first().toBool(), exclusive && before ? true : !before) << what;
                }
                ++pressed;
            }
        }
    }
    // The Day/Week switch, the preferences' switches and segments at least.
    EXPECT_GE(pressed, 10);
}

// The calendar's Week pressed by a screen reader shows the week, its title and grid, as a click does.
TEST_F(AccessiblePressesTest, CalendarWeekAndDayPressedAccessiblyChangeTheView)
{
    CalendarPage page(context);
    // The grid asks for the days it shows.
    QList<qint64> daysAskedFor;
    page.fetchEvents = [&daysAskedFor](const QDateTime &from, const QDateTime &to, auto completion) {
        daysAskedFor << from.daysTo(to);
        completion({});
    };
    page.resize(1200, 800);
    page.show();
    page.ensureBuilt();
    page.refreshOnShow();
    drainMainQueue();
    auto *week = page.calendarViewControl->findChild<QAbstractButton *>("Week");
    auto *day = page.calendarViewControl->findChild<QAbstractButton *>("Day");
    ASSERT_TRUE(week && day);
    const QString dayTitle = page.calendarDateLabel->text();

    ASSERT_TRUE(pressAccessibly(week, QAccessibleActionInterface::toggleAction()));
    drainMainQueue();
    EXPECT_TRUE(week->isChecked());
    EXPECT_EQ(page.calendarViewMode, CalendarPage::CalendarViewMode::week);
    EXPECT_EQ(page.calendarDateLabel->text(), CalendarPage::formatCalendarWeekRange(page.selectedCalendarDate));
    EXPECT_NE(page.calendarDateLabel->text(), dayTitle);
    ASSERT_FALSE(daysAskedFor.isEmpty());
    EXPECT_EQ(daysAskedFor.last(), 7) << "the grid was not asked for the week";

    ASSERT_TRUE(pressAccessibly(day, QAccessibleActionInterface::toggleAction()));
    drainMainQueue();
    EXPECT_TRUE(day->isChecked());
    EXPECT_EQ(page.calendarViewMode, CalendarPage::CalendarViewMode::day);
    EXPECT_EQ(page.calendarDateLabel->text(), dayTitle);
    EXPECT_EQ(daysAskedFor.last(), 1);
}

// The sidebar's rows are buttons to a screen reader: named by their title, pressed they open their tab.
TEST_F(AccessiblePressesTest, SidebarRowsArePressableButtonsNamedByTheirTab)
{
    HookTally tally;
    FakeCalendar calendar;
    MainWindowController shell(calendar.service, countingTabs(tally));
    shell.setup();
    drainMainQueue();
    for (const char *title : {"Calendar", "Notes", "Home"}) {
        QWidget *row = nullptr;
        for (const auto &item : shell.navItems)
            if (item.second == QLatin1String(title))
                row = item.first;
        ASSERT_TRUE(row) << title;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(row);
        ASSERT_TRUE(iface);
        EXPECT_EQ(iface->role(), QAccessible::Button) << title;
        EXPECT_EQ(iface->text(QAccessible::Name), QString::fromLatin1(title));
        ASSERT_TRUE(pressAccessibly(row, QAccessibleActionInterface::pressAction())) << title;
        drainMainQueue();
        EXPECT_EQ(shell.currentView, QString::fromLatin1(title));
    }
}

// The user menu draws its rows itself; to a screen reader each row is a button named by its item
// that triggers it, once the screen reader's call is answered.
TEST_F(AccessiblePressesTest, UserMenuItemsArePressableButtons)
{
    UserMenu menu(QStringLiteral("User Menu"));
    QStringList ran;
    for (const QString &title : {QStringLiteral("Settings"), QStringLiteral("Modes"), QStringLiteral("Preferences")})
        menu.addItem(title, {}, QStringLiteral("gearshape"), [&ran, title] { ran << title; });
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&menu);
    ASSERT_TRUE(iface);
    QObject *modes = nullptr;
    for (int i = 0; i < iface->childCount(); ++i)
        if (QAccessibleInterface *child = iface->child(i); child && child->text(QAccessible::Name) == QLatin1String("Modes"))
            modes = child->object();
    ASSERT_TRUE(modes) << "no Modes row";
    EXPECT_EQ(QAccessible::queryAccessibleInterface(modes)->role(), QAccessible::Button);
    EXPECT_EQ(static_cast<QWidget *>(modes)->geometry(), menu.itemRect(1));
    ASSERT_TRUE(pressAccessibly(modes, QAccessibleActionInterface::pressAction()));
    // The screen reader has its answer before the item runs (a page it opens may take a while).
    EXPECT_TRUE(ran.isEmpty());
    drainMainQueue();
    EXPECT_EQ(ran, QStringList{QStringLiteral("Modes")});
}
