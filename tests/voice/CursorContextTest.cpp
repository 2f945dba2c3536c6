#include "voice/CursorContext.h"

#include "TypingFixture.h"

#include <ostream>
#include <utility>

class CursorContextTest : public TypingFixture {};

TEST_F(CursorContextTest, CapturesTheFrontApplicationWindowElementAndCaret)
{
    editorField->value = "Hello world";
    editorField->selection = AXTextRange{3, 4};
    input.setMouseLocation({12, 34});
    auto context = captureEditor();
    EXPECT_FALSE(context->requestId.isNull());
    EXPECT_EQ(context->capturedAt, clock.now());
    EXPECT_EQ(context->bundleId, "org.example.Notes");
    EXPECT_EQ(context->appName, "Notes");
    EXPECT_EQ(context->windowTitle, "Draft");
    EXPECT_EQ(context->windowNumber, editorWindow);
    EXPECT_EQ(context->processId, editorPid);
    EXPECT_EQ(context->elementRole, AXRole::textArea);
    EXPECT_EQ(context->cursorIndexUTF16, 7);
    EXPECT_EQ(context->capturedMouseLocation, QPoint(12, 34));
    EXPECT_TRUE(context->capturedWindow);
    EXPECT_TRUE(context->focusedElement);
    EXPECT_FALSE(context->capturedChromeURL);
}

TEST_F(CursorContextTest, MissingPiecesLeaveTheirFieldsEmpty)
{
    ws.clearFront();
    auto none = CursorContext::capture(ax);
    EXPECT_EQ(none->appName, "Unknown");
    EXPECT_EQ(none->processId, 0);
    EXPECT_FALSE(none->bundleId);
    EXPECT_EQ(none->windowTitle, "");
    EXPECT_EQ(none->windowNumber, 0u);
    EXPECT_FALSE(none->focusedElement);

    editorField->selection.reset();
    EXPECT_FALSE(captureEditor()->cursorIndexUTF16);

    editorField->selection = AXTextRange{-3, -2};
    EXPECT_EQ(captureEditor()->cursorIndexUTF16, 0);

    ax.trusted = false;
    auto untrusted = captureEditor();
    EXPECT_EQ(untrusted->appName, "Notes");
    EXPECT_FALSE(untrusted->capturedWindow);
    EXPECT_FALSE(untrusted->focusedElement);
    EXPECT_EQ(untrusted->elementRole, "");
    EXPECT_FALSE(untrusted->cursorIndexUTF16);
}

TEST_F(CursorContextTest, WebEditorAndChromeTests)
{
    struct Case {
        const char *role;
        std::optional<QString> bundle;
        const char *name;
        bool web;
        bool chrome;
    };
    const Case cases[] = {
        {"AXTextArea", QString("org.example.Notes"), "Notes", false, false},
        {"AXWebArea", QString("org.example.Notes"), "Notes", true, false},
        {"AXGroup", QString("org.example.Notes"), "Notes", true, false},
        {"AXTextField", QString("com.microsoft.VSCode"), "Code", true, false},
        {"AXTextField", QString("org.example.barcode"), "Scanner", true, false},
        {"AXTextField", std::nullopt, "Visual Studio Code", true, false},
        {"AXTextField", QString("org.example.Mail"), "WhatsApp", true, false},
        {"AXTextField", QString("com.google.Chrome"), "Chrome", true, true},
        {"AXTextField", QString("org.example.Browser"), "Google Chrome Beta", false, true},
        {"AXTextField", std::nullopt, "Unknown", false, false},
    };
    for (const Case &c : cases) {
        CursorContext context(ax, QUuid::createUuid(), clock.now(), c.bundle, c.name, QString(), 0, 0);
        context.elementRole = c.role;
        EXPECT_EQ(context.isLikelyWebEditor(), c.web) << c.role << " " << c.name;
        EXPECT_EQ(context.isChrome(), c.chrome) << c.role << " " << c.name;
    }
}

