// The running program on a private desktop session, pasting into a GTK text view that reads the
// clipboard only three seconds after its paste keys: two writers at once (an answer's paste and the
// agent's typed text; an answer's paste and the late rest of an answer it overtook) each put their
// text once, in order, where it was meant to go, and the user's clipboard comes back, or holds
// what the user was told it holds. Every peer is faked on loopback.
#include "platform/X11ClipboardReader.h"
#include "support/AnswerSession.h"
#include "support/AtspiFind.h"
#include "support/ClipboardManagerProcess.h"
#include "support/Gate.h"
#include "support/SpokenAnswerFixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include <signal.h>

namespace {

using answersession::clipboardComesToHold;
using answersession::clipboardText;
using answersession::setClipboard;
using namespace spokenreply;

const QString userClipboard = QStringLiteral("USERCLIP-79");
// The field takes its paste this long after the keys.
const QString pasteLateMs = QStringLiteral("3000");

// The PRIMARY selection as another program reads it; this process may be its owner and serves it
// meanwhile.
QString selectionText()
{
    auto read = std::async(std::launch::async, [] {
        return X11ClipboardReader::read({QStringLiteral("text/plain")}, {}, X11ClipboardReader::Selection::primary);
    });
    waitUntil([&] { return read.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000);
    const auto contents = read.get();
    return contents ? QString::fromUtf8(contents->value(QStringLiteral("text/plain"))) : QString();
}

bool selectionComesToHold(const QString &text)
{
    return waitUntil([&] { return selectionText() == text; }, EndToEndRig::scaled(5000));
}

// The field's process stopped (SIGSTOP) until continued, at the latest when the test ends.
struct Stopped {
    qint64 pid = 0;
    explicit Stopped(qint64 p) : pid(p) { ::kill(pid_t(pid), SIGSTOP); }
    void resume()
    {
        if (const qint64 p = std::exchange(pid, 0))
            ::kill(pid_t(p), SIGCONT);
    }
    ~Stopped()
    {
        if (pid)
            ::kill(pid_t(pid), SIGCONT);
    }
};

class PasteQueueDesktop : public SpokenAnswerFixture {
protected:
    void start(const QList<FakeReply> &replies, const QStringList &fieldArgs, const QMap<QString, QString> &fieldEnv = {})
    {
        ASSERT_NO_FATAL_FAILURE(startProgram(replies));
        for (auto it = fieldEnv.cbegin(); it != fieldEnv.cend(); ++it)
            rig->setFieldEnvironment(it.key(), it.value());
        ASSERT_NO_FATAL_FAILURE(startField(fieldArgs));
        setClipboard(userClipboard);
    }

    void TearDown() override
    {
        if (rig) {
            EXPECT_EQ(rig->quitApp(), 0) << rig->diagnostics().right(20000).toStdString();
        }
    }

    int pasteKeysSent(const char *keys = "Ctrl+V")
    {
        return int(rig->appLog().count(QString::fromUtf8("📋 ✅ %1 posted").arg(QString::fromLatin1(keys))));
    }

    // Every text the field held was a beginning of what it ends with: nothing went in twice or out
    // of order.
    void expectOnlyBeginningsOf(const QString &whole)
    {
        for (const EndToEndRig::Change &c : rig->fieldChanges())
            EXPECT_TRUE(whole.startsWith(c.text)) << c.text.toStdString();
    }
};

// A field off the accessibility bus: nothing can be read back from it.
const QMap<QString, QString> offTheBus{{"NO_AT_BRIDGE", "1"}};

} // namespace

// The first answer is pasted into a chat-like field (its keys sent, the field has not read the
// clipboard yet) when the agent's second reply types text into the same field: the typed text
// waits its turn, both land once and in order, the user's clipboard comes back, and a reply whose
// only content was the action is an answer.
TEST_F(PasteQueueDesktop, AnAnswerAndTypedTextGoInOneAfterTheOther)
{
    HeldWrites held;
    FakeReply action = reply({QList<QJsonObject>{dictation()}, QList<QJsonObject>{typeText("TYPED-B")}});
    action.beforeWrite = held.hold();
    ASSERT_NO_FATAL_FAILURE(start({reply({QList<QJsonObject>{dictation(), chunk("ANSWER-A ")}}), action},
        {"--target-name", "slack-quovell-field", "--paste-late", pasteLateMs}));

    ASSERT_NO_FATAL_FAILURE(press());
    ASSERT_NO_FATAL_FAILURE(press());
    ASSERT_TRUE(waitUntil([&] { return voiceRequests->load() == 2 && pasteKeysSent() == 1; }, EndToEndRig::scaled(20000)))
        << rig->diagnostics().right(20000).toStdString();
    // The answer's keys are sent and the field reads the clipboard only later: the action comes now.
    held.gate->open();

    EXPECT_TRUE(rig->waitForFieldText(QStringLiteral("ANSWER-A TYPED-B"), 60000))
        << "the field holds: " << fieldText().toStdString() << "\n" << rig->diagnostics().right(20000).toStdString();
    EXPECT_TRUE(waitUntil([&] { return pasteKeysSent() == 2; }, EndToEndRig::scaled(5000)));
    EXPECT_TRUE(clipboardComesToHold(userClipboard)) << clipboardText().toStdString();
    for (const EndToEndRig::Change &c : rig->fieldChanges())
        EXPECT_TRUE(QStringLiteral("ANSWER-A TYPED-B").startsWith(c.text)) << c.text.toStdString();
    // Each paste was seen whole in the field (the program says so once it has looked).
    EXPECT_TRUE(waitUntil(
        [&] {
            const QString log = rig->appLog();
            return log.contains("(9 chars)") && log.contains("(7 chars)");
        },
        EndToEndRig::scaled(10000)))
        << rig->appLog().right(20000).toStdString();
    EXPECT_FALSE(rig->appLog().contains("No answer")) << rig->appLog().right(20000).toStdString();
}

// The first answer typed a little and went silent; the second (long enough to be pasted) went on
// after it and its keys are sent when the first sends the rest. The rest goes on the clipboard only
// after the paste has landed: the field holds each answer's own text, and the clipboard holds the
// rest, as the user is told.
TEST_F(PasteQueueDesktop, TheLateRestOfAnOvertakenAnswerWaitsForThePasteInFlight)
{
    HeldWrites held;
    FakeReply first = reply({QList<QJsonObject>{dictation(), chunk("First ")}, QList<QJsonObject>{chunk("LATE-REST")}});
    first.beforeWrite = held.hold();
    QString second;
    for (int i = 0; i < 2500; ++i)
        second += QStringLiteral("word%1 ").arg(i % 10, 3, 10, QLatin1Char('0'));
    ASSERT_GT(second.size(), 16384);
    ASSERT_NO_FATAL_FAILURE(
        start({first, reply({QList<QJsonObject>{dictation(), chunk(second)}})}, {"--paste-late", pasteLateMs}));

    ASSERT_NO_FATAL_FAILURE(press());
    ASSERT_TRUE(rig->waitForFieldText(QStringLiteral("First "))) << rig->diagnostics().right(20000).toStdString();
    ASSERT_NO_FATAL_FAILURE(press());
    ASSERT_TRUE(waitUntil([&] { return pasteKeysSent() == 1; }, EndToEndRig::scaled(30000)))
        << rig->diagnostics().right(20000).toStdString();
    // While it waited for the first, the second's pill said so.
    EXPECT_TRUE(rig->appLog().contains(QStringLiteral(" - Waiting for the earlier answer, %1 chars").arg(second.size())))
        << rig->appLog().right(20000).toStdString();
    // The keys are sent and the field reads the clipboard only later: the rest comes now.
    held.gate->open();

    EXPECT_TRUE(rig->waitForFieldText("First " + second, 60000))
        << "the field holds: " << fieldText().left(200).toStdString() << "\n"
        << rig->diagnostics().right(20000).toStdString();
    EXPECT_TRUE(clipboardComesToHold(QStringLiteral("LATE-REST"))) << clipboardText().left(200).toStdString();
    EXPECT_TRUE(waitUntil(
        [&] {
            const QString log = rig->appLog();
            return log.contains(QString::fromUtf8("📣 ✅ Done!"))
                && log.contains(QString::fromUtf8("📣 📋 The rest of an earlier answer for "));
        },
        EndToEndRig::scaled(20000)))
        << rig->appLog().right(20000).toStdString();
    EXPECT_FALSE(rig->appLog().contains("did not take the answer")) << rig->appLog().right(20000).toStdString();
    EXPECT_FALSE(fieldText().contains("LATE-REST"));
}

// One reply with text and several texts typed by its actions, into a field that takes its pastes
// late: everything lands once, in the order of the reply, whichever capture of the front
// application ends first, and the user's clipboard comes back.
TEST_F(PasteQueueDesktop, TheTextAndTypedTextsOfOneReplyLandInItsOrder)
{
    ASSERT_NO_FATAL_FAILURE(start({reply({QList<QJsonObject>{dictation(), chunk("C1 "), typeText("T2 "), chunk("C3 "),
                                      typeText("T4 "), typeText("T5 "), typeText("T6 ")}})},
        {"--paste-late", QStringLiteral("400")}));

    ASSERT_NO_FATAL_FAILURE(press());
    const QString whole = QStringLiteral("C1 T2 C3 T4 T5 T6 ");
    EXPECT_TRUE(rig->waitForFieldText(whole, 60000))
        << "the field holds: " << fieldText().toStdString() << "\n" << rig->diagnostics().right(20000).toStdString();
    for (const EndToEndRig::Change &c : rig->fieldChanges())
        EXPECT_TRUE(whole.startsWith(c.text)) << c.text.toStdString();
    EXPECT_TRUE(clipboardComesToHold(userClipboard)) << clipboardText().toStdString();
}

// The user presses the pill's Stop while the reply's first typed text waits for the field to read
// its paste: nothing more of that reply reaches the field, neither its later text nor its later
// typed actions, and the status line does not say "Done".
TEST_F(PasteQueueDesktop, AfterStopNothingMoreOfTheReplyReachesTheField)
{
    HeldWrites held;
    FakeReply answer = reply({QList<QJsonObject>{dictation(), chunk("K1 "), typeText("KT1 ")},
        QList<QJsonObject>{typeText("KT2 "), chunk("K2 "), typeText("KT3 "), chunk("K3.")}});
    answer.beforeWrite = [gate = held.gate](qsizetype write) {
        if (write > 0)
            gate->wait(std::chrono::seconds(120));
    };
    ASSERT_NO_FATAL_FAILURE(start({answer}, {"--paste-late", pasteLateMs}));

    ASSERT_NO_FATAL_FAILURE(press());
    ASSERT_TRUE(waitUntil([&] { return pasteKeysSent() == 1; }, EndToEndRig::scaled(30000)))
        << rig->diagnostics().right(20000).toStdString();
    ASSERT_NO_FATAL_FAILURE(pressStop());
    ASSERT_TRUE(waitUntil([&] { return rig->appLog().contains(QString::fromUtf8("🛑 Cancelled streaming request")); },
        EndToEndRig::scaled(10000)))
        << rig->appLog().right(20000).toStdString();
    // The rest of the reply comes now; the program tells the Stop as it is pressed and again when
    // the stopped reply has ended.
    held.gate->open();
    ASSERT_TRUE(waitUntil([&] { return rig->appLog().count(QString::fromUtf8("📣 🛑 ")) >= 2; }, EndToEndRig::scaled(30000)))
        << rig->appLog().right(20000).toStdString();
    // Longer than the field takes to read a paste.
    QThread::msleep(EndToEndRig::scaled(5000));
    const QString text = fieldText();
    for (const char *later : {"KT2", "K2", "KT3", "K3"})
        EXPECT_FALSE(text.contains(QString::fromLatin1(later))) << text.toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("K1 "))) << text.toStdString();
    EXPECT_EQ(pasteKeysSent(), 1) << rig->appLog().right(20000).toStdString();
    EXPECT_FALSE(rig->appLog().contains(QString::fromUtf8("📣 ✅ Done"))) << rig->appLog().right(20000).toStdString();
}

