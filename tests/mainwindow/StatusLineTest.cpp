/*
 * Checks the status row of the main window: the icon chosen from the status text, the badge for
 * the detected mode, and the row's place in the Home tab. The first two tests call the lookups
 * directly, and the others go through a MainWindowController. The controller's updates are queued
 * for the main queue, so a test calls an update, drains the queue and only then reads the widgets.
 * The last test destroys a controller while such updates are still queued.
 */
#include "mainwindow/MainWindowController.h"

#include "core/UserDefaults.h"
#include "design/DesignColors.h"
#include "design/Layer.h"
#include "mainwindow/DetectedMode.h"
#include "mainwindow/StatusIcon.h"
#include "support/FakeCalendarStore.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <thread>

TEST(StatusIconTest, ChosenByExactSubstringsRecordingFirst)
{
    struct Case {
        QString text;
        QString symbol;
        QString description;
        StatusIcon::Tint tint;
    };
    // The match is case-sensitive and looks anywhere in the text. "Processing Recording" holds
    // both words and gets the recording icon, so that word is tried first; "recording" in small
    // letters matches neither and falls back to the microphone, as the empty text does.
    const QList<Case> cases = {
        {"🔴 Recording...", "waveform.circle.fill", "Recording", StatusIcon::Tint::red},
        {"Processing Recording", "waveform.circle.fill", "Recording", StatusIcon::Tint::red},
        {"⏳ Processing...", "arrow.triangle.2.circlepath.circle.fill", "Processing", StatusIcon::Tint::blue},
        {"recording", "mic.circle.fill", "Ready", StatusIcon::Tint::primary},
        {"processing", "mic.circle.fill", "Ready", StatusIcon::Tint::primary},
        {"", "mic.circle.fill", "Ready", StatusIcon::Tint::primary},
        {"✅ Ready", "mic.circle.fill", "Ready", StatusIcon::Tint::primary},
    };
    for (const Case &k : cases) {
        const StatusIcon icon = StatusIcon::forStatusText(k.text);
        EXPECT_EQ(icon.symbol, k.symbol) << k.text.toStdString();
        EXPECT_EQ(icon.description, k.description) << k.text.toStdString();
        EXPECT_EQ(icon.tint, k.tint) << k.text.toStdString();
    }
    EXPECT_EQ(StatusIcon::forStatusText("Recording").tintColor(), DesignColors::red());
    EXPECT_EQ(StatusIcon::forStatusText("Processing").tintColor(), DesignColors::blue());
}

TEST(DetectedModeTest, ModeTable)
{
    // Keys must match exactly. "Email" with a capital, the empty key and the unlisted "dictation"
    // all fall back to Plain Text instead of failing.
    const QList<std::tuple<QString, QString, QString>> cases = {
        {"email", "📧", "Email"},         {"code", "💻", "Code"},
        {"chat", "💬", "Chat"},           {"slack", "📢", "Slack"},
        {"draw", "🎨", "Image Prompt"},   {"doctor_notes", "🏥", "SOAP Notes"},
        {"order", "🍽\uFE0F", "Order"},   {"command", "⚡", "Command"},
        {"social", "🐦", "Social"},       {"notes", "📓", "Notes"},
        {"meeting", "📅", "Meeting"},     {"search", "🔍", "Search"},
        {"translate", "🌍", "Translate"}, {"task", "✅", "Task"},
        {"calendar", "📆", "Calendar"},   {"legal", "⚖\uFE0F", "Legal"},
        {"summarize", "📋", "Summary"},   {"ide_assist", "🤖", "IDE Assist"},
        {"plain", "📝", "Plain Text"},    {"Email", "📝", "Plain Text"},
        {"", "📝", "Plain Text"},         {"dictation", "📝", "Plain Text"},
    };
    for (const auto &[mode, emoji, name] : cases) {
        const DetectedMode m = DetectedMode::forMode(mode);
        EXPECT_EQ(m.emoji, emoji) << mode.toStdString();
        EXPECT_EQ(m.displayName, name) << mode.toStdString();
    }
    EXPECT_EQ(DetectedMode::forMode("email").badgeText(), QString::fromUtf8("📧 Detected: Email Mode"));
}

class StatusLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The standard defaults have to be in place before setup() runs. TearDown takes them out
        // again while the member still exists, so the global pointer never outlives it.
        UserDefaults::setStandard(&defaults);
        controller.setup();
        drainMainQueue();
    }
    void TearDown() override { UserDefaults::setStandard(nullptr); }

    UserDefaults defaults;
    FakeScheduler clock;
    FakeCalendar calendar;
    // Declared last and so destroyed first, while the calendar and the clock it works with are
    // still there.
    MainWindowController controller{calendar.service};
};

