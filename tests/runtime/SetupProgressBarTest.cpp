#include "runtime/SetupProgressBar.h"

#include "support/TestUtil.h"

#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// The busy animation runs only while the bar is busy and on screen; every way off the screen
// stops it and every way back starts it again.
TEST(SetupProgressBar, AnimatesOnlyWhileBusyAndOnScreen)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *bar = new SetupProgressBar(&window);
    layout->addWidget(bar);
    bar->setRange(0, 0);
    EXPECT_FALSE(bar->isAnimating()) << "not shown yet";

    struct Step {
        const char *what;
        std::function<void()> act;
        bool animating;
    };
    const QList<Step> steps{
        {"window shown", [&] { window.show(); }, true},
        {"given a range", [&] { bar->setRange(0, 100); bar->setValue(40); }, false},
        {"busy again", [&] { bar->setRange(0, 0); }, true},
        {"bar hidden", [&] { bar->hide(); }, false},
        {"bar shown", [&] { bar->show(); }, true},
        {"window minimised", [&] { window.showMinimized(); }, false},
        {"window restored", [&] { window.showNormal(); }, true},
        {"window hidden", [&] { window.hide(); }, false},
        {"window shown again", [&] { window.show(); }, true},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        // Range changes take effect at the next paint.
        bar->repaint();
        drainMainQueue();
        EXPECT_EQ(bar->isAnimating(), s.animating);
    }
}

} // namespace
