// The running program on a real desktop: an answer either lands whole in the field the user was in
// and the user's clipboard comes back, or it waits on the clipboard and the user is told so;
// never "Done" for text that went nowhere. Checked against the field's own text and the session's
// clipboard.
#include "platform/AtspiAccessibility.h"
#include "platform/X11ClipboardReader.h"
#include "support/AnswerSession.h"
#include "support/EndToEndPaths.h"
#include "support/EndToEndRig.h"
#include "support/TestUtil.h"
#include "support/X11Sync.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QMimeData>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <optional>

// After gtest: Xlib defines macros (None) that gtest uses as names.
#include <X11/Xlib.h>

namespace {

using answersession::clipboardComesToHold;
using answersession::clipboardText;
using answersession::outcomeLine;
using answersession::setClipboard;

const QString userClipboard = QStringLiteral("USERCLIP-123");

QString fieldText(EndToEndRig &rig)
{
    const auto changes = rig.fieldChanges();
    return changes.isEmpty() ? QString() : changes.last().text;
}

bool fieldComesToHold(EndToEndRig &rig, const QString &text)
{
    return waitUntil([&] { return fieldText(rig) == text; }, EndToEndRig::scaled(5000));
}

// What the main loop may be held up while the answer goes in: a quarter second beyond what the
// machine held it up anyway (before the press, or the X server's answers to a client of its own
// meanwhile: a display server starved by a busy machine holds up every program that draws), and
// on a machine whose few processors are shared with other test sessions, up to half of a call
// into the slow peer, which a call made on the main loop would take whole.
int allowedHoldUpMs(int before, int displayHeldUp, int slowCallMs)
{
    return std::max({before + 250, displayHeldUp + 250, slowCallMs / 2});
}

struct Session : answersession::Session {
    Session() : answersession::Session(rigPaths()) {}
};

} // namespace

// A busy application (every key press holds it up 1.2 s, and its accessibility answers with it):
// the answer ends up in the field, or on the clipboard with the user told so; "Done" only with the
// answer in the field and the user's clipboard back. The program's own window keeps answering
// throughout.
TEST(AnswerLanding, ABusyApplicationGetsTheAnswerOrTheClipboardHoldsIt)
{
    const QString answer = QStringLiteral("Meet me at the station at nine.");
    Session s;
    ASSERT_TRUE(s.start(answer, {"--stall-on-key", "1200"})) << s.why.toStdString();
    const XServerRoundTrips display;
    setClipboard(userClipboard);
    const qint64 pressed = EndToEndRig::monotonicNs();
    const std::optional<qint64> spoken = s.speak();
    ASSERT_TRUE(spoken) << s.rig.diagnostics().toStdString();
    const qint64 released = *spoken;

    std::optional<qint64> pasteBegan;
    ASSERT_TRUE(s.waitForOutcome(&pasteBegan)) << s.rig.diagnostics().toStdString();
    const qint64 told = EndToEndRig::monotonicNs();
    const QString outcome = outcomeLine(s.rig);
    if (outcome.startsWith("✅ Done")) {
        // Done is said only once the field was seen holding the answer.
        EXPECT_TRUE(fieldComesToHold(s.rig, answer)) << s.rig.diagnostics().toStdString();
        EXPECT_TRUE(clipboardComesToHold(userClipboard)) << clipboardText().toStdString();
    } else {
        EXPECT_TRUE(outcome.contains("on the clipboard (Ctrl+V)")) << outcome.toStdString();
        EXPECT_TRUE(clipboardComesToHold(answer))
            << clipboardText().toStdString() << "\n" << outcome.toStdString() << "\n" << s.rig.diagnostics().toStdString();
    }
    // Whatever was said, the busy application gets the answer once, and the answer is never lost:
    // it stays where it went and on the clipboard unless the field was seen holding it.
    EXPECT_TRUE(waitUntil([&] { return fieldText(s.rig) == answer; }, EndToEndRig::scaled(20000)))
        << "field: " << fieldText(s.rig).toStdString() << "\n" << s.rig.diagnostics().toStdString();
    EXPECT_TRUE(clipboardText() == answer || (outcome.startsWith("✅ Done") && clipboardText() == userClipboard));

    // While the answer goes into the busy application, typed or pasted, the program's main loop is
    // held up well under a call into the busy application (1.2 s, the target's stall) beyond what
    // the machine already holds it up before the press and while the user speaks (the overlay's own
    // drawing included): 250 ms, room for a machine running other desktop sessions beside this one.
    // Typed, the answer has gone into the application once the field holds it; what the program
    // does after that on its own (the history page, the status line) waits on nobody.
    const qint64 from = pasteBegan.value_or(released);
    qint64 to = told;
    if (!pasteBegan) {
        for (const auto &change : s.rig.fieldChanges()) {
            if (change.text == answer) {
                to = std::min(to, change.atNs);
                break;
            }
        }
    }
    const int heldUp = s.rig.longestMainLoopHoldUpMs(from, to);
    const int before = s.rig.longestMainLoopHoldUpMs(pressed - (to - from), released);
    const int displayHeldUp = display.longestMs(from, to);
    std::printf("longest main-loop hold-up %s: %d ms (%d ms before the press and while speaking; the X server's "
                "longest round trip meanwhile: %d ms)\n",
        pasteBegan ? "from the paste's start to the outcome" : "from the release to the answer in the field", heldUp,
        before, displayHeldUp);
    EXPECT_LE(heldUp, allowedHoldUpMs(before, displayHeldUp, 1200)) << s.rig.appLog().toStdString();
    EXPECT_EQ(s.rig.quitApp(), 0) << s.rig.diagnostics().toStdString();
}

