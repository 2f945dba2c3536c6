// The clipboard as the display keeps it, through QtClipboard on a private X session: another
// program's copy is known by a round trip before this program's toolkit hears of it, a read counts
// for the program that asked for the data (not for one that asked only which formats there are),
// and a text whose offer has ended is served empty.
#include "core/Scheduler.h"
#include "platform/QtClipboard.h"
#include "platform/X11ClipboardReader.h"

#include "support/DisplayClipboardTest.h"
#include "support/TestUtil.h"

#include <QClipboard>
#include <QGuiApplication>

#include <chrono>
#include <future>

#include <poll.h>
#include <gtest/gtest.h>

// After gtest: Xlib defines macros (None) that gtest uses as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using Selection = Clipboard::Selection;

// Another program on a connection of its own, with a window of its own.
struct OtherProgram {
    Display *display = XOpenDisplay(nullptr);
    Window window = display ? XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0) : 0;
    ~OtherProgram()
    {
        if (display)
            XCloseDisplay(display);
    }

    void copy(const char *selection)
    {
        XSetSelectionOwner(display, XInternAtom(display, selection, False), window, CurrentTime);
        XSync(display, False);
    }

    // The display's time now: the time of a change this program makes to its own window. The next
    // change anyone makes is at a later time.
    Time now()
    {
        const Time at = stamp();
        // Until the display's clock has moved past it, as its next stamp shows (bounded).
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (stamp() <= at && std::chrono::steady_clock::now() < end) {
        }
        return at;
    }

    // The time the display gives a change this program makes to its own window now.
    Time stamp()
    {
        XSelectInput(display, window, PropertyChangeMask);
        const Atom stamp = XInternAtom(display, "QUOVELL_TEST_STAMP", False);
        XChangeProperty(display, window, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XEvent event;
        XWindowEvent(display, window, PropertyChangeMask, &event);
        return event.xproperty.time;
    }

    // Asks the clipboard's owner for target, as a paste key pressed at `at` does, and waits for the
    // answer (bounded); the answer's data.
    std::optional<QByteArray> convert(const char *target, Time at = CurrentTime)
    {
        const Atom property = XInternAtom(display, "QUOVELL_TEST_READ", False);
        XConvertSelection(display, XInternAtom(display, "CLIPBOARD", False), XInternAtom(display, target, False),
            property, window, at);
        XFlush(display);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        XEvent event;
        while (std::chrono::steady_clock::now() < end) {
            if (!XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) {
                // Until the server sends this connection something, within what is left of the bound.
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
                pollfd connection{ConnectionNumber(display), POLLIN, 0};
                ::poll(&connection, 1, int(std::max<qint64>(0, left.count())));
                continue;
            }
            if (event.xselection.property == None)
                return QByteArray();
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char *data = nullptr;
            XGetWindowProperty(display, window, property, 0, 1 << 16, True, AnyPropertyType, &type, &format, &items,
                &after, &data);
            QByteArray bytes(reinterpret_cast<const char *>(data), format == 8 ? int(items) : 0);
            // Items of 32 bits (atoms) come as longs: kept as 32 bits each.
            for (unsigned long i = 0; format == 32 && i < items; ++i) {
                const auto item = quint32(reinterpret_cast<const unsigned long *>(data)[i]);
                bytes.append(reinterpret_cast<const char *>(&item), sizeof item);
            }
            if (data)
                XFree(data);
            return bytes;
        }
        return std::nullopt;
    }
};

// Run on a worker while this thread keeps its event loop turning: this process is the owner that answers.
std::optional<QByteArray> convertWhileServing(OtherProgram &other, const char *target, Time at = CurrentTime)
{
    auto result = std::async(std::launch::async, [&other, target, at] { return other.convert(target, at); });
    EXPECT_TRUE(waitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000));
    return result.get();
}

class X11SelectionsTest : public DisplayClipboardTest {
protected:
    QtClipboard clipboard;

    // The toolkit sets the owner with the last time it heard of: it is current once it has caught up
    // with the display (a write with an older time than the last change is refused by the display).
    // The read that checks it is made before the last write, which counts the reads anew.
    void own(const QByteArray &text)
    {
        OtherProgram checker;
        ASSERT_TRUE(waitUntil(
            [&] {
                clipboard.setUtf8Text(text);
                return convertWhileServing(checker, "UTF8_STRING") == std::optional<QByteArray>(text);
            },
            10000));
        clipboard.setUtf8Text(text);
        ASSERT_FALSE(clipboard.takenSinceOwnWrite(Selection::clipboard));
    }
};

} // namespace

