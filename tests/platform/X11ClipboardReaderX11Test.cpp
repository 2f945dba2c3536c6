#include "platform/X11ClipboardReader.h"

#include "support/DisplayClipboardTest.h"
#include "support/TestUtil.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>

#include <poll.h>

// After gtest: Xlib defines macros (None) that gtest uses as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// Reads on a worker while this thread keeps its event loop turning: the test process itself may
// be the owner that has to answer.
std::optional<Clipboard::Contents> readWhileServing(const QStringList &formats, X11ClipboardReader::Limits limits = {},
    X11ClipboardReader::Selection selection = X11ClipboardReader::Selection::clipboard)
{
    auto result = std::async(
        std::launch::async, [formats, limits, selection] { return X11ClipboardReader::read(formats, limits, selection); });
    // The read ends by itself within its limits; until then this thread serves, since stopping to
    // wait would starve a read of this process's own clipboard.
    const bool ended = waitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        limits.totalMs + limits.timeoutMs + 10000);
    EXPECT_TRUE(ended) << "the read outlived its own limits";
    return result.get();
}

const QStringList formats = {QStringLiteral("text/plain"), QStringLiteral("text/html"), QStringLiteral("image/png")};

class X11ClipboardReaderTest : public DisplayClipboardTest {
protected:

    void own(const QByteArray &text, const QByteArray &html = {})
    {
        auto *data = new QMimeData;
        data->setData(QStringLiteral("text/plain"), text);
        if (!html.isEmpty())
            data->setHtml(QString::fromUtf8(html));
        QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    }
};

} // namespace

// The PRIMARY selection is read apart from the clipboard; nobody owning it reads as empty.
TEST_F(X11ClipboardReaderTest, ReadsThePrimarySelectionApartFromTheClipboard)
{
    using Selection = X11ClipboardReader::Selection;
    own("on the clipboard");
    auto *selected = new QMimeData;
    selected->setData(QStringLiteral("text/plain"), "selected");
    QGuiApplication::clipboard()->setMimeData(selected, QClipboard::Selection);
    EXPECT_EQ(readWhileServing(formats, {}, Selection::clipboard),
        (Clipboard::Contents{{QStringLiteral("text/plain"), "on the clipboard"}}));
    EXPECT_EQ(readWhileServing(formats, {}, Selection::primary),
        (Clipboard::Contents{{QStringLiteral("text/plain"), "selected"}}));
    QGuiApplication::clipboard()->clear(QClipboard::Selection);
    EXPECT_EQ(readWhileServing(formats, {}, Selection::primary), Clipboard::Contents{});
}

TEST_F(X11ClipboardReaderTest, ReadsTheFormatsOfferedInOnePieceOrIncrementally)
{
    struct Case {
        const char *name;
        QByteArray text;
        QByteArray html;
    } cases[] = {
        {"short, with html", QByteArray("Grüße 😀 from the user"), QByteArray("<b>Grüße</b>")},
        {"text only", QByteArray("just text"), {}},
        {"three megabytes in one property", QByteArray(3 * 1024 * 1024, 'x') + QByteArray("end"), {}},
        // Above what one request may carry (16 MiB with big requests): the owner sends pieces.
        {"twenty megabytes in pieces", QByteArray(20 * 1024 * 1024, 'z') + QByteArray("end"), {}},
    };
    // Megabytes through a sanitized build on a loaded machine take their time: the bound of the
    // whole read and of one answer are tested on their own.
    X11ClipboardReader::Limits roomy;
    roomy.timeoutMs = 20000;
    roomy.totalMs = 60000;
    for (const Case &c : cases) {
        own(c.text, c.html);
        const auto read = readWhileServing(formats, roomy);
        ASSERT_TRUE(read.has_value()) << c.name;
        Clipboard::Contents expected{{QStringLiteral("text/plain"), c.text}};
        if (!c.html.isEmpty())
            expected.insert(QStringLiteral("text/html"), c.html);
        EXPECT_EQ(read->keys(), expected.keys()) << c.name;
        EXPECT_TRUE(read->value(QStringLiteral("text/plain")) == c.text) << c.name << " " << read->value("text/plain").size();
        if (!c.html.isEmpty()) {
            EXPECT_EQ(QString::fromUtf8(read->value(QStringLiteral("text/html"))), QString::fromUtf8(c.html)) << c.name;
        }
    }
}

TEST_F(X11ClipboardReaderTest, NoOwnerIsAnEmptyClipboardAndTooMuchIsNotRead)
{
    QGuiApplication::clipboard()->clear();
    waitUntil([] { return false; }, 100);
    const auto none = readWhileServing(formats);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->isEmpty());

    own(QByteArray(2 * 1024 * 1024, 'y'));
    EXPECT_FALSE(readWhileServing(formats, {2000, 1024 * 1024}).has_value());
    // The same clipboard within the cap is read.
    EXPECT_TRUE(readWhileServing(formats, {2000, 4 * 1024 * 1024}).has_value());
}

