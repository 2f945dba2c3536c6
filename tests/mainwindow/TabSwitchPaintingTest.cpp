/*
 * Switches a real main window from Home to each other tab and back, and grabs the window twice per
 * switch so that Qt has to paint it. Messages that mention QPainter are collected meanwhile and
 * must stay empty. The fade moves only with the fake clock, which fixes the moment of each grab.
 */
#include "core/UserDefaults.h"
#include "mainwindow/MainWindowController.h"
#include "mainwindow/TabTable.h"
#include "support/FakeCalendarStore.h"
#include "support/FakeScheduler.h"
#include "support/MessageCatcher.h"
#include "support/TestUtil.h"

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

// Every tab switch, there and back, painted halfway through its fade and after it: Qt's painter
// never complains (a page that fades while its parts draw through effects of their own makes it
// complain on every frame).
TEST(TabSwitchPaintingTest, SwitchingTabsPaintsWithoutPainterWarnings)
{
    UserDefaults defaults;
    UserDefaults::setStandard(&defaults);
    defaults.setBool("pref_debugMode", true);
    FakeScheduler clock;
    {
        FakeCalendar calendar;
        MainWindowController c{calendar.service};
        c.setup();
        c.window->resize(1200, 800);
        c.showWindow();
        drainMainQueue();
        // Made after the window's first show, so only the switches below are judged.
        MessageCatcher painter(QStringLiteral("QPainter"));
        const auto switchAndPaint = [&](const QString &tab) {
            c.switchToView(tab);
            drainMainQueue();
            const QImage during = c.window->grab().toImage();
            EXPECT_FALSE(during.isNull()) << tab.toStdString();
            // Moves the fade on; without this the second grab would show the same moment as the
            // first.
            clock.advance(0.2);
            drainMainQueue();
            const QImage after = c.window->grab().toImage();
            EXPECT_FALSE(after.isNull()) << tab.toStdString();
        };
        for (const TabSpec &tabRow : TabTable::standard()) {
            if (tabRow.title == QStringLiteral("Home"))
                continue;
            switchAndPaint(tabRow.title);
            EXPECT_TRUE(painter.messages().isEmpty())
                << "switching to " << tabRow.title.toStdString() << ":\n" << painter.messages().join('\n').toStdString();
            // Emptied after each direction, so a warning is reported against the switch that
            // caused it and not again by later ones.
            painter.clear();
            switchAndPaint(QStringLiteral("Home"));
            EXPECT_TRUE(painter.messages().isEmpty())
                << "switching from " << tabRow.title.toStdString() << ":\n" << painter.messages().join('\n').toStdString();
            painter.clear();
        }
        // Waits for requests the pages have started, while the controller is still alive.
        EXPECT_TRUE(clock.waitForExchanges());
    }
    UserDefaults::setStandard(nullptr);
}
