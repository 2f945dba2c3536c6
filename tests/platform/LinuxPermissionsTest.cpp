#include "platform/LinuxPermissions.h"

#include "support/FakeAccessibility.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Asking the accessibility bus can wait for the bus to be started: the main thread gets the last
// answer at once (not determined at first) and a probe off the main thread asks.
TEST(LinuxPermissions, TheMainThreadNeverAsksTheAccessibilityBus)
{
    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted);
        FakeAccessibility accessibility;
        accessibility.trusted = trusted;
        LinuxPermissions permissions(accessibility);
        const int expected = trusted ? PermissionStatus::authorized : PermissionStatus::denied;
        EXPECT_EQ(permissions.status(PermissionKind::accessibility), PermissionStatus::notDetermined);
        ASSERT_TRUE(waitUntil([&] { return permissions.status(PermissionKind::accessibility) == expected; }));
        EXPECT_EQ(accessibility.mainThreadTrustChecks(), 0);
        // Off the main thread the answer is asked for at once.
        int offMain = -1;
        std::thread worker([&] { offMain = permissions.status(PermissionKind::accessibility); });
        worker.join();
        EXPECT_EQ(offMain, expected);
        EXPECT_EQ(accessibility.mainThreadTrustChecks(), 0);
        // The probes are done with the fake before it goes.
        permissions.waitForProbes();
        drainMainQueue();
    }
}

} // namespace