// A field that cannot be read back (its application is off the accessibility bus) reads each paste
// four seconds after its keys: the reply's text and its typed text go in once each, in order, since
// each paste holds the clipboard until the field asked for it; then the whole answer waits on the
// clipboard, as the status line says.
TEST_F(PasteQueueDesktop, AFieldThatCannotBeReadTakesEachPasteWhenItAsksForIt)
{
    ASSERT_NO_FATAL_FAILURE(start({reply({QList<QJsonObject>{dictation(), chunk("A1 "), typeText("T1 "), chunk("A2 ")}})},
        {"--target-name", "quovell-late-field", "--paste-late", "4000"}, offTheBus));

    ASSERT_NO_FATAL_FAILURE(press());
    const QString whole = QStringLiteral("A1 T1 A2 ");
    EXPECT_TRUE(rig->waitForFieldText(whole, 90000))
        << "the field holds: " << fieldText().toStdString() << "\n" << rig->diagnostics().right(20000).toStdString();
    expectOnlyBeginningsOf(whole);
    EXPECT_TRUE(waitUntil([&] { return rig->appLog().contains(QString::fromUtf8("📣 ")); }, EndToEndRig::scaled(30000)));
    EXPECT_EQ(pasteKeysSent(), 3);
    EXPECT_TRUE(clipboardComesToHold(QStringLiteral("A1 A2 "))) << clipboardText().toStdString();
    EXPECT_TRUE(rig->appLog().contains("could not be checked: the answer is on the clipboard (Ctrl+V)"))
        << rig->appLog().right(20000).toStdString();
    // Longer than the field takes to read a paste: nothing more goes in.
    QThread::msleep(EndToEndRig::scaled(5000));
    EXPECT_EQ(fieldText(), whole);
}