TEST_F(CursorContextTest, InsertsAtTheTrackedCaretThroughTheValue)
{
    struct Case {
        const char *value;
        std::optional<AXTextRange> selection;
        std::optional<int> trackedCaret;
        QStringList batches;
        const char *expected;
        int caret;
    };
    const Case cases[] = {
        {"abc", AXTextRange{1, 0}, std::nullopt, {"XY", "Z"}, "aXYZbc", 4},
        {"abc", AXTextRange{0, 0}, 10, {"!"}, "abc!", 4},
        {"ab", AXTextRange{1, 0}, std::nullopt, {QString::fromUtf8("😀")}, "a😀b", 3},
        {"0123456", AXTextRange{2, 3}, std::nullopt, {"X"}, "01234X56", 6},
        {"abc", std::nullopt, std::nullopt, {"X"}, "abcX", 4},
    };
    for (const Case &c : cases) {
        editorField->value = QString::fromUtf8(c.value);
        editorField->selection = c.selection;
        auto context = captureEditor();
        if (c.trackedCaret)
            context->cursorIndexUTF16 = c.trackedCaret;
        for (const QString &batch : c.batches)
            EXPECT_TRUE(context->insertText(batch)) << c.value;
        EXPECT_EQ(editorField->value, QString::fromUtf8(c.expected)) << c.value;
        EXPECT_EQ(context->cursorIndexUTF16, c.caret) << c.value;
        EXPECT_EQ(editorField->selection, (AXTextRange{c.caret, 0})) << c.value;
    }
}

TEST_F(CursorContextTest, FallsBackToTheSelectedTextAndReportsFailure)
{
    editorField->value = "abcd";
    editorField->selection = AXTextRange{1, 2};
    auto context = captureEditor();
    editorField->setValueError = AXError::cannotComplete;
    EXPECT_TRUE(context->insertText("X"));
    EXPECT_EQ(editorField->value, "aXd"); // the application's own selection is replaced
    EXPECT_EQ(context->cursorIndexUTF16, 2); // the caret follows the application's

    editorField->setSelectedTextError = AXError::attributeUnsupported;
    EXPECT_FALSE(context->insertText("Y"));
    EXPECT_EQ(editorField->value, "aXd");

    // No value at all: only the selected-text write is tried.
    editorField->value.reset();
    editorField->setSelectedTextError = AXError::success;
    ax.clearCalls();
    EXPECT_FALSE(context->insertText("Z"));
    EXPECT_EQ(ax.callCount("setValue"), 0);
    EXPECT_EQ(ax.callCount("setSelectedText "), 1);

    // Nothing focused at capture: no accessibility call at all.
    auto bare = std::make_shared<CursorContext>(ax, QUuid::createUuid(), clock.now(), std::nullopt, "X", "", 0, 0);
    ax.clearCalls();
    EXPECT_FALSE(bare->insertText("Z"));
    EXPECT_TRUE(ax.calls().isEmpty());
}

// A replacement whose text went in but whose selection could not be removed has been written: the
// text is in the field once and is not pasted again.
TEST_F(CursorContextTest, AReplacementThatKeptTheSelectionCountsAsWritten)
{
    editorField->value = "keep OLD keep";
    editorField->selection = AXTextRange{5, 3};
    auto context = captureEditor();
    editorField->setValueError = AXError::cannotComplete;
    editorField->setSelectedTextError = AXError::selectionKept;
    EXPECT_EQ(context->insert("new"), CursorContext::Insert::written);
    EXPECT_EQ(editorField->value, "keep OLDnew keep");
    EXPECT_EQ(editorField->value->count("new"), 1);
}

