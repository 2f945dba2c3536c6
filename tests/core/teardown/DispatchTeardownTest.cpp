// Work that finishes on another thread after the application object is gone (a reply landing
// while the program ends) must be dropped, not run on that thread among destroyed objects.
// A program of its own: the application is created and destroyed inside the test.
#include "core/Dispatch.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

TEST(DispatchTeardown, MainQueueWorkPostedAfterTheApplicationIsGoneIsDropped)
{
    std::atomic<int> ranMain{0};
    std::atomic<int> ranMainSync{0};
    std::promise<void> appGone;
    std::shared_future<void> gone = appGone.get_future().share();
    std::atomic<bool> posted{false};
    {
        SerialQueue queue(QStringLiteral("com.quovell.test.teardown"));
        {
            int argc = 1;
            char name[] = "test";
            char *argv[] = {name, nullptr};
            QCoreApplication app(argc, argv);
            queue.async([&, gone] {
                gone.wait();
                Dispatch::main([&] { ++ranMain; });
                Dispatch::mainSync([&] { ++ranMainSync; });
                posted = true;
            });
            // While the application lives, posted work runs on its loop.
            std::atomic<bool> before{false};
            Dispatch::main([&] { before = true; });
            QCoreApplication::processEvents();
            EXPECT_TRUE(before.load());
        }
        appGone.set_value();
        queue.waitIdle();
    }
    EXPECT_TRUE(posted.load());
    EXPECT_EQ(ranMain.load(), 0);
    EXPECT_EQ(ranMainSync.load(), 0);
}