// An owner that never answers: the read gives up after its time-out and says it could not read.
TEST_F(X11ClipboardReaderTest, AnOwnerThatDoesNotAnswerEndsTheReadAtItsTimeOut)
{
    Display *hung = XOpenDisplay(nullptr);
    ASSERT_NE(hung, nullptr);
    const Window window = XCreateSimpleWindow(hung, DefaultRootWindow(hung), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(hung, "CLIPBOARD", False);
    XSetSelectionOwner(hung, clipboard, window, CurrentTime);
    XSync(hung, False);
    ASSERT_EQ(XGetSelectionOwner(hung, clipboard), window);

    const auto read = readWhileServing(formats, {300, 1024});
    EXPECT_FALSE(read.has_value());
    XCloseDisplay(hung);
}

namespace {

// A clipboard owner on a connection and thread of its own that offers text as an incremental
// transfer and sends it one byte per interval: a program that answers each request in time but
// takes its while over the whole. After `pieces` bytes it ends the transfer (-1: never).
class TricklingOwner {
public:
    TricklingOwner(int intervalMs, int pieces) : m_intervalMs(intervalMs), m_pieces(pieces)
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
        m_targets = XInternAtom(m_display, "TARGETS", False);
        m_utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        m_incr = XInternAtom(m_display, "INCR", False);
        XSetSelectionOwner(m_display, m_clipboard, m_window, CurrentTime);
        XSync(m_display, False);
        m_thread = std::thread([this] { serve(); });
    }
    ~TricklingOwner()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool owns() const { return m_display && m_thread.joinable(); }
    int piecesSent() const { return m_sent.load(); }

private:
    void reply(const XSelectionRequestEvent &request, Atom property)
    {
        XEvent notify{};
        notify.xselection.type = SelectionNotify;
        notify.xselection.requestor = request.requestor;
        notify.xselection.selection = request.selection;
        notify.xselection.target = request.target;
        notify.xselection.property = property;
        notify.xselection.time = request.time;
        XSendEvent(m_display, request.requestor, False, 0, &notify);
        XFlush(m_display);
    }

    void serve()
    {
        Window requestor = 0;
        Atom property = None;
        bool pieceAsked = false;
        auto nextPieceAt = std::chrono::steady_clock::now();
        while (!m_stop) {
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == SelectionRequest) {
                    const XSelectionRequestEvent &r = event.xselectionrequest;
                    if (r.target == m_targets) {
                        const long offered[] = {long(m_targets), long(m_utf8)};
                        XChangeProperty(m_display, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(offered), 2);
                        reply(r, r.property);
                    } else if (r.target == m_utf8) {
                        // Watch the reader delete the property: each deletion asks for the next piece.
                        XSelectInput(m_display, r.requestor, PropertyChangeMask);
                        const long size = 1;
                        XChangeProperty(m_display, r.requestor, r.property, m_incr, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(&size), 1);
                        requestor = r.requestor;
                        property = r.property;
                        reply(r, r.property);
                    } else {
                        reply(r, None);
                    }
                } else if (event.type == PropertyNotify && event.xproperty.window == requestor
                    && event.xproperty.atom == property && event.xproperty.state == PropertyDelete) {
                    pieceAsked = true;
                    nextPieceAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_intervalMs);
                }
            }
            if (pieceAsked && std::chrono::steady_clock::now() >= nextPieceAt) {
                pieceAsked = false;
                const bool last = m_pieces >= 0 && m_sent.load() >= m_pieces;
                const unsigned char byte = 't';
                XChangeProperty(m_display, requestor, property, m_utf8, 8, PropModeReplace, &byte, last ? 0 : 1);
                XFlush(m_display);
                if (!last)
                    ++m_sent;
            }
            pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
            poll(&fd, 1, 5);
        }
    }

    int m_intervalMs;
    int m_pieces;
    Display *m_display = nullptr;
    Window m_window = 0;
    Atom m_clipboard = 0, m_targets = 0, m_utf8 = 0, m_incr = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_sent{0};
    std::thread m_thread;
};

} // namespace

// Each piece of an incremental transfer comes within the time-out for one answer; the read as a
// whole still ends at its total, so a slow owner cannot hold the paste that waits on it.
TEST_F(X11ClipboardReaderTest, AnOwnerThatTricklesItsTextEndsTheReadAtItsTotal)
{
    struct Case {
        const char *name;
        int intervalMs;
        int pieces; // -1: the transfer never ends
        X11ClipboardReader::Limits limits;
        std::optional<QByteArray> text;
    } cases[] = {
        {"a short trickle is read whole", 20, 5, {}, QByteArray("ttttt")},
        {"a trickle past the total", 100, -1, {1000, 1024 * 1024, 1500}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TricklingOwner owner(c.intervalMs, c.pieces);
        ASSERT_TRUE(owner.owns());
        QElapsedTimer took;
        took.start();
        const auto read = readWhileServing({QStringLiteral("text/plain")}, c.limits);
        const qint64 ms = took.elapsed();
        if (!c.text) {
            EXPECT_FALSE(read.has_value());
            // The owner kept answering: more pieces than fit in one answer's time-out went by.
            EXPECT_GE(owner.piecesSent(), c.limits.timeoutMs / c.intervalMs);
            EXPECT_GE(ms, c.limits.totalMs - 50);
            RecordProperty("trickle_read_ms", int(ms));
            continue;
        }
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->value(QStringLiteral("text/plain")), *c.text);
    }
}