// A busy application misses the read before one batch, which then goes in at the application's
// caret: the batches after it still follow it, in order.
TEST_F(CursorContextTest, ABatchWrittenAtTheApplicationsCaretIsFollowedByTheNext)
{
    struct Case {
        const char *name;
        bool rangeReadable;
    };
    for (const Case &c : {Case{"range readable", true}, Case{"range unreadable", false}}) {
        editorField->value = "Re: ";
        editorField->selection = AXTextRange{4, 0};
        editorField->missedValueReads = 0;
        auto context = captureEditor();
        ASSERT_TRUE(context->insertText("Hello, "));
        editorField->missedValueReads = 1;
        if (!c.rangeReadable)
            editorField->selection.reset(); // the fake then writes at the end, where the caret was
        ax.clearCalls();
        ASSERT_TRUE(context->insertText(QString::fromUtf8("wörld ")));
        EXPECT_EQ(ax.callCount("setSelectedText "), 1) << c.name;
        ASSERT_TRUE(context->insertText(QString::fromUtf8("😀!")));
        EXPECT_EQ(editorField->value, QString::fromUtf8("Re: Hello, wörld 😀!")) << c.name;
        EXPECT_EQ(context->cursorIndexUTF16, int(editorField->value->size())) << c.name;
    }
}

// A write the application answered too late may still have landed: the field is read again and
// the text is never written a second time; only text that is not there goes to the paste.
TEST_F(CursorContextTest, AWriteThatTimedOutIsCheckedBeforeAnythingIsWrittenAgain)
{
    struct Case {
        const char *name;
        int setValueError;
        int setSelectedTextError;
        bool landed;
        bool inserted;
        const char *expected;
    };
    const Case cases[] = {
        {"value write landed late", AXError::timedOut, AXError::success, true, true, "abXc"},
        {"value write never landed", AXError::timedOut, AXError::success, false, false, "abc"},
        {"selected-text write landed late", AXError::cannotComplete, AXError::timedOut, true, true, "abXc"},
    };
    for (const Case &c : cases) {
        editorField->value = "abc";
        editorField->selection = AXTextRange{2, 0};
        editorField->setValueError = AXError::success;
        editorField->setSelectedTextError = AXError::success;
        editorField->lateWritesLand = false;
        auto context = captureEditor();
        editorField->setValueError = c.setValueError;
        editorField->setSelectedTextError = c.setSelectedTextError;
        editorField->lateWritesLand = c.landed;
        ax.clearCalls();
        EXPECT_EQ(context->insertText("X"), c.inserted) << c.name;
        EXPECT_EQ(editorField->value, c.expected) << c.name;
        const int writes = ax.callCount("setValue ") + ax.callCount("setSelectedText ");
        EXPECT_EQ(writes, c.setValueError == AXError::timedOut ? 1 : 2) << c.name;
    }
    editorField->setValueError = AXError::success;
    editorField->setSelectedTextError = AXError::success;
    editorField->lateWritesLand = false;
}

