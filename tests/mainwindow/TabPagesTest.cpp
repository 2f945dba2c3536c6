/*
 * Checks the tab table and the pages its rows make. The fixture looks a title up in the table and
 * calls that row's factory with a fake context. A new page is an empty shell: ensureBuilt() fills
 * it once, and refreshOnShow() does what has to happen at each show, so the tests call them in
 * that order. Layout, greeting, the modes view, the calendar's first day and the Tab order are
 * then read from the built pages.
 */
#include "design/Symbols.h"
#include "mainwindow/PlaceholderPage.h"
#include "mainwindow/TabTable.h"
#include "mainwindow/pages/CalendarPage.h"
#include "mainwindow/pages/HomePage.h"
#include "mainwindow/pages/ModesPage.h"
#include "personalisation/ModesView.h"
#include "support/FakePageContext.h"
#include "support/FakeScheduler.h"
#include "support/TabWalk.h"
#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

namespace {

class TabPagesTest : public ::testing::Test {
protected:
    // Gives the caller ownership of the page, or null for a title that is not in the table. Pages
    // are locals of the test body, so they are gone before the fixture's context and clock.
    std::unique_ptr<TabPage> make(const QString &title)
    {
        const TabSpec *tabRow = TabTable::find(TabTable::standard(), title);
        return std::unique_ptr<TabPage>(tabRow ? tabRow->factory(context) : nullptr);
    }

    FakeScheduler clock;
    FakePageContext context;
};

TEST_F(TabPagesTest, EveryRowMakesItsPageWhichBuildsOnce)
{
    for (const TabSpec &tabRow : TabTable::standard()) {
        SCOPED_TRACE(tabRow.title.toStdString());
        std::unique_ptr<TabPage> page = make(tabRow.title);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->title(), tabRow.title);
        EXPECT_EQ(page->objectName(), tabRow.title + "-view");
        EXPECT_FALSE(page->isBuilt());
        EXPECT_TRUE(page->children().isEmpty());  // nothing is built before the first show

        page->ensureBuilt();
        EXPECT_TRUE(page->isBuilt());
        // Holds the pointers, not just their number, so the comparison below also fails if a
        // second ensureBuilt() replaces the children with as many new ones.
        const auto children = page->findChildren<QObject *>();
        EXPECT_FALSE(children.isEmpty());
        page->ensureBuilt();
        EXPECT_EQ(page->findChildren<QObject *>(), children);

        // A tab whose content is not built yet says so under its own title.
        if (auto *placeholder = page->findChild<PlaceholderPage *>()) {
            EXPECT_EQ(placeholder->title(), tabRow.title);
            EXPECT_EQ(placeholder->findChild<QLabel *>("placeholder-notice")->text(),
                      QStringLiteral("The %1 page comes later.").arg(tabRow.title));
        }
    }
}

TEST_F(TabPagesTest, TableRowsAreUniqueAndEverySymbolHasAnIcon)
{
    QSet<QString> titles, spoken;
    for (const TabSpec &tabRow : TabTable::standard()) {
        EXPECT_FALSE(titles.contains(tabRow.title)) << tabRow.title.toStdString();
        titles.insert(tabRow.title);
        EXPECT_TRUE(Symbols::names().contains(tabRow.symbol)) << tabRow.title.toStdString();
        EXPECT_TRUE(tabRow.factory) << tabRow.title.toStdString();
        // A tab may have no spoken name, and several rows may share that lack; only names that are
        // set have to be unique and in small letters.
        if (!tabRow.spokenName.isEmpty()) {
            EXPECT_FALSE(spoken.contains(tabRow.spokenName));
            EXPECT_EQ(tabRow.spokenName, tabRow.spokenName.toLower());
            spoken.insert(tabRow.spokenName);
        }
        // Developer tabs sit in the sidebar, so developer mode can show them.
        if (tabRow.developerOnly) {
            EXPECT_GT(tabRow.sidebarSection, 0) << tabRow.title.toStdString();
        }
    }
    EXPECT_EQ(TabTable::find(TabTable::standard(), "---"), nullptr);
}

