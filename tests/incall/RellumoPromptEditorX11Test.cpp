// The prompt editor opened from the Rellumo tab with the keyboard alone and read through the
// accessibility bus, as a user without a mouse and a screen reader meet it: keys are XTest presses
// to the active window, the focus and the texts are what the bus reports.
// GLib before Qt's headers.
#include <glib.h>

#include "core/UserDefaults.h"
#include "core/UserPreferences.h"
#include "incall/RellumoAudioEngine.h"
#include "incall/RellumoView.h"
#include "support/AccessibleTree.h"
#include "support/AtspiFind.h"
#include "support/EndToEndRig.h"
#include "support/FakeAlerts.h"
#include "support/FakeAudioInputs.h"
#include "support/FakeBackend.h"
#include "support/FakeScheduler.h"
#include "support/FakeSystemAudioCapture.h"
#include "support/TestUtil.h"
#include "support/X11Sync.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <X11/keysym.h>

using namespace atspifind;

namespace {
int bound(int ms) { return EndToEndRig::scaled(ms); }
} // namespace

// Return on "Sales Call ▾" opens the editor; its prompt is read by its name, Tab leaves it for the
// next button without typing into it, and every stop in the window is sound to a screen reader. An
// edit, then Escape: the window closes as its Cancel closes it, nothing is stored, and the focus is
// back on the button it was opened from.
TEST(RellumoPromptEditorX11, OpenedByTheKeysItIsReadByNameAndEscapeCloses)
{
    UserDefaults defaults;
    UserDefaults::setStandard(&defaults);
    FakeScheduler clock;
    FakeBackend backend;
    FakeAlerts alerts;
    FakeAudioInputs mics;
    FakeSystemAudioCapture system;
    auto engine = std::make_shared<RellumoAudioEngine>();
    {
        RellumoView view(engine);
        view.setWindowTitle(QStringLiteral("Rellumo"));
        view.resize(1100, 700);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.activateWindow();
        ASSERT_TRUE(waitUntil([&] { return view.isActiveWindow(); }, bound(10000)));
        QPushButton *opener = view.modeSelectorButton();
        opener->setFocus(Qt::TabFocusReason);
        const QString openerName = AccessibleTree::nameOf(opener);
        ASSERT_EQ(openerName, QStringLiteral("Sales Call ▾"));

        bool opened = false, fieldFocused = false, closed = false, backOnOpener = false;
        QString before, afterTab, edited, focusAfterEscape;
        QList<TabStop> stops;
        asReader([&] {
            connect();
            const qint64 pid = QCoreApplication::applicationPid();
            Found button{waitFor(pid, named(openerName, QStringLiteral("push button")), bound(5000))};
            if (!button.element || !waitUntil([&] { return isFocused(button.element); }, bound(5000)))
                return;
            pressKey(XK_Return);
            Found window{waitFor(pid, named(QStringLiteral("Edit Rellumo Prompt")), bound(10000))};
            opened = window.element != nullptr;
            Found field{waitFor(pid, named(QStringLiteral("Sales Call prompt"), QStringLiteral("text")), bound(5000))};
            if (!field.element)
                return;
            fieldFocused = grabFocus(field.element) && waitUntil([&] { return isFocused(field.element); }, bound(5000));
            before = textOf(field.element);
            // Round the window: the three buttons, the use case, and back into the prompt.
            stops = walkTabs(pid, 5, true, bound(2000));
            afterTab = textOf(field.element);
            if (!isFocused(field.element))
                return;
            pressKey(XK_x);
            waitUntil([&] { return textOf(field.element) != afterTab; }, bound(3000));
            edited = textOf(field.element);
            pressKey(XK_Escape);
            closed = waitUntil([&] {
                Found still{findInApp(pid, named(QStringLiteral("Edit Rellumo Prompt")))};
                return still.element == nullptr;
            }, bound(5000));
            backOnOpener = waitUntil([&] { return isFocused(button.element); }, bound(5000));
            Found now{focusedIn(pid)};
            focusAfterEscape = now.element ? nameOf(now.element) : QStringLiteral("<none on screen>");
        });
        ASSERT_TRUE(opened) << "Return on the button did not open the editor";
        ASSERT_FALSE(before.isEmpty()) << "no text field named \"Sales Call prompt\" in the editor";
        EXPECT_TRUE(fieldFocused);
        QStringList names, faults;
        for (const TabStop &stop : stops) {
            names << stop.name;
            faults << faultsOf(stop);
        }
        EXPECT_EQ(names.join(" → ").toStdString(), "Reset to Default → Cancel → Save → Sales Call → Sales Call prompt");
        EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
        EXPECT_EQ(afterTab.toStdString(), before.toStdString()) << "Tab typed into the prompt";
        EXPECT_NE(edited, before) << "typing did not reach the prompt";
        EXPECT_TRUE(closed) << "Escape left the editor open";
        EXPECT_TRUE(backOnOpener) << "after Escape the focus is on " << focusAfterEscape.toStdString();
        drainMainQueue();
        EXPECT_FALSE(view.lastPromptEditor());
        EXPECT_FALSE(defaults.contains(UserPreferences::rellumoPromptsKey)) << "the edit was stored";
        EXPECT_EQ(view.rellumoUseCase(), RLRellumoUseCase::salesCall);
    }
    drainMainQueue();
    UserDefaults::setStandard(nullptr);
}
