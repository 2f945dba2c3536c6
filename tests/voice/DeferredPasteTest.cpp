#include "voice/DeferredPaste.h"

#include "TypingFixture.h"

#include "core/Logger.h"
#include "voice/StreamingRequest.h"

#include <QLocale>
#include <atomic>
#include <QRegularExpression>

class DeferredPasteTest : public TypingFixture {
protected:
    using Landing = DeferredPaste::Landing;

    // Runs one paste to its end: virtual time moves on only while no step waits for the
    // paste's own thread. eachStep runs between the steps (virtual seconds since the start).
    DeferredPaste::Outcome run(const QString &text, const std::shared_ptr<CursorContext> &context,
        std::shared_ptr<ClipboardLoan> loan = {}, const std::function<void(double)> &eachStep = {},
        std::shared_ptr<StreamingRequest> request = {})
    {
        std::optional<DeferredPaste::Outcome> outcome;
        GrowingText pieces;
        pieces.append(text);
        auto paste = std::make_shared<DeferredPaste>(
            pieces, context, std::move(request), [&](const DeferredPaste::Outcome &o) { outcome = o; }, std::move(loan));
        paste->start();
        double elapsed = 0;
        const bool ended = waitUntil(
            [&] {
                if (outcome)
                    return true;
                if (paste->isWaitingOffMain())
                    return false;
                if (eachStep)
                    eachStep(elapsed);
                clock.advance(0.005);
                elapsed += 0.005;
                return outcome.has_value();
            },
            60000);
        EXPECT_TRUE(ended);
        return outcome.value_or(DeferredPaste::Outcome{});
    }
};

TEST_F(DeferredPasteTest, WaitsLongerForLongerTexts)
{
    const std::pair<int, int> cases[] = {{0, 100}, {100, 120}, {999, 299}, {1000, 300}, {50000, 300}};
    for (auto [chars, ms] : cases)
        EXPECT_EQ(DeferredPaste::pasteWaitMs(chars), ms) << chars;
}

TEST_F(DeferredPasteTest, NothingIsPastedWhenTheTargetIsGoneOrStaysBehind)
{
    // An application that will not come to the front.
    constexpr qint64 stubbornPid = 400;
    ws.addApplication({stubbornPid, "org.example.Stubborn", "Stubborn"}, true);
    ws.addWindow(stubbornPid, "Draft");
    ax.addWindow(stubbornPid, "Draft");
    struct Case {
        qint64 pid;
        std::function<void()> arrange;
        QString status;
    };
    const Case cases[] = {
        {editorPid, [&] { ws.removeApplication(editorPid); }, "⚠️ Notes has quit — the answer is on the clipboard"},
        // No application in front at the press (no window manager): nothing has quit.
        {0, [] {}, "⚠️ No window in front could be found — the answer is on the clipboard"},
        {stubbornPid, [&] { ws.setFrontmost(otherPid); },
            "⚠️ Could not bring Stubborn to the front — the answer is on the clipboard"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pid);
        ws.setFrontmost(c.pid);
        auto context = CursorContext::capture(ax);
        c.arrange();
        clipboard.setText("mine");
        const auto outcome = run("answer", context);
        EXPECT_FALSE(outcome.pasted);
        EXPECT_EQ(outcome.landing, Landing::notLanded);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(input.pasteCount(), 0);
        EXPECT_EQ(clipboard.text(), "answer"); // for the user to paste by hand
        clock.advance(DeferredPaste::watchBound);
        EXPECT_EQ(clipboard.text(), "answer");
    }
}

// The display refuses the text's writes (another program took the clipboard a moment before, or
// takes it back at once): it is written again a few times, and the paste keys go only once the
// clipboard holds the text; a clipboard that never does gets no paste, and the line says so.
TEST_F(DeferredPasteTest, ThePasteKeysGoOnlyOnceTheClipboardHoldsTheText)
{
    struct Case {
        int refused;
        bool pasted;
        int attempts;
    };
    for (const Case &c : {Case{2, true, 3}, Case{4, true, 5}, Case{5, false, 5}, Case{50, false, 5}}) {
        SCOPED_TRACE(c.refused);
        editorField->value = "";
        editorField->selection = AXTextRange{0, 0};
        auto context = captureEditor();
        clipboard.setText("mine");
        clipboard.ignoreWrites = c.refused;
        std::optional<QString> servedAtKeys;
        const int pastesBefore = input.pasteCount();
        input.onPaste = [&] {
            servedAtKeys = clipboard.text();
            takePaste();
        };
        const auto outcome = run("answer", context);
        clipboard.ignoreWrites = 0;
        EXPECT_EQ(outcome.pasted, c.pasted);
        EXPECT_EQ(outcome.clipboardAttempts, c.attempts);
        EXPECT_EQ(input.pasteCount() - pastesBefore, c.pasted ? 1 : 0);
        if (c.pasted) {
            EXPECT_EQ(servedAtKeys, "answer");
            EXPECT_EQ(outcome.landing, Landing::landed);
            EXPECT_EQ(editorField->value, "answer");
        } else {
            EXPECT_FALSE(servedAtKeys.has_value());
            EXPECT_EQ(outcome.landing, Landing::notLanded);
            EXPECT_EQ(outcome.status,
                "⚠️ Could not paste into Notes: another program kept taking the clipboard back — the answer was not pasted");
            EXPECT_EQ(editorField->value, "");
        }
        // Never emptied to be written, and what the user had is there afterwards.
        EXPECT_FALSE(clipboard.calls().contains("clear"));
        EXPECT_EQ(clipboard.text(), "mine");
    }
}

// With a clipboard manager beside it (as Debian's run: Parcellite and ClipIt put their newest item
// back into an emptied clipboard, ClipIt synchronises the selection and the clipboard, Diodon may
// take every copy over), the application is pasted the answer, never the user's clipboard or an older
// item, the clipboard is never emptied, nothing the manager puts there is taken for a copy of the
// user's, and the user's copy is there afterwards.
TEST_F(DeferredPasteTest, AClipboardManagerNeverGetsItsItemPasted)
{
    addXterm();
    auto xterm = ax.application(xtermPid);
    struct Case {
        const char *name;
        FakeClipboard::Manager manager;
        bool terminal;
        bool userCopyBack; // a manager that took the answer over keeps it
    };
    FakeClipboard::Manager refills;
    refills.refillsEmptied = true;
    refills.history = {"OLDER-ITEM"};
    FakeClipboard::Manager syncs = refills;
    syncs.syncs = true;
    syncs.honoursHint = false;
    FakeClipboard::Manager takesOver;
    takesOver.takesOver = true;
    takesOver.honoursHint = false;
    for (const Case &c : {Case{"refills an emptied clipboard", refills, false, true},
             Case{"refills and synchronises, into an editor", syncs, false, true},
             Case{"refills and synchronises, into a terminal", syncs, true, true},
             Case{"takes every copy over", takesOver, false, false}}) {
        SCOPED_TRACE(c.name);
        editorField->value = "";
        editorField->selection = AXTextRange{0, 0};
        // Copied before the manager started: its newest item is an older one.
        clipboard.userCopies("mine");
        clipboard.userCopies("mine", Clipboard::Selection::primary);
        clipboard.deliverChanges();
        clipboard.setManager(c.manager);
        // A terminal that shows nothing at the press (its keys paste the selection) and its text
        // from the paste on, a moment after it read it.
        xterm->readError = AXError::cannotComplete;
        auto context = c.terminal ? captureXterm() : captureEditor();
        const auto from = c.terminal ? Clipboard::Selection::primary : Clipboard::Selection::clipboard;
        QStringList served;
        input.onPaste = [&] {
            const QString read = clipboard.readAs(ws.focusedWindow(), from).value_or(QString());
            served << read;
            if (!c.terminal) {
                ax.pasteInto(editorPid, read);
                return;
            }
            xterm->readError = AXError::success;
            Scheduler::shared().after(0.6, [&, read] { ax.pasteInto(xtermPid, read); });
        };
        const qsizetype callsBefore = clipboard.calls().size();
        const qsizetype newCopiesBefore = Logger::shared().getEntries("the user's new copy is kept").size();
        const auto outcome = run("answer", context, std::make_shared<ClipboardLoan>(), [&](double) { clipboard.runManager(); });
        EXPECT_TRUE(outcome.pasted);
        EXPECT_EQ(served, QStringList{"answer"});
        if (!c.terminal) {
            EXPECT_EQ(editorField->value, "answer");
        }
        EXPECT_FALSE(clipboard.calls().mid(callsBefore).contains("clear"));
        EXPECT_EQ(Logger::shared().getEntries("the user's new copy is kept").size(), newCopiesBefore);
        clipboard.runManager();
        if (c.userCopyBack) {
            EXPECT_EQ(clipboard.text(), "mine");
            EXPECT_EQ(clipboard.selectionText(), std::optional<QString>("mine"));
        }
        input.onPaste = [this] { takePaste(); };
        xterm->readError = AXError::cannotComplete;
    }
}

