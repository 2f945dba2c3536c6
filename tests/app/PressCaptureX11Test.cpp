// The running program on a private desktop session: what a press captures as the answer's place is
// the window the user pressed the trigger in, also when the program brings another window forward
// for an earlier answer's paste between the key going down and the capture. Every peer is faked on
// loopback.
#include "platform/X11ApplicationWindows.h"
#include "support/Gate.h"
#include "support/SpokenAnswerFixture.h"
#include "support/X11Sync.h"

#include <gtest/gtest.h>

#include <memory>

// After gtest: Xlib defines macros (None) that gtest uses as names.
#include <X11/Xlib.h>

namespace {

// The requests other programs make to the window manager to activate a window, as the window
// manager gets them (a client message to the root window).
class ActivationRequests {
public:
    ActivationRequests() : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
        XSync(m_display, False);
    }
    ~ActivationRequests()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    ActivationRequests(const ActivationRequests &) = delete;
    ActivationRequests &operator=(const ActivationRequests &) = delete;

    bool ok() const { return m_display != nullptr; }
    // Until one to activate the window came.
    bool waitFor(unsigned long window, int timeoutMs)
    {
        const Atom activate = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
        return waitUntil([&] {
            while (XPending(m_display)) {
                XEvent ev;
                XNextEvent(m_display, &ev);
                if (ev.type == ClientMessage && ev.xclient.message_type == activate && ev.xclient.window == window)
                    return true;
            }
            return false;
        }, timeoutMs);
    }

private:
    Display *m_display;
};

const QString secondTitle = QStringLiteral("Second window");

class PressCapture : public SpokenAnswerFixture {
protected:
    X11ApplicationWindows windows;

    void TearDown() override
    {
        if (rig) {
            EXPECT_EQ(rig->quitApp(), 0) << rig->diagnostics().right(20000).toStdString();
        }
    }

    unsigned long windowTitled(const QString &title)
    {
        for (const auto &w : windows.clientWindows())
            if (w.title == title && w.pid == rig->fieldPid())
                return w.id;
        return 0;
    }

    bool activeBecomes(unsigned long window)
    {
        return waitUntil([&] {
            const auto active = windows.activeWindow();
            return active && active->id == window;
        }, EndToEndRig::scaled(10000));
    }

    // The texts of the field application's two windows, as last reported.
    QString firstText()
    {
        const auto changes = rig->fieldChanges();
        return changes.isEmpty() ? QString() : changes.last().text;
    }
    QString secondText()
    {
        const auto changes = rig->fieldChanges();
        return changes.isEmpty() ? QString() : changes.last().secondText;
    }
};

} // namespace

// Two windows of one application (as two windows of an editor are): the first answer goes to the
// first window, the user moves to the second and presses there while the program raises the first
// for that answer's paste. The window manager takes the raise only after the key went down, and
// the application answers the capture's questions only once the first window is in front again:
// the second answer, 20,000 characters long as the one lost in the report, still goes into the
// second window, and never into the first.
TEST_F(PressCapture, APressDuringTheRaiseOfAnEarlierAnswersWindowIsAnsweredWhereTheKeyWentDown)
{
    const QString first(20000, u'a');
    const QString second = QString(20000, u'z') + QStringLiteral(" end.");
    // The first answer waits for the test before its text comes.
    auto firstComes = std::make_shared<Gate>();
    FakeReply firstReply = FakeReply::events({FakeAgent::eventStream({QJsonObject{{"mode", "dictation"}}}),
        FakeAgent::eventStream({QJsonObject{{"chunk", first}}})});
    firstReply.beforeWrite = [firstComes](qsizetype write) {
        if (write == 1)
            firstComes->wait();
    };
    const std::shared_ptr<void> openAtEnd(nullptr, [firstComes](void *) { firstComes->open(); });
    const FakeReply secondReply = FakeReply::events(
        {FakeAgent::eventStream({QJsonObject{{"mode", "dictation"}}, QJsonObject{{"chunk", second}}})});
    ASSERT_NO_FATAL_FAILURE(startProgram({firstReply, secondReply}));
    ASSERT_NO_FATAL_FAILURE(startField({"--second-window", secondTitle}));
    ASSERT_TRUE(windows.isOpen());
    const unsigned long firstWindow = windowTitled(QStringLiteral("End to end target"));
    const unsigned long secondWindow = windowTitled(secondTitle);
    ASSERT_TRUE(firstWindow && secondWindow) << rig->diagnostics().toStdString();

    // The first request, from the first window.
    ASSERT_NO_FATAL_FAILURE(press());
    ASSERT_TRUE(waitUntil([&] { return voiceRequests->load() == 1; }, EndToEndRig::scaled(20000)))
        << rig->diagnostics().toStdString();
    // The user goes over to the second window.
    ASSERT_TRUE(windows.activate(secondWindow));
    ASSERT_TRUE(activeBecomes(secondWindow));

    // The first answer comes; the program asks for its window, which the window manager takes only
    // once the key went down.
    ActivationRequests requests;
    ASSERT_TRUE(requests.ok());
    WindowManagerPause windowManager;
    ASSERT_TRUE(windowManager.paused());
    firstComes->open();
    ASSERT_TRUE(requests.waitFor(firstWindow, EndToEndRig::scaled(20000))) << rig->diagnostics().right(20000).toStdString();
    rig->tellField("hold");
    ASSERT_TRUE(rig->waitForFieldToSay("HOLDING"));
    rig->trigger(true);
    ASSERT_TRUE(rig->waitForFieldToSay("HELD"));
    windowManager.resume();
    ASSERT_TRUE(activeBecomes(firstWindow));
    rig->tellField("go");

    ASSERT_TRUE(waitUntil([&] { return rig->isOverlayVisible(); }, EndToEndRig::scaled(5000)))
        << "no recording overlay\n" << rig->diagnostics().toStdString();
    ASSERT_TRUE(rig->playIntoMicrophone(speech));
    rig->trigger(false);

    EXPECT_TRUE(waitUntil([&] { return secondText() == second; }, EndToEndRig::scaled(30000)))
        << "the second window holds " << secondText().size() << " characters, the first "
        << firstText().size() << "\n" << rig->diagnostics().right(20000).toStdString();
    EXPECT_EQ(voiceRequests->load(), 2);
    // The first window has the first answer, or nothing if it was left on the clipboard; never the
    // second.
    for (const EndToEndRig::Change &c : rig->fieldChanges())
        EXPECT_FALSE(c.text.contains(u'z')) << "the first window got " << c.text.count(u'z') << " characters of the second answer";
}