// The user's clipboard belongs to a program that never answers. The paste reads it aside, gives up
// after its time-out and pastes all the same; the program's window keeps answering meanwhile, and
// since the user's clipboard could not be saved the answer stays on it.
TEST(AnswerLanding, AClipboardOwnerThatDoesNotAnswerHoldsUpNeitherTheWindowNorThePaste)
{
    // One piece longer than a batch typed through accessibility: it goes by the paste.
    const QString answer(20000, u'w');
    Session s;
    ASSERT_TRUE(s.start(answer, {})) << s.why.toStdString();
    const XServerRoundTrips display;
    Display *hung = XOpenDisplay(nullptr);
    ASSERT_NE(hung, nullptr);
    const Window owner = XCreateSimpleWindow(hung, DefaultRootWindow(hung), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(hung, XInternAtom(hung, "CLIPBOARD", False), owner, CurrentTime);
    XSync(hung, False);
    const qint64 pressed = EndToEndRig::monotonicNs();
    const std::optional<qint64> spoken = s.speak();
    ASSERT_TRUE(spoken) << s.rig.diagnostics().toStdString();
    const qint64 released = *spoken;

    std::optional<qint64> pasteBegan;
    ASSERT_TRUE(s.waitForOutcome(&pasteBegan)) << s.rig.diagnostics().toStdString();
    const qint64 told = EndToEndRig::monotonicNs();
    ASSERT_TRUE(pasteBegan.has_value()) << s.rig.appLog().toStdString();
    EXPECT_TRUE(outcomeLine(s.rig).startsWith("✅ Done")) << outcomeLine(s.rig).toStdString();
    EXPECT_TRUE(fieldComesToHold(s.rig, answer)) << fieldText(s.rig).size();
    EXPECT_TRUE(clipboardComesToHold(answer)) << clipboardText().left(80).toStdString();

    const int heldUp = s.rig.longestMainLoopHoldUpMs(*pasteBegan, told);
    const int before = s.rig.longestMainLoopHoldUpMs(pressed - (told - *pasteBegan), released);
    const int displayHeldUp = display.longestMs(*pasteBegan, told);
    std::printf("longest main-loop hold-up from the paste's start to the outcome: %d ms (%d ms before; the X "
                "server's longest round trip meanwhile: %d ms)\n",
        heldUp, before, displayHeldUp);
    // A read of the hung owner's clipboard on the main loop would take the reader's whole time-out.
    EXPECT_LE(heldUp, allowedHoldUpMs(before, displayHeldUp, X11ClipboardReader::Limits{}.timeoutMs))
        << s.rig.appLog().toStdString();
    XCloseDisplay(hung);
    EXPECT_EQ(s.rig.quitApp(), 0) << s.rig.diagnostics().toStdString();
}

// A window holding only a button: nothing there takes text, so no paste shortcut is sent; the
// answer is on the clipboard and the user is told.
TEST(AnswerLanding, AWindowWithoutATextFieldGetsNoPasteAndTheAnswerStaysOnTheClipboard)
{
    const QString answer = QStringLiteral("This has nowhere to go.");
    Session s;
    ASSERT_TRUE(s.start(answer, {"--button"})) << s.why.toStdString();
    setClipboard(userClipboard);
    ASSERT_TRUE(s.speak()) << s.rig.diagnostics().toStdString();

    ASSERT_TRUE(waitUntil([&] { return !outcomeLine(s.rig).isEmpty(); }, EndToEndRig::scaled(40000)))
        << s.rig.diagnostics().toStdString();
    const QString outcome = outcomeLine(s.rig);
    EXPECT_FALSE(outcome.contains("Done")) << outcome.toStdString();
    EXPECT_TRUE(outcome.contains("did not take the answer: it is on the clipboard (Ctrl+V)")) << outcome.toStdString();
    EXPECT_TRUE(clipboardComesToHold(answer)) << clipboardText().toStdString() << "\n" << s.rig.diagnostics().toStdString();
    EXPECT_FALSE(s.rig.appLog().contains("Ctrl+V posted")) << s.rig.appLog().toStdString();
    EXPECT_EQ(s.rig.quitApp(), 0) << s.rig.diagnostics().toStdString();
}

// A GTK entry with a length limit takes the typed answer and keeps its first characters: the user
// is told how many it kept and that the whole answer is on the clipboard; "Done" is never said.
// One limit falls early in the answer, one in its last words (seen by the look after the last batch).
TEST(AnswerLanding, AFieldWithALengthLimitKeepsItsShareAndTheClipboardHoldsTheWholeAnswer)
{
    const QString answer = QStringLiteral("Meet me at the station at nine and bring the blue folder with you.");
    for (const int limit : {20, int(answer.size()) - 3}) {
        SCOPED_TRACE(limit);
        Session s;
        ASSERT_TRUE(s.start(answer, {"--entry", "--max-length", QString::number(limit)})) << s.why.toStdString();
        setClipboard(userClipboard);
        ASSERT_TRUE(s.speak()) << s.rig.diagnostics().toStdString();

        ASSERT_TRUE(waitUntil([&] { return !outcomeLine(s.rig).isEmpty(); }, EndToEndRig::scaled(40000)))
            << s.rig.diagnostics().toStdString();
        const QString outcome = outcomeLine(s.rig);
        EXPECT_TRUE(outcome.endsWith(QString(" kept %1 of %2 characters: the whole answer is on the clipboard (Ctrl+V)")
                                         .arg(limit)
                                         .arg(answer.size())))
            << outcome.toStdString() << "\n" << s.rig.appLog().toStdString();
        EXPECT_TRUE(fieldComesToHold(s.rig, answer.left(limit)))
            << fieldText(s.rig).toStdString() << "\n" << s.rig.diagnostics().toStdString();
        EXPECT_TRUE(clipboardComesToHold(answer)) << clipboardText().toStdString() << "\n" << s.rig.diagnostics().toStdString();
        EXPECT_FALSE(s.rig.appLog().contains("Done")) << s.rig.appLog().toStdString();
        EXPECT_FALSE(s.rig.appLog().contains("Ctrl+V posted")) << s.rig.appLog().toStdString();
        EXPECT_EQ(s.rig.quitApp(), 0) << s.rig.diagnostics().toStdString();
    }
}

// A chat field sends what it gets at once (10 ms later it is empty again): the paste was seen going
// in, so the answer has landed, the program says "Done" and the user's clipboard comes back.
TEST(AnswerLanding, AChatFieldThatSendsWhatItGetsAtOnceHasTheAnswerLanded)
{
    const QString answer = QStringLiteral("On my way, see you in ten minutes.");
    Session s;
    // A messaging window class: the answer goes by the paste.
    ASSERT_TRUE(s.start(answer, {"--target-name", "slack-quovell-chat", "--send-at-once"})) << s.why.toStdString();
    setClipboard(userClipboard);
    ASSERT_TRUE(s.speak()) << s.rig.diagnostics().toStdString();

    ASSERT_TRUE(waitUntil([&] { return !outcomeLine(s.rig).isEmpty(); }, EndToEndRig::scaled(40000)))
        << s.rig.diagnostics().toStdString();
    const QString outcome = outcomeLine(s.rig);
    EXPECT_TRUE(outcome.startsWith("✅ Done")) << outcome.toStdString() << "\n" << s.rig.appLog().toStdString();
    EXPECT_TRUE(s.rig.appLog().contains("Ctrl+V posted")) << s.rig.appLog().toStdString();
    EXPECT_TRUE(clipboardComesToHold(userClipboard)) << clipboardText().toStdString();
    // The field had the answer once, and sent it.
    int held = 0;
    for (const auto &change : s.rig.fieldChanges())
        held += change.text == answer ? 1 : 0;
    EXPECT_EQ(held, 1);
    EXPECT_TRUE(fieldComesToHold(s.rig, QString()));
    EXPECT_EQ(s.rig.quitApp(), 0) << s.rig.diagnostics().toStdString();
}

// Replacing a selection through accessibility puts the new text where the selection was and
// removes the selected text only after the new text is in.
TEST(AnswerLanding, ASelectionIsReplacedByTheNewText)
{
    EndToEndRig rig(rigPaths());
    QString why;
    ASSERT_TRUE(rig.startField(&why, true, {"--entry", "--target-text", "keep SELECTED keep"})) << why.toStdString();
    AtspiAccessibility atspi;
    Accessibility &ax = atspi;
    AXElement field;
    ASSERT_TRUE(waitUntil([&] {
        field = ax.focusedElement(ax.applicationElement(rig.fieldPid()));
        return field && ax.value(field) == QStringLiteral("keep SELECTED keep");
    }, EndToEndRig::scaled(10000)));
    ASSERT_EQ(ax.setSelectedTextRange(field, AXTextRange{5, 8}), AXError::success);
    ASSERT_TRUE(waitUntil([&] { return ax.selectedText(field) == QStringLiteral("SELECTED"); }, 5000));
    EXPECT_EQ(ax.setSelectedText(field, QString::fromUtf8("né😀")), AXError::success);
    EXPECT_TRUE(rig.waitForFieldText(QString::fromUtf8("keep né😀 keep"))) << fieldText(rig).toStdString();
}