TEST_F(StatusLineTest, UpdatesFromAnyThreadLandInCallOrder)
{
    EXPECT_EQ(controller.statusSymbol(), "mic.circle.fill");
    // join() returns after both calls have been made, so the check that follows cannot pass merely
    // because the thread was slow.
    std::thread([&] {
        controller.updateStatus("🔴 Recording...", DesignColors::red());
        controller.updateStatus("⏳ Processing...", DesignColors::blue());
    }).join();
    EXPECT_NE(controller.statusText(), "⏳ Processing...");  // nothing happens off the main queue
    drainMainQueue();
    // Both queued updates have run by now, and the later call wins. Had they run out of order, the
    // recording line would be left here.
    EXPECT_EQ(controller.statusText(), QString::fromUtf8("⏳ Processing..."));
    EXPECT_EQ(controller.statusSymbol(), "arrow.triangle.2.circlepath.circle.fill");
    EXPECT_EQ(controller.statusIcon->accessibleName(), "Processing");
    EXPECT_EQ(controller.statusLabel->palette().color(QPalette::WindowText), DesignColors::blue());

    // An empty text is shown as it is, and the icon goes back to the microphone.
    controller.updateStatus("", DesignColors::textMuted());
    drainMainQueue();
    EXPECT_EQ(controller.statusText(), "");
    EXPECT_EQ(controller.statusSymbol(), "mic.circle.fill");
}

TEST_F(StatusLineTest, ModeBadgeStaysHiddenButCurrent)
{
    // Set before the update, since the badge and its label are expected in the accent colour.
    defaults.setString("pref_accentColor", "Blue");
    controller.updateDetectedMode("Email");
    drainMainQueue();
    EXPECT_EQ(controller.detectedModeLabel->text(), QString::fromUtf8("📝 Detected: Plain Text Mode"));
    EXPECT_TRUE(controller.modeBadge->isHidden());
    const QColor badge = controller.modeBadge->palette().color(QPalette::Window);
    const QColor blue = DesignColors::blue();
    // The accent at 18 % over white: a channel of 0.5 becomes 0.5 × 0.18 + 0.82 = 0.91. The
    // tolerance of 0.01 leaves room for rounding to 8-bit channels, whose steps are about 0.004.
    EXPECT_NEAR(badge.redF(), blue.redF() * 0.18 + 0.82, 0.01);
    EXPECT_NEAR(badge.blueF(), blue.blueF() * 0.18 + 0.82, 0.01);

    controller.resetDetectedMode();
    drainMainQueue();
    EXPECT_EQ(controller.detectedModeLabel->text(), QString::fromUtf8("✨ Smart Mode: Auto-detects based on context"));
    EXPECT_EQ(controller.detectedModeLabel->palette().color(QPalette::WindowText), DesignColors::blue());
}

TEST_F(StatusLineTest, StatusRowSitsInTheHomeColumn)
{
    QWidget *home = controller.viewForTab("Home");
    ASSERT_TRUE(home);
    controller.showWindow();
    controller.window->resize(1200, 800);
    drainMainQueue();
    // The expected rectangles hold for this width alone, so the test stops here if the rest of the
    // window takes more or less than 180 of the 1200.
    ASSERT_EQ(home->width(), 1020);
    // Column: width min(1020 − 96, 900) = 900, left (1020 − 900) / 2 = 60.
    EXPECT_EQ(controller.statusRow->parentWidget()->parentWidget(), home);
    EXPECT_EQ(controller.statusRow->geometry(), QRect(60, 104, 900, 36));
    // Relative to the row: 32 + 860 leaves 8 at the right of 900, and 8 + 20 leaves 8 at the
    // bottom of 36.
    EXPECT_EQ(controller.statusLabel->geometry(), QRect(32, 8, 860, 20));
}

TEST(StatusLineLifetimeTest, BlocksOfAGoneControllerDoNothing)
{
    UserDefaults defaults;
    UserDefaults::setStandard(&defaults);
    {
        FakeScheduler clock;
        FakeCalendar calendar;
        auto c = std::make_unique<MainWindowController>(calendar.service);
        c->setup();
        c->updateStatus("late", Qt::red);
        c->updateDetectedMode("code");
        c->navigateToTab("notes");
        // The three calls above have only queued their work, so the controller dies with all of it
        // pending. Draining the queue then runs whatever is left, and the test passes if that does
        // not crash.
        c.reset();
        drainMainQueue();  // must not touch the destroyed controller
    }
    UserDefaults::setStandard(nullptr);
    SUCCEED();
}
