// A call in the Calls tab met with the keyboard alone and through the accessibility bus, as a user
// without a mouse and a screen reader meet it: keys are XTest presses to the window, the focus is
// what the bus reports. The call's page is a real web page, joined to the stand-in video service.
// GLib before Qt's headers.
#include <glib.h>

#include "CallsViewRig.h"
#include "design/ElidingLabel.h"
#include "platform/WebView.h"
#include "support/AtspiFind.h"
#include "support/EndToEndRig.h"
#include "support/StubVideoSdk.h"
#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace atspifind;

namespace {

int bound(int ms) { return EndToEndRig::scaled(ms); }

class CallsTabKeyboardX11 : public CallsViewRig {
protected:
    CallsTabKeyboardX11() : CallsViewRig(false) {}
    void SetUp() override
    {
        CallsViewRig::SetUp();
        sdk.installInFactory();
    }
    QJsonValue eval(const QString &expression)
    {
        return StubVideoSdk::evaluate(*view->videoWebView(), expression, bound(1000)).value_or(QJsonValue(QJsonValue::Undefined));
    }

    StubVideoSdk sdk;
};

} // namespace

// Tab goes from the call's Mute to End call and Camera and on, never into the call's page, which is
// one picture named for what it shows: every stop on the way, either way round, has a name and a
// role a screen reader can say, is the one element that says it holds the focus, and is what the
// focus event names.
TEST_F(CallsTabKeyboardX11, TheCallsButtonsAreStopsAndItsVideoIsOnePicture)
{
    makeView(QSize(1000, 700), bound(20000));
    view->setWindowTitle(QStringLiteral("Calls"));
    view->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return view->isActiveWindow(); }, bound(10000)));

    view->recipientField->setText(QStringLiteral("bob"));
    view->videoCallClicked();
    ASSERT_TRUE(waitUntil([&] { return view->isInCall; }, bound(20000))) << view->statusLabel->text().toStdString();
    ASSERT_TRUE(waitUntil([&] { return eval("window.currentRoom ? window.currentRoom.state : null") == "connected"; },
                          bound(30000)));
    EXPECT_EQ(eval("stubVideo.join('bob', ['audio', 'video'])"), true);
    ASSERT_TRUE(waitUntil([&] { return eval("document.querySelectorAll('#remote-video video').length") == 1; },
                          bound(10000)));
    view->muteButton->setFocus(Qt::TabFocusReason);

    QList<TabStop> forward, backward;
    QString video;
    asReader([&] {
        connect();
        const qint64 pid = QCoreApplication::applicationPid();
        forward = walkTabs(pid, 30, true, bound(2000));
        backward = walkTabs(pid, 30, false, bound(2000));
        video = outlineOfNamed(pid, QStringLiteral("Call video"), bound(5000));
    });
    QStringList ahead, behind, faults;
    for (const TabStop &stop : forward) {
        ahead << stop.name;
        faults << faultsOf(stop);
    }
    for (const TabStop &stop : backward) {
        behind << stop.name;
        faults << faultsOf(stop);
    }
    faults.removeDuplicates();
    // From Mute on: End call, Camera, then round the window and back to Mute.
    ASSERT_GE(ahead.size(), 3);
    EXPECT_EQ(ahead.mid(0, 2).join(" → ").toStdString(), "End call → Camera") << "Tab: " << ahead.join(" → ").toStdString();
    EXPECT_TRUE(ahead.contains(QStringLiteral("Mute"))) << "Tab: " << ahead.join(" → ").toStdString();
    const qsizetype camera = behind.indexOf(QStringLiteral("Camera"));
    EXPECT_TRUE(camera >= 0 && behind.mid(camera, 3) == (QStringList{QStringLiteral("Camera"), QStringLiteral("End call"), QStringLiteral("Mute")}))
        << "Shift+Tab: " << behind.join(" → ").toStdString();
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
    // Nothing inside it, the page included, reads on its own.
    EXPECT_EQ(video.toStdString(), "image, 0 children, not focusable");

    view->endCallClicked();
    drainMainQueue();
}
