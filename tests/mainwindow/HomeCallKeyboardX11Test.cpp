// A call on Home driven with the keyboard alone and through the accessibility bus, as a user without
// a mouse and a screen reader meet it: keys are XTest presses to the window, the focus is what the
// bus reports. The call's page is a real web page, joined to the stand-in video service.
// GLib before Qt's headers.
#include <glib.h>

#include "calls/EmbeddedVideoCallView.h"
#include "core/UserDefaults.h"
#include "mainwindow/pages/HomePage.h"
#include "support/AtspiFind.h"
#include "support/EndToEndRig.h"
#include "support/FakeAacWriter.h"
#include "support/FakeAgent.h"
#include "support/FakeAudioInputs.h"
#include "support/FakeBackend.h"
#include "support/FakePageContext.h"
#include "support/FakeScheduler.h"
#include "support/StubVideoSdk.h"
#include "support/TestUtil.h"
#include "support/X11Sync.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <X11/keysym.h>

using namespace atspifind;

namespace {

int bound(int ms) { return EndToEndRig::scaled(ms); }

// The names of the stops, in their order.
QStringList namesOf(const QList<TabStop> &stops)
{
    QStringList names;
    for (const TabStop &stop : stops)
        names << (stop.name.isEmpty() ? QStringLiteral("<unnamed %1>").arg(stop.role) : stop.name);
    return names;
}

// Where in the walk the three buttons come, in the order given; -1 for one not reached.
QList<qsizetype> places(const QStringList &walked, const QStringList &buttons)
{
    QList<qsizetype> out;
    for (const QString &b : buttons)
        out << walked.indexOf(b);
    return out;
}

} // namespace

// Tab and Shift+Tab reach the call's Mute, End call and Camera in the order they stand, and the video
// is no stop of its own but one picture: every stop on the way has a name and a role a screen reader
// can say, is the one element that says it holds the focus, and is what the focus event names. A
// screen reader's request to focus Mute leaves the focus there.
TEST(HomeCallKeyboardX11, TheCallsButtonsAreTabStopsAndTheVideoIsNone)
{
    UserDefaults defaults;
    UserDefaults::setStandard(&defaults);
    FakeScheduler clock;
    FakeAgent agent;
    FakeBackend backend;
    FakeAudioInputs microphone;
    std::shared_ptr<FakeAacWriter::Rig> writers = FakeAacWriter::install();
    StubVideoSdk sdk;
    sdk.installInFactory();
    FakePageContext context;
    {
        HomePage page(context);
        page.setWindowTitle(QStringLiteral("Home"));
        page.resize(1280, 800);
        page.show();
        page.ensureBuilt();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        page.activateWindow();
        ASSERT_TRUE(waitUntil([&] { return page.isActiveWindow(); }, bound(10000)));

        page.showVideoCallOverlay(QStringLiteral("token-k"), QStringLiteral("room-k"), QStringLiteral("Ada"));
        EmbeddedVideoCallView *view = page.embeddedVideoCallView;
        ASSERT_TRUE(view);
        WebView &web = *view->webViewLayer();
        const auto eval = [&](const QString &expression) {
            return StubVideoSdk::evaluate(web, expression, bound(2000)).value_or(QJsonValue(QJsonValue::Undefined));
        };
        ASSERT_TRUE(waitUntil([&] { return eval("window.currentRoom ? window.currentRoom.state : null") == "connected"; },
                              bound(30000)));
        EXPECT_EQ(eval("stubVideo.join('ada', ['audio', 'video'])"), true);
        ASSERT_TRUE(waitUntil([&] { return eval("document.querySelectorAll('#remote-video video').length") == 1; },
                              bound(10000)));

        QList<TabStop> forward, backward;
        bool asked = false, held = false;
        QString afterRequest, video;
        asReader([&] {
            connect();
            const qint64 pid = QCoreApplication::applicationPid();
            forward = walkTabs(pid, 60, true, bound(2000));
            backward = walkTabs(pid, 60, false, bound(2000));
            video = outlineOfNamed(pid, QStringLiteral("Call video with Ada"), bound(5000));
            Found mute{waitFor(pid, named(QStringLiteral("Mute")), bound(5000))};
            if (!mute.element)
                return;
            asked = grabFocus(mute.element);
            held = waitUntil([&] { return isFocused(mute.element); }, bound(3000))
                && !waitUntil([&] { return !isFocused(mute.element); }, bound(1500));
            Found now{focusedIn(pid)};
            afterRequest = now.element ? nameOf(now.element) : QStringLiteral("<none on screen>");
        });
        const QStringList ahead = namesOf(forward), behind = namesOf(backward);
        const QStringList buttons = {QStringLiteral("Mute"), QStringLiteral("End call"), QStringLiteral("Camera")};
        const QList<qsizetype> at = places(ahead, buttons);
        EXPECT_TRUE(at[0] >= 0 && at[1] == at[0] + 1 && at[2] == at[1] + 1) << "Tab: " << ahead.join(" → ").toStdString();
        const QList<qsizetype> back = places(behind, {buttons[2], buttons[1], buttons[0]});
        EXPECT_TRUE(back[0] >= 0 && back[1] == back[0] + 1 && back[2] == back[1] + 1)
            << "Shift+Tab: " << behind.join(" → ").toStdString();
        // The call's panel is a stop of its own before the buttons, read as what it is.
        EXPECT_TRUE(ahead.contains(QStringLiteral("Active Call"))) << "Tab: " << ahead.join(" → ").toStdString();
        QStringList faults;
        for (const TabStop &stop : forward + backward)
            faults << faultsOf(stop);
        faults.removeDuplicates();
        EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
        // Nothing inside it, the page included, reads on its own.
        EXPECT_EQ(video.toStdString(), "image, 0 children, not focusable");
        EXPECT_TRUE(asked) << "the bus refused the focus request";
        EXPECT_TRUE(held) << "after the request the focus is on " << afterRequest.toStdString();

        view->endCallClicked();
        drainMainQueue();
    }
    FakeAacWriter::removeRecordings();
    FakeAacWriter::uninstall();
    UserDefaults::setStandard(nullptr);
}
