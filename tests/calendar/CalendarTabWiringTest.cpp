// The real main window's Calendar tab reading a folder of .ics files through the libical store
// and the linked Google calendar through the backend, then stepping weeks.
#include "calendar/CalendarEventBlockView.h"
#include "calendar/CalendarFixture.h"
#include "calendar/CalendarService.h"
#include "calendar/CalendarTimeGridView.h"
#include "core/Config.h"
#include "mainwindow/MainWindowController.h"
#include "mainwindow/pages/CalendarPage.h"
#include "platform/LibicalCalendarStore.h"
#include "support/FakeBackend.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {
class CalendarTabWiringTest : public CalendarFixture {};

// Titles of the event blocks now in the page's grid, sorted so that the order in which the blocks
// were created does not matter. While the page has no grid the list is empty, so a waiting caller
// can poll it from the start.
QStringList shownTitles(CalendarPage *page)
{
    QStringList titles;
    if (page->calendarGridView)
        for (auto *b : page->calendarGridView->findChildren<CalendarEventBlockView *>())
            titles << b->event().title;
    titles.sort();
    return titles;
}
} // namespace

TEST_F(CalendarTabWiringTest, CalendarTabShowsIcsAndGoogleEventsAndStepsWeeks)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Each calendar is a folder of .ics files under the store's root.
    ASSERT_TRUE(QDir(folder.path()).mkdir("work"));
    QFile ics(folder.filePath("work/work.ics"));
    ASSERT_TRUE(ics.open(QIODevice::WriteOnly));
    // The two events lie in different weeks: Planning on Monday 5 January, Retro on Tuesday 13
    // January. One step forward must therefore swap one for the other. iCalendar lines end in
    // CRLF.
    ics.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nX-WR-CALNAME:Work\r\n"
              "BEGIN:VEVENT\r\nUID:plan-1\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:20260105T090000Z\r\n"
              "DTEND:20260105T100000Z\r\nSUMMARY:Planning\r\nEND:VEVENT\r\n"
              "BEGIN:VEVENT\r\nUID:retro-1\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:20260113T130000Z\r\n"
              "DTEND:20260113T140000Z\r\nSUMMARY:Retro\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    // Closing flushes the text to disk before the store is given the folder.
    ics.close();
    LibicalCalendarStore store(folder.path());
    CalendarService calendar(store);
    calendar.hasCalendarAccess = true;

    FakeBackend backend;
    QString scope;
    // The scope string is looked up by id, so the account below carries the config's own value;
    // with no such entry it would stay empty.
    for (const GoogleScope &s : Config::googleScopes())
        if (s.id == "calendar")
            scope = s.scope;
    const QJsonObject account{{"email", "me@example.com"}, {"linkedAt", 789000000.5}, {"enabledScopes", QJsonArray{scope}}};
    defaults.set("linkedGoogleAccount", QVariant(QJsonDocument(account).toJson(QJsonDocument::Compact)));
    backend.googleCalendarEvents({QJsonObject{{"id", "g1"}, {"summary", "Google sync"},
                                              {"start", QJsonObject{{"dateTime", "2026-01-06T10:00:00Z"}}},
                                              {"end", QJsonObject{{"dateTime", "2026-01-06T11:00:00Z"}}}}});

    {
        // The inner braces end the window's life while the backend, service, store and folder it
        // draws on still exist.
        MainWindowController controller(calendar);
        controller.setup();
        drainMainQueue();
        controller.switchToView("Calendar");
        auto *page = controller.page<CalendarPage>();
        ASSERT_TRUE(page);
        ASSERT_TRUE(page->isBuilt());
        page->calendarViewModeChanged(1);
        // Either source may answer late, hence the wait. The exact match also shows that Retro, a
        // week later, is absent.
        EXPECT_TRUE(waitUntil([&] { return shownTitles(page) == QStringList{"Google sync", "Planning"}; }))
            << shownTitles(page).join(", ").toStdString();
        EXPECT_EQ(page->calendarDateLabel->text(), "Jan 4 – Jan 10, 2026");

        // Weeks run Sunday to Saturday, so 4–10 January becomes 11–17. The label must change with
        // the click itself, while the events may follow.
        QTest::mouseClick(page->findChild<QPushButton *>("Next"), Qt::LeftButton);
        EXPECT_EQ(page->calendarDateLabel->text(), "Jan 11 – Jan 17, 2026");
        EXPECT_TRUE(waitUntil([&] { return shownTitles(page) == QStringList{"Retro"}; }))
            << shownTitles(page).join(", ").toStdString();
    }
}
