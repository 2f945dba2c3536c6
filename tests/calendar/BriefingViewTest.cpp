/*
 * Checks the briefing page as a widget: its greeting, the callbacks behind its chips and cards,
 * and its layout at several sizes. The view takes the user's name from the preferences and the
 * time from the fake clock, so a test sets both before it builds a view. Clicks are sent with
 * QTest and seen through the onSpeak and onCalendarTap callbacks. The layout tests first compare
 * exact frames, then let LayoutCheck look for cut or overlapping text with short and long names.
 */
#include "calendar/BriefingView.h"
#include "calendar/CalendarFixture.h"

#include "core/UserPreferences.h"
#include "design/Symbols.h"
#include "support/LayoutCheck.h"

#include <QDir>
#include <QTest>

namespace {
class BriefingViewTest : public CalendarFixture {
protected:
    void at(int hour)
    {
        clock.reset();
        clock = std::make_unique<FakeScheduler>(local(2026, 1, 5, hour));
    }
    // Searches below root at any depth for exactly this text and gives null if there is none, so
    // callers check the result before they use it.
    static QLabel *label(QWidget *root, const QString &text)
    {
        for (QLabel *l : root->findChildren<QLabel *>())
            if (l->text() == text)
                return l;
        return nullptr;
    }
    // Writes a picture when QUOVELL_SCREENSHOT_DIR names a folder, which is made if needed.
    // Without the variable no file is left behind, and a failed save does not fail the test.
    static void keepPicture(QWidget *view, const QString &name)
    {
        const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR");
        if (!dir.isEmpty() && QDir().mkpath(dir))
            view->grab().save(dir + "/" + name + ".png");
    }
};
} // namespace

TEST_F(BriefingViewTest, GreetingByHourWithTheFirstName)
{
    defaults.setString(UserPreferences::userNameKey, "First Last");
    // The salutation changes between 11 and 12 and between 16 and 17. Unlike the persona's
    // greeting, which says "Hello" at night, this one has "Good morning" from midnight and "Good
    // evening" up to 23.
    const struct {
        int hour;
        QString text;
    } cases[] = {{0, "Good morning, First"}, {3, "Good morning, First"}, {11, "Good morning, First"},
                 {12, "Good afternoon, First"}, {16, "Good afternoon, First"}, {17, "Good evening, First"},
                 {23, "Good evening, First"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.hour);
        at(c.hour);
        BriefingView view(QRect(0, 0, 900, 600));
        EXPECT_EQ(view.briefingText, c.text);
        EXPECT_EQ(view.generateGreeting(), c.text);
        EXPECT_EQ(view.greetingLabel->text(), c.text);
    }
    defaults.setString(UserPreferences::userNameKey, "");
    at(17);
    EXPECT_EQ(BriefingView(QRect(0, 0, 900, 600)).briefingText, "Good evening");
}

TEST_F(BriefingViewTest, ChipsAndScheduleCardCallTheirCallbacks)
{
    BriefingView view(QRect(0, 0, 900, 600));
    view.show();
    keepPicture(&view, "briefing-view");
    // The clicks below need a window that is really on the screen and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    const QList<QWidget *> chips = view.suggestionChips();
    ASSERT_EQ(chips.size(), 4);
    // Without callbacks nothing happens (and nothing crashes).
    for (QWidget *chip : chips)
        QTest::mouseClick(chip, Qt::LeftButton);
    QTest::mouseClick(view.calendarSection, Qt::LeftButton);

    QStringList spoken;
    int calendarTaps = 0;
    view.onSpeak = [&](const QString &text) { spoken << text; };
    view.onCalendarTap = [&] { ++calendarTaps; };
    for (QWidget *chip : chips)
        QTest::mouseClick(chip, Qt::LeftButton);
    // What a chip speaks is not what it shows: the fourth reads "🔍 Research topics" and sends
    // "Find recent articles on".
    EXPECT_EQ(spoken, (QStringList{"Tell me the latest news", "What meetings do I have today?", "Check my emails",
                                   "Find recent articles on"}));
    // The card is 380 wide here, so the click lands at (370, 100), far from the title and the
    // centre: the whole card has to react, not just its labels.
    QTest::mouseClick(view.calendarSection, Qt::LeftButton, {}, QPoint(view.calendarSection->width() - 10, 100));
    EXPECT_EQ(calendarTaps, 1);
    QTest::mouseClick(view.messagesSection, Qt::LeftButton);
    // Hits the card's top right corner, above the row of chips, where a click must neither speak
    // nor open the calendar.
    QTest::mouseClick(view.insightsSection, Qt::LeftButton, {}, QPoint(view.insightsSection->width() - 5, 5));
    EXPECT_EQ(calendarTaps, 1);
    EXPECT_EQ(spoken.size(), 4);
    // A title that belongs to none of the four chips speaks nothing.
    view.suggestionTapped("Weather");
    EXPECT_EQ(spoken.size(), 4);
}

