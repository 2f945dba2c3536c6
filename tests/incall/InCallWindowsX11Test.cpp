/*
 * Runs the in-call windows against a live X server and window manager and checks where they are
 * placed, how they are stacked and who holds the focus. The tests show Qt windows, then read the
 * outcome from window manager properties over a separate X connection, so they judge what was
 * really applied and not what Qt requested. A helper process supplies a foreign window that holds
 * the focus. Since the window manager answers asynchronously, each test waits for a state to
 * appear before asserting on it.
 */
#include "core/UserDefaults.h"
#include "design/DesignColors.h"
#include "incall/BehavioralProfileDetailWindow.h"
#include "incall/BehavioralProfileManager.h"
#include "incall/InCallAssistPanel.h"
#include "incall/LiveFeedbackWindow.h"
#include "incall/RellumoService.h"
#include "support/TestUtil.h"
#include "support/X11Sync.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>


namespace {

// What the window manager says, on a connection of our own.
class XState {
public:
    XState() : m_d(XOpenDisplay(nullptr)) {}
    ~XState()
    {
        if (m_d)
            XCloseDisplay(m_d);
    }
    // Check this before anything else: the other methods hand the connection to Xlib without
    // testing it for null.
    bool ok() const { return m_d != nullptr; }

    // Returns an empty list when the property is absent or has another type, so callers can't tell
    // that from an empty property. At most 256 values are read.
    QList<quint64> longs(quint64 window, const char *name, Atom type)
    {
        QList<quint64> out;
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(m_d, Window(window), XInternAtom(m_d, name, False), 0, 256, False, type, &actual, &format,
                               &count, &after, &data) == Success && data && format == 32) {
            // Xlib delivers format 32 data as an array of C longs, which are 8 bytes wide on
            // 64-bit Linux, so reading it as 32-bit integers would give wrong values.
            const long *values = reinterpret_cast<const long *>(data);
            for (unsigned long i = 0; i < count; ++i)
                out << quint64(values[i]);
        }
        if (data)
            XFree(data);
        return out;
    }
    QStringList states(quint64 window)
    {
        QStringList names;
        for (quint64 a : longs(window, "_NET_WM_STATE", XA_ATOM)) {
            char *n = XGetAtomName(m_d, Atom(a));
            names << QString::fromLatin1(n);
            XFree(n);
        }
        return names;
    }
    // Bottom to top.
    QList<quint64> stacking() { return longs(DefaultRootWindow(m_d), "_NET_CLIENT_LIST_STACKING", XA_WINDOW); }
    // Gives 0 when the property is missing or empty.
    quint64 activeWindow() { return longs(DefaultRootWindow(m_d), "_NET_ACTIVE_WINDOW", XA_WINDOW).value(0); }
    QString title(quint64 window)
    {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        QString out;
        // The length is counted in 32-bit units, so 1024 allows a title of up to 4096 bytes.
        if (XGetWindowProperty(m_d, Window(window), XInternAtom(m_d, "_NET_WM_NAME", False), 0, 1024, False,
                               XInternAtom(m_d, "UTF8_STRING", False), &actual, &format, &count, &after, &data) == Success
            && data && format == 8)
            out = QString::fromUtf8(reinterpret_cast<const char *>(data), int(count));
        if (data)
            XFree(data);
        return out;
    }
    // Searches from the bottom of the stack and returns the first exact match, or 0 if no managed
    // window has the title.
    quint64 windowTitled(const QString &wanted)
    {
        for (quint64 w : stacking())
            if (title(w) == wanted)
                return w;
        return 0;
    }
    QRect geometry(quint64 window)
    {
        Window root = None, child = None;
        int x = 0, y = 0, rx = 0, ry = 0;
        unsigned int w = 0, h = 0, border = 0, depth = 0;
        XGetGeometry(m_d, Window(window), &root, &x, &y, &w, &h, &border, &depth);
        // XGetGeometry gives a position relative to the parent, which is the frame once the window
        // manager has reparented the window. Translating the client's own origin gives root
        // coordinates, without the title bar.
        XTranslateCoordinates(m_d, Window(window), root, 0, 0, &rx, &ry, &child);
        return QRect(rx, ry, int(w), int(h));
    }
    void activate(quint64 window)
    {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = Window(window);
        ev.xclient.message_type = XInternAtom(m_d, "_NET_ACTIVE_WINDOW", False);
        ev.xclient.format = 32;
        // Source indication 2 marks the request as coming from a pager, that is, a direct user
        // action; window managers may refuse a plain application's request to prevent focus
        // stealing.
        ev.xclient.data.l[0] = 2;
        XSendEvent(m_d, DefaultRootWindow(m_d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        // Nothing here waits for a reply, so without the flush the event could stay in Xlib's
        // output buffer.
        XFlush(m_d);
    }
    // False if either window is not listed. With a stack of {A, B, C}, above(C, A) compares index
    // 2 with 0 and is true.
    bool above(quint64 upper, quint64 lower)
    {
        const QList<quint64> s = stacking();
        return s.contains(upper) && s.contains(lower) && s.indexOf(upper) > s.indexOf(lower);
    }

private:
    Display *m_d;
};

// A window of another process with the focus.
struct OtherProcess {
    QProcess process;
    quint64 window = 0;
    // Waits for the child's first output line or its exit, then for its window, then for the
    // focus. Timeouts are not reported here, so a test must assert on window and on the active
    // window afterwards.
    OtherProcess(XState &x, const QString &title)
    {
        process.start(QStringLiteral(QUOVELL_TEXTFIELD_APP), {"--target-title", title, "--target-at", "200,150"});
        waitUntil([&] {
            // QProcess takes in the child's output through the event loop, so canReadLine needs
            // events to be processed.
            QCoreApplication::processEvents();
            return process.canReadLine() || process.state() == QProcess::NotRunning;
        }, 15000);
        waitUntil([&] { return (window = x.windowTitled(title)) != 0; }, 10000);
        x.activate(window);
        waitUntil([&] { return x.activeWindow() == window; }, 10000);
    }
    ~OtherProcess()
    {
        process.write("quit\n");
        process.closeWriteChannel();
        if (!process.waitForFinished(3000))
            process.kill();
    }
};

} // namespace

TEST(InCallWindowsX11, DetailWindowOpensCentredAboveTheMainWindowAndAnotherProcess)
{
    XState x;
    ASSERT_TRUE(x.ok());
    QWidget main;
    main.setWindowTitle("Quovell main");
    main.resize(700, 500);
    main.show();
    const quint64 mainId = main.winId();
    ASSERT_TRUE(waitUntil([&] { return x.stacking().contains(mainId); }, 10000));

    OtherProcess other(x, "Other process window");
    ASSERT_NE(other.window, 0u);
    ASSERT_EQ(x.activeWindow(), other.window);

    BehavioralProfile profile = BehavioralProfile::empty();
    BehavioralProfileDetailWindow detail(profile, "You", RLTheme::accentGreen(), std::nullopt, std::nullopt);
    detail.show();
    const quint64 detailId = detail.winId();
    ASSERT_TRUE(waitUntil([&] { return x.stacking().contains(detailId); }, 10000));
    EXPECT_EQ(x.title(detailId), QStringLiteral("You — Behavioral Profile"));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect placed = x.geometry(detailId);
    EXPECT_EQ(placed.size(), QSize(420, 580));
    EXPECT_LE(std::abs(placed.center().x() - screen.center().x()), 2);
    // The window manager's title bar may push the client down a little.
    EXPECT_LE(std::abs(placed.center().y() - screen.center().y()), 40);
    EXPECT_TRUE(x.states(detailId).contains("_NET_WM_STATE_ABOVE")) << x.states(detailId).join(",").toStdString();

    // The main window and the other process come forward; the detail window stays above them.
    main.raise();
    main.activateWindow();
    x.activate(other.window);
    ASSERT_TRUE(waitUntil([&] { return x.activeWindow() == other.window; }, 10000));
    // The focus can change before restacking is finished, so the stacking order is read only after
    // this wait.
    ASSERT_TRUE(waitForWindowManager());
    EXPECT_TRUE(x.above(detailId, other.window));
    EXPECT_TRUE(x.above(detailId, mainId));
}

TEST(InCallWindowsX11, FloatingWindowsStayOnTopOnEveryDesktopWithoutTakingTheFocus)
{
    XState x;
    ASSERT_TRUE(x.ok());
    UserDefaults defaults;
    UserDefaults::setStandard(&defaults);
    OtherProcess other(x, "Focused elsewhere");
    ASSERT_EQ(x.activeWindow(), other.window);
    {
        // The inner block destroys the panel, widget and services before the standard defaults are
        // reset and the local defaults object goes away.
        RellumoService service;
        BehavioralProfileManager profiles;
        LiveFeedbackWindow widget;
        InCallAssistPanel panel(service, profiles, widget);
        panel.show(QStringLiteral("Ann"));
        widget.showListening();
        const quint64 panelId = panel.winId();
        const quint64 widgetId = widget.winId();
        // Openbox keeps "on every desktop" as desktop 0xFFFFFFFF rather than the sticky state.
        auto everywhere = [&](quint64 id) {
            // The mask keeps the low 32 bits, so the comparison holds even if the value was
            // sign-extended into a 64-bit long. A missing property reads as 0 and does not match.
            return (x.longs(id, "_NET_WM_DESKTOP", XA_CARDINAL).value(0) & 0xFFFFFFFFu) == 0xFFFFFFFFu
                || x.states(id).contains("_NET_WM_STATE_STICKY");
        };
        ASSERT_TRUE(waitUntil([&] { return everywhere(panelId) && everywhere(widgetId); }, 10000))
            << x.states(panelId).join(",").toStdString() << " / " << x.states(widgetId).join(",").toStdString();
        ASSERT_TRUE(waitForWindowManager());
        for (quint64 id : {panelId, widgetId}) {
            EXPECT_TRUE(x.states(id).contains("_NET_WM_STATE_ABOVE")) << x.states(id).join(",").toStdString();
            EXPECT_TRUE(x.above(id, other.window));
        }
        EXPECT_EQ(x.activeWindow(), other.window) << "the floating windows took the focus";

        // Feedback while another application has the focus changes nothing about it.
        panel.rellumoServiceDidReceiveFeedback(service, {{"feedbackSummary", "Ask about the budget"},
                                                         {"suggestions", QVariantList{"Mention Q3"}}});
        // Gives a late focus change time to show up before the check below.
        ASSERT_TRUE(waitForWindowManager());
        EXPECT_EQ(x.activeWindow(), other.window);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect widgetAt = x.geometry(widgetId);
        // The widget sits 12 pixels in from the top right of the available area. With an area
        // whose right() is 1919, its right edge is expected at 1907, and 1905 to 1909 passes.
        EXPECT_LE(std::abs(widgetAt.right() - (area.right() - 12)), 2);
        EXPECT_LE(std::abs(widgetAt.top() - (area.top() + 12)), 2);
    }
    UserDefaults::setStandard(nullptr);
}
