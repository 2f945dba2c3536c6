#include "core/Scheduler.h"
#include "platform/AtspiAccessibility.h"
#include "platform/Clipboard.h"
#include "platform/SyntheticInput.h"
#include "platform/WindowSystem.h"
#include "support/DesktopApplication.h"
#include "support/TestUtil.h"
#include "voice/StreamingRequestManager.h"

#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// End to end on a real desktop: a separate Qt process holds a focused text field; the answer
// reaches its caret through AT-SPI, and the web path pastes it with Ctrl+V through the real
// clipboard into the right window.
namespace {

// The text field applications: Qt (UTF-16 offsets) and GTK 3 (code points), whose text view is
// multi-line and whose entry is single-line.
enum class Toolkit { qt, gtkTextView, gtkEntry };

const char *toolkitName(Toolkit toolkit)
{
    switch (toolkit) {
    case Toolkit::qt:
        return "Qt line edit";
    case Toolkit::gtkTextView:
        return "GTK text view";
    case Toolkit::gtkEntry:
        return "GTK entry";
    }
    return "";
}

class TargetApp {
public:
    TargetApp(const QString &name, const QString &title, const QString &text, const QStringList &extra = {},
        Toolkit toolkit = Toolkit::qt)
    {
        const bool gtk = toolkit != Toolkit::qt;
        m_process.setProgram(gtk ? QStringLiteral(QUOVELL_GTKFIELD_APP) : QStringLiteral(QUOVELL_TEXTFIELD_APP));
        const QStringList kind = toolkit == Toolkit::gtkEntry ? QStringList{"--entry"} : QStringList{};
        m_process.setArguments(
            QStringList{"--target-name", name, "--target-title", title, "--target-text", text} + kind + extra);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
    }
    ~TargetApp()
    {
        m_process.write("quit\n");
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }

    // Waits for the window to show with the field focused; gives the field's centre.
    bool waitReady()
    {
        const auto ready = nextLine("READY ", 15000);
        if (!ready)
            return false;
        const QList<QByteArray> parts = ready->split(' ');
        m_fieldCentre = QPoint(parts.value(0).toInt(), parts.value(1).toInt());
        return true;
    }

    // Sends a command and waits for the line that answers it, which starts with `reply`.
    bool command(const QByteArray &line, const QByteArray &reply)
    {
        m_process.write(line + '\n');
        return nextLine(reply, 30000).has_value();
    }

    QString text()
    {
        m_process.write("print\n");
        // A field of megabytes takes seconds to print and read on a busy machine.
        const auto line = nextLine("TEXT ", 30000);
        return line ? QJsonDocument::fromJson(*line).array().at(0).toString() : QString();
    }

    // With --report-lengths: CLOCK_MONOTONIC time at which the text first had this many characters
    // (code points).
    std::optional<qint64> lengthReachedAtNs(qint64 characters)
    {
        m_out += m_process.readAllStandardOutput();
        qsizetype end;
        while ((end = m_out.indexOf('\n')) >= 0) {
            const QList<QByteArray> parts = m_out.left(end).split(' ');
            m_out.remove(0, end + 1);
            if (parts.size() == 3 && parts[0] == "LENGTH" && parts[2].toLongLong() == characters)
                m_reachedAtNs = parts[1].toLongLong();
        }
        return m_reachedAtNs;
    }

    // What the application said and whether it still runs, for failure messages.
    std::string diagnostics()
    {
        m_out += m_process.readAllStandardOutput();
        return QString("running %1, output %2, errors %3")
            .arg(m_process.state() == QProcess::Running)
            .arg(QString::fromUtf8(m_out.left(300)))
            .arg(QString::fromUtf8(m_process.readAllStandardError().left(600)))
            .toStdString();
    }

