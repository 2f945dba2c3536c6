/*
 * Drives the calendar's banner through real clicks and direct calls, then checks its callbacks,
 * its removal and its pixel layout. Most tests share a fixture that places a 500 by 48 banner on a
 * plain host widget; the last one builds its own pages to check other widths. Removal is followed
 * in two steps: the banner first leaves its host or starts fading, and the object itself goes
 * later through Qt's deferred deletion, which the tests flush by hand.
 */
#include "calendar/ActivityTracker.h"
#include "calendar/WhileAwayBanner.h"
#include "calendar/CalendarFixture.h"

#include "design/Symbols.h"
#include "support/LayoutCheck.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QPointer>
#include <QTest>

namespace {
class WhileAwayBannerTest : public CalendarFixture {
protected:
    void SetUp() override
    {
        CalendarFixture::SetUp();
        host.resize(600, 200);
        banner = new WhileAwayBanner(QRect(20, 20, 500, 48), &host);
    }
    QWidget host;
    // Does not own the banner, which the host deletes as its child. It turns null once the banner
    // is destroyed, so tests can check for deletion without touching freed memory.
    QPointer<WhileAwayBanner> banner;
};
} // namespace

TEST_F(WhileAwayBannerTest, SpeakPassesTheMessage)
{
    QTest::mouseClick(banner->speakButton, Qt::LeftButton); // no callback: nothing
    QStringList spoken;
    banner->onSpeak = [&](const QString &text) { spoken << text; };
    QTest::mouseClick(banner->speakButton, Qt::LeftButton);
    banner->setMessage("While you were away: 2 new events");
    QTest::mouseClick(banner->speakButton, Qt::LeftButton);
    // The first entry is empty because the second click came before any message was set; the
    // callback still runs then.
    EXPECT_EQ(spoken, (QStringList{"", "While you were away: 2 new events"}));
    EXPECT_EQ(banner->messageLabel->text(), "While you were away: 2 new events");
}

TEST_F(WhileAwayBannerTest, DismissCallsBackBeforeTheBannerLeaves)
{
    host.show();
    bool hadParent = false;
    int calls = 0;
    banner->onDismiss = [&] {
        ++calls;
        // Read inside the callback, because after the click it would be too late to tell whether
        // the banner was still on its host when the callback ran.
        hadParent = banner && banner->parentWidget() == &host;
    };
    QTest::mouseClick(banner->dismissButton, Qt::LeftButton);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(hadParent);
    EXPECT_TRUE(banner->isFading());
    ASSERT_TRUE(waitUntil([&] {
        // Deferred deletions are not run by ordinary event processing at this loop level, so each
        // poll delivers them explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return banner.isNull();
    }));
    EXPECT_TRUE(host.findChildren<WhileAwayBanner *>().isEmpty());
}

TEST_F(WhileAwayBannerTest, HideWithoutAnimationRemovesAtOnce)
{
    banner->hide(false);
    // The banner has left its host but still exists here; it is destroyed only by the flush below.
    EXPECT_NE(banner->parentWidget(), &host);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(banner.isNull());
    WhileAwayBanner loose(QRect(0, 0, 300, 48));
    loose.hide(true); // no parent: nothing to remove from
    EXPECT_FALSE(loose.isFading());
}

TEST_F(WhileAwayBannerTest, LayoutAndWidening)
{
    EXPECT_EQ(Symbols::symbolName(banner->iconView), "sparkles");
    EXPECT_EQ(banner->iconView->accessibleDescription(), "Update");
    EXPECT_EQ(Symbols::symbolName(banner->speakButton), "speaker.wave.2");
    EXPECT_EQ(banner->speakButton->accessibleName(), "Speak");
    EXPECT_EQ(Symbols::symbolName(banner->dismissButton), "xmark");
    EXPECT_EQ(banner->dismissButton->accessibleName(), "Dismiss");
    // Centred in the height of 48: (48 - 24) / 2 = 12. Across, the label ends at 48 + 340 = 388,
    // 12 before the speak button, and the dismiss button ends at 486, 14 short of the edge.
    EXPECT_EQ(banner->iconView->geometry(), QRect(16, 12, 24, 24));
    EXPECT_EQ(banner->messageLabel->geometry(), QRect(48, 14, 340, 20));
    EXPECT_EQ(banner->speakButton->geometry(), QRect(400, 10, 44, 28));
    EXPECT_EQ(banner->dismissButton->geometry(), QRect(450, 10, 36, 28));
    // Qt holds back a hidden widget's resize event until it is shown, so the host must be visible
    // for the new geometry to be read right after the resize.
    host.show();
    banner->resize(560, 48);
    // The 60 extra pixels all go to the label, 340 to 400, and both buttons move right by 60.
    EXPECT_EQ(banner->messageLabel->width(), 400);
    EXPECT_EQ(banner->speakButton->x(), 460);
    EXPECT_EQ(banner->dismissButton->x(), 510);

    banner->setMessage(QString("A long message that keeps going ").repeated(6));
    // The ellipsis is in the label's own text, so the message is shortened before it is set, not
    // while painting.
    EXPECT_TRUE(banner->messageLabel->text().endsWith(QChar(0x2026)));
    const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR");
    // The picture is written only when the variable names a folder that exists or can be created;
    // otherwise the test goes on without it.
    if (!dir.isEmpty() && QDir().mkpath(dir)) {
        QPalette p = host.palette();
        p.setColor(QPalette::Window, QColor("#eef2f0"));
        host.setPalette(p);
        host.setAutoFillBackground(true);
        banner->setMessage("While you were away: 2 new events and 1 missed call");
        host.grab().save(dir + "/while-away-banner.png");
    }

    ActivityTracker tracker;
    EXPECT_FALSE(tracker.isTracking);
    EXPECT_EQ(tracker.newCalendarEvents + tracker.newMessages + tracker.missedCalls, 0);
}

// Across the page at the widths of the default and the smallest window, with a short and a long
// message: no text cut without "…", nothing drawn over another.
TEST_F(WhileAwayBannerTest, LaidOutAcrossBothPageWidths)
{
    const QString messages[] = {"While you were away: 2 new events",
                                "While you were away: 12 new events, 5 messages from 3 people and 2 missed calls "
                                "from numbers you do not know yet"};
    for (const int width : {1020, 720}) {
        for (const QString &message : messages) {
            SCOPED_TRACE(message.toStdString());
            QWidget page;
            page.resize(width, 200);
            // The page owns the banner, so each round starts fresh. The banner keeps 20 pixels on
            // both sides: 980 wide on the page of 1020, 680 on that of 720.
            auto *shown = new WhileAwayBanner(QRect(20, 20, width - 40, 48), &page);
            shown->setMessage(message);
            page.show();
            const QStringList faults = LayoutCheck::faults(&page);
            EXPECT_TRUE(faults.isEmpty()) << width << ":\n" << faults.join('\n').toStdString();
        }
    }
}