// The application is stopped (SIGSTOP) as the paste of the reply's typed text is sent, and
// continued while that paste is still watched, or only after the watch ended. Nothing is pasted
// while it is stopped; when it comes back it reads that text, and after a watch that ended the rest
// of the answer with it, once: never the whole answer again. The status line says where the rest
// waits.
TEST_F(PasteQueueDesktop, AStoppedApplicationGetsItsPasteAndTheRestWhenItComesBack)
{
    struct Case {
        const char *name;
        bool afterTheWatch;
    };
    for (const Case &c : {Case{"continued during the watch", false}, Case{"continued after the watch", true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(start(
            {reply({QList<QJsonObject>{dictation(), chunk("H1 "), chunk("H2 "), typeText("HT "), chunk("H3 ")}})},
            {"--target-name", "quovell-frozen-field", "--paste-late", "3000"}, offTheBus));

        ASSERT_NO_FATAL_FAILURE(press());
        ASSERT_TRUE(rig->waitForFieldText(QStringLiteral("H1 H2 "), 60000))
            << fieldText().toStdString() << "\n" << rig->diagnostics().right(20000).toStdString();
        ASSERT_TRUE(waitUntil([&] { return pasteKeysSent() == 2; }, EndToEndRig::scaled(30000)))
            << rig->diagnostics().right(20000).toStdString();
        // The field reads its paste three seconds after the keys: it is stopped before that.
        Stopped stopped(rig->fieldPid());
        if (c.afterTheWatch) {
            ASSERT_TRUE(waitUntil([&] { return rig->appLog().contains("has not read its paste"); },
                EndToEndRig::scaled(40000)))
                << rig->appLog().right(20000).toStdString();
            EXPECT_TRUE(clipboardComesToHold(QStringLiteral("HT H3 "))) << clipboardText().toStdString();
        } else {
            // Five seconds by the clock, not scaled for a slow machine: the application must come
            // back while its paste is still watched (15 s from the keys).
            EXPECT_FALSE(waitUntil([&] { return pasteKeysSent() > 2; }, 5000))
                << "pasted into the stopped application\n" << rig->appLog().right(20000).toStdString();
        }
        stopped.resume();
        const QString whole = QStringLiteral("H1 H2 HT H3 ");
        EXPECT_TRUE(rig->waitForFieldText(whole, 60000))
            << "the field holds: " << fieldText().toStdString() << "\n" << rig->diagnostics().right(20000).toStdString();
        EXPECT_TRUE(waitUntil([&] { return rig->appLog().contains(QString::fromUtf8("📣 ")); }, EndToEndRig::scaled(30000)));
        QThread::msleep(EndToEndRig::scaled(4000));
        EXPECT_EQ(fieldText(), whole);
        expectOnlyBeginningsOf(whole);
        EXPECT_EQ(pasteKeysSent(), c.afterTheWatch ? 2 : 3) << rig->appLog().right(20000).toStdString();
        if (c.afterTheWatch) {
            EXPECT_TRUE(rig->appLog().contains(QString::fromUtf8(
                "has not read its paste yet: from there on the answer waits on the clipboard (Ctrl+V)")))
                << rig->appLog().right(20000).toStdString();
        }
        EXPECT_EQ(rig->quitApp(), 0) << rig->diagnostics().right(20000).toStdString();
        rig.reset();
    }
}

// A terminal that shows nothing to the accessibility service (pasted with Shift+Insert, the text in
// the clipboard and the PRIMARY selection) reads its pastes three seconds late. The user presses
// Stop while the paste of the reply's typed text waits: the terminal reads nothing of it, and both
// selections come back to what the user had, unless the user copied something meanwhile (which the
// terminal, reading its keys after that, gets).
TEST_F(PasteQueueDesktop, AStopDuringATypedTextsPasteGivesTheUsersCopyBackInBothSelections)
{
    struct Case {
        const char *name;
        bool copiesAfterTheStop;
    };
    for (const Case &c : {Case{"the user's copy comes back", false}, Case{"a copy made after the stop stays", true}}) {
        SCOPED_TRACE(c.name);
        HeldWrites held;
        FakeReply answer = reply({QList<QJsonObject>{dictation(), chunk("K1 "), typeText("KT1 ")},
            QList<QJsonObject>{typeText("KT2 "), chunk("K2 ")}});
        answer.beforeWrite = held.hold();
        ASSERT_NO_FATAL_FAILURE(start({answer}, {"--target-name", "XTerm", "--paste-late", "3000"}, offTheBus));
        const QString userSelection = QStringLiteral("USERSEL-97");
        QGuiApplication::clipboard()->setText(userSelection, QClipboard::Selection);
        ASSERT_TRUE(selectionComesToHold(userSelection));

        ASSERT_NO_FATAL_FAILURE(press());
        ASSERT_TRUE(waitUntil([&] { return pasteKeysSent("Shift+Insert") == 2; }, EndToEndRig::scaled(40000)))
            << rig->diagnostics().right(20000).toStdString();
        ASSERT_NO_FATAL_FAILURE(pressStop());
        const QString copied = QStringLiteral("COPIED-AFTER-STOP");
        if (c.copiesAfterTheStop)
            setClipboard(copied);
        held.gate->open();
        ASSERT_TRUE(waitUntil([&] { return rig->appLog().contains(QString::fromUtf8("📣 ")); }, EndToEndRig::scaled(30000)))
            << rig->appLog().right(20000).toStdString();
        EXPECT_TRUE(clipboardComesToHold(c.copiesAfterTheStop ? copied : userClipboard)) << clipboardText().toStdString();
        EXPECT_TRUE(selectionComesToHold(userSelection)) << selectionText().toStdString();
        // The terminal reads its stopped paste when it gets to the keys.
        EXPECT_TRUE(rig->waitForFieldToSay("PASTE READ 2", 30000)) << rig->appLog().right(20000).toStdString();
        // Nothing of the stopped text: a copy made before the terminal got to its keys is what it reads.
        EXPECT_EQ(fieldText(), c.copiesAfterTheStop ? "K1 " + copied : QStringLiteral("K1 "))
            << rig->appLog().right(20000).toStdString();
        EXPECT_EQ(clipboardText(), c.copiesAfterTheStop ? copied : userClipboard);
        EXPECT_EQ(selectionText(), userSelection);
        EXPECT_EQ(pasteKeysSent("Shift+Insert"), 2);
        EXPECT_EQ(rig->quitApp(), 0) << rig->diagnostics().right(20000).toStdString();
        rig.reset();
    }
}

// A clipboard manager from the distribution runs in the session, as many desktops have one: ClipIt
// with the clipboard and the selection synchronised, Parcellite putting its newest item back into an
// emptied clipboard, both reading the clipboard every half second, and Diodon as Debian sets it up. A reply of texts and typed texts
// lands once, in its order, with the answer's own text (never the user's clipboard or an item of
// the manager's), and the user's copy comes back.
TEST_F(PasteQueueDesktop, WithAClipboardManagerTheAnswerIsPastedAndTheUsersCopyComesBack)
{
    using Kind = ClipboardManagerProcess::Kind;
    for (const Kind kind : {Kind::clipItSynchronising, Kind::parcelliteRestoring, Kind::diodon}) {
        SCOPED_TRACE(ClipboardManagerProcess::name(kind));
        ClipboardManagerProcess manager(kind);
        ASSERT_TRUE(manager.why().isEmpty()) << manager.why().toStdString();

        ASSERT_NO_FATAL_FAILURE(start({reply({QList<QJsonObject>{dictation(), chunk("C1 "), typeText("T2 "),
                                          chunk("C3 "), typeText("T4 "), typeText("T5 ")}})},
            {"--paste-late", QStringLiteral("400")}));
        ASSERT_NO_FATAL_FAILURE(press());
        const QString whole = QStringLiteral("C1 T2 C3 T4 T5 ");
        EXPECT_TRUE(rig->waitForFieldText(whole, 60000))
            << "the field holds: " << fieldText().toStdString() << "\n" << rig->diagnostics().right(20000).toStdString();
        expectOnlyBeginningsOf(whole);
        EXPECT_TRUE(clipboardComesToHold(userClipboard)) << clipboardText().toStdString();
        // Longer than a manager takes to act on what it saw.
        QThread::msleep(EndToEndRig::scaled(1500));
        EXPECT_EQ(clipboardText(), userClipboard);
        EXPECT_EQ(fieldText(), whole);
        EXPECT_FALSE(rig->appLog().contains("the user's new copy is kept")) << rig->appLog().right(20000).toStdString();
        EXPECT_EQ(rig->quitApp(), 0) << rig->diagnostics().right(20000).toStdString();
        rig.reset();
    }
}

// With ClipIt synchronising the clipboard and the selection, the user stops a reply while its typed
// text waits for a terminal to read its paste (Shift+Insert): the user's copy comes back in both,
// never a text of the reply the manager copied across.
TEST_F(PasteQueueDesktop, WithASynchronisingManagerAStopGivesTheUsersCopyBack)
{
    ClipboardManagerProcess manager(ClipboardManagerProcess::Kind::clipItSynchronising);
    ASSERT_TRUE(manager.why().isEmpty()) << manager.why().toStdString();
    HeldWrites held;
    FakeReply answer = reply({QList<QJsonObject>{dictation(), chunk("S1 "), typeText("ST1 ")},
        QList<QJsonObject>{typeText("ST2 "), chunk("S2 ")}});
    answer.beforeWrite = held.hold();
    ASSERT_NO_FATAL_FAILURE(start({answer}, {"--target-name", "XTerm", "--paste-late", "3000"}, offTheBus));
    // The user's selection is what the clipboard holds, as the manager keeps them.
    QGuiApplication::clipboard()->setText(userClipboard, QClipboard::Selection);
    ASSERT_TRUE(selectionComesToHold(userClipboard)) << selectionText().toStdString();

    ASSERT_NO_FATAL_FAILURE(press());
    ASSERT_TRUE(waitUntil([&] { return pasteKeysSent("Shift+Insert") == 2; }, EndToEndRig::scaled(40000)))
        << rig->diagnostics().right(20000).toStdString();
    ASSERT_NO_FATAL_FAILURE(pressStop());
    held.gate->open();
    ASSERT_TRUE(waitUntil([&] { return rig->appLog().contains(QString::fromUtf8("📣 ")); }, EndToEndRig::scaled(30000)))
        << rig->appLog().right(20000).toStdString();
    EXPECT_TRUE(clipboardComesToHold(userClipboard)) << clipboardText().toStdString();
    EXPECT_TRUE(selectionComesToHold(userClipboard)) << selectionText().toStdString();
    // The terminal reads its stopped paste (an empty text) when it gets to the keys.
    EXPECT_TRUE(rig->waitForFieldToSay("PASTE READ 2", 30000)) << rig->appLog().right(20000).toStdString();
    EXPECT_EQ(fieldText(), QStringLiteral("S1 ")) << rig->appLog().right(20000).toStdString();
    EXPECT_EQ(clipboardText(), userClipboard);
    EXPECT_EQ(selectionText(), userClipboard);
    EXPECT_EQ(rig->quitApp(), 0) << rig->diagnostics().right(20000).toStdString();
    rig.reset();
}

// The field takes its paste as its key handler runs, so it asks for the text with the time of the
// paste's key. It is stopped (SIGSTOP) at the paste keys of the reply's typed text and continued 20 s
// later: by then the watch of that paste has ended and the program may have taken the clipboard
// again (the rest of the answer after the unread text, or the answer left for the user). What the
// field was sent it reads once when it comes back, and nothing of the answer is lost: not when the
// rest followed, nor when the typed text was the reply's last piece. The clipboard then holds the
// user's copy, or what the status line says is there: the text that waited for the field, or the
// answer.
TEST_F(PasteQueueDesktop, AnApplicationStoppedAtItsPasteKeysReadsWhatItWasSentWhenItComesBack)
{
    struct Case {
        const char *name;
        QList<QJsonObject> events;
        QString whole;
        QStringList onTheClipboard; // besides the user's copy
        QMap<QString, QString> fieldEnv;
        QList<QJsonObject> laterAnswer = {}; // a second press into the stopped field, after the watch
    };
    const QList<QJsonObject> restFollows{dictation(), chunk("H1 "), chunk("H2 "), typeText("HT "), chunk("H3 ")};
    const QList<QJsonObject> typedTextLast{dictation(), chunk("H1 "), chunk("H2 "), typeText("HT ")};
    const QList<Case> cases{
        {"the rest of the answer follows", restFollows, QStringLiteral("H1 H2 HT H3 "), {"HT H3 ", "H1 H2 H3 "}, offTheBus},
        {"the typed text is the reply's last piece", typedTextLast, QStringLiteral("H1 H2 HT "), {"HT ", "H1 H2 "}, offTheBus},
        {"a field on the accessibility bus", restFollows, QStringLiteral("H1 H2 HT H3 "), {"HT H3 ", "H1 H2 H3 "}, {}},
        {"the last piece, then a later answer into it, on the accessibility bus", typedTextLast,
            QStringLiteral("H1 H2 HT L1 "), {"HT L1 ", "H1 H2 "}, {}, {dictation(), chunk("L1 ")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<FakeReply> replies{reply({c.events})};
        if (!c.laterAnswer.isEmpty())
            replies << reply({c.laterAnswer});
        ASSERT_NO_FATAL_FAILURE(start(replies, {"--target-name", "quovell-frozen-field"}, c.fieldEnv));

        ASSERT_NO_FATAL_FAILURE(press());
        ASSERT_TRUE(rig->waitForFieldText(QStringLiteral("H1 H2 "), 60000))
            << fieldText().toStdString() << "\n" << rig->diagnostics().right(20000).toStdString();
        // Held at the next key it gets, the typed text's paste keys, and stopped there: the keys wait
        // in its queue with their time.
        rig->tellField("hold");
        ASSERT_TRUE(rig->waitForFieldToSay("HOLDING"));
        ASSERT_TRUE(rig->waitForFieldToSay("HELD", 60000)) << rig->diagnostics().right(20000).toStdString();
        {
            Stopped stopped(rig->fieldPid());
            rig->tellField("go");
            if (c.laterAnswer.isEmpty()) {
                QThread::msleep(20000);
            } else {
                ASSERT_TRUE(waitUntil([&] { return rig->appLog().contains("has not read its paste after"); },
                    EndToEndRig::scaled(40000)))
                    << rig->appLog().right(20000).toStdString();
                ASSERT_NO_FATAL_FAILURE(press());
                ASSERT_TRUE(waitUntil([&] { return rig->appLog().contains("has not read its earlier paste"); },
                    EndToEndRig::scaled(40000)))
                    << rig->appLog().right(20000).toStdString();
            }
        }
        EXPECT_TRUE(rig->waitForFieldText(c.whole, 60000))
            << "the field holds: " << fieldText().toStdString() << "\n" << rig->diagnostics().right(20000).toStdString();
        EXPECT_TRUE(waitUntil([&] { return rig->appLog().contains(QString::fromUtf8("📣 ")); }, EndToEndRig::scaled(30000)));
        // Longer than a field takes to read a paste: nothing goes in twice.
        QThread::msleep(EndToEndRig::scaled(4000));
        EXPECT_EQ(fieldText(), c.whole) << rig->appLog().right(20000).toStdString();
        expectOnlyBeginningsOf(c.whole);
        const QString held = clipboardText();
        EXPECT_TRUE(held == userClipboard || c.onTheClipboard.contains(held))
            << held.toStdString() << "\n" << rig->appLog().right(20000).toStdString();
        EXPECT_EQ(rig->quitApp(), 0) << rig->diagnostics().right(20000).toStdString();
        rig.reset();
    }
}
