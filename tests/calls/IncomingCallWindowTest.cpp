/*
 * Drives the incoming-call banner on a virtual clock. Showing a call fills the labels, posts a
 * notification, beeps, and starts a ring every 3 s and a time-out at 30 s. A button, the time-out
 * or a dismissal stops the ringing at once, and the call itself is unset only when a 0.25 s fade
 * has ended. Many tests therefore step the clock to just before and then onto a deadline. Steps in
 * quarters and eighths of a second are exact in binary, so their sums land on the deadline without
 * rounding.
 */
#include "calls/IncomingCallWindow.h"

#include "core/Logger.h"
#include "support/FakeAttention.h"
#include "support/FakeScheduler.h"
#include "support/FakeUserNotifications.h"
#include "support/FakeWindowSystem.h"
#include "support/LayoutCheck.h"
#include "support/TabWalk.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

namespace {

// Holds the fakes and a fresh banner for each test. The fakes are declared before the banner and
// the banner is reset first in TearDown, so it does not outlive them.
class IncomingCallWindowTest : public ::testing::Test {
protected:
    FakeScheduler clock;
    FakeAttention attention;
    FakeUserNotifications notifications;
    FakeWindowSystem windows;
    std::unique_ptr<IncomingCallWindow> banner;
    // Each callback adds "kind:room", so one list shows which callback ran, for which call, how
    // often and in what order.
    QStringList callbacks;

    void SetUp() override
    {
        UserNotifications::setShared(&notifications);
        // The logger is shared by the whole process; without clearing, the last "Calls" entry
        // could stem from an earlier test.
        Logger::shared().clear();
        banner = std::make_unique<IncomingCallWindow>();
        banner->onAnswer = [this](const IncomingCall &c) { callbacks << "answer:" + c.roomName; };
        banner->onDecline = [this](const IncomingCall &c) { callbacks << "decline:" + c.roomName; };
        banner->onTimeout = [this](const IncomingCall &c) { callbacks << "timeout:" + c.roomName; };
    }
    void TearDown() override
    {
        // The banner goes while the fake notifications are still installed, so anything it does on
        // destruction reaches the fake.
        banner.reset();
        UserNotifications::setShared(nullptr);
        // The log's batch timer is armed from the main queue: on this test's clock, not the next one's.
        drainMainQueue();
    }
    QStringList callsLog() const
    {
        QStringList out;
        for (const LogEntry &e : Logger::shared().getEntries())
            if (e.source == "Calls")
                out << e.message;
        return out;
    }
};

// Two calls that differ in each field, so a mix-up after a replacement shows up.
const IncomingCall ann{"room-1", "device_a", "ann"};
const IncomingCall bob{"room-2", "device_b", "Bob"};

} // namespace

