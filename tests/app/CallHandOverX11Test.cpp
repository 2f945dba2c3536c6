// The running program on a desktop session: with its Calls tab open, a call the (fake) backend
// reports rings on the floating banner; a click on its Answer button leaves the program on Home
// with the compact call on screen. Driven as a person or a screen reader would: clicks through
// XTest, widgets found through AT-SPI.
#include "support/AtspiFind.h"
#include "support/EndToEndPaths.h"
#include "support/EndToEndRig.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

using namespace atspifind;

namespace {
// The floating banner's button, not the one of the Calls tab's own banner for the same call.
Match inBannerWindow(const Match &match)
{
    return [match](AtspiAccessible *a) {
        if (!match(a))
            return false;
        bool inBanner = false;
        for (AtspiAccessible *p = atspi_accessible_get_parent(a, nullptr); p && !inBanner;) {
            inBanner = nameOf(p) == QStringLiteral("Incoming Call");
            AtspiAccessible *up = atspi_accessible_get_parent(p, nullptr);
            g_object_unref(p);
            p = up;
        }
        return inBanner;
    };
}
} // namespace

TEST(CallHandOver, AnsweringFromTheBannerWithTheCallsTabOpenEndsOnHome)
{
    EndToEndRig rig(rigPaths());
    QString why;
    ASSERT_TRUE(rig.prepareProfile(QStringLiteral("AIza-call-hand-over-key"), &why)) << why.toStdString();
    ASSERT_TRUE(rig.startApp(&why)) << why.toStdString();
    ASSERT_TRUE(rig.waitUntilAppReady()) << rig.diagnostics().toStdString();
    atspifind::connect();
    const qint64 pid = rig.appPid();
    const int bound = EndToEndRig::scaled(20000);

    Found tab{waitFor(pid, named(QStringLiteral("Calls"), QStringLiteral("label")), bound)};
    ASSERT_TRUE(tab.element) << rig.diagnostics().toStdString();
    Found videoButton;
    for (int attempt = 0; attempt < 4 && !videoButton.element; ++attempt) {
        ASSERT_TRUE(clickCentre(tab.element));
        videoButton.element = waitFor(pid, named(QStringLiteral("🎥 Video"), QStringLiteral("push button")), 5000);
    }
    ASSERT_TRUE(videoButton.element) << "the Calls tab did not open\n" << rig.diagnostics().toStdString();

    rig.backend.incomingCall(QStringLiteral("room-banner"), QStringLiteral("u-7"), QStringLiteral("Hal"));
    Found answer{waitFor(pid, inBannerWindow(named(QStringLiteral("✓ Answer"), QStringLiteral("push button"))), bound)};
    ASSERT_TRUE(answer.element) << "no banner for the incoming call\n" << rig.diagnostics().toStdString();
    rig.backend.callIncomingReply(FakeReply::json({{"hasIncoming", false}}));
    ASSERT_TRUE(clickCentre(answer.element));

    ASSERT_TRUE(waitUntil([&] { return !rig.backend.callRequests("answer").isEmpty(); }, bound))
        << rig.diagnostics().toStdString();
    ASSERT_TRUE(waitUntil([&] { return rig.appLog().contains("Showing embedded video call in Home"); }, bound))
        << rig.diagnostics().toStdString();
    // Once the switches the hand-over queued have run: Home with the compact call and its panel on
    // screen, the Calls tab gone.
    const auto onHome = [&] {
        // The call's page cannot reach the video service here: once its join fails, the same button
        // says "Leave".
        Found endCall{findInApp(pid, named(QStringLiteral("End call"), QStringLiteral("push button")))};
        if (!endCall.element)
            endCall.element = findInApp(pid, named(QStringLiteral("Leave"), QStringLiteral("push button")));
        // Its panel is the call's, or says the join failed.
        Found panel{findInApp(pid, named(QStringLiteral("Active Call"), QStringLiteral("label")))};
        if (!panel.element)
            panel.element = findInApp(pid, named(QStringLiteral("Call Failed"), QStringLiteral("label")));
        Found calls{findInApp(pid, named(QStringLiteral("🎥 Video"), QStringLiteral("push button")))};
        return endCall.element && panel.element && !calls.element;
    };
    const bool settled = waitUntil(onHome, bound);
    const QString shot = rig.screenshot(QStringLiteral("call-hand-over"), shotsDir());
    EXPECT_TRUE(settled) << "not on Home with the compact call (" << shot.toStdString() << ")\n"
                         << rig.diagnostics().toStdString();
}