    qint64 pid() const { return m_process.processId(); }
    QPoint fieldCentre() const { return m_fieldCentre; }

private:
    // The rest of the next line of output that starts with `prefix`, what came before it dropped;
    // nothing when none came within the time.
    std::optional<QByteArray> nextLine(const QByteArray &prefix, int timeoutMs)
    {
        std::optional<QByteArray> rest;
        waitUntil(
            [&] {
                m_out += m_process.readAllStandardOutput();
                const qsizetype at = m_out.indexOf(prefix);
                const qsizetype end = at < 0 ? -1 : m_out.indexOf('\n', at);
                if (end < 0)
                    return false;
                rest = m_out.mid(at + prefix.size(), end - at - prefix.size());
                m_out.remove(0, end + 1);
                return true;
            },
            timeoutMs);
        return rest;
    }

    QProcess m_process;
    QByteArray m_out;
    QPoint m_fieldCentre;
    std::optional<qint64> m_reachedAtNs;
};

bool frontIs(qint64 pid)
{
    auto front = WindowSystem::shared().frontmostApplication();
    return front && front->pid == pid;
}

// Completes on a background thread while this thread's event loop serves the clipboard.
bool completeWithLoopRunning(StreamingRequestManager &manager, const QUuid &id)
{
    std::atomic<bool> done = false;
    std::thread t([&] {
        manager.completeRequest(id);
        done = true;
    });
    const bool finished = waitUntil([&] { return done.load(); }, 20000);
    t.join();
    return finished;
}

const QStringList chunks = {"Hello, ", QString::fromUtf8("wörld "), QString::fromUtf8("😀 👨‍👩‍👧 "),
    QString::fromUtf8("你好，世界 "), QString::fromUtf8("Привет"), "!"};

} // namespace

class TypingX11Test : public ::testing::Test {
protected:
    AtspiAccessibility atspi;
    Accessibility &accessibility = atspi;

    static void SetUpTestSuite()
    {
        // What the user does when setup asks for accessibility.
        QDBusInterface bus("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties");
        bus.call("Set", "org.a11y.Status", "IsEnabled", QVariant::fromValue(QDBusVariant(true)));
    }

    // Captures the target once AT-SPI shows its focused field.
    std::shared_ptr<CursorContext> captureWhenReady(qint64 pid)
    {
        std::shared_ptr<CursorContext> context;
        waitUntil(
            [&] {
                if (!frontIs(pid))
                    return false;
                context = StreamingRequestManager::captureCursorContext(accessibility);
                return context->processId == pid && !context->elementRole.isEmpty();
            },
            // A search through a large tree may use up its bound on a busy machine: try again.
            60000);
        return context;
    }
};

TEST_F(TypingX11Test, StreamedAnswerArrivesAtTheCaretThroughAccessibility)
{
    EXPECT_TRUE(accessibility.isTrusted());
    struct Case {
        Toolkit toolkit;
        QString role;
    };
    for (const Case &c : {Case{Toolkit::qt, AXRole::textField}, Case{Toolkit::gtkTextView, AXRole::textArea},
             Case{Toolkit::gtkEntry, AXRole::textField}}) {
        const char *name = toolkitName(c.toolkit);
        TargetApp app("quovell_test_textfield", "Native target", QString::fromUtf8("Réponse: "), {}, c.toolkit);
        ASSERT_TRUE(app.waitReady()) << name;
        auto context = captureWhenReady(app.pid());
        ASSERT_TRUE(context) << name;
        ASSERT_EQ(context->processId, app.pid()) << name;
        EXPECT_EQ(context->elementRole, c.role) << name;
        EXPECT_EQ(context->windowTitle, "Native target") << name;
        EXPECT_EQ(context->cursorIndexUTF16, 9) << name;
        ASSERT_FALSE(context->isLikelyWebEditor()) << name;

        StreamingRequestManager manager;
        auto request = manager.createRequest(context);
        QString expected = QString::fromUtf8("Réponse: ");
        QList<double> delays;
        for (const QString &chunk : chunks) {
            expected += chunk;
            QElapsedTimer timer;
            timer.start();
            manager.addChunk(chunk, request->id);
            // A chunk that waits for its batch shows up at the latest with the next tick.
            ASSERT_TRUE(waitUntil([&] { return accessibility.value(context->focusedElement) == expected; }))
                << name << ": " << accessibility.value(context->focusedElement).value_or("(none)").toStdString();
            delays.append(timer.nsecsElapsed() / 1e6);
        }
        ASSERT_TRUE(completeWithLoopRunning(manager, request->id)) << name;
        EXPECT_EQ(app.text().toStdString(), expected.toStdString()) << name;
        EXPECT_EQ(context->cursorIndexUTF16, int(expected.size())) << name;

        std::sort(delays.begin(), delays.end());
        std::printf("%s: chunk arrival to insertion: median %.1f ms, max %.1f ms over %lld chunks\n", name,
            delays.at(delays.size() / 2), delays.last(), qlonglong(delays.size()));
    }
}