TEST_F(IncomingCallWindowTest, ShowingPutsTheCallerOnTheBannerAndPostsTheNotification)
{
    struct Case {
        QString name;
        QString avatar;
    };
    // The avatar is the first character in upper case, accents included: "émile" gives "É". An
    // empty name gives the telephone, and "<" has no upper case and stays. The last name is there
    // for the layout check.
    const Case cases[] = {{"ann", "A"}, {"", "📞"}, {"émile", "É"}, {"<b>Tom & Jerry</b>", "<"},
        {"Alexandra Konstantinopoulou-Wolfeschlegelsteinhausenbergerdorff", "A"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // The banner is not dismissed between the cases, so each show also replaces the call
        // before it.
        banner->show({"room-x", "device_x", c.name});
        EXPECT_EQ(banner->avatarLabel()->text(), c.avatar);
        EXPECT_EQ(banner->callerLabel()->text(), c.name);
        // A QLabel left on automatic format would render "<b>Tom & Jerry</b>" as bold text; plain
        // text shows a caller's name as it was sent.
        EXPECT_EQ(banner->callerLabel()->textFormat(), Qt::PlainText);
        EXPECT_EQ(banner->subtitleLabel()->text(), "Incoming call…");
        const UserNotifications::Request &n = notifications.shown.last();
        EXPECT_EQ(n.title, "📞 Incoming Call");
        EXPECT_EQ(n.body, c.name + " is calling you");
        EXPECT_EQ(n.categoryIdentifier, "INCOMING_CALL");
        // The map holds all three fields of the call, enough to tell from the notification alone
        // which call it stands for.
        EXPECT_EQ(n.userInfo, (QVariantMap{{"callerName", c.name}, {"roomName", "room-x"}, {"callerId", "device_x"}}));
        EXPECT_EQ(callsLog().last(), "📞 Incoming call banner shown: " + c.name);
        const QStringList faults = LayoutCheck::faults(banner->window());
        EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    }
    EXPECT_TRUE(banner->window()->isVisible());
    EXPECT_TRUE(banner->window()->windowFlags() & Qt::WindowStaysOnTopHint);
    // Together with showing without activation, this lets the banner appear without taking the
    // keyboard from the window the user is typing in.
    EXPECT_TRUE(banner->window()->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(banner->window()->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(banner->window()->size(), QSize(380, 82));
    EXPECT_GE(windows.callCount("allDesktops"), 1);
    // One request and one beep for each show, 5 in all: the clock stands still here, so no
    // repeated ring adds to them.
    EXPECT_EQ(attention.attentionRequests, int(std::size(cases)));
    EXPECT_EQ(attention.beeps, int(std::size(cases)));
}

TEST_F(IncomingCallWindowTest, NotificationIdentifierIsTheEpochAsShortestDecimal)
{
    // Moves the clock off the whole second; otherwise a lost fraction would go unnoticed.
    clock.advance(0.25);
    banner->show(ann);
    const double epoch = double(clock.now().toMSecsSinceEpoch()) / 1000.0;
    const QString id = notifications.shown.last().identifier;
    ASSERT_TRUE(id.startsWith("incoming-call-"));
    // 14 is the length of "incoming-call-"; what follows is the number.
    const QString number = id.mid(14);
    // Reading the text back must give the very same double. Qt's default of six significant digits
    // would turn an epoch into something like 1.7e+09 and fail this check and the two below.
    EXPECT_EQ(number.toDouble(), epoch);
    EXPECT_TRUE(number.endsWith(".25")) << number.toStdString();
    EXPECT_FALSE(number.contains('e'));
}

TEST_F(IncomingCallWindowTest, RingsEveryThreeSecondsAndTimesOutAfterThirty)
{
    banner->show(ann);
    // The first beep comes with the show itself, not 3 s later.
    EXPECT_EQ(attention.beeps, 1);
    clock.advance(2.75);
    EXPECT_EQ(attention.beeps, 1);
    clock.advance(0.25);
    EXPECT_EQ(attention.beeps, 2);
    // Now at 29.75 s: beeps at 0, 3, 6 and so on up to 27 make 10.
    clock.advance(26.75);
    EXPECT_EQ(attention.beeps, 10);
    EXPECT_TRUE(callbacks.isEmpty());
    clock.advance(0.25); // 30 s: the time-out comes first and the ring due with it never sounds
    EXPECT_EQ(callbacks, QStringList{"timeout:room-1"});
    EXPECT_EQ(callsLog().last(), "⏰ Call timed out: ann");
    EXPECT_FALSE(banner->isRinging());
    // The notification is withdrawn by the identifier it was posted under.
    EXPECT_EQ(notifications.removed, QStringList{notifications.shown.last().identifier});
    const int beeps = attention.beeps;
    // Long enough for the fade to end and for 20 more rings, had the ring timer survived.
    clock.advance(60);
    EXPECT_EQ(attention.beeps, beeps);
    EXPECT_FALSE(banner->currentCall);
    EXPECT_FALSE(banner->window()->isVisible());
    EXPECT_EQ(callbacks.size(), 1);
}

TEST_F(IncomingCallWindowTest, ButtonsCallTheirCallbackOnceWithTheCall)
{
    struct Case {
        QString button;
        QString callback;
        QString log;
    };
    const Case cases[] = {
        {"answer", "answer:room-1", "✅ Call answered from global banner: ann"},
        {"decline", "decline:room-1", "❌ Call declined from global banner: ann"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button.toStdString());
        callbacks.clear();
        // Both cases use the same banner, so the second pass also shows that it can ring again
        // after an answered call.
        banner->show(ann);
        QPushButton *button = c.button == "answer" ? banner->answerButton() : banner->declineButton();
        button->click();
        EXPECT_EQ(callbacks, QStringList{c.callback});
        EXPECT_EQ(callsLog().last(), c.log);
        EXPECT_FALSE(banner->isRinging());
        // A second click on the banner fading out does nothing.
        button->click();
        EXPECT_EQ(callbacks.size(), 1);
        // The fade is over and the call unset. Calling the handlers directly now must do nothing,
        // since there is no call left to report.
        clock.advance(0.25);
        EXPECT_FALSE(banner->currentCall);
        banner->answerClicked();
        banner->handleTimeout();
        EXPECT_EQ(callbacks.size(), 1);
    }
    // Unset callbacks are skipped; the banner goes all the same.
    banner->onAnswer = nullptr;
    banner->show(ann);
    banner->answerClicked();
    clock.advance(0.25);
    EXPECT_FALSE(banner->currentCall);
}

// Once the banner has the keyboard, Tab reaches Answer and Decline and Return presses them.
TEST_F(IncomingCallWindowTest, AnswerAndDeclineAreReachedByTab)
{
    banner->show(ann);
    const QList<QWidget *> stops = TabWalk::stops(banner->window());
    const std::string reached = TabWalk::names(stops).join(" → ").toStdString();
    EXPECT_TRUE(stops.contains(banner->answerButton())) << reached;
    EXPECT_TRUE(stops.contains(banner->declineButton())) << reached;
    // Focus is set directly and the key is sent to the button itself, so the test does not rely on
    // the window manager giving focus to a window that refuses it.
    banner->declineButton()->setFocus(Qt::TabFocusReason);
    // Return needs its own check: whether it presses a QPushButton depends on the auto-default
    // setting and the platform, unlike its place in the Tab order.
    QTest::keyClick(banner->declineButton(), Qt::Key_Return);
    EXPECT_EQ(callbacks, QStringList{"decline:room-1"});
}

TEST_F(IncomingCallWindowTest, ASecondCallReplacesTheFirstAndRestartsTheTimers)
{
    banner->show(ann);
    clock.advance(20);
    const QString first = notifications.shown.last().identifier;
    // 7 by now: the beeps at 0, 3, 6, 9, 12, 15 and 18 s.
    const int beeps = attention.beeps;
    banner->show(bob);
    EXPECT_EQ(banner->currentCall, std::optional<IncomingCall>(bob));
    EXPECT_EQ(banner->callerLabel()->text(), "Bob");
    EXPECT_EQ(notifications.shown.size(), 2);
    // Replacing a call also withdraws its notification, so only Bob's is left.
    EXPECT_EQ(notifications.removed, QStringList{first});
    EXPECT_EQ(attention.beeps, beeps + 1);
    // The first call's fade does not take the second one down.
    clock.advance(0.25);
    EXPECT_EQ(banner->currentCall, std::optional<IncomingCall>(bob));
    EXPECT_TRUE(banner->window()->isVisible());
    // 2.75 s into Bob's call and 22.75 s after the first show. The first call's ring due at 21 s
    // would have been heard by now if its timer were still running.
    clock.advance(2.5);
    EXPECT_EQ(attention.beeps, beeps + 1);
    clock.advance(0.25);
    EXPECT_EQ(attention.beeps, beeps + 2);
    clock.advance(26.75); // 29.75 s after the second show; 49.75 after the first
    // The first call's time-out would have fallen 10 s into the second call, so an empty list
    // proves it was cancelled.
    EXPECT_TRUE(callbacks.isEmpty());
    clock.advance(0.25);
    EXPECT_EQ(callbacks, QStringList{"timeout:room-2"});
}

TEST_F(IncomingCallWindowTest, DismissFromElsewhereStopsRingingAndUnsetsTheCallAfterTheFade)
{
    banner->dismissBanner(); // nothing up: harmless
    EXPECT_TRUE(notifications.removed.isEmpty());
    banner->show(ann);
    // Ringing and notification end at once, while the call stays set through the fade; the two
    // half steps below show both sides of that 0.25 s.
    banner->dismissBanner();
    EXPECT_FALSE(banner->isRinging());
    EXPECT_EQ(notifications.removed.size(), 1);
    EXPECT_TRUE(banner->currentCall);
    clock.advance(0.125);
    EXPECT_TRUE(banner->currentCall);
    clock.advance(0.125);
    EXPECT_FALSE(banner->currentCall);
    EXPECT_FALSE(banner->window()->isVisible());
    // The opacity is back at full although the window is hidden, so the next show does not start
    // from a faded window.
    EXPECT_EQ(banner->window()->windowOpacity(), 1.0);
    const int beeps = attention.beeps;
    clock.advance(60);
    EXPECT_EQ(attention.beeps, beeps);
    EXPECT_TRUE(callbacks.isEmpty());

    // A show during the fade wins over the fade's end.
    banner->show(ann);
    banner->dismissBanner();
    clock.advance(0.1);
    banner->show(bob);
    // Runs past the moment when the dismissed call's fade would have ended, 0.15 s after Bob's
    // show. A leftover end of that fade would hide the window and unset his call.
    clock.advance(0.5);
    EXPECT_EQ(banner->currentCall, std::optional<IncomingCall>(bob));
    EXPECT_TRUE(banner->window()->isVisible());
    EXPECT_TRUE(banner->isRinging());
}

TEST_F(IncomingCallWindowTest, HangsTwelveBelowTheTopOfTheAvailableAreaCentred)
{
    // Centred for a width of 380: (1440 - 380) / 2 = 530, and 25 + 12 = 37. On the second screen
    // (1280 - 380) / 2 = 450 is added to its left edge, 1920.
    EXPECT_EQ(IncomingCallWindow::topCenterOrigin(QRect(0, 25, 1440, 875)), QPoint(530, 37));
    EXPECT_EQ(IncomingCallWindow::topCenterOrigin(QRect(1920, 0, 1280, 1024)), QPoint(1920 + 450, 12));
    // The slide down starts 40 higher, but never above the available area.
    EXPECT_EQ(IncomingCallWindow::slideStart(QRect(0, 25, 1440, 875)), QPoint(530, 25));
    // The final place is -88, and 40 higher would be -128, so the start is held at the top edge,
    // -100. As 12 is less than 40, the top edge decides in all three cases.
    EXPECT_EQ(IncomingCallWindow::slideStart(QRect(0, -100, 1440, 875)), QPoint(530, -100));
    EXPECT_EQ(IncomingCallWindow::slideStart(QRect(1920, 0, 1280, 1024)), QPoint(1920 + 450, 0));
    banner->show(ann);
    clock.advance(0.1);
    ASSERT_TRUE(waitUntil([&] { return banner->window()->windowOpacity() == 1.0; }));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(waitUntil([&] { return banner->window()->pos() == IncomingCallWindow::topCenterOrigin(area); }));
}

TEST_F(IncomingCallWindowTest, Render)
{
    banner->show({"room-1", "device_a", "Alexandra Konstantinopoulou"});
    const QImage image = banner->window()->grab().toImage();
    // The grab is in device pixels; dividing by the ratio gives the logical size on a scaled
    // screen too.
    EXPECT_EQ(image.size() / image.devicePixelRatio(), QSize(380, 82));
    // The picture is saved only when the variable names a directory that exists or can be made;
    // the pixel checks run either way.
    const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR");
    if (!dir.isEmpty() && QDir().mkpath(dir))
        image.save(dir + "/incoming-call-banner.png");
    // The blue of the banner behind the labels, and the two coloured buttons.
    const QColor blue = image.pixelColor(250, 70);
    // Ranges instead of exact colours leave room for shading: blue may go down to 243.
    EXPECT_NEAR(blue.blue(), 255, 12);
    EXPECT_LT(blue.red(), 60);
    const QColor green = image.pixelColor(banner->answerButton()->geometry().topLeft() + QPoint(6, 16));
    EXPECT_GT(green.green(), 150);
    EXPECT_LT(green.red(), 100);
}

// Without a compositor a translucent window's transparent pixels are black: the corners outside the
// banner's rounded shape are not part of the window at all.
TEST_F(IncomingCallWindowTest, ItsRoundedCornersAreCutFromTheWindow)
{
    banner->show(ann);
    QWidget *window = banner->window();
    const QRegion mask = window->mask();
    // Qt gives an empty region for a widget without a mask. It contains no point, so the corner
    // checks below would pass for a window that was never cut.
    ASSERT_FALSE(mask.isEmpty());
    const int w = window->width(), h = window->height();
    // The points 3 pixels in from two corners must be outside as well, so cutting off just the
    // corner pixels is not enough.
    for (const QPoint corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1), QPoint(3, 3),
             QPoint(w - 4, h - 4)})
        EXPECT_FALSE(mask.contains(corner)) << corner.x() << "," << corner.y();
    // The middle of each edge has to stay: the mask rounds the corners but takes nothing off the
    // sides.
    for (const QPoint inside : {QPoint(w / 2, 0), QPoint(0, h / 2), QPoint(w - 1, h / 2), QPoint(w / 2, h - 1),
             QPoint(18, 18), QPoint(w / 2, h / 2)})
        EXPECT_TRUE(mask.contains(inside)) << inside.x() << "," << inside.y();
}
