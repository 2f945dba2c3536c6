// The running program is asked to end (the session's SIGTERM, or Quit in its tray menu) while the
// agent's typed text is being pasted into an application that has not read its paste yet. It ends
// in seconds; every program that asks for the clipboard or the PRIMARY selection meanwhile gets an
// answer, never the stopped text; and with a clipboard manager in the session (one that takes the
// CLIPBOARD_MANAGER selection and answers SAVE_TARGETS, as the ICCCM says) the user's copy is still
// on the clipboard once the program is gone. Every peer is faked on loopback.
#include "support/SpokenAnswerFixture.h"
#include "support/X11Sync.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

using namespace spokenreply;

namespace {

const QString userClipboard = QStringLiteral("USERCOPY-104");
const QString userSelection = QStringLiteral("USERSEL-104");
const QString typed = QStringLiteral("TYPED-Q ");
// The application takes its paste keys a minute later: its paste is still unread at the quit.
const QString neverInTime = QStringLiteral("60000");

// One read of a selection as `xclip -o` makes it (UTF8_STRING), on a connection of its own: the
// text, an empty text when its owner refused it or nobody owns it, nothing when no answer came in
// time (the owner neither answered nor let go).
std::optional<QString> readSelection(const char *selection, int timeoutMs)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return std::nullopt;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom property = XInternAtom(display, "QUOVELL_QUIT_TEST_READ", False);
    XConvertSelection(display, XInternAtom(display, selection, False), XInternAtom(display, "UTF8_STRING", False),
        property, window, CurrentTime);
    XFlush(display);
    std::optional<QString> text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    XEvent event;
    for (;;) {
        if (XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) {
            text = QString();
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char *data = nullptr;
            if (event.xselection.property != None
                && XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                       &items, &after, &data) == Success
                && format == 8 && data)
                text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(items));
            if (data)
                XFree(data);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline)
            break;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, 10);
        XEventsQueued(display, QueuedAfterReading);
    }
    XCloseDisplay(display);
    return text;
}

// Programs pasting all through the quit: reads of the clipboard and of PRIMARY, one after the
// other, each given a few seconds to be answered, from the start until stopped.
class Readers {
public:
    Readers()
        : m_thread([this] {
            for (bool clipboard = true; !m_stop; clipboard = !clipboard) {
                const char *which = clipboard ? "CLIPBOARD" : "PRIMARY";
                const auto text = readSelection(which, 3000);
                std::lock_guard lock(m_mutex);
                ++m_reads;
                if (!text)
                    m_unanswered << QString::fromLatin1(which);
                else
                    m_answers << QStringLiteral("%1=%2").arg(QString::fromLatin1(which), *text);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        })
    {
    }
    ~Readers() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int reads()
    {
        std::lock_guard lock(m_mutex);
        return m_reads;
    }
    QStringList unanswered()
    {
        std::lock_guard lock(m_mutex);
        return m_unanswered;
    }
    QStringList answers()
    {
        std::lock_guard lock(m_mutex);
        return m_answers;
    }

private:
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    int m_reads = 0;
    QStringList m_unanswered;
    QStringList m_answers;
    std::thread m_thread;
};

enum class Road { sigterm, trayQuit };

struct Case {
    const char *name;
    Road road;
    bool terminal; // pasted with Shift+Insert: the text goes into PRIMARY too
    bool manager;
};

class QuitDuringPaste : public SpokenAnswerFixture {
protected:
    QProcess manager;

    void TearDown() override
    {
        if (rig)
            rig->quitApp();
        stopManager();
    }

    void startManager()
    {
        manager.start(QStringLiteral(QUOVELL_CLIPBOARD_MANAGER_APP), {});
        ASSERT_TRUE(manager.waitForStarted(5000));
        ASSERT_TRUE(waitUntil([&] { return manager.readAllStandardOutput().contains("READY"); }, 10000))
            << manager.readAllStandardError().toStdString();
    }

    void stopManager()
    {
        if (manager.state() == QProcess::NotRunning)
            return;
        manager.closeWriteChannel();
        if (!manager.waitForFinished(3000))
            manager.kill();
        manager.waitForFinished(3000);
    }

    // Quit in the menu of the program's tray icon, chosen as a user chooses it: a right click on the
    // icon, then the keys (Quit is the third row that can be chosen, after the menu's header).
    void quitFromTray()
    {
        const QRect tray = rig->trayArea();
        ASSERT_FALSE(tray.isEmpty()) << "no tray host in the session";
        const int popupsBefore = popupsShown();
        QProcess::execute("xdotool", {"mousemove", QString::number(tray.center().x()),
                                         QString::number(tray.center().y()), "click", "3"});
        ASSERT_TRUE(waitUntil([&] { return popupsShown() > popupsBefore; }, EndToEndRig::scaled(10000)))
            << "the tray menu did not open\n" << rig->diagnostics().right(20000).toStdString();
        for (int i = 0; i < 3; ++i)
            pressKey(XK_Down);
        pressKey(XK_Return);
    }
};

} // namespace