// 300 characters in 30 chunks back to back: all of them land, in order, once. (How long that takes
// is measured by bench/TypingBench.)
TEST_F(TypingX11Test, ThreeHundredCharactersInThirtyChunksLandTogether)
{
    for (Toolkit toolkit : {Toolkit::qt, Toolkit::gtkTextView}) {
        const char *name = toolkitName(toolkit);
        TargetApp app("quovell_test_textfield", "Burst target", "", {}, toolkit);
        ASSERT_TRUE(app.waitReady()) << name;
        auto context = captureWhenReady(app.pid());
        ASSERT_TRUE(context && context->focusedElement) << name;
        StreamingRequestManager manager;
        auto request = manager.createRequest(context);
        QString expected;
        for (int i = 0; i < 30; ++i) {
            const QString chunk = QString("%1abcdefgh ").arg(i % 10);
            expected += chunk;
            manager.addChunk(chunk, request->id);
        }
        ASSERT_TRUE(waitUntil([&] { return accessibility.value(context->focusedElement) == expected; }, 20000))
            << name;
        ASSERT_TRUE(completeWithLoopRunning(manager, request->id)) << name;
        EXPECT_EQ(app.text(), expected) << name << app.diagnostics();
    }
}

// An answer of megabytes lands whole, in order and once: in one paste at its end, never typed
// batch by batch. (How soon after the stream's end is measured by bench/TypingBench.)
TEST_F(TypingX11Test, AnAnswerOfMegabytesLandsRightAfterItsEnd)
{
    TargetApp app("quovell_test_textfield", "Large target", "", {"--report-lengths"}, Toolkit::gtkTextView);
    ASSERT_TRUE(app.waitReady());
    auto context = captureWhenReady(app.pid());
    ASSERT_TRUE(context && context->focusedElement);
    StreamingRequestManager manager;
    auto request = manager.createRequest(context);
    QString expected;
    const QString line = QString::fromUtf8("Lorem ipsum dolor sit amet, consectetur adipiscing elit — ünïcødé 😀\n");
    while (expected.size() < 3 * 1024 * 1024) {
        QString chunk;
        for (int i = 0; i < 200; ++i)
            chunk += line;
        expected += chunk;
        manager.addChunk(chunk, request->id);
        QCoreApplication::processEvents();
    }
    const qint64 characters = expected.toUcs4().size();
    ASSERT_TRUE(completeWithLoopRunning(manager, request->id));
    ASSERT_TRUE(waitUntil([&] { return app.lengthReachedAtNs(characters).has_value(); }, 60000)) << app.diagnostics();
    EXPECT_EQ(app.text(), expected);
}

TEST_F(TypingX11Test, WebPathPastesTheWholeAnswerOnceIntoTheCapturedWindow)
{
    TargetApp other("quovell_test_textfield", "Other window", "other: ");
    ASSERT_TRUE(other.waitReady());
    // A window class with a messaging marker makes the target a web editor.
    TargetApp web("slack-quovell-test", "Web target", "Reply: ");
    ASSERT_TRUE(web.waitReady());
    SyntheticInput::shared().moveMouse(web.fieldCentre());
    auto context = captureWhenReady(web.pid());
    ASSERT_TRUE(context);
    ASSERT_TRUE(context->isLikelyWebEditor());

    Clipboard::shared().setText("the user's own clipboard");
    // The user goes back to another window while the answer streams.
    WindowSystem::shared().activateApplication(other.pid());
    ASSERT_TRUE(waitUntil([&] { return frontIs(other.pid()); }));

    StreamingRequestManager manager;
    auto request = manager.createRequest(context);
    for (const QString &chunk : chunks) {
        manager.addChunk(chunk, request->id);
        QCoreApplication::processEvents();
    }
    // The user still holds a modifier: Ctrl+Alt+V would not paste.
    ASSERT_EQ(QProcess::execute("xdotool", {"keydown", "Alt_L"}), 0);
    ASSERT_TRUE(completeWithLoopRunning(manager, request->id));
    const QString answer = chunks.join(QString());
    ASSERT_TRUE(waitUntil([&] { return web.text() == "Reply: " + answer; })) << web.text().toStdString();
    EXPECT_EQ(other.text(), "other: ");
    EXPECT_TRUE(frontIs(web.pid()));

    // Once the target has taken the text, the user's clipboard comes back.
    ASSERT_TRUE(waitUntil([] { return Clipboard::shared().text() == "the user's own clipboard"; }));
    EXPECT_EQ(web.text(), "Reply: " + answer); // pasted exactly once
}