// Another program takes the clipboard: a round trip to the display knows it while the toolkit,
// which hears of it on its event loop, still believes this program owns it.
TEST_F(X11SelectionsTest, AnotherProgramsCopyIsKnownBeforeTheToolkitHearsOfIt)
{
    ASSERT_NO_FATAL_FAILURE(own("ours"));
    const Clipboard::Moment before = clipboard.moment();
    EXPECT_FALSE(clipboard.takenSince(before, Selection::clipboard));
    EXPECT_FALSE(clipboard.takenSinceOwnWrite(Selection::clipboard));

    OtherProgram other;
    ASSERT_TRUE(other.display);
    other.copy("CLIPBOARD");
    // No turn of the event loop in between.
    EXPECT_TRUE(QGuiApplication::clipboard()->ownsClipboard()) << "the toolkit was told at once";
    EXPECT_TRUE(clipboard.takenSince(before, Selection::clipboard));
    EXPECT_TRUE(clipboard.takenSinceOwnWrite(Selection::clipboard));
    EXPECT_FALSE(clipboard.takenSince(before, Selection::primary));

    // The toolkit hears of it later; once this program writes again the copy is behind it.
    EXPECT_TRUE(waitUntil([] { return !QGuiApplication::clipboard()->ownsClipboard(); }, 5000));
    const Clipboard::Moment after = clipboard.moment();
    ASSERT_NO_FATAL_FAILURE(own("ours again"));
    EXPECT_FALSE(clipboard.takenSince(after, Selection::clipboard));
    other.copy("PRIMARY");
    EXPECT_TRUE(clipboard.takenSince(after, Selection::primary));
    EXPECT_FALSE(clipboard.takenSince(after, Selection::clipboard));
}

// A read counts for the program whose window asked for the data, from the write on; asking which
// formats there are reads nothing.
TEST_F(X11SelectionsTest, AReadCountsForTheProgramThatAskedForTheData)
{
    OtherProgram reader;
    OtherProgram bystander;
    ASSERT_TRUE(reader.display && bystander.display);
    ASSERT_NO_FATAL_FAILURE(own("served text"));

    EXPECT_TRUE(convertWhileServing(reader, "TARGETS").has_value());
    EXPECT_FALSE(clipboard.readBy(Selection::clipboard, reader.window));
    EXPECT_FALSE(clipboard.readBy(Selection::clipboard, 0));

    EXPECT_EQ(convertWhileServing(reader, "UTF8_STRING"), std::optional<QByteArray>("served text"));
    EXPECT_TRUE(clipboard.readBy(Selection::clipboard, reader.window));
    EXPECT_TRUE(clipboard.readBy(Selection::clipboard, 0));
    EXPECT_FALSE(clipboard.readBy(Selection::clipboard, bystander.window));
    EXPECT_FALSE(clipboard.readBy(Selection::primary, reader.window));

    ASSERT_NO_FATAL_FAILURE(own("the next text"));
    EXPECT_FALSE(clipboard.readBy(Selection::clipboard, reader.window));
}

// Once its offer has ended, the text is served empty to whoever asks; this program still knows
// what it put there.
TEST_F(X11SelectionsTest, ATextWhoseOfferEndedIsServedEmpty)
{
    bool offered = true;
    ASSERT_NO_FATAL_FAILURE(own("before"));
    clipboard.offerUtf8Text("stopped reply", Selection::clipboard, [&] { return offered; }, Clipboard::Use::pasteOnly);
    OtherProgram reader;
    ASSERT_TRUE(reader.display);
    EXPECT_EQ(convertWhileServing(reader, "UTF8_STRING"), std::optional<QByteArray>("stopped reply"));
    offered = false;
    EXPECT_EQ(convertWhileServing(reader, "UTF8_STRING"), std::optional<QByteArray>(QByteArray()));
    EXPECT_TRUE(clipboard.holdsOwnUtf8("stopped reply"));
    EXPECT_TRUE(clipboard.readBy(Selection::clipboard, reader.window));
}