TEST_F(QuitDuringPaste, TheProgramEndsInSecondsAnswersEveryReadAndLeavesTheUsersCopy)
{
    for (const Case &c : {Case{"SIGTERM, a terminal's paste, a clipboard manager", Road::sigterm, true, true},
             Case{"SIGTERM, a text field's paste, no clipboard manager", Road::sigterm, false, false},
             Case{"Quit in the tray menu, a text field's paste, a clipboard manager", Road::trayQuit, false, true}}) {
        SCOPED_TRACE(c.name);
        if (c.manager) {
            ASSERT_NO_FATAL_FAILURE(startManager());
        }
        ASSERT_NO_FATAL_FAILURE(startProgram({reply({QList<QJsonObject>{dictation(), typeText(typed)}})}));
        QStringList fieldArgs{"--paste-late", neverInTime};
        if (c.terminal) {
            // A terminal off the accessibility bus: Shift+Insert, with the text in both selections.
            rig->setFieldEnvironment("NO_AT_BRIDGE", "1");
            fieldArgs << "--target-name" << "XTerm";
        }
        ASSERT_NO_FATAL_FAILURE(startField(fieldArgs));
        // The user's copies are this process's until the paste takes them: it answers for them only
        // on its event loop, so the selection a text field's paste leaves alone is nobody's.
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->setText(userClipboard, QClipboard::Clipboard);
        if (c.terminal)
            clipboard->setText(userSelection, QClipboard::Selection);
        else
            clipboard->clear(QClipboard::Selection);
        ASSERT_TRUE(waitUntil([&] { return clipboard->text(QClipboard::Clipboard) == userClipboard; }, 5000));

        ASSERT_NO_FATAL_FAILURE(press());
        const char *keys = c.terminal ? "Shift+Insert" : "Ctrl+V";
        ASSERT_TRUE(waitUntil([&] { return rig->appLog().contains(QString::fromUtf8("📋 ✅ %1 posted").arg(keys)); },
            EndToEndRig::scaled(30000)))
            << rig->diagnostics().right(20000).toStdString();
        // The program holds the typed text for the application's paste now.
        ASSERT_TRUE(waitUntil([] { return readSelection("CLIPBOARD", 3000) == typed; }, 5000));

        Readers readers;
        QElapsedTimer quitting;
        quitting.start();
        int code = 0;
        if (c.road == Road::sigterm) {
            code = rig->quitApp(20000);
        } else {
            ASSERT_NO_FATAL_FAILURE(quitFromTray());
            EXPECT_TRUE(waitUntil([&] { return !rig->isAppRunning(); }, 60000));
            code = rig->quitApp(); // its exit code, now that it has ended
        }
        const qint64 tookMs = quitting.elapsed();
        // Programs that ask just after it went meet the display, or the manager, alone.
        QThread::msleep(300);
        readers.stop();

        std::printf("%s: ended %lld ms after the quit; %d reads meanwhile\n", c.name, static_cast<long long>(tookMs),
            readers.reads());
        EXPECT_EQ(code, 0) << rig->diagnostics().right(20000).toStdString();
        EXPECT_LT(tookMs, EndToEndRig::scaled(4000)) << rig->appLog().right(20000).toStdString();
        EXPECT_GT(readers.reads(), 4);
        EXPECT_TRUE(readers.unanswered().isEmpty()) << readers.unanswered().join(", ").toStdString();
        // Once the quit has stopped the paste (a read no longer gets its text), its text is served to
        // nobody again: an empty text, the user's copies, or no owner.
        for (const char *which : {"CLIPBOARD=", "PRIMARY="}) {
            bool stopped = false;
            for (const QString &answer : readers.answers()) {
                if (!answer.startsWith(QLatin1String(which)))
                    continue;
                if (answer.mid(int(qstrlen(which))) != typed)
                    stopped = true;
                else
                    EXPECT_FALSE(stopped) << answer.toStdString() << " after " << readers.answers().join(", ").toStdString();
            }
        }
        if (c.manager) {
            // The program handed the clipboard to the manager as it went: the user's copy, not the
            // stopped text.
            EXPECT_EQ(readSelection("CLIPBOARD", 3000).value_or("(no answer)").toStdString(), userClipboard.toStdString());
            EXPECT_TRUE(manager.readAllStandardOutput().contains("SAVED")) << rig->appLog().right(20000).toStdString();
            stopManager();
        }
        rig.reset();
    }
}
