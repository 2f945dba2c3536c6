// The Rellumo tab's status line in the main window as the program builds it: it gets the bar's free
// room before the stretches around the middle buttons, and what still does not fit ends with "…"
// and is whole in its tooltip.
#include "ProgramWindow.h"

#include "core/UserDefaults.h"
#include "design/DesignColors.h"
#include "design/ElidingLabel.h"
#include "incall/RellumoView.h"
#include "mainwindow/MainWindowController.h"
#include "support/FakeCalendarStore.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"

#include <QFontMetrics>

#include <gtest/gtest.h>

namespace {

// The cases below need this text to fit the bar at a 1200-wide window and to overflow it at 900,
// so a much shorter or longer wording would break one of them.
const QString kWaiting = QStringLiteral("🔴 Capturing... Not saved yet: Connection refused. The session starts when "
                                        "the backend answers.");

ElidingLabel *statusLabel(RellumoView *view)
{
    // Matches on text(), which keeps the whole status while the display is elided, so the label is
    // found at either window size. The result is null when no label carries the status, so the
    // caller asserts it.
    for (auto *label : view->findChildren<ElidingLabel *>()) {
        if (label->text() == view->statusText())
            return label;
    }
    return nullptr;
}

} // namespace

TEST(RellumoStatusLineTest, TheStatusShowsWholeWhereTheBarHasRoomAndEndsWithAnEllipsisWhereNot)
{
    UserDefaults defaults;
    UserDefaults::setStandard(&defaults);
    defaults.setBool("pref_debugMode", true);
    FakeScheduler clock;
    FakeCalendar calendar;
    {
        // The inner block destroys the controller while the defaults, clock and calendar it was
        // built on still exist.
        MainWindowController c{calendar.service};
        buildAsTheProgramDoes(c, QSize(1200, 800));
        c.switchToView("Rellumo");
        clock.advance(1);
        drainMainQueue();
        auto *view = c.window->findChild<RellumoView *>();
        ASSERT_TRUE(view);
        view->setStatus(kWaiting, DesignColors::orange());
        const struct {
            QSize window;
            bool whole;
        } cases[] = {{QSize(1200, 800), true}, {QSize(900, 650), false}, {QSize(1200, 800), true}};
        // The wide size comes twice: the last pass proves that a label once elided shows its whole
        // text again and drops its tooltip.
        for (const auto &k : cases) {
            SCOPED_TRACE(k.window.width());
            c.window->resize(k.window);
            drainMainQueue();
            ElidingLabel *label = statusLabel(view);
            ASSERT_TRUE(label);
            ASSERT_TRUE(label->isVisible());
            const QFontMetrics fm(label->font());
            const QString shown = label->shownText();
            EXPECT_LE(fm.horizontalAdvance(shown), label->contentsRect().width());
            // Nothing of it lies past the window's content: no parent cuts it off.
            const QRect inWindow(label->mapTo(c.window, QPoint(0, 0)), label->size());
            EXPECT_TRUE(c.window->rect().contains(inWindow)) << inWindow.x() << "+" << inWindow.width();
            if (k.whole) {
                EXPECT_EQ(shown.toStdString(), kWaiting.toStdString())
                    << "label " << label->width() << " in view " << view->width() << ", whole text "
                    << fm.horizontalAdvance(kWaiting);
                EXPECT_TRUE(label->toolTip().isEmpty());
            } else {
                EXPECT_NE(shown, kWaiting);
                EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
                // Twenty characters rule out a label squeezed down to little more than the
                // ellipsis, which the checks above would accept.
                EXPECT_GT(shown.size(), 20) << "the bar keeps room for the status";
                EXPECT_EQ(label->toolTip(), kWaiting);
            }
        }
    }
    // Work still queued after the controller is gone runs while the standard defaults still point
    // at a live object.
    drainMainQueue();
    UserDefaults::setStandard(nullptr);
}