TEST_F(TypingX11Test, TextWithNulCharactersReachesTheFieldWithoutThem)
{
    TargetApp app("quovell_test_textfield", "Nul target", "Answer: ");
    ASSERT_TRUE(app.waitReady());
    auto context = captureWhenReady(app.pid());
    ASSERT_TRUE(context);
    ASSERT_EQ(context->processId, app.pid());

    const QString withNuls = QStringLiteral("a") + QChar(0) + QStringLiteral("b") + QChar(0) + QChar(0)
        + QString::fromUtf8("ü😀");
    EXPECT_EQ(accessibility.setSelectedText(context->focusedElement, withNuls), AXError::success);
    const QString expected = QString::fromUtf8("Answer: abü😀");
    EXPECT_TRUE(waitUntil([&] { return accessibility.value(context->focusedElement) == expected; }));
    EXPECT_EQ(app.text().toStdString(), expected.toStdString());

    // A whole value with a NUL: the text before and after it, nothing from beyond it.
    EXPECT_EQ(accessibility.setValue(context->focusedElement, QStringLiteral("x") + QChar(0) + "yz"),
        AXError::success);
    EXPECT_TRUE(waitUntil([&] { return accessibility.value(context->focusedElement) == "xyz"; }));
    EXPECT_EQ(app.text().toStdString(), "xyz");
}

// A focus search through a large tree on another thread does not hold up an insertion: insertions
// complete while a search that began before them is still going on. Were the search to hold the
// library for its whole walk, every insertion would end after the search it met.
TEST_F(TypingX11Test, InsertionDoesNotWaitForAFocusSearch)
{
    TargetApp app("quovell_test_textfield", "Large tree", "");
    ASSERT_TRUE(app.waitReady());
    // Captured while the tree is small: a walk of the large one may use up the search's bound on a
    // busy machine every time.
    auto context = captureWhenReady(app.pid());
    ASSERT_TRUE(context);
    ASSERT_TRUE(context->focusedElement);
    ASSERT_TRUE(app.command("fill 600", "FILLED "));
    Accessibility &ax = accessibility;
    const AXElement appElement = ax.applicationElement(app.pid());

    // Searches one after another; `ended` counts those that returned, `searching` tells whether one
    // is under way.
    std::atomic<bool> stop = false;
    std::atomic<bool> searching = false;
    std::atomic<int> ended = 0;
    std::thread searcher([&] {
        while (!stop) {
            searching = true;
            ax.focusedElement(appElement);
            searching = false;
            ++ended;
        }
    });
    int duringOneSearch = 0;
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(waitUntil([&] { return searching.load(); })) << "no search under way";
        const int before = ended;
        const bool open = searching;
        EXPECT_EQ(ax.setSelectedText(context->focusedElement, "x"), AXError::success);
        if (open && ended == before)
            ++duringOneSearch;
    }
    stop = true;
    searcher.join();
    std::printf("%d of 20 insertions completed within the search they met (%d searches)\n", duringOneSearch,
        ended.load());
    EXPECT_GT(ended.load(), 0);
    // Not all: a search may end while an insertion waits for the one call it is making.
    EXPECT_GE(duringOneSearch, 10);
    EXPECT_EQ(app.text(), QString(20, 'x'));
}

