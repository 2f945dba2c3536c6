/*
 * Renders the whole main window offscreen and judges the result by its pixels and its layout. One
 * test visits thirteen tabs, keeps a picture of each and compares the others with Home's; the
 * other lays Home out at three text sizes and two window sizes and asks the layout checker for
 * faults. Both install a local UserDefaults as the standard store before building the controller
 * and take it out again at the end.
 */
#include "core/UserDefaults.h"
#include "design/ClockAnimation.h"
#include "design/DesignColors.h"
#include "mainwindow/MainWindowController.h"
#include "support/FakeCalendarStore.h"
#include "support/FakeScheduler.h"
#include "support/LayoutCheck.h"
#include "support/TestUtil.h"

#include <QAbstractAnimation>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The window as Qt paints it offscreen, one picture per tab; set QUOVELL_SCREENSHOT_DIR to keep them.
QImage picture(QWidget *window, const QString &name)
{
    const QImage image = window->grab().toImage();
    const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR");
    // Saving is a side effect: with the variable unset, or a folder that cannot be made, the
    // caller still gets its image.
    if (!dir.isEmpty() && QDir().mkpath(dir))
        image.save(dir + "/main-" + name + ".png");
    return image;
}

} // namespace

TEST(MainWindowPicturesTest, EveryTabDrawsItsOwnPageAndTheSidebarStaysPut)
{
    UserDefaults defaults;
    UserDefaults::setStandard(&defaults);
    defaults.setBool("pref_debugMode", true);
    FakeScheduler clock;
    {
        // This inner block ends the controller before the standard defaults are taken away below.
        // The calendar comes first because the controller is handed its service.
        FakeCalendar calendar;
        MainWindowController c{calendar.service};
        c.setup();
        drainMainQueue();
        QHash<QString, QImage> pictures;
        for (const char *tab : {"Home", "Research", "Rellumo", "Calls", "Calendar", "Notes", "History", "Personality",
                                 "Modes", "Settings", "Preferences", "Terminal", "Logs"}) {
            c.switchToView(tab);
            clock.advance(0.2);
            drainMainQueue();
            // The switch's slide and the rows' colour changes run on the real clock, Home's fades and
            // rises on the program's: wait for the first, move the fake clock on for the second.
            ASSERT_TRUE(waitUntil([&] {
                // A poll that finds a clock-driven animation moves the fake clock 0.02 s and
                // reports "not yet"; the wall-clock ones are looked at only when none is left.
                // Controller and window are asked separately.
                if (!ClockAnimation::runningUnder(&c).isEmpty() || !ClockAnimation::runningUnder(c.window).isEmpty()) {
                    clock.advance(0.02);
                    return false;
                }
                return !wallClockAnimationRuns(&c) && !wallClockAnimationRuns(c.window);
            })) << tab;
            drainMainQueue();
            pictures.insert(tab, picture(c.window, tab));
        }
        const QImage home = pictures.value("Home");
        ASSERT_FALSE(home.isNull());
        // The picture is in device pixels, so the 180 logical pixels are scaled: at ratio 2 the
        // strip is 360 wide. The height already counts device pixels.
        const QRect sidebar(0, 0, 180 * home.devicePixelRatio(), home.height());
        for (auto it = pictures.cbegin(); it != pictures.cend(); ++it) {
            if (it.key() == "Home")
                continue;
            EXPECT_NE(it.value(), home) << it.key().toStdString();
            // The sidebar differs only in its selected row.
            int changedRows = 0;
            for (int y = 0; y < sidebar.height(); ++y) {
                bool rowChanged = false;
                // The scan stops at the first differing pixel, so a pixel row counts once at most.
                for (int x = 0; x < sidebar.width() && !rowChanged; ++x)
                    rowChanged = it.value().pixel(x, y) != home.pixel(x, y);
                changedRows += rowChanged;
            }
            // Room for two bands of 38 logical pixels, the row that lost the selection and the one
            // that gained it: 76 pixel rows at ratio 1, 152 at ratio 2.
            EXPECT_LE(changedRows, 2 * 38 * home.devicePixelRatio()) << it.key().toStdString();
        }
    }
    UserDefaults::setStandard(nullptr);
}

TEST(MainWindowPicturesTest, HomeTextsFitAndStayApartAtBothWindowSizesAndEveryTextSize)
{
    UserDefaults defaults;
    UserDefaults::setStandard(&defaults);
    FakeScheduler clock;
    for (const char *setting : {"Small", "Medium", "Large"}) {
        // Stored before the controller exists, so that its setup already finds the text size and
        // the long name.
        defaults.setString("pref_fontSize", setting);
        defaults.setString("vesk_user_name", "Maximiliane Oberholzer");
        FakeCalendar calendar;
        MainWindowController c{calendar.service};
        c.setup();
        c.updateWelcomeMessage();
        // The 31-character phrase repeated 8 times gives 248 characters after the prefix, to press
        // the status line against its limits.
        c.updateStatus(QString::fromUtf8("🔴 Recording… ") + QString("every word of a long dictation ").repeated(8),
                       DesignColors::red());
        c.window->move(0, 0);
        c.showWindow();
        for (const QSize size : {QSize(900, 650), QSize(1200, 800)}) {
            c.window->resize(size);
            drainMainQueue();
            // Gives, for example, "look-900x650-small".
            const QString name =
                QString("look-%1x%2-%3").arg(size.width()).arg(size.height()).arg(QString(setting).toLower());
            EXPECT_FALSE(picture(c.window, name).isNull());
            // Comparing with an empty list, not just its size, makes a failure print the faults
            // themselves.
            EXPECT_EQ(LayoutCheck::faults(c.window), QStringList()) << name.toStdString();
        }
    }
    UserDefaults::setStandard(nullptr);
}
