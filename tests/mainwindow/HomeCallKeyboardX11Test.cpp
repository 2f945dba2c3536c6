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

// What the bus says has the focus: its name, or what it is when it has none.
QString focusedName()
{
    Found focus{focusedIn(QCoreApplication::applicationPid())};
    if (!focus.element)
        return QStringLiteral("<none on screen>");
    const QString name = nameOf(focus.element);
    return name.isEmpty() ? QStringLiteral("<unnamed %1>").arg(roleOf(focus.element)) : name;
}

// The names the focus takes on `presses` presses of Tab (or Shift+Tab), one per press.
QStringList walk(int presses, bool forward)
{
    QStringList names;
    QString now = focusedName();
    for (int i = 0; i < presses; ++i) {
        pressKey(XK_Tab, !forward);
        const QString before = now;
        waitUntil([&] {
            now = focusedName();
            return now != before;
        }, bound(2000));
        names << now;
    }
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
// is no stop of its own: nothing unnamed takes the focus on the way. A screen reader's request to
// focus Mute leaves the focus there.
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

        QStringList forward, backward;
        bool asked = false, held = false;
        QString afterRequest;
        asReader([&] {
            connect();
            forward = walk(60, true);
            backward = walk(60, false);
            Found mute{waitFor(QCoreApplication::applicationPid(), named(QStringLiteral("Mute")), bound(5000))};
            if (!mute.element)
                return;
            asked = grabFocus(mute.element);
            held = waitUntil([&] { return isFocused(mute.element); }, bound(3000))
                && !waitUntil([&] { return !isFocused(mute.element); }, bound(1500));
            afterRequest = focusedName();
        });
        const QStringList buttons = {QStringLiteral("Mute"), QStringLiteral("End call"), QStringLiteral("Camera")};
        const QList<qsizetype> ahead = places(forward, buttons);
        EXPECT_TRUE(ahead[0] >= 0 && ahead[1] == ahead[0] + 1 && ahead[2] == ahead[1] + 1)
            << "Tab: " << forward.join(" → ").toStdString();
        const QList<qsizetype> back = places(backward, {buttons[2], buttons[1], buttons[0]});
        EXPECT_TRUE(back[0] >= 0 && back[1] == back[0] + 1 && back[2] == back[1] + 1)
            << "Shift+Tab: " << backward.join(" → ").toStdString();
        for (const QString &name : forward + backward)
            EXPECT_FALSE(name.startsWith(QLatin1String("<"))) << "an unnamed stop: " << name.toStdString();
        EXPECT_TRUE(asked) << "the bus refused the focus request";
        EXPECT_TRUE(held) << "after the request the focus is on " << afterRequest.toStdString();

        view->endCallClicked();
        drainMainQueue();
    }
    FakeAacWriter::removeRecordings();
    FakeAacWriter::uninstall();
    UserDefaults::setStandard(nullptr);
}