// A synchronising manager copies a text of the answer's from the selection into the clipboard after
// the user's copy was given back, before the next text is pasted or as it begins: that fragment is
// not the user's copy, and what comes back after the next text is the user's.
TEST_F(DeferredPasteTest, AFragmentAManagerPutsBackIsNotTheUsersCopy)
{
    enum class When { beforeTheNextPaste, asItBegins };
    for (const When when : {When::beforeTheNextPaste, When::asItBegins}) {
        SCOPED_TRACE(when == When::beforeTheNextPaste ? "before the next paste" : "as it begins");
        editorField->value = "";
        editorField->selection = AXTextRange{0, 0};
        auto loan = std::make_shared<ClipboardLoan>();
        auto context = captureEditor();
        clipboard.userCopies("mine");
        clipboard.deliverChanges();
        EXPECT_EQ(run("TA ", context, loan).landing, Landing::landed);
        EXPECT_EQ(clipboard.text(), "mine");
        if (when == When::beforeTheNextPaste)
            clipboard.managerPutsBack("TA ");
        bool echoed = when == When::beforeTheNextPaste;
        const qsizetype writesBefore = clipboard.calls().count("setText TA2 ");
        const qsizetype newCopiesBefore = Logger::shared().getEntries("the user's new copy is kept").size();
        const auto outcome = run("TA2 ", context, loan, [&](double) {
            if (!echoed && ax.callCount("raise") > 0 && clipboard.calls().count("setText TA2 ") == writesBefore) {
                clipboard.managerPutsBack("TA ");
                echoed = true;
            }
        });
        EXPECT_TRUE(echoed);
        EXPECT_EQ(outcome.landing, Landing::landed);
        EXPECT_EQ(editorField->value, "TA TA2 ");
        clipboard.deliverChanges();
        EXPECT_EQ(clipboard.text(), "mine");
        EXPECT_EQ(Logger::shared().getEntries("the user's new copy is kept").size(), newCopiesBefore);
    }
}

// What is put on the clipboard only to be pasted is marked so that clipboard managers keep no history
// of it; an answer left there for the user is an ordinary copy.
TEST_F(DeferredPasteTest, PastedTextsStayOutOfAManagersHistory)
{
    FakeClipboard::Manager manager;
    clipboard.setManager(manager);
    auto context = captureEditor();
    clipboard.setText("mine");
    bool transientAtKeys = false;
    input.onPaste = [&] {
        transientAtKeys = clipboard.markedTransient();
        takePaste();
    };
    EXPECT_EQ(run("pasted answer", context, {}, [&](double) { clipboard.runManager(); }).landing, Landing::landed);
    EXPECT_TRUE(transientAtKeys);
    EXPECT_FALSE(clipboard.managerHistory().contains("pasted answer"));

    // A field that takes no text: the answer is left on the clipboard for the user.
    editorField->editable = false;
    input.onPaste = [] {};
    const auto outcome = run("left answer", captureEditor(), {}, [&](double) { clipboard.runManager(); });
    editorField->editable.reset();
    EXPECT_EQ(outcome.landing, Landing::notLanded);
    EXPECT_EQ(clipboard.text(), "left answer");
    EXPECT_FALSE(clipboard.markedTransient());
    clipboard.runManager();
    EXPECT_TRUE(clipboard.managerHistory().contains("left answer"));
}

TEST_F(DeferredPasteTest, AFailedShortcutLeavesTheTextOnTheClipboard)
{
    auto context = captureEditor();
    clipboard.setText("mine");
    input.failPaste = true;
    const auto outcome = run("answer", context);
    EXPECT_FALSE(outcome.pasted);
    EXPECT_EQ(outcome.landing, Landing::notLanded);
    EXPECT_EQ(outcome.status, "⚠️ Could not paste — the answer is on the clipboard");
    clock.advance(DeferredPaste::watchBound);
    EXPECT_EQ(clipboard.text(), "answer");
}

TEST_F(DeferredPasteTest, AClosedWindowIsFoundAgainByTitle)
{
    auto context = captureEditor();
    context->capturedWindow.reset();
    ax.application(editorPid)->windows.removeFirst();
    auto other = ax.addWindow(editorPid, "Notes");
    auto match = ax.addWindow(editorPid, "Draft (edited)");
    ws.setFrontmost(otherPid);
    EXPECT_TRUE(run("answer", context).pasted);
    EXPECT_EQ(match->raiseCount, 1);
    EXPECT_EQ(other->raiseCount, 0);
}