TEST_F(BriefingViewTest, LayoutFollowsTheFrames)
{
    BriefingView view(QRect(0, 0, 900, 600));
    // Date line: the weekday and month in words.
    EXPECT_EQ(view.timeLabel->text(), "Monday, January 5");
    // With 900 across, the date starts at 900 − 20 − 200 = 680. The container keeps 60 on both
    // sides, 900 − 120 = 780, and two cards with a gap of 20 share it: (780 − 20) / 2 = 380, the
    // second starting at 400.
    EXPECT_EQ(view.timeLabel->geometry(), QRect(680, 30, 200, 20));
    EXPECT_EQ(view.greetingLabel->geometry(), QRect(60, 60, 780, 50));
    EXPECT_EQ(view.briefingContainer->geometry(), QRect(60, 120, 780, 400));
    EXPECT_EQ(view.calendarSection->geometry(), QRect(0, 10, 380, 150));
    EXPECT_EQ(view.messagesSection->geometry(), QRect(400, 10, 380, 150));
    EXPECT_EQ(view.insightsSection->geometry(), QRect(0, 180, 780, 150));

    const struct {
        QWidget *card;
        QString title;
        QString symbol;
    } cards[] = {{view.calendarSection, "Today's Schedule", "calendar"},
                 {view.messagesSection, "Recent Activity", "bell.badge"},
                 {view.insightsSection, "Ask Me Anything", "sparkles"}};
    for (const auto &c : cards) {
        SCOPED_TRACE(c.title.toStdString());
        QLabel *title = label(c.card, c.title);
        ASSERT_TRUE(title);
        EXPECT_EQ(title->geometry(), QRect(56, 18, 200, 24));
        auto *icon = c.card->findChild<QLabel *>("icon");
        ASSERT_TRUE(icon);
        EXPECT_EQ(Symbols::symbolName(icon), c.symbol);
        EXPECT_EQ(icon->accessibleDescription(), c.title);
        EXPECT_EQ(icon->geometry(), QRect(20, 16, 28, 28));
    }

    const QList<QWidget *> chips = view.suggestionChips();
    int x = 20;
    for (QWidget *chip : chips) {
        EXPECT_EQ(chip->x(), x);
        EXPECT_EQ(chip->height(), 36);
        EXPECT_EQ(chip->y(), 150 - 20 - 36);
        // QRect::right() is the last column inside the chip, so one more gives its edge; 12 is the
        // gap to the next chip.
        x = chip->geometry().right() + 1 + 12;
    }
    EXPECT_TRUE(label(chips[3], "🔍 Research topics"));

    // Wider and taller: the date keeps to the top right, the cards share the new width.
    view.show();
    // Resized after show(), because Qt holds back the resize event of a hidden widget until it is
    // shown.
    view.resize(1200, 800);
    EXPECT_EQ(view.timeLabel->geometry(), QRect(980, 30, 200, 20));
    EXPECT_EQ(view.greetingLabel->width(), 1080);
    EXPECT_EQ(view.calendarSection->geometry(), QRect(0, 10, 530, 150));
    EXPECT_EQ(view.messagesSection->geometry(), QRect(550, 10, 530, 150));
    EXPECT_EQ(view.insightsSection->width(), 1080);
    // The gradient covers the whole view.
    const QImage picture = view.grab().toImage();
    EXPECT_EQ(picture.size(), QSize(1200, 800));
    // Lightness runs from 0 to 255, so the four corners must be dark; a light background showing
    // through at an edge would exceed 70.
    for (QPoint p : {QPoint(1, 1), QPoint(1198, 798), QPoint(1198, 1), QPoint(1, 798)})
        EXPECT_LT(picture.pixelColor(p).lightness(), 70) << p.x() << "," << p.y();
    keepPicture(&view, "briefing-view-wide");
}

// At the page sizes of the default and the smallest window, with a short and a long name: no text cut
// without "…", nothing drawn over another.
TEST_F(BriefingViewTest, LaidOutAtBothPageSizes)
{
    const QString names[] = {"Ada", "Maximiliana Alexandra Richardson-Montgomery of Westfield"};
    for (const QSize size : {QSize(1020, 770), QSize(720, 620)}) {
        for (const QString &name : names) {
            SCOPED_TRACE(name.toStdString());
            defaults.setString(UserPreferences::userNameKey, name);
            at(17);
            BriefingView view(QRect(QPoint(0, 0), size));
            view.show();
            const QStringList faults = LayoutCheck::faults(&view);
            EXPECT_TRUE(faults.isEmpty()) << size.width() << "×" << size.height() << ":\n"
                                          << faults.join('\n').toStdString();
            // The card clips what runs past it: every chip lies inside, under the title, none over another.
            const QList<QWidget *> chips = view.suggestionChips();
            for (int i = 0; i < chips.size(); ++i) {
                // Keeps 20 free at the sides and the bottom and 50 at the top, as the title ends
                // at 18 + 24 = 42.
                EXPECT_TRUE(view.insightsSection->rect().adjusted(20, 50, -20, -20).contains(chips[i]->geometry()))
                    << i << " at " << size.width();
                for (int j = i + 1; j < chips.size(); ++j)
                    EXPECT_FALSE(chips[i]->geometry().intersects(chips[j]->geometry())) << i << "/" << j;
            }
        }
    }
    defaults.setString(UserPreferences::userNameKey, "");
}