// A write that ran out of time into a field that then cannot be read may still land: it is never
// written again (nor through the other write), and it is not reported as written.
TEST_F(CursorContextTest, ATimedOutWriteThatCannotBeReadBackIsUnseenAndNotRepeated)
{
    struct Case {
        const char *name;
        int setValueError;
        int setSelectedTextError;
        bool lands;
        const char *expected;
    };
    const Case cases[] = {
        {"value write", AXError::timedOut, AXError::success, true, "abXc"},
        {"value write that never lands", AXError::timedOut, AXError::success, false, "abc"},
        {"selected-text write", AXError::cannotComplete, AXError::timedOut, true, "abXc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editorField->value = "abc";
        editorField->selection = AXTextRange{2, 0};
        editorField->setValueError = AXError::success;
        editorField->setSelectedTextError = AXError::success;
        editorField->hung = false;
        auto context = captureEditor();
        editorField->setValueError = c.setValueError;
        editorField->setSelectedTextError = c.setSelectedTextError;
        editorField->lateWritesLand = c.lands;
        editorField->hangsAfterTimeout = true;
        ax.clearCalls();
        EXPECT_EQ(context->insert("X"), CursorContext::Insert::unseen);
        EXPECT_EQ(ax.callCount("setValue ") + ax.callCount("setSelectedText "),
            c.setValueError == AXError::timedOut ? 1 : 2);
        EXPECT_EQ(ax.callCount("setSelectedText "), c.setValueError == AXError::timedOut ? 0 : 1);
        editorField->hung = false;
        EXPECT_EQ(editorField->value, c.expected);
    }
    editorField->setValueError = AXError::success;
    editorField->setSelectedTextError = AXError::success;
    editorField->lateWritesLand = false;
    editorField->hangsAfterTimeout = false;
    editorField->hung = false;
}

// A field with a length limit accepts a write and keeps only its beginning. The read that comes
// before the next write (or the one look after the last) sees it: nothing more is written, and
// what was lost is counted in characters as the user sees them.
TEST_F(CursorContextTest, AFieldThatKeptLessIsSeenAtTheNextLookAndGetsNothingMore)
{
    const QString family = QString::fromUtf8("👨‍👩‍👧");
    struct Case {
        const char *name;
        int maxLength;
        bool timesOut; // the write is answered too late but lands (in part)
        QString batch;
        QString expected;
        int lost;
    };
    const Case cases[] = {
        {"cut short", 5, false, "XYZW", "abXYZ", 1},
        {"nothing kept", 2, false, "XYZW", "ab", 4},
        {"fits", 10, false, "XYZW", "abXYZW", 0},
        {"cut inside an emoji sequence", 6, false, "X" + family + "Y", "abX" + family.left(3), 1},
        {"a late write cut short", 5, true, "XYZW", "abXYZ", 1},
    };
    for (const bool lastLook : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (lastLook ? ", seen by the last look" : ", seen by the next write"));
            editorField->maxLength.reset();
            editorField->value = "ab";
            editorField->selection = AXTextRange{2, 0};
            editorField->setValueError = AXError::success;
            editorField->lateWritesLand = false;
            auto context = captureEditor();
            editorField->maxLength = c.maxLength;
            editorField->setValueError = c.timesOut ? AXError::timedOut : AXError::success;
            editorField->lateWritesLand = c.timesOut;
            // The application says yes whatever it kept.
            EXPECT_EQ(context->insert(c.batch), CursorContext::Insert::written);
            editorField->setValueError = AXError::success;
            ax.clearCalls();
            const auto seen = lastLook ? context->checkLastWrite() : context->insert("more");
            EXPECT_EQ(ax.callCount("value"), 1);
            EXPECT_EQ(seen, c.lost ? CursorContext::Insert::keptLess : CursorContext::Insert::written);
            EXPECT_EQ(editorField->value, c.lost || lastLook ? c.expected : c.expected + "more");
            if (!c.lost)
                continue;
            EXPECT_EQ(ax.callCount("setValue") + ax.callCount("setSelectedText "), 0);
            EXPECT_EQ(context->lostCharacters(), c.lost);
            EXPECT_EQ(context->cursorIndexUTF16, int(c.expected.size()));
            // Once seen, the field gets nothing more and is not asked again.
            ax.clearCalls();
            EXPECT_EQ(context->insert("again"), CursorContext::Insert::keptLess);
            EXPECT_EQ(context->checkLastWrite(), CursorContext::Insert::keptLess);
            EXPECT_TRUE(ax.calls().isEmpty());
        }
    }
    editorField->maxLength.reset();
    editorField->setValueError = AXError::success;
    editorField->lateWritesLand = false;
}

