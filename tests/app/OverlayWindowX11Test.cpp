#include "voice/OverlayWindow.h"

#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// Reads window properties on a connection of its own, as the window manager sees them.
class XProps {
public:
    XProps() : m_d(XOpenDisplay(nullptr)) {}
    ~XProps()
    {
        if (m_d)
            XCloseDisplay(m_d);
    }
    bool ok() const { return m_d != nullptr; }

    QList<quint64> longs(quint64 window, const char *name, Atom type)
    {
        QList<quint64> out;
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(m_d, Window(window), XInternAtom(m_d, name, False), 0, 64, False, type, &actual,
                &format, &count, &after, &data) == Success && data && format == 32) {
            const long *values = reinterpret_cast<const long *>(data);
            for (unsigned long i = 0; i < count; ++i)
                out << quint64(values[i]);
        }
        if (data)
            XFree(data);
        return out;
    }
    QStringList atomNames(quint64 window, const char *name)
    {
        QStringList names;
        for (quint64 a : longs(window, name, XA_ATOM)) {
            char *n = XGetAtomName(m_d, Atom(a));
            names << QString::fromLatin1(n);
            XFree(n);
        }
        return names;
    }
    quint64 activeWindow() { return longs(DefaultRootWindow(m_d), "_NET_ACTIVE_WINDOW", XA_WINDOW).value(0); }
    quint64 inputFocus()
    {
        Window w = None;
        int revert = 0;
        XGetInputFocus(m_d, &w, &revert);
        return quint64(w);
    }
    // The window manager's frame around a client, or the client itself when it has none.
    quint64 topLevelOf(quint64 window)
    {
        Window w = Window(window), root = None, parent = None, *children = nullptr;
        unsigned int n = 0;
        while (XQueryTree(m_d, w, &root, &parent, &children, &n)) {
            if (children)
                XFree(children);
            if (parent == root || parent == None)
                break;
            w = parent;
        }
        return quint64(w);
    }
    QRect geometry(quint64 window)
    {
        Window root = None, child = None;
        int x = 0, y = 0, rx = 0, ry = 0;
        unsigned int w = 0, h = 0, border = 0, depth = 0;
        XGetGeometry(m_d, Window(window), &root, &x, &y, &w, &h, &border, &depth);
        XTranslateCoordinates(m_d, Window(window), root, 0, 0, &rx, &ry, &child);
        return QRect(rx, ry, int(w), int(h));
    }

private:
    Display *m_d;
};