// Each program's reads are told apart in time too: a clipboard manager asking now and then does not
// make the reads of the program a paste was meant for any later.
TEST_F(X11SelectionsTest, WhenAProgramLastReadIsItsOwn)
{
    OtherProgram reader;
    OtherProgram manager;
    ASSERT_TRUE(reader.display && manager.display);
    ASSERT_NO_FATAL_FAILURE(own("served text"));
    EXPECT_FALSE(clipboard.lastReadAt(Selection::clipboard, reader.window).has_value());

    EXPECT_EQ(convertWhileServing(reader, "UTF8_STRING"), std::optional<QByteArray>("served text"));
    const std::optional<double> readerRead = clipboard.lastReadAt(Selection::clipboard, reader.window);
    ASSERT_TRUE(readerRead.has_value());
    EXPECT_FALSE(clipboard.lastReadAt(Selection::clipboard, manager.window).has_value());
    // The next read comes once the clock has moved past the first.
    ASSERT_TRUE(waitUntil([&] { return Scheduler::shared().uptime() > *readerRead; }, 5000));
    EXPECT_EQ(convertWhileServing(manager, "UTF8_STRING"), std::optional<QByteArray>("served text"));
    EXPECT_EQ(clipboard.lastReadAt(Selection::clipboard, reader.window), readerRead);
    const std::optional<double> managerRead = clipboard.lastReadAt(Selection::clipboard, manager.window);
    ASSERT_TRUE(managerRead.has_value());
    EXPECT_GT(*managerRead, *readerRead);
    EXPECT_EQ(clipboard.lastReadAt(Selection::clipboard, 0), managerRead);
}

// A text put there only to be pasted carries the hint clipboard managers honour for passwords; a
// copy for the user does not.
TEST_F(X11SelectionsTest, ATextOnlyToBePastedIsMarkedForClipboardManagers)
{
    ASSERT_NO_FATAL_FAILURE(own("before"));
    OtherProgram manager;
    ASSERT_TRUE(manager.display);
    clipboard.offerUtf8Text("pasted text", Selection::clipboard, {}, Clipboard::Use::pasteOnly);
    EXPECT_EQ(convertWhileServing(manager, "x-kde-passwordManagerHint"), std::optional<QByteArray>("secret"));
    EXPECT_EQ(convertWhileServing(manager, "UTF8_STRING"), std::optional<QByteArray>("pasted text"));
    clipboard.offerUtf8Text("left for the user", Selection::clipboard, {}, Clipboard::Use::copy);
    EXPECT_EQ(convertWhileServing(manager, "UTF8_STRING"), std::optional<QByteArray>("left for the user"));
    EXPECT_EQ(convertWhileServing(manager, "x-kde-passwordManagerHint"), std::optional<QByteArray>(QByteArray()));
}

// Emptying the clipboard never takes another program's copy away, whether or not the toolkit has
// heard of it yet.
TEST_F(X11SelectionsTest, EmptyingTheClipboardLeavesAnotherProgramsCopy)
{
    OtherProgram other;
    ASSERT_TRUE(other.display);
    const Atom clipboardAtom = XInternAtom(other.display, "CLIPBOARD", False);
    for (const bool heard : {false, true}) {
        SCOPED_TRACE(heard ? "the toolkit has heard of it" : "the toolkit has not heard of it yet");
        ASSERT_NO_FATAL_FAILURE(own("ours"));
        other.copy("CLIPBOARD");
        if (heard) {
            ASSERT_TRUE(waitUntil([] { return !QGuiApplication::clipboard()->ownsClipboard(); }, 5000));
        }
        clipboard.clear();
        clipboard.setContents({});
        XSync(other.display, False);
        EXPECT_EQ(XGetSelectionOwner(other.display, clipboardAtom), other.window);
        // The toolkit writes with the latest time it has heard of: it takes the clipboard again once
        // it has heard of the other program's copy.
        EXPECT_TRUE(waitUntil([] { return !QGuiApplication::clipboard()->ownsClipboard(); }, 5000));
    }
    // Its own copy it empties.
    ASSERT_NO_FATAL_FAILURE(own("ours"));
    clipboard.clear();
    XSync(other.display, False);
    EXPECT_EQ(XGetSelectionOwner(other.display, clipboardAtom), Window(None));
}