// An answer with an emoji streamed in batches lands in order in fields that count offsets either
// way: UTF-16 units (Qt) and code points (GTK). The field ends exactly as the answer, and the
// request is done with nothing left over.
TEST_F(TypingX11Test, AnAnswerWithAnEmojiStreamedInBatchesLandsInOrderWhateverTheFieldCounts)
{
    const QStringList batches = {QString::fromUtf8("Smile 🙂 then"), " two", " more words."};
    const QString answer = batches.join(QString());
    for (const Toolkit toolkit : {Toolkit::qt, Toolkit::gtkTextView, Toolkit::gtkEntry}) {
        SCOPED_TRACE(toolkitName(toolkit));
        TargetApp field("quovell_test_textfield", "Emoji target", QString(), QStringList{}, toolkit);
        ASSERT_TRUE(field.waitReady());
        const std::shared_ptr<CursorContext> context = captureWhenReady(field.pid());
        ASSERT_TRUE(context && context->focusedElement);
        ASSERT_FALSE(context->isLikelyWebEditor());

        StreamingRequestManager manager;
        auto request = manager.createRequest(context);
        QString expected;
        for (const QString &batch : batches) {
            expected += batch;
            manager.addChunk(batch, request->id);
            // Each batch goes in by itself, after the one before it is in the field.
            ASSERT_TRUE(waitUntil([&] { return accessibility.value(context->focusedElement) == expected; }, 20000))
                << accessibility.value(context->focusedElement).value_or("(none)").toStdString();
        }
        ASSERT_TRUE(completeWithLoopRunning(manager, request->id));
        EXPECT_EQ(field.text().toStdString(), answer.toStdString());
        // Done: nothing kept back, nothing on the clipboard.
        EXPECT_FALSE(request->fieldKeptLess());
        EXPECT_TRUE(request->deliveryNote().isEmpty()) << request->deliveryNote().toStdString();
        EXPECT_EQ(context->cursorIndexUTF16, int(answer.size()));
    }
}

// xterm shows nothing to the accessibility service and binds no key to the clipboard: Ctrl+Shift+V
// reaches the program in it as a control character. The answer is pasted with the key that pastes
// there, from the PRIMARY selection; the program gets the answer and nothing else, and the hint
// names that key.
TEST_F(TypingX11Test, XtermGetsTheAnswerByTheKeyThatPastesThereAndNoControlCharacter)
{
    ASSERT_TRUE(DesktopApplication::installed("xterm")) << "xterm is not installed (scripts/install-deps)";
    QTemporaryDir dir;
    const QString received = dir.filePath("received");
    // The program reads every byte as it comes (raw) and shows control characters as ^X.
    DesktopApplication xterm("xterm", {"-e", "sh", "-c", "stty raw -echo; exec cat -v > '" + received + "'"});
    QString why;
    ASSERT_TRUE(xterm.waitUntilFront(60000, &why)) << why.toStdString();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(received); }, 20000));

    std::shared_ptr<CursorContext> context;
    ASSERT_TRUE(waitUntil(
        [&] {
            context = StreamingRequestManager::captureCursorContext(accessibility);
            return context->processId == xterm.pid();
        },
        20000));
    EXPECT_TRUE(context->isTerminal());
    Clipboard::shared().setText("the user's own clipboard");

    const QString answer = QStringLiteral("echo quovell was here");
    StreamingRequestManager manager;
    auto request = manager.createRequest(context);
    manager.addChunk(answer, request->id);
    ASSERT_TRUE(completeWithLoopRunning(manager, request->id));
    const auto got = [&] {
        QFile file(received);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    EXPECT_TRUE(waitUntil([&] { return got().contains(answer); }, 20000)) << got().toStdString();
    // No key that xterm passes on: ^V for Ctrl+Shift+V, an escape sequence for an unbound key.
    EXPECT_EQ(got().toStdString(), answer.toStdString());
    // xterm cannot be read back: the answer stays where the key pastes from, and the hint names it.
    EXPECT_TRUE(request->deliveryNote().endsWith("(Shift+Insert)")) << request->deliveryNote().toStdString();
}