QString statusColourName(const QColor &c)
{
    return QString("rgb(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// Close enough to the colour once drawn over the desktop behind it.
bool near(const QColor &seen, const QColor &wanted, int tolerance = 60)
{
    return std::abs(seen.red() - wanted.red()) + std::abs(seen.green() - wanted.green())
        + std::abs(seen.blue() - wanted.blue()) <= tolerance;
}

} // namespace

TEST(OverlayWindowX11, FramelessToolAboveOthersThatLeavesTheFocusWhereItWas)
{
    XProps x;
    ASSERT_TRUE(x.ok());

    // The application the user is typing in.
    QWidget editor;
    editor.setWindowTitle("Overlay focus target");
    auto *field = new QLineEdit(&editor);
    (new QVBoxLayout(&editor))->addWidget(field);
    editor.resize(500, 300);
    editor.move(300, 200);
    editor.show();
    editor.activateWindow();
    field->setFocus();
    const quint64 editorId = editor.winId();
    ASSERT_TRUE(waitUntil([&] { return x.activeWindow() == editorId && QGuiApplication::focusWindow(); }, 10000))
        << "the editor never became active";

    // A bright window behind the overlay's corner, to see through the gaps between its pills.
    QWidget desk;
    desk.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    desk.setAttribute(Qt::WA_ShowWithoutActivating);
    desk.setAutoFillBackground(true);
    QPalette pal = desk.palette();
    pal.setColor(QPalette::Window, QColor(250, 250, 250));
    desk.setPalette(pal);
    const QRect area = OverlayWindow::visibleFrame();
    desk.setGeometry(area.left(), area.bottom() + 1 - 200, 340, 200);
    desk.show();
    desk.lower();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&desk));
    ASSERT_TRUE(waitUntil([&] { return x.activeWindow() == editorId; }, 10000)) << "the desk took the focus";

    QList<OverlayWindow::RequestSnapshot> requests{
        {QUuid("10000000-0000-0000-0000-000000000000"), "⏳ Notes - Processing...", "Processing"},
        {QUuid("20000000-0000-0000-0000-000000000000"), "⚡ Mail - 128 chars", "Streaming"},
    };
    OverlayWindow::RequestSource source;
    source.getActiveRequests = [&] { return requests; };
    source.activeRequestCount = [&] { return int(requests.size()); };
    OverlayWindow overlay(source);
    overlay.showRecording();
    overlay.updateAudioLevel(0.6f);
    const quint64 overlayId = overlay.winId();
    ASSERT_TRUE(waitUntil([&] { return overlay.isVisible() && x.geometry(overlayId).width() == 300; }, 10000));
    drainMainQueue();

    // Where the pill sits: 12 points from the left and bottom edges of the visible desktop.
    const QRect frame = OverlayWindow::visibleFrame();
    const QRect placed = x.geometry(overlayId);
    EXPECT_EQ(placed.size(), QSize(300, 156));
    EXPECT_EQ(placed.left(), frame.left() + 12);
    EXPECT_EQ(placed.bottom(), frame.bottom() - 12);

    // Frameless: the window manager put no frame around it.
    const quint64 top = x.topLevelOf(overlayId);
    EXPECT_EQ(x.geometry(top), placed) << "a frame was added";
    const QList<quint64> motif = x.longs(overlayId, "_MOTIF_WM_HINTS", AnyPropertyType);
    ASSERT_GE(motif.size(), 3);
    EXPECT_TRUE(motif[0] & 2) << "decorations not set";
    EXPECT_EQ(motif[2], 0u) << "decorations asked for";
    // A tool window kept above the others.
    EXPECT_TRUE(x.atomNames(overlayId, "_NET_WM_WINDOW_TYPE").contains("_NET_WM_WINDOW_TYPE_UTILITY"))
        << x.atomNames(overlayId, "_NET_WM_WINDOW_TYPE").join(' ').toStdString();
    EXPECT_TRUE(x.atomNames(overlayId, "_NET_WM_STATE").contains("_NET_WM_STATE_ABOVE"))
        << x.atomNames(overlayId, "_NET_WM_STATE").join(' ').toStdString();

    // The focus stayed with the editor.
    EXPECT_EQ(x.activeWindow(), editorId);
    EXPECT_FALSE(overlay.isActiveWindow());
    EXPECT_TRUE(field->hasFocus());
    EXPECT_NE(x.topLevelOf(x.inputFocus()), top);

    // What the user sees, kept for a look.
    QTemporaryDir dir(QDir::tempPath() + "/quovell-overlay-XXXXXX");
    dir.setAutoRemove(false);
    auto grab = [&] {
        return QGuiApplication::primaryScreen()->grabWindow(0, placed.x(), placed.y(), placed.width(),
            placed.height()).toImage();
    };
    // The server draws on its own time: grab until the top pill is on screen.
    QImage shot;
    waitUntil([&] {
        shot = grab();
        return near(shot.pixelColor(16, 156 - 132), OverlayWindow::colorForStatus("Streaming"), 90);
    });
    const QString path = dir.filePath("overlay.png");
    ASSERT_TRUE(shot.save(path));
    std::printf("overlay screenshot: %s\n", qPrintable(path));

    // Sampled at the middle line of each pill, between its rounded end and its dot: pills by id
    // from the bottom, the recording pill lowest.
    const QColor recording = shot.pixelColor(38, 156 - 22);
    const QColor processing = shot.pixelColor(16, 156 - 76);
    const QColor streaming = shot.pixelColor(16, 156 - 132);
    EXPECT_TRUE(near(recording, QColor(26, 26, 26))) << statusColourName(recording).toStdString();
    EXPECT_TRUE(near(processing, OverlayWindow::colorForStatus("Processing"), 90))
        << statusColourName(processing).toStdString();
    EXPECT_TRUE(near(streaming, OverlayWindow::colorForStatus("Streaming"), 90))
        << statusColourName(streaming).toStdString();
    // Corners and gaps show what lies behind, not black.
    for (const QPoint &p : {QPoint(1, 1), QPoint(298, 1), QPoint(150, 156 - 50), QPoint(4, 156 - 22)})
        EXPECT_GT(shot.pixelColor(p).lightness(), 200) << p.x() << "," << p.y();
    // The stop buttons sit on the right of each pill, lighter than the pill.
    EXPECT_GT(shot.pixelColor(10 + 252, 156 - 76).lightness(), processing.lightness());
}