// An application that counts offsets another way than it was asked in puts a batch one place
// early after an emoji. Seen at the next batch or at the last look: nothing more is typed into the
// field and the answer is never taken as written; what stands in order counts as kept.
TEST_F(CursorContextTest, AnAnswerPutOutOfOrderIsNeverTakenAsWritten)
{
    const QStringList batches = {QString::fromUtf8("Smile 🙂 then"), " two"};
    for (const bool miscounts : {false, true}) {
        for (const bool lastLook : {false, true}) {
            SCOPED_TRACE(std::string(miscounts ? "miscounts" : "counts right") + (lastLook ? ", last look" : ", next batch"));
            editorField->value = QString();
            editorField->selection = AXTextRange{0, 0};
            editorField->miscountsOffsets = miscounts;
            auto context = captureEditor();
            for (const QString &batch : batches)
                EXPECT_EQ(context->insert(batch), CursorContext::Insert::written);
            const auto seen = lastLook ? context->checkLastWrite() : context->insert(" more words.");
            if (!miscounts) {
                EXPECT_EQ(seen, CursorContext::Insert::written);
                EXPECT_EQ(editorField->value,
                    QString::fromUtf8(lastLook ? "Smile 🙂 then two" : "Smile 🙂 then two more words."));
                continue;
            }
            EXPECT_EQ(seen, CursorContext::Insert::keptLess);
            EXPECT_EQ(editorField->value, QString::fromUtf8("Smile 🙂 the twon"));
            // "Smile 🙂 the" of "Smile 🙂 then two" stands in order.
            EXPECT_EQ(context->lostCharacters(), 5);
            EXPECT_EQ(context->insert("again"), CursorContext::Insert::keptLess);
            EXPECT_EQ(context->checkLastWrite(), CursorContext::Insert::keptLess);
            EXPECT_EQ(editorField->value, QString::fromUtf8("Smile 🙂 the twon"));
        }
    }
    editorField->miscountsOffsets = false;
}

namespace {

// Where the program brings a window forward, if at all, around the key-down in the editor's
// "Draft" window.
enum class Raise {
    none,
    afterKeyDown, // before the capture began
    whileRead,    // while the capture reads the application
    beforeKeyDown,
    byTheUser, // the user, not the program, brings the other window forward
    otherApplication,
    keyDownNotKnown,
};

struct PressCase {
    const char *name;
    Raise raise;
    bool draft; // the capture is Draft's (else Letter's)
    bool covered;
};

void PrintTo(const PressCase &c, std::ostream *os)
{
    *os << c.name;
}

// The editor has a second window, "Letter", an earlier answer's target; the user is in "Draft".
// The editor's accessibility shows the focus in whichever of its windows is in front, as a real
// application does.
class PressedWindowTest : public TypingFixture {
protected:
    quint64 letterWindow = 0;
    FakeAccessibility::ElementPtr draftAxWindow;
    FakeAccessibility::ElementPtr letterAxWindow;
    FakeAccessibility::ElementPtr letterField;

    void SetUp() override
    {
        TypingFixture::SetUp();
        editorField->value = "Draft text";
        draftAxWindow = ax.application(editorPid)->focusedWindow;
        letterWindow = ws.addWindow(editorPid, "Letter");
        letterAxWindow = ax.addWindow(editorPid, "Letter");
        letterField = ax.addFocusedText(editorPid, AXRole::textArea, "Dear Ann,", AXTextRange{9, 0});
        userFocuses(editorWindow);
    }

    void axFollows(quint64 window)
    {
        const auto app = ax.application(editorPid);
        const bool letter = window == letterWindow;
        app->focusedWindow = letter ? letterAxWindow : draftAxWindow;
        app->focusedElement = letter ? letterField : editorField;
    }
    void userFocuses(quint64 window)
    {
        ws.focusWindow(window);
        axFollows(window);
    }
    // As an earlier answer's paste does.
    void programRaises(quint64 window)
    {
        ws.raiseWindow(window);
        axFollows(window);
    }

    void expectDraft(const std::shared_ptr<CursorContext> &context)
    {
        EXPECT_EQ(context->appName, "Notes");
        EXPECT_EQ(context->processId, editorPid);
        EXPECT_EQ(context->windowNumber, editorWindow);
        EXPECT_EQ(context->windowTitle, "Draft");
    }
};

class PressedWindowCapture : public PressedWindowTest, public ::testing::WithParamInterface<PressCase> {};

} // namespace

