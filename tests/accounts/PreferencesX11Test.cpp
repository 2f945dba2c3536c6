/*
 * Drives the real main window under an X server and a window manager and checks what two
 * preference checkboxes change outside the widgets: the autostart file on disk and the state the
 * window manager gives the window. The test finds both boxes by key on the Preferences page and
 * clicks them on and off. A helper reads the window back through its own X connection, so the test
 * sees the server's view and not Qt's.
 */
#include "accounts/PreferencesView.h"
#include "core/UserDefaults.h"
#include "mainwindow/MainWindowController.h"
#include "mainwindow/pages/PreferencesPage.h"
#include "platform/XdgLaunchAtLogin.h"
#include "support/FakeAlerts.h"
#include "support/FakeCalendarStore.h"
#include "support/FakePermissions.h"
#include "support/FakeSpeechSynthesizer.h"
#include "support/TestUtil.h"
#include "support/X11Sync.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// The atoms the window manager lists in the window's _NET_WM_STATE, and "map<state>". The window
// handle's id is read: a change of flags makes a new native window, which QWidget::winId() misses.
QString windowState(QWidget *window)
{
    // The window's requests reach the server first.
    drainMainQueue();
    syncWithXServer();
    // This second connection shows what the server has already handled, hence the drain and the
    // sync above. If it can't be opened the result is empty, and the checks that look for "map2"
    // or the raised state fail.
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        return {};
    QStringList names;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    // The length 64 counts 32-bit items, so up to 64 atoms are read. Xlib returns 32-bit items as
    // an array of longs, which is why the data can be read as Atom values.
    if (XGetWindowProperty(d, Window(window->windowHandle()->winId()), XInternAtom(d, "_NET_WM_STATE", False), 0, 64, False,
            XA_ATOM, &type, &format, &count, &after, &data) == Success && data) {
        const auto *atoms = reinterpret_cast<const Atom *>(data);
        for (unsigned long i = 0; i < count; ++i)
            if (char *name = XGetAtomName(d, atoms[i])) {
                names << QString::fromLatin1(name);
                XFree(name);
            }
        XFree(data);
    }
    XWindowAttributes attributes;
    // A map_state of 2 is IsViewable: the window and its ancestors are mapped.
    if (XGetWindowAttributes(d, Window(window->windowHandle()->winId()), &attributes))
        names << QString("map%1").arg(attributes.map_state);
    XCloseDisplay(d);
    return names.join(' ');
}

} // namespace

// The Preferences tab of the real main window under a window manager.
TEST(PreferencesX11Test, LaunchAtLoginWritesTheAutostartEntryAndAlwaysOnTopRaisesTheWindow)
{
    UserDefaults defaults;
    UserDefaults::setStandard(&defaults);
    FakeAlerts alerts;
    FakePermissions permissions;
    FakeSpeechSynthesizer::Recorder speech;
    // An entry left by an earlier run would let the first exists check pass without the click.
    QFile::remove(XdgLaunchAtLogin::entryPath());
    {
        // The block ends the controller's life while the defaults and fakes still exist.
        FakeCalendar calendar;
        MainWindowController c{calendar.service};
        c.setup();
        c.window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(c.window));
        c.switchToView("Preferences");
        drainMainQueue();
        PreferencesView *view = c.page<PreferencesPage>()->preferencesContentView;
        ASSERT_NE(view, nullptr);

        auto *launch = static_cast<QCheckBox *>(view->control("pref_launchAtLogin"));
        launch->click();
        ASSERT_TRUE(QFile::exists(XdgLaunchAtLogin::entryPath()));
        QFile entry(XdgLaunchAtLogin::entryPath());
        ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        EXPECT_TRUE(text.contains("[Desktop Entry]\nType=Application\n"));
        EXPECT_TRUE(text.contains("Exec=\"" + QCoreApplication::applicationFilePath() + "\"\n"));
        launch->click();
        EXPECT_FALSE(QFile::exists(XdgLaunchAtLogin::entryPath()));
        EXPECT_EQ(defaults.object("pref_launchAtLogin"), false);

        const QRect before = c.window->geometry();
        view->showCategory("Appearance");
        EXPECT_EQ(view->window(), c.window.data());
        EXPECT_TRUE(windowState(c.window).contains("map2")) << windowState(c.window).toStdString();
        static_cast<QCheckBox *>(view->control("pref_alwaysOnTop"))->click();
        EXPECT_TRUE(c.window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // The window manager answers in its own time, so its state is polled, while the Qt flag is
        // checked at once.
        EXPECT_TRUE(waitUntil([&] { return windowState(c.window).contains("_NET_WM_STATE_ABOVE"); }))
            << windowState(c.window).toStdString();
        EXPECT_TRUE(c.window->isVisible());
        EXPECT_EQ(c.window->size(), before.size());
        static_cast<QCheckBox *>(view->control("pref_alwaysOnTop"))->click();
        EXPECT_TRUE(waitUntil([&] { return !windowState(c.window).contains("_NET_WM_STATE_ABOVE"); }));
    }
    UserDefaults::setStandard(nullptr);
}