// The user's clipboard comes back only once the field is seen to hold the whole text; a field that
// does not take it, takes part of it or cannot be read leaves the answer on the clipboard.
TEST_F(DeferredPasteTest, TheUsersClipboardComesBackOnlyOnceTheFieldHoldsTheText)
{
    const QLocale savedLocale;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString longAnswer = QString(40000, QChar('x'));
    struct Case {
        const char *name;
        QString text;
        std::function<void(FakeAccessibility::Element &)> arrange;
        std::function<void()> onPaste; // the application taking the paste; the default when empty
        Landing landing;
        int kept;
        int pastes;
        QString status;
        QString field;
    };
    const Case cases[] = {
        {"taken at once", "answer", {}, {}, Landing::landed, 6, 1, "", "answer"},
        // A busy application takes the text seconds after the shortcut.
        {"taken late", "answer", {},
            [&] { Scheduler::shared().after(DeferredPaste::watchBound - 3, [&] { takePaste(); }); },
            Landing::landed, 6, 1, "", "answer"},
        // The application read the clipboard and its field kept nothing.
        {"never taken", "answer", {}, [&] { clipboard.readAs(editorWindow); }, Landing::notLanded, 0, 1,
            "📋 Notes did not take the answer: it is on the clipboard (Ctrl+V)", ""},
        // It never asked for the text (its keys have not reached it yet): the text waits for it.
        {"never read", "answer", {}, [] {}, Landing::unread, 0, 1,
            "⏳ Notes has not read its paste yet: from there on the answer waits on the clipboard (Ctrl+V)", ""},
        {"a field that keeps less", longAnswer, [](FakeAccessibility::Element &e) { e.maxLength = 32767; }, {},
            Landing::notLanded, 32767, 1,
            "⚠️ Notes kept 32,767 of 40,000 characters: the whole answer is on the clipboard (Ctrl+V)",
            longAnswer.left(32767)},
        {"a field that cannot be read", "answer",
            [](FakeAccessibility::Element &e) {
                e.value.reset();
                e.editable = true;
            },
            {}, Landing::unseen, 0, 1, "📋 Notes could not be checked: the answer is on the clipboard (Ctrl+V)", ""},
        // A window holding only a button: nothing there takes text, so nothing is pasted.
        {"a button", "answer",
            [](FakeAccessibility::Element &e) {
                e.role = QStringLiteral("push button");
                e.value.reset();
            },
            {}, Landing::notLanded, 0, 0, "📋 Notes did not take the answer: it is on the clipboard (Ctrl+V)", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editorField = ax.addFocusedText(editorPid, AXRole::textArea, "", AXTextRange{0, 0});
        if (c.arrange)
            c.arrange(*editorField);
        auto context = captureEditor();
        input.onPaste = c.onPaste ? c.onPaste : [this] { takePaste(); };
        clipboard.setText("mine");
        const int pastesBefore = input.pasteCount();
        bool heldWhileWatching = true;
        const auto outcome = run(c.text, context, {}, [&](double) {
            // Until the outcome is known, the text waits on the clipboard.
            if (input.pasteCount() > pastesBefore)
                heldWhileWatching = heldWhileWatching && clipboard.text() == c.text;
        });
        EXPECT_TRUE(heldWhileWatching);
        EXPECT_EQ(outcome.landing, c.landing);
        EXPECT_EQ(outcome.kept, c.kept);
        EXPECT_EQ(outcome.sent, c.text.size());
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(input.pasteCount() - pastesBefore, c.pastes);
        EXPECT_EQ(editorField->value.value_or(QString()), c.field);
        clock.advance(DeferredPaste::watchBound);
        EXPECT_EQ(clipboard.text(), c.landing == Landing::landed ? QStringLiteral("mine") : c.text);
    }
    QLocale::setDefault(savedLocale);
}

// The application did not answer at capture: its focused element is asked for again when the
// paste begins, or else once the paste went in. Found only after the paste, the field proves
// nothing by holding the text (it may have held it before): only a change seen from then on
// counts, otherwise the answer stays on the clipboard with the hint.
TEST_F(DeferredPasteTest, AFieldNotCapturedIsLookedForAgain)
{
    enum class Takes { atOnce, late, readsOnly, nothing };
    struct Case {
        const char *name;
        QString before; // the field's text before the paste
        bool answersBeforeThePaste;
        bool answersAfterThePaste;
        Takes takes;
        Landing landing;
    };
    for (const Case &c : {Case{"found when the paste begins", "", true, true, Takes::atOnce, Landing::landed},
             Case{"found after the paste, taken late", "", false, true, Takes::late, Landing::landed},
             Case{"found after the paste had gone in", "", false, true, Takes::atOnce, Landing::unseen},
             Case{"already holding the text, taking nothing", "Thanks for the update.", false, true, Takes::readsOnly,
                 Landing::unseen},
             Case{"already holding the text, never reading it", "Thanks for the update.", false, true, Takes::nothing,
                 Landing::unread},
             Case{"never found", "", false, false, Takes::atOnce, Landing::unseen}}) {
        SCOPED_TRACE(c.name);
        const QString answer = QStringLiteral("Thanks");
        editorField = ax.addFocusedText(editorPid, AXRole::textArea, c.before, AXTextRange{int(c.before.size()), 0});
        auto context = captureEditor();
        context->focusedElement.reset();
        auto app = ax.application(editorPid);
        app->readError = c.answersBeforeThePaste ? AXError::success : AXError::cannotComplete;
        input.onPaste = [&] {
            if (c.takes == Takes::atOnce)
                takePaste();
            else if (c.takes == Takes::late)
                Scheduler::shared().after(0.6, [&] { takePaste(); });
            else if (c.takes == Takes::readsOnly)
                clipboard.readAs(editorWindow);
            if (c.answersAfterThePaste)
                app->readError = AXError::success;
        };
        clipboard.setText("mine");
        const int pastesBefore = input.pasteCount();
        const auto outcome = run(answer, context);
        EXPECT_EQ(outcome.landing, c.landing);
        EXPECT_EQ(input.pasteCount() - pastesBefore, 1);
        const bool inserts = c.takes == Takes::atOnce || c.takes == Takes::late;
        EXPECT_EQ(editorField->value, inserts ? c.before + answer : c.before);
        clock.advance(DeferredPaste::watchBound);
        EXPECT_EQ(clipboard.text(), c.landing == Landing::landed ? "mine" : answer);
        if (c.landing == Landing::unseen) {
            EXPECT_EQ(outcome.status, "📋 Notes could not be checked: the answer is on the clipboard (Ctrl+V)");
        }
        if (c.landing == Landing::unread) {
            EXPECT_EQ(outcome.status, "⏳ Notes has not read its paste yet: from there on the answer waits on the clipboard (Ctrl+V)");
        }
        app->readError = AXError::success;
    }
}

// What a field reports is compared as applications report text: a mark after an emoji, another
// line ending or an added final newline is not a short paste; an answer seen going into a field
// that sends it at once (a chat) has landed though the field is empty again.
TEST_F(DeferredPasteTest, AnAnswerIsSeenAsTheFieldReportsIt)
{
    const QString answer = QString::fromUtf8("A line,\nan emoji 🙂 at the end\n");
    struct Case {
        const char *name;
        QString reported; // what the field holds after the paste
        bool sendsAtOnce;
    };
    for (const Case &c : {Case{"a mark after the emoji", QString::fromUtf8("A line,\nan emoji 🙂\uFEFF at the end\n"), false},
             Case{"carriage returns", QString::fromUtf8("A line,\r\nan emoji 🙂 at the end\r\n"), false},
             Case{"the final newline dropped", QString::fromUtf8("A line,\nan emoji 🙂 at the end"), false},
             Case{"sent at once", QString(), true}}) {
        SCOPED_TRACE(c.name);
        editorField = ax.addFocusedText(editorPid, AXRole::textArea, "", AXTextRange{0, 0});
        editorField->sendsAtOnce = c.sendsAtOnce;
        auto context = captureEditor();
        input.onPaste = [&] {
            takePaste();
            if (!c.sendsAtOnce)
                editorField->value = c.reported;
        };
        clipboard.setText("mine");
        const auto outcome = run(answer, context);
        EXPECT_EQ(outcome.landing, Landing::landed) << outcome.status.toStdString();
        EXPECT_EQ(outcome.kept, outcome.sent);
        EXPECT_EQ(editorField->value, c.reported);
        clock.advance(DeferredPaste::watchBound);
        EXPECT_EQ(clipboard.text(), "mine");
        // The watch is let go on the paste's own thread.
        EXPECT_TRUE(waitUntil([&] { return ax.openWatches() == 0; }, 10000)) << ax.openWatches();
    }
}

// A terminal takes Ctrl+V as a control character: its focused element's role or its application's
// desktop entry makes the paste Ctrl+Shift+V, or Shift+Insert with the text in the PRIMARY
// selection for a terminal that shows no text (it may have no key for the clipboard), and the
// hints name those keys.
TEST_F(DeferredPasteTest, ATerminalIsPastedWithItsOwnKeys)
{
    constexpr qint64 terminalPid = 500;
    constexpr qint64 xtermPid = 501;
    ws.addApplication({terminalPid, "Xfce4-terminal", "Terminal"});
    ws.addApplication({xtermPid, "XTerm", "XTerm"});
    for (const qint64 pid : {terminalPid, xtermPid}) {
        ws.addWindow(pid, "shell");
        ax.addWindow(pid, "shell");
    }
    struct Case {
        const char *name;
        qint64 pid;
        QString role; // empty: the terminal shows no focused element
        bool emulatorByEntry;
        QString event;
        QString keys;
    };
    for (const Case &c : {Case{"terminal role", terminalPid, QStringLiteral("terminal"), false, "terminal paste", "(Ctrl+Shift+V)"},
             // A terminal that shows no text may have no key for the clipboard: whatever its
             // family, it gets the key every terminal binds to a selection.
             Case{"terminal emulator by its desktop entry, no text shown", terminalPid, QString(), true, "selection paste", "(Shift+Insert)"},
             Case{"xterm, no text shown", xtermPid, QString(), true, "selection paste", "(Shift+Insert)"},
             Case{"an editor", terminalPid, AXRole::textArea, false, "paste", "(Ctrl+V)"}}) {
        SCOPED_TRACE(c.name);
        auto field = ax.addFocusedText(c.pid, c.role.isEmpty() ? AXRole::textArea : c.role, "$ ", AXTextRange{2, 0});
        ax.application(c.pid)->readError = c.role.isEmpty() ? AXError::cannotComplete : AXError::success;
        workspace.terminalEmulators.clear();
        if (c.emulatorByEntry)
            workspace.terminalEmulators = {"Xfce4-terminal", "XTerm"};
        ws.setFrontmost(c.pid);
        auto context = CursorContext::capture(ax);
        const QStringList before = input.events();
        const QStringList clipboardBefore = clipboard.calls();
        input.onPaste = [] {}; // takes nothing: the hint is given
        const auto outcome = run("ls -l", context);
        const QStringList events = input.events().mid(before.size());
        EXPECT_EQ(events.filter("paste"), QStringList{c.event}) << events.join(", ").toStdString();
        EXPECT_TRUE(outcome.status.endsWith(c.keys)) << outcome.status.toStdString();
        // Only keys that paste the selection put the text there.
        const bool selection = c.event == "selection paste";
        EXPECT_EQ(clipboard.calls().mid(clipboardBefore.size()).contains("setSelection ls -l"), selection);
        ax.application(c.pid)->readError = AXError::success;
        input.onPaste = [this] { takePaste(); };
    }
}

// Keys that paste the PRIMARY selection borrow it as the clipboard is borrowed: the user's
// selection comes back with the clipboard once the paste is seen, and stays with the answer when
// the hint tells the user to paste it.
TEST_F(DeferredPasteTest, TheUsersSelectionIsBorrowedLikeTheClipboard)
{
    constexpr qint64 xtermPid = 501;
    ws.addApplication({xtermPid, "XTerm", "XTerm"});
    ws.addWindow(xtermPid, "shell");
    ax.addWindow(xtermPid, "shell");
    workspace.terminalEmulators = {"XTerm"};
    const Clipboard::Contents picked{{QStringLiteral("text/plain"), QByteArrayLiteral("picked earlier")}};
    for (const bool taken : {true, false}) {
        SCOPED_TRACE(taken ? "taken" : "not taken");
        auto field = ax.addFocusedText(xtermPid, AXRole::textArea, "$ ", AXTextRange{2, 0});
        ws.setFrontmost(xtermPid);
        auto app = ax.application(xtermPid);
        app->readError = AXError::cannotComplete; // shows no text at the press
        auto context = CursorContext::capture(ax);
        ASSERT_EQ(context->pasteKeys(), SyntheticInput::PasteKeys::selection);
        const quint64 window = context->windowNumber;
        input.onPaste = [&, window] {
            // Seen from the paste on; the terminal reads the selection at its keys, and a busy one
            // shows it a moment later.
            app->readError = AXError::success;
            const QString read = clipboard.readAs(window, Clipboard::Selection::primary).value_or(QString());
            if (taken)
                Scheduler::shared().after(0.6, [&, read] { ax.pasteInto(xtermPid, read); });
        };
        clipboard.setText("mine");
        clipboard.setSelectionContents(picked);
        bool heldWhileWatching = true;
        const int pastesBefore = input.pasteCount();
        const auto outcome = run("ls -l", context, {}, [&](double) {
            if (input.pasteCount() > pastesBefore)
                heldWhileWatching = heldWhileWatching && clipboard.selectionText() == "ls -l";
        });
        EXPECT_TRUE(heldWhileWatching);
        EXPECT_EQ(outcome.landing, taken ? Landing::landed : Landing::unseen);
        EXPECT_EQ(field->value, taken ? "$ ls -l" : "$ ");
        clock.advance(DeferredPaste::watchBound);
        EXPECT_EQ(clipboard.text(), taken ? "mine" : "ls -l");
        EXPECT_EQ(clipboard.selectionText(), taken ? "picked earlier" : "ls -l");
        app->readError = AXError::success;
        input.onPaste = [this] { takePaste(); };
    }
}

// The user's clipboard is read where it costs no wait: at once when this program owns it, beside
// the paste's other steps when another program does.
TEST_F(DeferredPasteTest, BackToBackPastesGiveTheUsersClipboardBackAfterEach)
{
    for (const bool ownedHere : {false, true}) {
        SCOPED_TRACE(ownedHere);
        auto context = captureEditor();
        editorField->value = QString();
        auto loan = std::make_shared<ClipboardLoan>();
        clipboard.ownedHere = ownedHere;
        const qsizetype readsBefore = clipboard.calls().count("contents");
        clipboard.setText("mine");
        EXPECT_EQ(run("first answer", context, loan).landing, Landing::landed);
        EXPECT_EQ(clipboard.text(), "mine");
        clipboard.setText("copied later");
        EXPECT_EQ(run(" second answer", context, loan).landing, Landing::landed);
        EXPECT_EQ(editorField->value, "first answer second answer");
        EXPECT_EQ(clipboard.text(), "copied later");
        // Another program's clipboard is read by contents(), off the main thread; never both.
        EXPECT_EQ(clipboard.calls().count("contents") - readsBefore, ownedHere ? 0 : 2);
    }
}

TEST_F(DeferredPasteTest, AnotherWindowOfTheTargetInFrontGetsNothing)
{
    struct Case {
        const char *name;
        std::function<void()> arrange;
        bool pasted;
    };
    const Case cases[] = {
        {"captured window in front", [] {}, true},
        {"second window of the application in front", [&] { ws.addWindow(editorPid, "Other document"); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto context = captureEditor();
        c.arrange();
        clipboard.setText("mine");
        const int before = input.pasteCount();
        const auto outcome = run("answer", context);
        EXPECT_EQ(outcome.pasted, c.pasted);
        EXPECT_EQ(input.pasteCount() - before, c.pasted ? 1 : 0);
        if (!c.pasted) {
            EXPECT_EQ(outcome.status, "⚠️ Another Notes window is in front — the answer is on the clipboard");
            clock.advance(DeferredPaste::watchBound);
            EXPECT_EQ(clipboard.text(), "answer");
        }
    }
}

// The user brings another window forward while the application is asked for its field's text
// (which a busy application holds up for seconds), after the window was seen in front: the keys
// go nowhere, and the answer waits on the clipboard as the status line says.
TEST_F(DeferredPasteTest, AWindowBroughtForwardWhileTheFieldIsReadGetsNoKeys)
{
    struct Case {
        const char *name;
        std::function<void()> moveOn; // on the paste's thread, as the field is read
        bool pasted;
    };
    const Case cases[] = {
        {"the user stays", [] {}, true},
        {"another application", [&] { ws.setFrontmost(otherPid); }, false},
        {"another window of the application", [&] { ws.addWindow(editorPid, "Other document"); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto context = captureEditor();
        editorField->value = "";
        editorField->selection = AXTextRange{0, 0};
        clipboard.setText("mine");
        std::atomic<bool> moved = false;
        ax.beforeValueRead = [&] {
            // Once the answer is on the clipboard: the look at the field right before the keys.
            const auto held = clipboard.contents();
            if (held && held->value(QStringLiteral("text/plain")) == "answer" && !moved.exchange(true))
                c.moveOn();
        };
        const int before = input.pasteCount();
        const auto outcome = run("answer", context);
        ax.beforeValueRead = nullptr;
        EXPECT_TRUE(moved.load());
        EXPECT_EQ(outcome.pasted, c.pasted);
        EXPECT_EQ(input.pasteCount() - before, c.pasted ? 1 : 0);
        if (c.pasted) {
            EXPECT_EQ(outcome.landing, Landing::landed);
            continue;
        }
        EXPECT_EQ(outcome.landing, Landing::notLanded);
        EXPECT_EQ(outcome.status, "⚠️ Notes is no longer in front — the answer is on the clipboard");
        clock.advance(DeferredPaste::watchBound);
        EXPECT_EQ(clipboard.text(), "answer");
    }
}

// Raising the window, the window checks and every look at the field run off the main thread.
TEST_F(DeferredPasteTest, TheTargetIsNeverAskedFromTheMainThread)
{
    auto context = captureEditor();
    ws.setFrontmost(otherPid);
    ax.clearCalls();
    const auto outcome = run("answer", context);
    EXPECT_EQ(outcome.landing, Landing::landed);
    EXPECT_GE(ax.callCount("raise"), 1);
    EXPECT_GE(ax.callCount("value"), 2);
    EXPECT_TRUE(ax.mainThreadCalls().isEmpty()) << ax.mainThreadCalls().join(", ").toStdString();
}

// The user copies something while an answer's paste is watched and the field never takes it: the
// user's copy stays on the clipboard, neither replaced by the answer nor by what the paste borrowed,
// and the outcome says so.
TEST_F(DeferredPasteTest, AUsersCopyMadeDuringThePasteIsKept)
{
    auto context = captureEditor();
    input.onPaste = [] {}; // never taken
    clipboard.setText("mine");
    const int pastesBefore = input.pasteCount();
    bool copied = false;
    const auto outcome = run("answer", context, {}, [&](double) {
        if (!copied && input.pasteCount() > pastesBefore) {
            clipboard.setText("USER-COPY");
            copied = true;
        }
    });
    EXPECT_TRUE(copied);
    EXPECT_EQ(outcome.landing, Landing::notLanded);
    EXPECT_EQ(outcome.status,
        "⚠️ Notes did not take the answer, and it was not left on the clipboard: something was copied there since");
    EXPECT_EQ(clipboard.text(), "USER-COPY");
    clock.advance(DeferredPaste::watchBound);
    EXPECT_EQ(clipboard.text(), "USER-COPY");
}

// The user copies something while the field is watched: the outcome says the answer is not on the
// clipboard (so no pill says it is), and a field that kept part of it is told as such.
TEST_F(DeferredPasteTest, AnAnswerNotLeftOnTheClipboardSaysHowMuchTheFieldKept)
{
    struct Case {
        const char *name;
        std::optional<int> maxLength;
        int kept;
        QString status;
    };
    const Case cases[] = {
        {"nothing taken", 0, 0,
            "⚠️ Notes did not take the answer, and it was not left on the clipboard: something was copied there since"},
        {"part taken", 3, 3,
            "⚠️ Notes kept 3 of 6 characters, and the answer was not left on the clipboard: something was copied there since"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editorField = ax.addFocusedText(editorPid, AXRole::textArea, "", AXTextRange{0, 0});
        editorField->maxLength = c.maxLength;
        auto context = captureEditor();
        clipboard.setText("mine");
        bool copied = false;
        input.onPaste = [&] {
            takePaste();
            clipboard.setText("USER-COPY");
            copied = true;
        };
        const auto outcome = run("answer", context);
        EXPECT_TRUE(copied);
        EXPECT_EQ(outcome.landing, Landing::notLanded);
        EXPECT_TRUE(outcome.offClipboard);
        EXPECT_EQ(outcome.kept, c.kept);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(clipboard.text(), "USER-COPY");
        clock.advance(DeferredPaste::watchBound);
    }
    input.onPaste = [this] { takePaste(); };
}

// The user copies something as the paste begins (after their clipboard was saved, just before the
// answer is written) or once its keys are sent, and this program hears of the copy only later, as it
// hears of the display's changes: what the user has afterwards is that copy, never the older
// clipboard given back over it.
TEST_F(DeferredPasteTest, AUsersCopyMadeAsThePasteBeginsIsWhatComesBack)
{
    enum class When { beforeTheWrite, afterTheKeys };
    struct Case {
        const char *name;
        bool ownedBefore; // the program itself put the saved clipboard there
        When when;
    };
    for (const Case &c : {Case{"another program's clipboard, copied before the write", false, When::beforeTheWrite},
             Case{"the program's own clipboard, copied before the write", true, When::beforeTheWrite},
             Case{"another program's clipboard, copied after the keys", false, When::afterTheKeys},
             Case{"the program's own clipboard, copied after the keys", true, When::afterTheKeys}}) {
        SCOPED_TRACE(c.name);
        editorField->value = "";
        editorField->selection = AXTextRange{0, 0};
        auto context = captureEditor();
        ws.setFrontmost(otherPid);
        clipboard.setText("before");
        clipboard.ownedHere = c.ownedBefore;
        bool copied = false;
        const auto written = [&] { return clipboard.calls().count("setText answer"); };
        const qsizetype writesBefore = written();
        const int pastesBefore = input.pasteCount();
        const qsizetype savesBefore = clipboard.calls().count(c.ownedBefore ? "ownContents" : "contents");
        const auto outcome = run("answer", context, {}, [&](double) {
            const bool saved = clipboard.calls().count(c.ownedBefore ? "ownContents" : "contents") > savesBefore;
            const bool due = c.when == When::beforeTheWrite
                ? saved && ax.callCount("raise") > 0 && written() == writesBefore
                : input.pasteCount() > pastesBefore;
            if (!copied && due) {
                clipboard.userCopies("USER-COPY");
                copied = true;
            }
            // The program hears of a copy made before the write once its answer is on the clipboard;
            // of one made after the keys, only once the paste has ended.
            if (copied && c.when == When::beforeTheWrite && written() > writesBefore)
                clipboard.deliverChanges();
        });
        EXPECT_TRUE(copied);
        EXPECT_EQ(outcome.landing, Landing::landed);
        EXPECT_EQ(editorField->value, "answer");
        EXPECT_EQ(clipboard.text(), "USER-COPY");
        clock.advance(DeferredPaste::watchBound);
        clipboard.deliverChanges();
        EXPECT_EQ(clipboard.text(), "USER-COPY");
    }
}

// A long answer is checked by the field's length and the end of its text, never by reading all of
// the field: an editor that cannot hand its whole text over within a call's bound, a paste into the
// middle of a long document and a terminal that keeps only the end of what it shows are seen to
// take the whole answer, and the user's clipboard comes back; a field that keeps part of it, or a
// terminal that reads it and shows nothing of it, is not taken for one that took it all.
TEST_F(DeferredPasteTest, ALongAnswerIsCheckedByTheEndOfTheField)
{
    const QLocale savedLocale;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QString answer;
    for (int line = 1; answer.size() < 200000; ++line)
        answer += QString("Line %1 of a long answer, with its own words.\n").arg(line);
    answer += QStringLiteral("The end.");
    constexpr qint64 terminalPid = 500;
    ws.addApplication({terminalPid, "Xfce4-terminal", "Terminal"});
    ws.addWindow(terminalPid, "shell");
    ax.addWindow(terminalPid, "shell");
    const QString document = QString(120000, QChar('d'));
    struct Case {
        const char *name;
        qint64 pid;
        QString role;
        QString before;
        int caret;
        std::function<void(FakeAccessibility::Element &)> arrange;
        bool takes; // the application puts what it reads into the field
        Landing landing;
        int kept;
    };
    const auto slow = [](FakeAccessibility::Element &e) { e.wholeTextLimit = 100000; };
    const Case cases[] = {
        {"an editor slow to hand over a long text", editorPid, AXRole::textArea, "Dear team, ", 11, slow, true,
            Landing::landed, int(answer.size())},
        {"into the middle of a long document", editorPid, AXRole::textArea, "HEAD" + document + "TAIL", 4, slow,
            true, Landing::landed, int(answer.size())},
        {"a terminal that keeps only its end", terminalPid, QStringLiteral("terminal"), "$ ", 2,
            [](FakeAccessibility::Element &e) { e.keepsLast = 2000; }, true, Landing::landed, int(answer.size())},
        {"an editor that keeps part of it", editorPid, AXRole::textArea, "Dear team, ", 11,
            [&](FakeAccessibility::Element &e) {
                slow(e);
                e.maxLength = 150000;
            },
            true, Landing::notLanded, 150000 - 11},
        {"a terminal that reads it and shows nothing of it", terminalPid, QStringLiteral("terminal"), "$ ", 2,
            [](FakeAccessibility::Element &e) { e.keepsLast = 2000; }, false, Landing::unseen, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto field = ax.addFocusedText(c.pid, c.role, c.before, AXTextRange{c.caret, 0});
        c.arrange(*field);
        ws.setFrontmost(c.pid);
        auto context = CursorContext::capture(ax);
        clipboard.setText("mine");
        qsizetype callsAtPaste = -1;
        input.onPaste = [&] {
            callsAtPaste = ax.calls().size();
            if (c.takes)
                takePaste();
            else
                clipboard.readAs(ws.focusedWindow());
        };
        const auto outcome = run(answer, context);
        EXPECT_EQ(outcome.landing, c.landing) << outcome.status.toStdString();
        EXPECT_EQ(outcome.kept, c.kept);
        EXPECT_EQ(outcome.sent, answer.size());
        if (c.landing == Landing::landed) {
            EXPECT_TRUE(outcome.status.isEmpty()) << outcome.status.toStdString();
            EXPECT_EQ(clipboard.text(), "mine");
        } else {
            EXPECT_EQ(clipboard.text(), answer);
        }
        if (c.landing == Landing::notLanded) {
            EXPECT_EQ(outcome.status, "⚠️ Notes kept 149,989 of 200,021 characters: the whole answer is on the clipboard (Ctrl+V)");
        }
        if (c.landing == Landing::unseen) {
            EXPECT_EQ(outcome.status, "📋 Terminal could not be checked: the answer is on the clipboard (Ctrl+Shift+V)");
        }
        // After the keys, the field's whole text is never asked for.
        ASSERT_GE(callsAtPaste, 0);
        EXPECT_EQ(ax.calls().mid(callsAtPaste).count("value"), 0);
        EXPECT_GE(ax.calls().mid(callsAtPaste).count("textEnd"), 1);
        clock.advance(DeferredPaste::watchBound);
    }
    input.onPaste = [this] { takePaste(); };
    QLocale::setDefault(savedLocale);
}

// A terminal that shows nothing to the accessibility service (xterm): the paste can be told taken
// only by the terminal asking for the text.
class UnreadableFieldTest : public DeferredPasteTest {
protected:
    void SetUp() override
    {
        DeferredPasteTest::SetUp();
        addXterm();
    }

    std::shared_ptr<CursorContext> captureXterm()
    {
        auto context = DeferredPasteTest::captureXterm();
        EXPECT_EQ(context->pasteKeys(), SyntheticInput::PasteKeys::selection);
        EXPECT_FALSE(context->focusedElement);
        return context;
    }

    // A paste into the terminal about to begin: the user's copy on the clipboard, nothing read yet.
    std::shared_ptr<CursorContext> terminalPasteAhead()
    {
        auto context = captureXterm();
        clipboard.setText("mine");
        typed.clear();
        return context;
    }

    // What the terminal has read from its pastes, in order.
    QStringList typed;
    void readSelection() { typed << clipboard.readAs(xtermWindow, Clipboard::Selection::primary).value_or(QString()); }

    // The user's copy and selection before an answer borrows them; nothing read yet.
    void userHasCopyAndSelection()
    {
        clipboard.userHasCopyAndSelection();
        typed.clear();
    }
};

// The paste holds the clipboard until the terminal asks for the text, however late: nothing else is
// written there meanwhile. A clipboard manager asking at once is not the terminal. A terminal that
// never asks leaves the text waiting for it when the watch ends.
TEST_F(UnreadableFieldTest, APasteHoldsTheClipboardUntilItsApplicationAsksForTheText)
{
    struct Case {
        const char *name;
        std::optional<double> readsAfter; // the terminal asks this long after its keys
        bool managerReads;
        Landing landing;
    };
    for (const Case &c : {Case{"read four seconds late", 4.0, false, Landing::unseen},
             Case{"read late, a clipboard manager at once", 4.0, true, Landing::unseen},
             Case{"never read, a clipboard manager at once", std::nullopt, true, Landing::unread},
             Case{"never read", std::nullopt, false, Landing::unread}}) {
        SCOPED_TRACE(c.name);
        auto context = terminalPasteAhead();
        double keysAt = -1;
        input.onPaste = [&] {
            keysAt = Scheduler::shared().uptime();
            if (c.managerReads)
                clipboard.readAs(9999);
            if (c.readsAfter)
                Scheduler::shared().after(*c.readsAfter, [&] { readSelection(); });
        };
        const qsizetype writesBefore = clipboard.calls().size();
        const auto outcome = run("ls -l", context, std::make_shared<ClipboardLoan>());
        const double endedAt = Scheduler::shared().uptime();
        EXPECT_EQ(outcome.landing, c.landing);
        EXPECT_GE(endedAt - keysAt, c.readsAfter.value_or(DeferredPaste::watchBound));
        EXPECT_EQ(typed, c.readsAfter ? QStringList{"ls -l"} : QStringList{});
        EXPECT_EQ(clipboard.text(), "ls -l");
        EXPECT_EQ(clipboard.selectionText(), std::optional<QString>("ls -l"));
        // Written once each, before the keys; nothing after them.
        EXPECT_EQ(clipboard.calls().mid(writesBefore).filter(QRegularExpression("^(setText|setSelection|clear)")),
            (QStringList{"setSelection ls -l", "setText ls -l"}));
        if (c.landing == Landing::unread) {
            EXPECT_EQ(outcome.status,
                "⏳ XTerm has not read its paste yet: from there on the answer waits on the clipboard (Shift+Insert)");
        }
    }
}

// A clipboard manager makes the paste's text a copy of its own after the keys, before the terminal
// asks for it: the text is offered again, so the terminal's read comes here and is seen, and the
// paste goes on at once instead of waiting out the watch. An item of the manager's own is no copy
// of the paste's and is left where it is.
TEST_F(UnreadableFieldTest, APasteAManagerTookOverIsOfferedAgainForTheTerminalsRead)
{
    using Selection = Clipboard::Selection;
    struct Case {
        const char *name;
        QByteArray managerHolds;
        Selection where; // the manager's copy, and what the keys read (toolkits differ on Shift+Insert)
        Landing landing;
        QString read;
    };
    for (const Case &c : {Case{"a copy of the text in the selection", "ls -l", Selection::primary, Landing::unseen, "ls -l"},
             Case{"a copy of the text in the clipboard", "ls -l", Selection::clipboard, Landing::unseen, "ls -l"},
             Case{"an item of its own", "OLDER-ITEM", Selection::primary, Landing::unread, "OLDER-ITEM"}}) {
        SCOPED_TRACE(c.name);
        auto context = terminalPasteAhead();
        double keysAt = -1;
        input.onPaste = [&] {
            keysAt = Scheduler::shared().uptime();
            clipboard.managerPutsBack(c.managerHolds, c.where);
            Scheduler::shared().after(2.0, [&] { typed << clipboard.readAs(xtermWindow, c.where).value_or(QString()); });
        };
        const auto outcome = run("ls -l", context, std::make_shared<ClipboardLoan>());
        const double endedAt = Scheduler::shared().uptime();
        EXPECT_EQ(outcome.landing, c.landing);
        EXPECT_EQ(typed, QStringList{c.read});
        if (c.landing == Landing::unseen) {
            EXPECT_LT(endedAt - keysAt, DeferredPaste::watchBound / 2);
        }
    }
}

// The terminal, stopped as its paste keys came, had not read them when the watch ended: that text
// waits for it on the clipboard and in the selection, the rest of the answer (its later text, its
// typed text, a later answer into the same window) goes there after it instead of being pasted,
// and when the terminal comes back it reads all of it once. After that, pastes go on as ever.
TEST_F(UnreadableFieldTest, AnUnreadPasteKeepsWhatFollowsItOnTheClipboard)
{
    auto loan = std::make_shared<ClipboardLoan>();
    auto context = captureXterm();
    auto request = std::make_shared<StreamingRequest>(context);
    clipboard.setText("mine");
    input.onPaste = [] {}; // stopped: the keys wait in its queue
    auto outcome = run("HT ", context, loan, {}, request);
    EXPECT_EQ(outcome.landing, Landing::unread);
    EXPECT_TRUE(request->isUnread());
    EXPECT_EQ(request->deliveryNote(), outcome.status);
    EXPECT_EQ(input.pasteCount(), 1);

    outcome = run("H3 ", context, loan, {}, request);
    EXPECT_EQ(outcome.landing, Landing::unread);
    EXPECT_FALSE(outcome.pasted);
    auto later = std::make_shared<StreamingRequest>(captureXterm());
    outcome = run("L1 ", context, loan, {}, later);
    EXPECT_EQ(outcome.landing, Landing::unread);
    EXPECT_EQ(input.pasteCount(), 1);
    EXPECT_EQ(clipboard.text(), "HT H3 L1 ");
    EXPECT_EQ(clipboard.selectionText(), std::optional<QString>("HT H3 L1 "));

    // It comes back and reads its one paste.
    readSelection();
    EXPECT_EQ(typed, QStringList{"HT H3 L1 "});
    input.onPaste = [&] { readSelection(); };
    outcome = run("L2 ", context, loan, {}, later);
    EXPECT_EQ(outcome.landing, Landing::unseen);
    EXPECT_EQ(input.pasteCount(), 2);
    EXPECT_EQ(typed, (QStringList{"HT H3 L1 ", "L2 "}));
}

// What joins a paste its application has not read revises that paste where it waits, as one paste
// since its first text went there: an application that gets to its key late, whenever it pressed
// it while that paste waited, reads all of it.
TEST_F(UnreadableFieldTest, WhatJoinsAnUnreadPasteRevisesItFromItsFirstText)
{
    auto loan = std::make_shared<ClipboardLoan>();
    auto context = captureXterm();
    auto request = std::make_shared<StreamingRequest>(context);
    clipboard.setText("mine");
    input.onPaste = [] {}; // stopped: the keys wait in its queue
    const Clipboard::Moment beforeThePaste = clipboard.moment();
    EXPECT_EQ(run("HT ", context, loan, {}, request).landing, Landing::unread);
    EXPECT_TRUE(clipboard.revisions().isEmpty());

    EXPECT_EQ(run("H3 ", context, loan, {}, request).landing, Landing::unread);
    using Revision = std::pair<Clipboard::Selection, Clipboard::Moment>;
    EXPECT_EQ(clipboard.revisions(), (QList<Revision>{{Clipboard::Selection::primary, beforeThePaste},
                                         {Clipboard::Selection::clipboard, beforeThePaste}}));
    EXPECT_EQ(clipboard.text(), "HT H3 ");
    EXPECT_EQ(clipboard.selectionText(), std::optional<QString>("HT H3 "));
}

// The user stops the request while its paste waits for the terminal: the text is served to nobody
// from then on (the terminal reads an empty text, also when it asks again for another format), and
// once the terminal has done reading, or the watch has ended, the user's clipboard and selection
// come back, not a text the reply put there earlier; a copy the user made meanwhile stays.
TEST_F(UnreadableFieldTest, AStopDuringAPasteGivesTheUsersCopyBackOnceTheApplicationHasRead)
{
    struct Case {
        const char *name;
        std::optional<double> readsAfter;
        bool earlierText; // a first paste of the reply was read and its text stayed
        bool userCopies;
        std::optional<double> readsAgainAfter = {}; // after its first read, for another format
    };
    for (const Case &c : {Case{"read after the stop", 2.0, false, false},
             Case{"never read", std::nullopt, false, false},
             Case{"an earlier text of the reply on the clipboard", 2.0, true, false},
             Case{"the user copies after the stop", 2.0, false, true},
             Case{"read again for another format", 2.0, false, false, 0.5}}) {
        SCOPED_TRACE(c.name);
        auto loan = std::make_shared<ClipboardLoan>();
        auto context = captureXterm();
        auto request = std::make_shared<StreamingRequest>(context);
        userHasCopyAndSelection();
        if (c.earlierText) {
            input.onPaste = [&] { readSelection(); };
            EXPECT_EQ(run("K1 ", context, loan, {}, request).landing, Landing::unseen);
        }
        double readAt = -1;
        input.onPaste = [&] {
            request->cancel();
            if (c.userCopies)
                clipboard.userCopies("USER-COPY");
            if (c.readsAfter)
                Scheduler::shared().after(*c.readsAfter, [&] {
                    readAt = Scheduler::shared().uptime();
                    readSelection();
                    if (c.readsAgainAfter)
                        Scheduler::shared().after(*c.readsAgainAfter, [&] { readSelection(); });
                });
        };
        const int pastesBefore = input.pasteCount();
        bool heldUntilRead = true;
        const auto outcome = run("KT1 ", context, loan, [&](double) {
            // From the keys on, nothing comes back before the terminal has read.
            if (input.pasteCount() > pastesBefore && readAt < 0)
                heldUntilRead = heldUntilRead && clipboard.selectionText() == "" && clipboard.text() != "mine";
        }, request);
        EXPECT_TRUE(heldUntilRead);
        EXPECT_EQ(outcome.landing, Landing::abandoned);
        const QStringList read = c.earlierText ? QStringList{"K1 ", ""}
            : c.readsAgainAfter                 ? QStringList{"", ""}
            : c.readsAfter                      ? QStringList{""}
                                                : QStringList{};
        EXPECT_EQ(typed, read);
        clipboard.deliverChanges();
        EXPECT_EQ(clipboard.text(), c.userCopies ? "USER-COPY" : "mine");
        EXPECT_EQ(clipboard.selectionText(), std::optional<QString>("picked"));
    }
}

// A clipboard manager reads the clipboard every half second: after a Stop, only the terminal's own
// reads hold the user's copy back, so the stopped paste settles a moment after the terminal read,
// as without a manager.
TEST_F(UnreadableFieldTest, AManagerPollingTheClipboardDoesNotHoldAStoppedPaste)
{
    FakeClipboard::Manager manager;
    manager.polls = true;
    clipboard.setManager(manager);
    auto context = captureXterm();
    auto request = std::make_shared<StreamingRequest>(context);
    userHasCopyAndSelection();
    double keysAt = -1;
    input.onPaste = [&] {
        keysAt = Scheduler::shared().uptime();
        request->cancel();
        Scheduler::shared().after(2.0, [&] { readSelection(); });
    };
    bool managerRead = false;
    const auto outcome = run("KT1 ", context, std::make_shared<ClipboardLoan>(), [&](double) {
        clipboard.runManager();
        if (keysAt >= 0 && clipboard.readBy(Clipboard::Selection::primary, FakeClipboard::managerWindow))
            managerRead = true;
    }, request);
    const double endedAt = Scheduler::shared().uptime();
    EXPECT_EQ(outcome.landing, Landing::abandoned);
    EXPECT_EQ(typed, QStringList{""});
    EXPECT_GE(endedAt - keysAt, 2.0 + DeferredPaste::readSettle);
    EXPECT_LT(endedAt - keysAt, 2.0 + DeferredPaste::readSettle + 1.0);
    EXPECT_TRUE(managerRead);
    clipboard.deliverChanges();
    EXPECT_EQ(clipboard.text(), "mine");
    EXPECT_EQ(clipboard.selectionText(), std::optional<QString>("picked"));
}

// Two answers wait for one stopped terminal, the later one's text after the earlier one's. Each
// answer's text stays its own: a Stop takes away exactly that answer's text, the terminal reads what
// the other answer still owes it, and once both are stopped the user's clipboard and selection come
// back.
TEST_F(UnreadableFieldTest, AStopTakesAwayOnlyThatAnswersOwedText)
{
    for (const bool stopLater : {true, false}) {
        SCOPED_TRACE(stopLater ? "the later answer stopped" : "the earlier answer stopped");
        auto loan = std::make_shared<ClipboardLoan>();
        auto context = captureXterm();
        auto earlier = std::make_shared<StreamingRequest>(context);
        userHasCopyAndSelection();
        input.onPaste = [] {}; // stopped: the keys wait in its queue
        EXPECT_EQ(run("HT ", context, loan, {}, earlier).landing, Landing::unread);
        auto later = std::make_shared<StreamingRequest>(captureXterm());
        const auto outcome = run("L1 ", context, loan, {}, later);
        EXPECT_EQ(outcome.landing, Landing::unread);
        EXPECT_FALSE(outcome.pasted);
        EXPECT_EQ(clipboard.text(), "HT L1 ");

        const auto &stopped = stopLater ? later : earlier;
        const auto &going = stopLater ? earlier : later;
        stopped->cancel();
        loan->giveBack(stopped->id);
        const QString owed = stopLater ? "HT " : "L1 ";
        EXPECT_EQ(clipboard.text(), owed);
        EXPECT_EQ(clipboard.selectionText(), std::optional<QString>(owed));
        EXPECT_TRUE(going->isUnread());
        readSelection();
        EXPECT_EQ(typed, QStringList{owed});

        going->cancel();
        loan->giveBack(going->id);
        clipboard.deliverChanges();
        EXPECT_EQ(clipboard.text(), "mine");
        EXPECT_EQ(clipboard.selectionText(), std::optional<QString>("picked"));
    }
}

// The terminal pastes the selection (Shift+Insert). The user copies something, or selects something,
// while its paste waits to be read (during the watch, or after it ended): the text still waits in
// the other one, where a later answer goes after it (not pasted a second time), and what the user put
// in the one taken stays, also once the answers are stopped.
TEST_F(UnreadableFieldTest, AnOwedPasteWaitsInTheSelectionTheUserDidNotTake)
{
    struct Case {
        const char *name;
        Clipboard::Selection taken;
        bool duringTheWatch;
    };
    for (const Case &c : {Case{"the user copies after the watch", Clipboard::Selection::clipboard, false},
             Case{"the user selects after the watch", Clipboard::Selection::primary, false},
             Case{"the user copies during the watch", Clipboard::Selection::clipboard, true},
             Case{"the user selects during the watch", Clipboard::Selection::primary, true}}) {
        SCOPED_TRACE(c.name);
        const bool copied = c.taken == Clipboard::Selection::clipboard;
        auto loan = std::make_shared<ClipboardLoan>();
        auto context = captureXterm();
        auto earlier = std::make_shared<StreamingRequest>(context);
        userHasCopyAndSelection();
        const int pastesBefore = input.pasteCount();
        input.onPaste = [] {};
        bool userActed = false;
        const auto act = [&] {
            clipboard.userCopies("USER-NEW", c.taken);
            clipboard.deliverChanges();
            userActed = true;
        };
        const auto outcome = run("HT ", context, loan, [&](double) {
            if (c.duringTheWatch && !userActed && input.pasteCount() > pastesBefore)
                act();
        }, earlier);
        EXPECT_EQ(outcome.landing, Landing::unread);
        EXPECT_EQ(input.pasteCount(), pastesBefore + 1);
        if (!userActed)
            act();

        auto later = std::make_shared<StreamingRequest>(captureXterm());
        EXPECT_EQ(run("L1 ", context, loan, {}, later).landing, Landing::unread);
        EXPECT_EQ(input.pasteCount(), pastesBefore + 1);
        EXPECT_EQ(clipboard.text(), copied ? "USER-NEW" : "HT L1 ");
        EXPECT_EQ(clipboard.selectionText(), std::optional<QString>(copied ? "HT L1 " : "USER-NEW"));
        if (copied) {
            readSelection();
            EXPECT_EQ(typed, QStringList{"HT L1 "});
        }

        for (const auto &request : {earlier, later}) {
            request->cancel();
            loan->giveBack(request->id);
        }
        clipboard.deliverChanges();
        EXPECT_EQ(clipboard.text(), copied ? "USER-NEW" : "mine");
        EXPECT_EQ(clipboard.selectionText(), std::optional<QString>(copied ? "picked" : "USER-NEW"));
    }
}

// The capture found the terminal but not its window's id: a clipboard manager reading the clipboard
// at once is not the terminal reading its paste; the terminal's own windows' reads still count.
TEST_F(UnreadableFieldTest, WithoutTheWindowsIdOnlyTheTargetsReadsCount)
{
    struct Case {
        const char *name;
        std::optional<double> readsAfter;
        Landing landing;
    };
    for (const Case &c : {Case{"the terminal never reads", std::nullopt, Landing::unread},
             Case{"the terminal reads late", 4.0, Landing::unseen}}) {
        SCOPED_TRACE(c.name);
        const auto captured = captureXterm();
        const auto context = std::make_shared<CursorContext>(ax, captured->requestId, captured->capturedAt,
            captured->bundleId, captured->appName, captured->windowTitle, 0, captured->processId);
        EXPECT_EQ(context->pasteKeys(), SyntheticInput::PasteKeys::selection);
        clipboard.setText("mine");
        typed.clear();
        input.onPaste = [&] {
            clipboard.readAs(FakeClipboard::managerWindow);
            if (c.readsAfter)
                Scheduler::shared().after(*c.readsAfter, [&] { readSelection(); });
        };
        const auto outcome = run("ls -l", context, std::make_shared<ClipboardLoan>());
        EXPECT_TRUE(outcome.pasted);
        EXPECT_EQ(outcome.landing, c.landing);
        EXPECT_EQ(typed, c.readsAfter ? QStringList{"ls -l"} : QStringList{});
    }
}
