// Views of the main window as the desktop's accessibility bus reports them to a screen reader:
// what the keys do in the user menu is heard, and what reads as a button can be pressed.
// GLib before Qt's headers.
#include <glib.h>

#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "core/UserPreferences.h"
#include "design/UserMenu.h"
#include "personalisation/ModesView.h"
#include "support/AtspiFind.h"
#include "support/FakeAlerts.h"
#include "support/FakeClipboard.h"
#include "support/FakeScheduler.h"
#include "support/TestUtil.h"
#include "support/X11Sync.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include <X11/keysym.h>

using namespace atspifind;

namespace {

qint64 ownPid()
{
    return QCoreApplication::applicationPid();
}

// A key pressed where the keyboard goes while a menu is open: to the open menu's focused part.
void pressKeyInPopup(Qt::Key key)
{
    QWidget *popup = QApplication::activePopupWidget();
    if (!popup)
        return;
    QWidget *target = popup->focusWidget() ? popup->focusWidget() : popup;
    QTest::keyClick(target, key);
}

// Runs on the main thread, from the reader's thread.
void onMainThread(std::function<void()> work)
{
    QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
}

// The Modes page built in the window and shown; null when the window never showed.
ModesView *showModes(QWidget &window)
{
    window.resize(1000, 800);
    auto *view = new ModesView(&window);
    view->resize(1000, 800);
    view->rebuild();
    window.show();
    return QTest::qWaitForWindowExposed(&window) ? view : nullptr;
}

bool isFocusHeard(const EventLog::Heard &h, const QString &name)
{
    if (h.name != name)
        return false;
    return h.type.startsWith(QLatin1String("focus:"))
           || (h.type == QLatin1String("object:state-changed:focused") && h.detail1 == 1);
}

} // namespace

// The arrow keys in the open user menu: each row they light is announced as the focus, and Return
// opens it.
TEST(AccessibleViewsX11, UserMenuArrowKeysAnnounceTheLitRow)
{
    QWidget host;
    host.resize(400, 300);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    UserMenu menu(QStringLiteral("User Menu"));
    QStringList ran;
    for (const QString &title : {QStringLiteral("Settings"), QStringLiteral("Modes"), QStringLiteral("Preferences")})
        menu.addItem(title, {}, QStringLiteral("gearshape"), [&ran, title] { ran << title; });
    menu.popUp(&host, QPointF(20, 280));
    ASSERT_TRUE(waitUntil([&] { return QApplication::activePopupWidget() == &menu; }));

    bool settingsHeard = false, modesHeard = false;
    QStringList heard;
    asReader([&] {
        connect();
        EventLog log({QStringLiteral("focus:"), QStringLiteral("object:state-changed:focused")});
        // The program may learn late that someone listens (a busy bus): Up then Down lights the
        // first row from wherever the light is, until that is heard.
        for (int round = 1; !settingsHeard && round <= 20; ++round) {
            const qsizetype from = log.heard().size();
            onMainThread([] {
                pressKeyInPopup(Qt::Key_Up);
                pressKeyInPopup(Qt::Key_Down);
            });
            settingsHeard = log.waitFor([](const EventLog::Heard &h) { return isFocusHeard(h, QStringLiteral("Settings")); }, 1000, from);
            if (!settingsHeard && round % 3 == 0)
                log.registerAgain();
        }
        const qsizetype from = log.heard().size();
        onMainThread([] { pressKeyInPopup(Qt::Key_Down); });
        modesHeard = log.waitFor([](const EventLog::Heard &h) { return isFocusHeard(h, QStringLiteral("Modes")); }, 10000, from);
        for (const EventLog::Heard &h : log.heard())
            heard << QStringLiteral("%1 %2 \"%3\" %4").arg(h.type, h.role, h.name).arg(h.detail1);
    });
    EXPECT_TRUE(settingsHeard) << "first Down: no focus on \"Settings\"; heard: " << heard.join("; ").toStdString();
    EXPECT_TRUE(modesHeard) << "second Down: no focus on \"Modes\"; heard: " << heard.join("; ").toStdString();
    EXPECT_EQ(menu.highlighted(), 1);
    pressKeyInPopup(Qt::Key_Return);
    drainMainQueue();
    EXPECT_EQ(ran, QStringList{QStringLiteral("Modes")});
}