TEST_P(PressedWindowCapture, IsTheWindowTheKeyWentDownInUnlessTheUserMoved)
{
    const PressCase &c = GetParam();
    if (c.raise == Raise::beforeKeyDown)
        programRaises(letterWindow);
    const quint32 keyDown = c.raise == Raise::keyDownNotKnown ? 0 : ws.serverTime();
    bool raised = false;
    switch (c.raise) {
    case Raise::afterKeyDown:
    case Raise::keyDownNotKnown:
        programRaises(letterWindow);
        break;
    case Raise::whileRead:
        ax.beforeFocusRead = [&] {
            if (!std::exchange(raised, true))
                programRaises(letterWindow);
        };
        break;
    case Raise::byTheUser:
        userFocuses(letterWindow);
        break;
    case Raise::otherApplication:
        ws.activateApplication(browserPid);
        break;
    case Raise::none:
    case Raise::beforeKeyDown:
        break;
    }
    ax.clearCalls();

    const auto context = CursorContext::capture(ax, keyDown);
    EXPECT_EQ(context->coveredAtCapture, c.covered);
    if (c.draft) {
        expectDraft(context);
    } else {
        EXPECT_EQ(context->windowNumber, letterWindow);
        EXPECT_EQ(context->windowTitle, "Letter");
    }
    if (c.covered) {
        // Read from the window system alone: the application shows its focus elsewhere now.
        EXPECT_FALSE(context->focusedElement);
        EXPECT_FALSE(context->capturedWindow);
        EXPECT_FALSE(context->cursorIndexUTF16);
    } else {
        EXPECT_EQ(context->focusedElement, c.draft ? editorField : letterField);
        EXPECT_EQ(context->capturedWindow, c.draft ? draftAxWindow : letterAxWindow);
    }
    // A window brought forward before the capture began is not asked anything.
    if (c.raise == Raise::afterKeyDown || c.raise == Raise::otherApplication) {
        EXPECT_EQ(ax.callCount("focused"), 0) << ax.calls().join(", ").toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(CursorContext, PressedWindowCapture,
    ::testing::Values(PressCase{"NothingRaised", Raise::none, true, false},
        PressCase{"RaisedAfterTheKeyDown", Raise::afterKeyDown, true, true},
        PressCase{"RaisedWhileTheApplicationWasRead", Raise::whileRead, true, true},
        PressCase{"AnotherApplicationRaised", Raise::otherApplication, true, true},
        PressCase{"RaisedBeforeTheKeyDown", Raise::beforeKeyDown, false, false},
        PressCase{"MovedByTheUser", Raise::byTheUser, false, false},
        PressCase{"KeyDownTimeNotKnown", Raise::keyDownNotKnown, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

// The window system's quick read, which a press falls back on, takes the same window.
TEST_F(PressedWindowTest, TheWindowSystemsReadTakesTheWindowTheKeyWentDownIn)
{
    const quint32 keyDown = ws.serverTime();
    programRaises(letterWindow);
    const auto front = CursorContext::frontWindow(ax, keyDown);
    expectDraft(front);
    EXPECT_TRUE(front->coveredAtCapture);

    userFocuses(editorWindow);
    const quint32 next = ws.serverTime();
    userFocuses(letterWindow);
    const auto moved = CursorContext::frontWindow(ax, next);
    EXPECT_EQ(moved->windowNumber, letterWindow);
    EXPECT_FALSE(moved->coveredAtCapture);
}

// The window the key went down in closed before the capture: nothing is taken for it, and its
// answer waits on the clipboard rather than going into the window in front.
TEST_F(PressedWindowTest, AWindowGoneBeforeTheCaptureLeavesNoTarget)
{
    ws.focusWindow(browserWindow);
    const quint32 keyDown = ws.serverTime();
    programRaises(letterWindow);
    ws.removeApplication(browserPid);
    const auto context = CursorContext::capture(ax, keyDown);
    EXPECT_TRUE(context->coveredAtCapture);
    EXPECT_EQ(context->appName, "Unknown");
    EXPECT_EQ(context->processId, 0);
    EXPECT_EQ(context->windowNumber, 0u);
}