TEST_F(TabPagesTest, HomeTakesOverTheStatusRowAndLaysOutItsColumn)
{
    struct Case {
        int width;
        QRect row;
    };
    // Column width = content width − 96 within [520, 900], centred, left edge at least 24.
    const QList<Case> cases = {
        {1020, QRect(60, 104, 900, 36)},
        {800, QRect(48, 104, 704, 36)},
        {560, QRect(24, 104, 520, 36)},
        {1400, QRect(250, 104, 900, 36)},
    };
    auto home = make("Home");
    home->ensureBuilt();
    // The status row belongs to the context until Home is built, which moves it into the page's
    // own content view. The rectangles below are relative to that view.
    ASSERT_EQ(context.row->parentWidget(), static_cast<HomePage *>(home.get())->homeContentView.data());
    home->show();
    for (const Case &k : cases) {
        home->resize(k.width, 700);
        // Lets the events caused by the resize be handled before any geometry is read.
        QCoreApplication::processEvents();
        auto *welcome = home->findChild<QLabel *>("welcome");
        ASSERT_TRUE(welcome);
        // A greeting that wraps to two lines pushes the rows under it down by as much.
        const int push = std::max(0, welcome->height() - 50);
        EXPECT_EQ(context.row->geometry(), k.row.translated(0, push)) << k.width;
        EXPECT_EQ(welcome->geometry(), QRect(k.row.x(), 40, k.row.width() - 160, 50 + push)) << k.width;
        auto *calendar = home->findChild<QWidget *>("home-calendar-card");
        ASSERT_TRUE(calendar);
        EXPECT_EQ(calendar->geometry().topLeft(), QPoint(k.row.x(), 170 + push)) << k.width;
    }
}

TEST_F(TabPagesTest, HomeGreetingComesFromThePagesContext)
{
    struct Case {
        QString name;
        std::optional<QString> email;
        QString expected;
    };
    // A name wins over the email address. Without one, the part before the @ is used: the whole
    // text if there is no @, and nothing if the @ comes first. "Guest" appears only when there is
    // no address at all.
    const QList<Case> cases = {
        {"Ada", QString("someone@example.com"), "Welcome, Ada"},
        {"", QString("grace@example.com"), "Welcome, grace"},
        {"", QString("@example.com"), "Welcome, "},
        {"", QString("no-at-sign"), "Welcome, no-at-sign"},
        {"", std::nullopt, "Welcome, Guest"},
    };
    auto page = make("Home");
    auto *home = qobject_cast<HomePage *>(page.get());
    ASSERT_TRUE(home);
    home->updateWelcomeMessage();  // before the page is built there is no label to write
    home->ensureBuilt();
    for (const Case &k : cases) {
        context.defaults.setString("vesk_user_name", k.name);
        context.email = k.email;
        // The label is not expected to follow the defaults or the email by itself, so each case
        // asks for the update.
        home->updateWelcomeMessage();
        EXPECT_EQ(home->welcomeLabel->text(), k.expected) << k.expected.toStdString();
    }
}

TEST_F(TabPagesTest, ModesMakesANewViewOnEveryShow)
{
    auto page = make("Modes");
    auto *modes = qobject_cast<ModesPage *>(page.get());
    ASSERT_TRUE(modes);
    modes->ensureBuilt();
    // A QPointer turns null when its widget is destroyed, which makes the removal of the old view
    // visible below.
    QPointer<QWidget> first = modes->modesView;
    ASSERT_TRUE(first);
    modes->refreshOnShow();
    // No event loop runs here to carry out a deleteLater(), so deferred deletions are sent by
    // hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    ASSERT_TRUE(modes->modesView);
    EXPECT_EQ(modes->modesView->parentWidget(), modes);
    // Exactly one view is left, so repeated shows do not pile up old ones inside the page.
    EXPECT_EQ(modes->findChildren<ModesView *>().size(), 1);
}

TEST_F(TabPagesTest, CalendarStartsOnTheDayItWasMade)
{
    auto page = make("Calendar");
    auto *calendar = qobject_cast<CalendarPage *>(page.get());
    ASSERT_TRUE(calendar);
    // The fake clock does not move by itself, so the page's date can be compared exactly with the
    // time now.
    EXPECT_EQ(calendar->selectedCalendarDate, clock.now());
    EXPECT_EQ(calendar->calendarViewMode, CalendarPage::CalendarViewMode::day);
}

// Tab goes through every page as it reads: down the page, and left to right along a line (a
// mode's Test, left of its Save, before the Save).
TEST_F(TabPagesTest, TabGoesThroughEveryPageInReadingOrder)
{
    for (const TabSpec &tabRow : TabTable::standard()) {
        SCOPED_TRACE(tabRow.title.toStdString());
        std::unique_ptr<TabPage> page = make(tabRow.title);
        // The order is judged by where the widgets lie, so the page gets its size, content and
        // queued updates before the walk.
        page->resize(1280, 800);
        page->ensureBuilt();
        page->refreshOnShow();
        drainMainQueue();
        const QList<QWidget *> stops = TabWalk::stops(page.get());
        // An empty walk would have nothing out of order and would pass the next check without
        // testing anything.
        EXPECT_FALSE(stops.isEmpty());
        const QStringList against = TabWalk::againstReadingOrder(stops, page.get());
        EXPECT_TRUE(against.isEmpty()) << against.join("; ").toStdString() << "\nwalk: " << TabWalk::names(stops).join(" → ").toStdString();
    }
}

} // namespace