// An application that gets to its paste key late asks with the key's time, after this program wrote
// the clipboard again: it is served what was there when the key was pressed. A text only to be
// pasted is served in every text format, and empty once its offer ended; while this program's copy
// for the user was there, no text to be pasted is handed out; a request without a time, or made
// after the latest write, gets what is there now.
TEST_F(X11SelectionsTest, ALateRequestGetsWhatWasThereAtItsTime)
{
    OtherProgram application;
    ASSERT_TRUE(application.display);
    ASSERT_NO_FATAL_FAILURE(own("before"));
    bool firstOffered = true;
    clipboard.offerUtf8Text("first paste", Selection::clipboard, [&] { return firstOffered; }, Clipboard::Use::pasteOnly);
    const Time firstKey = application.now();
    clipboard.setText(QStringLiteral("the user's copy"));
    const Time copyKey = application.now();
    clipboard.offerUtf8Text("second paste", Selection::clipboard, {}, Clipboard::Use::pasteOnly);
    const Time secondKey = application.now();
    clipboard.offerUtf8Text("third paste", Selection::clipboard, {}, Clipboard::Use::pasteOnly);

    struct Case {
        const char *name;
        Time at;
        const char *target;
        std::optional<QByteArray> served;
    };
    const Case cases[] = {
        {"the first paste's key", firstKey, "UTF8_STRING", "first paste"},
        {"the first paste's key, as text/plain", firstKey, "text/plain;charset=utf-8", "first paste"},
        {"the first paste's key, as STRING", firstKey, "STRING", "first paste"},
        {"the second paste's key", secondKey, "UTF8_STRING", "second paste"},
        {"while the user's copy was there", copyKey, "UTF8_STRING", QByteArray()},
        {"no time", CurrentTime, "UTF8_STRING", "third paste"},
        {"now", application.now(), "UTF8_STRING", "third paste"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(convertWhileServing(application, c.target, c.at), c.served);
    }
    const auto targets = convertWhileServing(application, "TARGETS", firstKey);
    ASSERT_TRUE(targets.has_value());
    const auto *atoms = reinterpret_cast<const quint32 *>(targets->constData());
    QList<quint32> listed(atoms, atoms + targets->size() / 4);
    EXPECT_TRUE(listed.contains(quint32(XInternAtom(application.display, "UTF8_STRING", False))));
    EXPECT_TRUE(listed.contains(quint32(XInternAtom(application.display, "x-kde-passwordManagerHint", False))));
    EXPECT_TRUE(clipboard.readBy(Selection::clipboard, application.window));

    firstOffered = false;
    EXPECT_EQ(convertWhileServing(application, "UTF8_STRING", firstKey), std::optional<QByteArray>(QByteArray()));
}

// A paste not read yet whose text grew: an application whose key was pressed while any earlier text
// of it was there reads the whole, once it gets to its key; one pressed before that paste began does
// not.
TEST_F(X11SelectionsTest, ARevisedPasteIsWhatItsLateReaderGets)
{
    OtherProgram application;
    ASSERT_TRUE(application.display);
    ASSERT_NO_FATAL_FAILURE(own("before"));
    clipboard.offerUtf8Text("an earlier paste", Selection::clipboard, {}, Clipboard::Use::pasteOnly);
    const Time earlierKey = application.now();
    const Clipboard::Moment since = clipboard.moment();
    clipboard.offerUtf8Text("owed ", Selection::clipboard, {}, Clipboard::Use::pasteOnly);
    const Time owedKey = application.now();
    clipboard.reviseUtf8Text("owed and more", Selection::clipboard, {}, since);
    const Time revisedKey = application.now();
    clipboard.offerUtf8Text("a later paste", Selection::clipboard, {}, Clipboard::Use::pasteOnly);

    EXPECT_EQ(convertWhileServing(application, "UTF8_STRING", owedKey), std::optional<QByteArray>("owed and more"));
    EXPECT_EQ(convertWhileServing(application, "UTF8_STRING", revisedKey), std::optional<QByteArray>("owed and more"));
    EXPECT_EQ(convertWhileServing(application, "UTF8_STRING", earlierKey), std::optional<QByteArray>("an earlier paste"));
}