// Nothing on the Modes page reads as a button that does nothing: its cards, which act on no
// press, are groups; every push button there can be pressed.
TEST(AccessibleViewsX11, ModesCardsAreNoButtonsWithoutAnAction)
{
    UserDefaults defaults;
    UserDefaults::setStandard(&defaults);
    FakeAlerts alerts;
    FakeClipboard clipboard;
    auto clock = std::make_shared<FakeScheduler>();
    {
        QWidget window;
        ModesView *view = showModes(window);
        ASSERT_TRUE(view);
        drainMainQueue();
        ASSERT_TRUE(view->findChild<QWidget *>(QStringLiteral("card_email")));

        QStringList inert;
        int buttons = 0;
        bool cardFound = false;
        asReader([&] {
            connect();
            // Every showing element is looked at (the match holds for none).
            Found none{findInApp(ownPid(), [&](AtspiAccessible *a) {
                const QString role = roleOf(a);
                // The e-mail mode's card, named by its title and description.
                if (nameOf(a).startsWith(QLatin1String("Email ")) && role != QLatin1String("label"))
                    cardFound = true;
                if (role == QLatin1String("push button") && isShowing(a)) {
                    ++buttons;
                    if (!actionNames(a).contains(QLatin1String("Press")))
                        inert << QStringLiteral("\"%1\"").arg(nameOf(a));
                }
                return false;
            })};
        });
        EXPECT_TRUE(cardFound) << "the e-mail card is not on the bus";
        EXPECT_GE(buttons, 10) << "the page's Save and Test buttons are not on the bus";
        EXPECT_TRUE(inert.isEmpty()) << "push buttons that do nothing when pressed: " << inert.join(", ").toStdString();
    }
    drainMainQueue();
    UserDefaults::setStandard(nullptr);
}

// The Modes page's "Reset All Settings?" alert, opened by the keys: a screen reader hears the focus
// go to its "Reset All" button, the one element that says it holds it; Escape then cancels it.
TEST(AccessibleViewsX11, TheResetAlertsFocusIsOnItsButtonAlone)
{
    UserDefaults defaults;
    UserDefaults::setStandard(&defaults);
    FakeClipboard clipboard;
    auto clock = std::make_shared<FakeScheduler>();
    UserPreferences::shared().setCustomPrompts({{QStringLiteral("email"), QStringLiteral("Mine")}});
    {
        QWidget window;
        window.setWindowTitle(QStringLiteral("Modes"));
        ModesView *view = showModes(window);
        ASSERT_TRUE(view);
        window.activateWindow();
        ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));
        auto *reset = view->findChild<QWidget *>(QStringLiteral("resetAllButton"));
        ASSERT_TRUE(reset);
        reset->setFocus(Qt::TabFocusReason);

        bool heard = false;
        QStringList events, focused;
        asReader([&] {
            connect();
            EventLog log({QStringLiteral("focus:"), QStringLiteral("object:state-changed:focused")});
            if (!waitUntilFocusIsTold(log, 20000))
                return;
            const qsizetype from = log.heard().size();
            pressKey(XK_Return);
            heard = log.waitFor([](const EventLog::Heard &h) { return isFocusHeard(h, QStringLiteral("Reset All")); }, 10000, from);
            // Whatever else is said as the alert settles.
            log.waitFor([](const EventLog::Heard &) { return false; }, 1000);
            for (const EventLog::Heard &h : log.heard().mid(from))
                if (h.detail1 == 1 || h.type.startsWith(QLatin1String("focus:")))
                    events << QStringLiteral("%1 %2 \"%3\"").arg(h.type, h.role, h.name);
            focused = focusedElements(ownPid());
            pressKey(XK_Escape);
        });
        EXPECT_TRUE(heard) << "heard: " << events.join("; ").toStdString();
        // Every focus event after the press is about the button.
        for (const QString &event : std::as_const(events))
            EXPECT_TRUE(event.endsWith(QLatin1String("push button \"Reset All\""))) << event.toStdString();
        EXPECT_EQ(focused.join("; ").toStdString(), "push button \"Reset All\"");
        EXPECT_TRUE(waitUntil([] { return !QApplication::activeModalWidget(); }, 10000)) << "Escape left the alert open";
        EXPECT_TRUE(defaults.contains(UserPreferences::customPromptsKey)) << "Escape reset the prompts";
    }
    drainMainQueue();
    UserDefaults::setStandard(nullptr);
}
