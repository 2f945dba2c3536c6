#include "voice/StreamingRequestManager.h"

#include "TypingFixture.h"

#include "support/FakeSystemAutomation.h"
#include "voice/ActionExecutor.h"

#include "core/Logger.h"
#include "support/Gate.h"
#include "core/GraphemeText.h"

#include <atomic>
#include <chrono>
#include <thread>

class StreamingRequestManagerTest : public TypingFixture {
protected:
    std::unique_ptr<StreamingRequestManager> manager;
    QStringList statuses;

    void SetUp() override
    {
        TypingFixture::SetUp();
        manager = std::make_unique<StreamingRequestManager>();
        manager->setOnStatus([this](const QString &s) { statuses.append(s); });
    }

    void TearDown() override { manager.reset(); }

    // Lets the typing queue and the main thread finish every batch taken so far.
    void settle()
    {
        ASSERT_TRUE(waitUntil([&] { return manager->batchesInFlight() == 0; }));
        drainMainQueue();
    }

    // Lets virtual time run in steps of 50 ms, the typing settling after each.
    void runSteps(int steps)
    {
        for (int i = 0; i < steps; ++i) {
            clock.advance(0.05);
            settle();
        }
    }

    // Two answers into the same field: the first has typed `firstText` when the second begins
    // with `secondText`.
    std::pair<std::shared_ptr<StreamingRequest>, std::shared_ptr<StreamingRequest>> twoAnswers(
        const QString &firstText, const QString &secondText)
    {
        auto first = manager->createRequest(captureEditor());
        manager->addChunk(firstText, first->id);
        settle();
        clock.advance(0.01);
        auto second = manager->createRequest(captureEditor());
        manager->addChunk(secondText, second->id);
        return {first, second};
    }

    // Completes on a background thread, as the stream's end does, while virtual time runs.
    void completeOnThread(const QUuid &id, const std::function<void()> &eachStep = {}, bool failed = false)
    {
        std::atomic<bool> done = false;
        std::thread t([&] {
            manager->completeRequest(id, failed);
            done = true;
        });
        const bool finished = waitUntil(
            [&] {
                if (eachStep)
                    eachStep();
                if (!done)
                    clock.advance(0.005);
                return done.load();
            },
            30000);
        t.join();
        ASSERT_TRUE(finished);
        drainMainQueue();
    }

    // One of the reply's actions, carried out as the program does: in the request's place, through
    // the executor, for that request. Returns once it has answered (bounded).
    void act(ActionExecutor &executor, const std::shared_ptr<StreamingRequest> &request, const QVariantMap &action)
    {
        manager->runAction(request->id, [&executor, action, request](StreamingRequestManager::ActionDone done) {
            executor.execute(action, [done](const AutomationResult &r) { done(r.ok, r.note); }, request);
        });
    }
    // A typed-text action of the reply's, carried out as act() does.
    void typeText(ActionExecutor &executor, const std::shared_ptr<StreamingRequest> &request, const QString &text)
    {
        act(executor, request, {{"type", "type_text"}, {"text", text}});
    }

    struct Event {
        double at;
        QString chunk;
    };
    struct Batch {
        int atMs;
        QString text;
        bool operator==(const Batch &) const = default;
    };

    // Plays chunks on a timeline in 5 ms steps and reports when each batch arrived and what it held.
    QList<Batch> playTimeline(bool web, const QList<Event> &events, double until)
    {
        auto request = manager->createRequest(web ? captureBrowser() : captureEditor());
        QList<Batch> batches;
        QString seen;
        int next = 0;
        for (int step = 0; step * 0.005 <= until + 1e-9; ++step) {
            if (step > 0)
                clock.advance(0.005);
            while (next < events.size() && events[next].at <= step * 0.005 + 1e-9)
                manager->addChunk(events[next++].chunk, request->id);
            settle();
            const QString now = web ? manager->deferredText(request->id) : editorField->value.value_or(QString());
            if (now != seen) {
                batches.append({step * 5, now.mid(seen.size())});
                seen = now;
            }
        }
        return batches;
    }
};

TEST_F(StreamingRequestManagerTest, BatchesByTimeOrSizeWithTheFirstBatchAtOnce)
{
    const QString family = QString::fromUtf8("👨‍👩‍👧");
    struct Case {
        const char *name;
        bool web;
        QList<Event> events;
        QList<Batch> expected;
    };
    const QList<Case> cases = {
        {"native waits 0.06 s", false, {{0, "abc"}, {0.010, "de"}}, {{0, "abc"}, {75, "de"}}},
        {"native takes 25 characters", false, {{0, "x"}, {0.010, QString(24, 'a')}, {0.020, "y"}},
            {{0, "x"}, {20, QString(24, 'a') + "y"}}},
        {"web waits 0.12 s", true, {{0, "a"}, {0.010, "b"}}, {{0, "a"}, {125, "b"}}},
        {"web takes 50 characters", true, {{0, "a"}, {0.010, QString(49, 'b')}, {0.020, "c"}},
            {{0, "a"}, {20, QString(49, 'b') + "c"}}},
        {"characters are graphemes", false, {{0, "x"}, {0.010, family.repeated(24)}, {0.020, "y"}},
            {{0, "x"}, {20, family.repeated(24) + "y"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editorField->value = "";
        editorField->selection = AXTextRange{0, 0};
        // A manager of its own: an answer into a field another unfinished one still owns would wait.
        manager = std::make_unique<StreamingRequestManager>();
        EXPECT_EQ(playTimeline(c.web, c.events, 0.15), c.expected);
    }
}

// A request that ended in an error (one that failed before it was sent included) never reads "Done".
TEST_F(StreamingRequestManagerTest, FailedRequestIsShownAsFailedNeverDone)
{
    auto request = manager->createRequest(captureEditor());
    EXPECT_EQ(manager->activeRequestCount(), 1);
    manager->completeRequest(request->id, true);
    drainMainQueue();
    EXPECT_EQ(request->status(), StreamingStatus::failed);
    EXPECT_EQ(request->displayName(), "❌ Notes - Failed");
    EXPECT_EQ(streamingStatusRawValue(request->status()), "Failed");
    EXPECT_EQ(manager->activeRequestCount(), 0);
    EXPECT_EQ(editorField->value, "");
    // The user's stop stays a stop.
    auto stopped = manager->createRequest(captureEditor());
    manager->cancelRequest(stopped->id);
    manager->completeRequest(stopped->id, true);
    EXPECT_EQ(stopped->status(), StreamingStatus::cancelled);
    clock.advance(1.0);
    drainMainQueue();
    EXPECT_FALSE(manager->getRequest(request->id));
}

// A removed request's accessible handles are let go of by whoever removes it (the main thread, whose
// release does not wait), never on the manager's own queue: letting go of one may wait for the
// accessibility library while a call into a busy application holds it, and the main thread waits
// on that queue.
TEST_F(StreamingRequestManagerTest, ARemovedRequestLetsGoOfItsElementsOutsideTheManagersQueue)
{
    enum Released { no, onMain, elsewhere };
    struct Watched : AccessibleElement {
        std::shared_ptr<std::atomic<int>> released;
        ~Watched() override { *released = Dispatch::isMainThread() ? onMain : elsewhere; }
    };
    auto released = std::make_shared<std::atomic<int>>(no);
    auto context = captureEditor();
    auto element = std::make_shared<Watched>();
    element->released = released;
    context->focusedElement = std::move(element);
    auto request = manager->createRequest(std::move(context));
    const QUuid id = request->id;
    request.reset();
    manager->completeRequest(id);
    drainMainQueue();
    EXPECT_EQ(released->load(), no);
    clock.advance(StreamingRequestManager::cleanupInterval);
    drainMainQueue();
    ASSERT_FALSE(manager->getRequest(id));
    EXPECT_EQ(released->load(), onMain);
}

TEST_F(StreamingRequestManagerTest, CompletionTypesTheRestAndCleansUp)
{
    int changes = 0;
    manager->setOnRequestsChange([&] { ++changes; });
    auto request = manager->createRequest(captureEditor());
    manager->addChunk("Hello", request->id);
    settle();
    manager->addChunk(" there", request->id); // below both thresholds: waits
    settle();
    EXPECT_EQ(editorField->value, "Hello");
    EXPECT_EQ(manager->activeRequestCount(), 1);

    completeOnThread(request->id);
    EXPECT_EQ(editorField->value, "Hello there");
    EXPECT_EQ(request->status(), StreamingStatus::complete);
    EXPECT_EQ(manager->activeRequestCount(), 0);
    EXPECT_EQ(manager->getActiveRequests().size(), 1); // completed, waiting for its clean-up
    EXPECT_EQ(input.pasteCount(), 0);

    clock.advance(1.0);
    drainMainQueue();
    EXPECT_FALSE(manager->getRequest(request->id));
    EXPECT_TRUE(manager->getActiveRequests().isEmpty());
    EXPECT_GE(changes, 4); // created, two accepted chunks, completed, removed
}

// A web editor's answer is pasted once into the captured window. Its field is given the focus
// back through accessibility; only a field that will not take it is clicked where the mouse was.
TEST_F(StreamingRequestManagerTest, WebEditorGetsOnePasteIntoTheCapturedWindow)
{
    struct Case {
        const char *name;
        bool stillFocused;
        bool refusesFocus;
        QStringList events;
    };
    const QStringList click{"move 640,300", "down 640,300", "up 640,300", "move 5,5"};
    for (const Case &c : {Case{"the field kept the focus", true, false, {"paste"}},
             Case{"the field takes the focus back", false, false, {"paste"}},
             Case{"the field will not take the focus", false, true, click + QStringList{"paste"}}}) {
        SCOPED_TRACE(c.name);
        manager = std::make_unique<StreamingRequestManager>();
        manager->setOnStatus([this](const QString &s) { statuses.append(s); });
        browserField->value = "";
        browserField->selection = AXTextRange{0, 0};
        clipboard.setContents({{"text/plain", "the user's own"}, {"text/html", "<b>own</b>"}});
        auto request = manager->createRequest(captureBrowser({640, 300}));
        // The user moves on while the answer streams.
        ws.setFrontmost(otherPid);
        input.setMouseLocation({5, 5});
        browserField->focused = c.stillFocused;
        browserField->refusesFocus = c.refusesFocus;
        const QStringList eventsBefore = input.events();
        const int activationsBefore = ws.callCount(QString("activate %1").arg(browserPid));

        QString pasted;
        quint64 pastedInto = 0;
        input.onPaste = [&] {
            pasted = clipboard.text().value_or(QString());
            pastedInto = ws.focusedWindow();
            takePaste();
        };
        const QStringList chunks = {"Hello ", QString::fromUtf8("wörld 😀"), QString::fromUtf8(" 你好，世界"), "!"};
        for (const QString &chunk : chunks) {
            manager->addChunk(chunk, request->id);
            clock.advance(0.03);
            settle();
        }
        completeOnThread(request->id);

        EXPECT_EQ(ax.callCount("setValue"), 0);
        EXPECT_EQ(ax.callCount("setSelectedText "), 0);
        EXPECT_EQ(pasted, chunks.join(QString()));
        EXPECT_EQ(pastedInto, browserWindow);
        EXPECT_EQ(ws.callCount(QString("activate %1").arg(browserPid)) - activationsBefore, 1);
        EXPECT_EQ(input.events().mid(eventsBefore.size()), c.events);
        EXPECT_TRUE(statuses.isEmpty());

        // The field holds the answer, so the user's clipboard is back.
        EXPECT_EQ(browserField->value, chunks.join(QString()));
        EXPECT_EQ(clipboard.contents(), (Clipboard::Contents{{"text/plain", "the user's own"}, {"text/html", "<b>own</b>"}}));
        EXPECT_EQ(request->displayName(), QString("✅ Google-chrome - Done (%1)").arg(GraphemeText::count(chunks.join(QString()))));
        input.onPaste = [this] { takePaste(); };
    }
}

// The field does not take the answer's paste and the answer is not left on the clipboard either (the
// user copied something while the field was watched, or another program kept taking the clipboard):
// the pill says what the line says, never that the answer is on the clipboard.
TEST_F(StreamingRequestManagerTest, AnAnswerLeftOffTheClipboardIsNeverShownOnIt)
{
    struct Case {
        const char *name;
        int refusedWrites;
        bool userCopies;
        QString clipboardAfter;
        QString note;
    };
    const Case cases[] = {
        {"the user copies while the field is watched", 0, true, "USER-COPY",
            "⚠️ Google-chrome did not take the answer, and it was not left on the clipboard: something was copied there since"},
        {"another program keeps taking the clipboard", 50, false, "mine",
            "⚠️ Could not paste into Google-chrome: another program kept taking the clipboard back — the answer was not pasted"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        manager = std::make_unique<StreamingRequestManager>();
        statuses.clear();
        manager->setOnStatus([this](const QString &s) { statuses.append(s); });
        browserField->value = "";
        browserField->selection = AXTextRange{0, 0};
        clipboard.setText("mine");
        auto request = manager->createRequest(captureBrowser());
        input.onPaste = [&] {
            // Read, and never taken by the field.
            clipboard.readAs(browserWindow);
            if (c.userCopies)
                clipboard.setText("USER-COPY");
        };
        manager->addChunk("Hello there", request->id);
        settle();
        clipboard.ignoreWrites = c.refusedWrites;
        completeOnThread(request->id);
        clipboard.ignoreWrites = 0;
        EXPECT_EQ(browserField->value, "");
        EXPECT_EQ(clipboard.text(), c.clipboardAfter);
        EXPECT_EQ(statuses, QStringList{c.note});
        EXPECT_EQ(request->deliveryNote(), c.note);
        EXPECT_EQ(request->displayName(), "⚠️ Google-chrome - Not pasted, not on the clipboard");
        clock.advance(2);
        drainMainQueue();
        input.onPaste = [this] { takePaste(); };
    }
}

// The capture found no field, so the answer's text is held for a paste. When the reply goes quiet
// (it may hang for minutes before its stream breaks off) what it sent goes in then, and the pill says
// so; when the stream then ends in an error, the pill and the line say where that text is, never that
// the request failed.
TEST_F(StreamingRequestManagerTest, TextHeldForAPasteGoesInWhenTheReplyGoesQuiet)
{
    struct Case {
        const char *name;
        bool fieldFoundAtThePaste;
        QString quietLabel;
        QString endLabel;
        QString note;
        QString clipboardAfter;
    };
    const Case cases[] = {
        {"the field is found at the paste", true, "⏳ Notes - 3 chars in, waiting for more", "⚠️ Notes - Cut short (3)",
            "⚠️ The reply broke off; the 3 characters before that went into Notes", "mine"},
        {"nothing can be read", false, "⏳ Notes - 3 chars pasted, not checked; waiting for more",
            "⚠️ Notes - On the clipboard", "📋 Notes could not be checked: the answer is on the clipboard (Ctrl+V)", "K1 "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        manager = std::make_unique<StreamingRequestManager>();
        editorField->value = "";
        editorField->selection = AXTextRange{0, 0};
        clipboard.setText("mine");
        auto context = captureEditor();
        context->focusedElement.reset();
        auto app = ax.application(editorPid);
        app->readError = c.fieldFoundAtThePaste ? AXError::success : AXError::cannotComplete;
        auto request = manager->createRequest(context);
        manager->addChunk("K1 ", request->id);
        settle();
        const int pastesBefore = input.pasteCount();
        const double sentAt = clock.uptime();
        // The reply sends nothing more: within seconds what it sent is pasted, and the pill says so.
        const bool quietSaid = waitUntil(
            [&] {
                clock.advance(0.01);
                settle();
                return request->displayName() == c.quietLabel;
            },
            15000);
        EXPECT_TRUE(quietSaid) << request->displayName().toStdString();
        EXPECT_LT(clock.uptime() - sentAt, DeferredPaste::watchBound);
        EXPECT_EQ(request->status(), StreamingStatus::streaming);
        EXPECT_EQ(input.pasteCount() - pastesBefore, 1);
        // Taken by the application either way; only the first can be seen.
        EXPECT_EQ(editorField->value, "K1 ");
        // Then the stream breaks off.
        completeOnThread(request->id, {}, true);
        EXPECT_EQ(request->status(), StreamingStatus::failed);
        EXPECT_EQ(input.pasteCount() - pastesBefore, 1);
        EXPECT_EQ(request->displayName(), c.endLabel);
        EXPECT_EQ(request->deliveryNote(), c.note);
        EXPECT_EQ(clipboard.text(), c.clipboardAfter);
        app->readError = AXError::success;
        clock.advance(2);
        drainMainQueue();
    }
}

TEST_F(StreamingRequestManagerTest, FailedInsertionsArePastedAtTheEnd)
{
    editorField->setValueError = AXError::cannotComplete;
    editorField->setSelectedTextError = AXError::cannotComplete;
    auto request = manager->createRequest(captureEditor());
    QString pasted;
    input.onPaste = [&] {
        pasted = clipboard.text().value_or(QString());
        takePaste();
    };
    manager->addChunk("one ", request->id);
    clock.advance(0.1);
    manager->addChunk("two", request->id);
    settle();
    EXPECT_EQ(manager->deferredText(request->id), "one two");
    completeOnThread(request->id);
    EXPECT_EQ(pasted, "one two");
    EXPECT_EQ(input.events(), QStringList{"paste"}); // native target: no click
    EXPECT_EQ(manager->deferredText(request->id), "");
}

// Text that never reached the target is never Done: the pill says the answer is on the clipboard.
TEST_F(StreamingRequestManagerTest, ARequestWhoseTextCouldNotBePlacedIsOnTheClipboardNeverDone)
{
    const struct {
        const char *name;
        bool web;
        bool insertionFails;
        bool pasteFails;
        bool landed;
    } cases[] = {
        {"typed at the caret", false, false, false, true},
        {"pasted into a web editor", true, false, false, true},
        {"the web editor's paste fails", true, false, true, false},
        {"insertion and the paste after it fail", false, true, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        editorField->value = "";
        editorField->selection = AXTextRange{0, 0};
        browserField->value = "";
        browserField->selection = AXTextRange{0, 0};
        editorField->setValueError = c.insertionFails ? AXError::cannotComplete : AXError::success;
        editorField->setSelectedTextError = c.insertionFails ? AXError::cannotComplete : AXError::success;
        input.failPaste = c.pasteFails;
        clipboard.setText("mine");
        auto request = manager->createRequest(c.web ? captureBrowser() : captureEditor());
        manager->addChunk("Hello there", request->id);
        settle();
        completeOnThread(request->id);
        EXPECT_EQ(request->status(), StreamingStatus::complete);
        const QString app = request->cursorContext->appName;
        EXPECT_EQ(request->displayName(), c.landed ? "✅ " + app + " - Done (11)" : "⚠️ " + app + " - On the clipboard");
        EXPECT_EQ((c.web ? browserField : editorField)->value, c.landed ? "Hello there" : "");
        EXPECT_EQ(clipboard.text(), c.landed ? "mine" : "Hello there");
        EXPECT_EQ(request->deliveryNote().isEmpty(), c.landed);
        clock.advance(2);
        drainMainQueue();
    }
    input.failPaste = false;
}

// A write that timed out into a field that then cannot be read is never written again nor
// counted; the rest of the answer is not typed after it, and the whole answer is on the clipboard.
TEST_F(StreamingRequestManagerTest, AnUnseenWriteLeavesTheWholeAnswerOnTheClipboard)
{
    clipboard.setText("mine");
    auto request = manager->createRequest(captureEditor());
    manager->addChunk("Hello", request->id);
    settle();
    editorField->setValueError = AXError::timedOut;
    editorField->hangsAfterTimeout = true;
    clock.advance(0.1);
    manager->addChunk(" there", request->id);
    settle();
    clock.advance(0.1);
    manager->addChunk(" and more", request->id);
    settle();
    completeOnThread(request->id);
    EXPECT_EQ(ax.callCount("setValue Hello there"), 1);
    EXPECT_EQ(ax.callCount("setValue Hello there and more"), 0);
    EXPECT_EQ(ax.callCount("setSelectedText "), 0);
    EXPECT_EQ(input.pasteCount(), 0);
    EXPECT_EQ(clipboard.text(), "Hello there and more");
    EXPECT_EQ(request->displayName(), "⚠️ Notes - On the clipboard");
    EXPECT_EQ(request->deliveryNote(), "📋 Notes could not be checked: the answer is on the clipboard (Ctrl+V)");
    editorField->setValueError = AXError::success;
    editorField->hangsAfterTimeout = false;
    editorField->hung = false;
}

// A field with a length limit takes a typed batch and keeps only part of it: nothing more is typed
// into it, Done is never said, the count is what the field holds, and the whole answer is on the
// clipboard. Ordinary typing looks at the field no more often than before: once per batch (the
// read every write needs) and once at the end.
TEST_F(StreamingRequestManagerTest, AFieldThatKeepsLessThanItIsTypedLeavesTheWholeAnswerOnTheClipboard)
{
    const QLocale savedLocale;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString family = QString::fromUtf8("👨‍👩‍👧");
    const QStringList batches = {"Hello", " " + family + " there, how", " are you today?"};
    const QString answer = batches.join(QString());
    const int all = GraphemeText::count(answer);
    struct Case {
        const char *name;
        std::optional<int> maxLength; // the field starts with "Re: "
        int writes;
        QString label;
        QString note;
    };
    const Case cases[] = {
        {"no limit", std::nullopt, 3, QString("✅ Notes - Done (%1)").arg(all), ""},
        // "Re: " + "Hello" + " 👨‍👩‍👧 t" (UTF-16 units): the second batch is cut, the third never written.
        {"limit hit in the middle", 4 + 5 + 1 + 8 + 2, 2, QString("⚠️ Notes kept 9 of %1 characters").arg(all),
            QString("⚠️ Notes kept 9 of %1 characters: the whole answer is on the clipboard (Ctrl+V)").arg(all)},
        {"limit hit in the last batch", 4 + 5 + 20 + 4, 3, QString("⚠️ Notes kept 22 of %1 characters").arg(all),
            QString("⚠️ Notes kept 22 of %1 characters: the whole answer is on the clipboard (Ctrl+V)").arg(all)},
        {"a field already full", 4, 1, "⚠️ Notes - On the clipboard",
            "📋 Notes did not take the answer: it is on the clipboard (Ctrl+V)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editorField->maxLength.reset();
        editorField->value = "Re: ";
        editorField->selection = AXTextRange{4, 0};
        clipboard.setText("mine");
        auto request = manager->createRequest(captureEditor());
        editorField->maxLength = c.maxLength;
        ax.clearCalls();
        for (const QString &batch : batches) {
            manager->addChunk(batch, request->id);
            settle();
            clock.advance(0.1);
        }
        completeOnThread(request->id);

        const QString kept = ("Re: " + answer).left(c.maxLength.value_or(1000));
        EXPECT_EQ(editorField->value, kept);
        EXPECT_EQ(ax.callCount("setValue"), c.writes);
        EXPECT_EQ(ax.callCount("setSelectedText "), 0);
        EXPECT_LE(ax.callCount("value"), c.writes + 1);
        EXPECT_EQ(ax.mainThreadCalls(), QStringList());
        EXPECT_EQ(input.pasteCount(), 0);
        EXPECT_EQ(request->status(), StreamingStatus::complete);
        EXPECT_EQ(request->displayName(), c.label);
        EXPECT_EQ(request->deliveryNote(), c.note);
        EXPECT_EQ(clipboard.text(), c.maxLength ? answer : QStringLiteral("mine"));
        clock.advance(2);
        drainMainQueue();
    }
    editorField->maxLength.reset();
    QLocale::setDefault(savedLocale);
}

// A paste that ends after the stream's end stopped waiting for it still tells where the answer is.
TEST_F(StreamingRequestManagerTest, CancelDropsPendingAndQueuedText)
{
    // Pending text not yet taken.
    auto first = manager->createRequest(captureEditor());
    manager->addChunk("abc", first->id);
    settle();
    manager->addChunk("de", first->id);
    settle();
    manager->cancelRequest(first->id);
    clock.advance(0.1);
    settle();
    EXPECT_EQ(editorField->value, "abc");

    // A batch already taken and waiting behind another insertion when the user cancels.
    auto shell = ax.addFocusedText(otherPid, AXRole::textField, "", AXTextRange{0, 0});
    ws.setFrontmost(otherPid);
    auto blocker = manager->createRequest(CursorContext::capture(ax));
    Gate hold;
    std::atomic<bool> held = false;
    ax.beforeWrite = [&] {
        held = true;
        hold.wait();
    };
    manager->addChunk("busy", blocker->id);
    ASSERT_TRUE(pollUntil([&] { return held.load(); }));
    auto second = manager->createRequest(captureEditor());
    manager->addChunk("queued", second->id);
    manager->cancelRequest(second->id);
    hold.open();
    settle();
    ax.beforeWrite = nullptr;
    EXPECT_EQ(shell->value, "busy");
    EXPECT_EQ(editorField->value, "abc");
    manager->cancelRequest(blocker->id);
    EXPECT_EQ(manager->deferredText(second->id), "");

    // The same for a web editor: nothing is held back and nothing is pasted.
    auto web = manager->createRequest(captureBrowser());
    manager->addChunk("held", web->id);
    manager->cancelRequest(web->id);
    settle();
    EXPECT_EQ(manager->deferredText(web->id), "");

    for (const auto &r : {first, second, web})
        completeOnThread(r->id);
    EXPECT_EQ(input.pasteCount(), 0);
    for (const auto &r : {first, second, web})
        EXPECT_EQ(r->status(), StreamingStatus::cancelled);
    EXPECT_TRUE(manager->getActiveRequests().isEmpty());
    EXPECT_EQ(manager->activeRequestCount(), 0);
    clock.advance(1.0);
    drainMainQueue();
    EXPECT_FALSE(manager->getRequest(first->id));
    EXPECT_FALSE(manager->getRequest(web->id));
}

TEST_F(StreamingRequestManagerTest, CancelDuringThePasteLeavesTheClipboardAsItWas)
{
    clipboard.setText("mine");
    auto request = manager->createRequest(captureBrowser());
    manager->addChunk("answer", request->id);
    settle();
    bool cancelled = false;
    completeOnThread(request->id, [&] {
        if (!cancelled && ws.callCount("activate") > 0) {
            manager->cancelRequest(request->id);
            cancelled = true;
        }
    });
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(input.pasteCount(), 0);
    EXPECT_EQ(clipboard.text(), "mine");
    EXPECT_EQ(request->status(), StreamingStatus::cancelled);
}

TEST_F(StreamingRequestManagerTest, TypingNeverWaitsForTheMainThread)
{
    auto request = manager->createRequest(captureEditor());
    drainMainQueue();
    // The main thread is busy with this test throughout: the batches are typed all the same, in order.
    manager->addChunk("first ", request->id);
    ASSERT_TRUE(pollUntil([&] { return manager->batchesInFlight() == 0; }));
    EXPECT_EQ(editorField->value, "first ");
    manager->addChunk("second batch, long enough to go", request->id);
    ASSERT_TRUE(pollUntil([&] { return manager->batchesInFlight() == 0; }));
    EXPECT_EQ(editorField->value, "first second batch, long enough to go");
    EXPECT_LE(clock.pendingTimers(), 1); // at most the manager's tick, which stops once nothing waits
}

// The main thread gets to a paste only after the completion's bound: the user is told the answer
// is still being pasted, and the completion ends with the paste's outcome, never "Done" before it.
TEST_F(StreamingRequestManagerTest, ACompletionWaitsForItsPasteAndSaysWhenItIsSlow)
{
    for (const bool pasteFails : {false, true}) {
        SCOPED_TRACE(pasteFails);
        statuses.clear();
        input.failPaste = pasteFails;
        browserField->value = "";
        manager = std::make_unique<StreamingRequestManager>();
        manager->setOnStatus([this](const QString &s) { statuses.append(s); });
        auto request = manager->createRequest(captureBrowser());
        manager->addChunk("late paste", request->id);
        settle();
        const int pastesBefore = input.pasteCount();
        const int base = clock.pendingTimers();
        std::atomic<bool> done = false;
        std::thread t([&] {
            manager->completeRequest(request->id);
            done = true;
        });
        ASSERT_TRUE(pollUntil([&] { return clock.pendingTimers() == base + 1; }));
        clock.advance(StreamingRequestManager::pasteWait + 0.1);
        // Past its bound the completion still waits for the paste, which has not begun.
        EXPECT_FALSE(pollUntil([&] { return done.load(); }, 300));
        EXPECT_EQ(request->status(), StreamingStatus::streaming);
        EXPECT_EQ(input.pasteCount(), pastesBefore);
        const bool returned = waitUntil([&] {
            clock.advance(0.005);
            return done.load();
        });
        t.join();
        ASSERT_TRUE(returned);
        drainMainQueue();
        EXPECT_TRUE(statuses.contains("⏳ Still pasting the answer into Google-chrome…")) << statuses.join('\n').toStdString();
        EXPECT_EQ(request->status(), StreamingStatus::complete);
        if (pasteFails) {
            EXPECT_EQ(request->displayName(), "⚠️ " + request->cursorContext->appName + " - On the clipboard");
            EXPECT_FALSE(request->deliveryNote().isEmpty());
            EXPECT_EQ(clipboard.text(), "late paste");
        } else {
            EXPECT_EQ(browserField->value, "late paste");
            EXPECT_TRUE(request->deliveryNote().isEmpty()) << request->deliveryNote().toStdString();
        }
    }
    input.failPaste = false;
}

// An earlier answer into the same field that typed a little and went silent holds a later one up
// for a few seconds only: the later goes in after what has landed, and what the earlier sends
// after that goes on the clipboard with a note, never into the middle.
TEST_F(StreamingRequestManagerTest, AnEarlierAnswerThatStopsSendingHoldsALaterOneUpOnlyAMoment)
{
    const auto [first, second] = twoAnswers("First ", "Second answer.");
    runSteps(50); // 2.5 s of silence from the first
    EXPECT_EQ(editorField->value, "First ");
    runSteps(12);
    EXPECT_EQ(editorField->value, "First Second answer.");
    completeOnThread(second->id);
    EXPECT_EQ(second->status(), StreamingStatus::complete);
    EXPECT_TRUE(second->deliveryNote().isEmpty());

    manager->addChunk("and the rest.", first->id);
    runSteps(4);
    completeOnThread(first->id);
    EXPECT_EQ(editorField->value, "First Second answer.");
    EXPECT_EQ(clipboard.text(), "and the rest.");
    EXPECT_EQ(first->deliveryNote(),
        "📋 The rest of an earlier answer for Notes came after the next one had begun: it is on the clipboard (Ctrl+V)");
    EXPECT_FALSE(first->displayName().contains("Done"));
}

// While the later answer waits for the earlier one, its pill and the program are told so; once it
// goes in, it waits no more.
TEST_F(StreamingRequestManagerTest, AnAnswerWaitingForAnEarlierOneSaysSo)
{
    QList<std::pair<QString, bool>> waits;
    manager->setOnWaiting([&](const QUuid &, const QString &app, bool waiting) { waits.append({app, waiting}); });
    const auto [first, second] = twoAnswers("First ", "Second answer.");
    clock.advance(0.05);
    settle();
    EXPECT_EQ(second->displayName(), "⏳ Notes - Waiting for the earlier answer, 14 chars");
    EXPECT_EQ(first->displayName(), "⚡ Notes - 6 chars");
    EXPECT_EQ(waits, (QList<std::pair<QString, bool>>{{"Notes", true}}));
    runSteps(70); // the first goes silent: the second goes on
    EXPECT_EQ(editorField->value, "First Second answer.");
    EXPECT_EQ(second->displayName(), "⚡ Notes - 14 chars");
    EXPECT_EQ(waits, (QList<std::pair<QString, bool>>{{"Notes", true}, {"Notes", false}}));
    completeOnThread(second->id);
    completeOnThread(first->id);
}

// The rest of an overtaken answer goes on the clipboard only after a paste already on its way: an
// application that takes its paste late still reads the paste's own text.
TEST_F(StreamingRequestManagerTest, TheRestOfAnOvertakenAnswerWaitsForAPasteInFlight)
{
    const auto [first, second] = twoAnswers("First ", "Second.");
    runSteps(70);
    completeOnThread(second->id);
    manager->addChunk("LATE-REST", first->id);
    settle();
    ASSERT_EQ(editorField->value, "First Second.");

    // Another paste is under way into the field, which takes it a second after the keys.
    input.onPaste = [this] { Scheduler::shared().after(1.0, [this] { takePaste(); }); };
    GrowingText pasted;
    pasted.append(QStringLiteral(" PASTED"));
    std::optional<DeferredPaste::Outcome> outcome;
    manager->pasteQueue().paste(pasted, captureEditor(), nullptr, [&](const DeferredPaste::Outcome &o) { outcome = o; });
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(0.005);
        return input.pasteCount() == 1;
    }));
    completeOnThread(first->id);
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(0.005);
        return outcome.has_value();
    }));
    EXPECT_EQ(outcome->landing, DeferredPaste::Landing::landed);
    EXPECT_EQ(editorField->value, "First Second. PASTED");
    EXPECT_EQ(clipboard.text(), "LATE-REST");
    EXPECT_EQ(first->deliveryNote(),
        "📋 The rest of an earlier answer for Notes came after the next one had begun: it is on the clipboard (Ctrl+V)");
}

// An earlier answer that keeps sending holds a later one up to the bound; then the later one goes
// on after what the earlier one typed, and its completion types it (never "Done" with nothing typed).
TEST_F(StreamingRequestManagerTest, ALaterAnswerGoesOnAfterItsBoundBehindOneThatKeepsSending)
{
    const auto [first, second] = twoAnswers("a", "Second.");
    std::atomic<bool> done = false;
    std::thread completion([&] {
        manager->completeRequest(second->id);
        done = true;
    });
    int sent = 1;
    const bool went = waitUntil(
        [&] {
            if (done)
                return true;
            // The earlier one keeps sending, also while and after the later one goes in.
            if (sent < 400) {
                manager->addChunk("a", first->id);
                ++sent;
            }
            clock.advance(1.0);
            settle();
            return false;
        },
        60000);
    completion.join();
    ASSERT_TRUE(went);
    settle();
    const QString value = editorField->value.value_or(QString());
    EXPECT_TRUE(value.endsWith("Second.")) << value.toStdString();
    EXPECT_GE(value.count('a'), int(StreamingRequestManager::predecessorWait) - 2);
    EXPECT_EQ(value.count("Second."), 1);
    EXPECT_EQ(second->status(), StreamingStatus::complete);
    EXPECT_TRUE(second->displayName().startsWith("✅")) << second->displayName().toStdString();
    EXPECT_NE(second->displayName(), "✅ Notes - Done (0)");
}

// The earlier answer's batch is still being written when the later one stops waiting for it: the
// later one goes on where that batch ends, not where the earlier one stood when it was overtaken.
TEST_F(StreamingRequestManagerTest, ALaterAnswerGoesOnAfterABatchStillBeingWrittenWhenItStoppedWaiting)
{
    const auto [first, second] = twoAnswers("aaa", "Second.");
    Gate writing;
    Gate release;
    std::atomic<bool> armed = true;
    ax.beforeWrite = [&] {
        if (armed.exchange(false)) {
            writing.open();
            release.wait();
        }
    };
    manager->addChunk("b", first->id);
    clock.advance(1.0); // the tick takes the chunk; its write is held up
    writing.wait();
    const QString gaveUp = QStringLiteral("stopped waiting for the answer before it");
    const qsizetype gaveUpBefore = Logger::shared().getEntries(gaveUp).size();
    std::atomic<bool> done = false;
    std::thread completion([&] {
        manager->completeRequest(second->id);
        done = true;
    });
    // The later one waits out its bound while the earlier one's write is in flight.
    ASSERT_TRUE(waitUntil(
        [&] {
            clock.advance(1.0);
            return Logger::shared().getEntries(gaveUp).size() > gaveUpBefore;
        },
        30000));
    release.open();
    ASSERT_TRUE(waitUntil([&] { return done.load(); }, 30000));
    completion.join();
    settle();
    EXPECT_EQ(editorField->value, "aaabSecond.");
}

TEST_F(StreamingRequestManagerTest, ARequestThatStaysBusyIsRemovedAfterItsCleanUpLimit)
{
    clock.advance(0.01); // keep clean-up checks off the batching ticks
    auto request = manager->createRequest(captureEditor());
    // Text keeps arriving just before every clean-up check.
    Timer feeder = clock.every(1.0, [&] { request->addChunk("x"); });
    manager->completeRequest(request->id);
    for (int i = 0; i < 40 * 40; ++i) {
        clock.advance(0.025);
        drainMainQueue();
    }
    EXPECT_TRUE(manager->getRequest(request->id)); // 40 s: still busy, still listed
    clock.advance(1.5);
    drainMainQueue();
    EXPECT_FALSE(manager->getRequest(request->id));
    feeder->invalidate();
    EXPECT_FALSE(Logger::shared().getEntries("still busy after its clean-up limit").isEmpty());
}

TEST_F(StreamingRequestManagerTest, TwoRequestsTypeIntoTheirOwnTargets)
{
    auto other = ax.addFocusedText(otherPid, AXRole::textField, "", AXTextRange{0, 0});
    auto a = manager->createRequest(captureEditor());
    clock.advance(0.01);
    ws.setFrontmost(otherPid);
    auto b = manager->createRequest(CursorContext::capture(ax));
    manager->addChunk("for the editor", a->id);
    manager->addChunk("for the shell", b->id);
    clock.advance(0.1);
    manager->addChunk(" and more", a->id);
    manager->addChunk(" too", b->id);
    settle();
    EXPECT_EQ(editorField->value, "for the editor and more");
    EXPECT_EQ(other->value, "for the shell too");
    const auto active = manager->getActiveRequests();
    ASSERT_EQ(active.size(), 2);
    EXPECT_EQ(active.first()->id, a->id);
}

TEST_F(StreamingRequestManagerTest, ChunksForUnknownRequestsAreDropped)
{
    manager->addChunk("lost", QUuid::createUuid());
    manager->completeRequest(QUuid::createUuid());
    clock.advance(1.0);
    drainMainQueue();
    EXPECT_EQ(input.pasteCount(), 0);
    EXPECT_FALSE(Logger::shared().getEntries("not found!").isEmpty());
}

// A flood of one-character chunks into a slow target: each batch takes everything pending when it
// starts, so the insertions stay few however many chunks arrived meanwhile.
TEST_F(StreamingRequestManagerTest, AFloodOfChunksIsTypedInFewBatches)
{
    auto request = manager->createRequest(captureEditor());
    drainMainQueue();
    const int before = ax.callCount("setValue");
    Gate hold;
    ax.beforeWrite = [&] {
        hold.wait();
    };
    QString expected;
    for (int i = 0; i < 5000; ++i) {
        const QString chunk(1, QChar(u'a' + i % 26));
        expected += chunk;
        manager->addChunk(chunk, request->id);
    }
    EXPECT_LE(manager->batchesInFlight(), 2);
    hold.open();
    settle();
    ax.beforeWrite = nullptr;
    completeOnThread(request->id);
    EXPECT_EQ(editorField->value, expected);
    EXPECT_LE(ax.callCount("setValue") - before, 3);
}

// The batching tick wakes the program only while text waits for a batch.
TEST_F(StreamingRequestManagerTest, TheTickRunsOnlyWhileTextWaits)
{
    EXPECT_FALSE(manager->isTicking());
    auto request = manager->createRequest(captureEditor());
    drainMainQueue();
    EXPECT_FALSE(manager->isTicking());

    manager->addChunk("Hello", request->id); // the first batch goes at once
    settle();
    EXPECT_EQ(editorField->value, "Hello");
    clock.advance(StreamingRequestManager::tickInterval); // a tick that finds nothing stops
    settle();
    EXPECT_FALSE(manager->isTicking());

    manager->addChunk(" there", request->id); // below both thresholds: waits for the tick
    settle();
    EXPECT_TRUE(manager->isTicking());
    EXPECT_EQ(editorField->value, "Hello");

    clock.advance(StreamingRequestManager::tickInterval); // 0.05 s: still below 0.06
    settle();
    EXPECT_EQ(editorField->value, "Hello");
    clock.advance(StreamingRequestManager::tickInterval);
    settle();
    EXPECT_EQ(editorField->value, "Hello there");
    clock.advance(StreamingRequestManager::tickInterval); // nothing left: the tick stops
    settle();
    EXPECT_FALSE(manager->isTicking());

    // A chunk after the stop starts it again.
    manager->addChunk("!", request->id);
    settle();
    EXPECT_TRUE(manager->isTicking());
    for (int i = 0; i < 4; ++i) {
        clock.advance(StreamingRequestManager::tickInterval);
        settle();
    }
    EXPECT_EQ(editorField->value, "Hello there!");
    EXPECT_FALSE(manager->isTicking());
    completeOnThread(request->id);
}

// The overlay hears of a flood once per turn of the main loop, not once per chunk, so a key
// press queued behind the flood is served at once.
TEST_F(StreamingRequestManagerTest, AFloodOfChunksIsReportedOncePerTurnOfTheMainLoop)
{
    int changes = 0;
    manager->setOnRequestsChange([&] { ++changes; });
    auto request = manager->createRequest(captureEditor());
    drainMainQueue();
    changes = 0;
    std::thread([&] {
        for (int i = 0; i < 2000; ++i)
            manager->addChunk("x", request->id);
    }).join();
    drainMainQueue();
    EXPECT_GE(changes, 1);
    EXPECT_LE(changes, 3);
    // A change after the report is reported again.
    manager->addChunk("y", request->id);
    drainMainQueue();
    EXPECT_GE(changes, 2);
    settle();
    completeOnThread(request->id);
}

// A second answer started while the first still goes into the same field lands whole after the
// first one, not at the caret it found in the middle of it.
TEST_F(StreamingRequestManagerTest, TwoOverlappingAnswersIntoOneFieldStayWhole)
{
    struct Case {
        const char *name;
        bool cancelFirst;
        const char *whileFirstStreams;
        const char *expected;
    };
    for (const Case &c : {Case{"first completes", false, "First answer.", "First answer.Second answer."},
             Case{"first is cancelled", true, "First Second answer.", "First Second answer."}}) {
        editorField->value = "";
        editorField->selection = AXTextRange{0, 0};
        manager = std::make_unique<StreamingRequestManager>();
        auto first = manager->createRequest(captureEditor());
        manager->addChunk("First ", first->id);
        settle();
        clock.advance(0.01);
        auto second = manager->createRequest(captureEditor());
        EXPECT_EQ(second->cursorContext->cursorIndexUTF16, 6) << c.name; // mid-answer at its press
        manager->addChunk("Second ", second->id);
        if (c.cancelFirst)
            manager->cancelRequest(first->id);
        manager->addChunk("answer.", first->id);
        manager->addChunk("answer.", second->id);
        runSteps(4);
        EXPECT_EQ(editorField->value, c.whileFirstStreams) << c.name;

        std::atomic<bool> secondDone = false;
        std::thread completion([&] {
            manager->completeRequest(second->id);
            secondDone = true;
        });
        if (!c.cancelFirst) {
            // Its completion waits for the first answer as well.
            runSteps(10);
            EXPECT_FALSE(secondDone.load()) << c.name;
            completeOnThread(first->id);
        }
        const bool done = waitUntil([&] {
            clock.advance(0.005);
            return secondDone.load();
        });
        completion.join();
        ASSERT_TRUE(done) << c.name;
        settle();
        EXPECT_EQ(editorField->value, c.expected) << c.name;
    }
}

// The key-down counts: an answer pressed for while an earlier one was still landing in the same
// field goes in after the whole earlier answer, also when its request is made after that one
// landed (and was cleaned up). A press after the landing keeps the caret it found.
TEST_F(StreamingRequestManagerTest, AnAnswerPressedWhileAnotherLandedGoesAfterItsEnd)
{
    auto first = manager->createRequest(captureEditor());
    manager->addChunk("First ", first->id);
    settle();
    clock.advance(0.01);
    const auto pressedDuringFirst = captureEditor(); // key-down: the caret stands mid-answer
    EXPECT_EQ(pressedDuringFirst->cursorIndexUTF16, 6);
    manager->addChunk("answer.", first->id);
    completeOnThread(first->id);
    EXPECT_EQ(editorField->value, "First answer.");
    clock.advance(2.0); // the first request is cleaned up while the user still speaks
    drainMainQueue();
    ASSERT_FALSE(manager->getRequest(first->id));

    auto second = manager->createRequest(pressedDuringFirst);
    manager->addChunk("Second", second->id);
    settle();
    manager->addChunk(" one.", second->id);
    completeOnThread(second->id);
    EXPECT_EQ(editorField->value, "First answer.Second one.");

    // The user put the caret at the start, then pressed: that caret stands.
    clock.advance(1.0);
    editorField->selection = AXTextRange{0, 0};
    auto third = manager->createRequest(captureEditor());
    manager->addChunk("Third. ", third->id);
    completeOnThread(third->id);
    EXPECT_EQ(editorField->value, "Third. First answer.Second one.");
}

// A request the agent accepted and never answers holds nobody up: a later answer into the same
// field lands at once and completes. When the hung one's text comes after all, it goes after the
// later answer, and never inside it.
TEST_F(StreamingRequestManagerTest, AnAnswerNeverWaitsForAnEarlierOneWithNothingToType)
{
    struct Case {
        const char *name;
        bool lateTextWhileSecondStreams;
    };
    for (const Case &c : {Case{"late text after the second landed", false}, Case{"late text while the second streams", true}}) {
        editorField->value = "";
        editorField->selection = AXTextRange{0, 0};
        manager = std::make_unique<StreamingRequestManager>();
        auto hung = manager->createRequest(captureEditor());
        clock.advance(0.01);
        auto second = manager->createRequest(captureEditor());
        manager->addChunk("Second ", second->id);
        settle();
        EXPECT_EQ(editorField->value, "Second ") << c.name;
        if (c.lateTextWhileSecondStreams) {
            manager->addChunk("Late.", hung->id);
            runSteps(4);
        }
        manager->addChunk("answer.", second->id);
        runSteps(4);
        EXPECT_EQ(editorField->value, "Second answer.") << c.name;
        // Completes without the hung request having ended.
        completeOnThread(second->id);
        EXPECT_EQ(second->status(), StreamingStatus::complete) << c.name;
        if (!c.lateTextWhileSecondStreams) {
            EXPECT_EQ(hung->status(), StreamingStatus::processing) << c.name;
            manager->addChunk("Late.", hung->id);
        }
        runSteps(4);
        completeOnThread(hung->id);
        EXPECT_EQ(editorField->value, "Second answer.Late.") << c.name;
    }
}

// Batches too long for one accessibility write go to the paste, and so does everything after them,
// so the answer keeps its order.
TEST_F(StreamingRequestManagerTest, ALongBatchAndTheRestGoToThePasteInOrder)
{
    auto request = manager->createRequest(captureEditor());
    QString pasted;
    input.onPaste = [&] {
        pasted = clipboard.text().value_or(QString());
        takePaste();
    };
    const QString huge(StreamingRequestManager::maxAccessibilityBatch + 1, u'h');
    manager->addChunk("start ", request->id);
    settle();
    clock.advance(0.1);
    manager->addChunk(huge, request->id);
    settle();
    clock.advance(0.1);
    manager->addChunk(" end", request->id);
    settle();
    EXPECT_EQ(editorField->value, "start ");
    EXPECT_EQ(ax.callCount("setValue " + QString(u'h')), 0);
    EXPECT_EQ(manager->deferredText(request->id), huge + " end");
    completeOnThread(request->id);
    EXPECT_EQ(pasted, huge + " end");
}

// Once the application is quitting nothing more reaches another application: not the text still
// waiting, not a batch already queued, not a paste.
TEST_F(StreamingRequestManagerTest, NothingIsTypedOrPastedOnceQuitting)
{
    auto native = manager->createRequest(captureEditor());
    auto web = manager->createRequest(captureBrowser());
    Gate hold;
    std::atomic<int> writes{0};
    ax.beforeWrite = [&] {
        ++writes;
        hold.wait();
    };
    manager->addChunk("typed ", native->id);
    manager->addChunk("held for the paste", web->id);
    ASSERT_TRUE(pollUntil([&] { return writes.load() == 1; })); // the first write is under way
    clock.advance(0.1);
    manager->addChunk("queued", native->id);
    clock.advance(0.1);
    manager->stopTyping();
    hold.open();
    settle();
    manager->addChunk("after", native->id);
    clock.advance(0.1);
    settle();
    completeOnThread(native->id);
    completeOnThread(web->id);
    EXPECT_EQ(editorField->value, "typed ");
    EXPECT_EQ(writes.load(), 1);
    EXPECT_TRUE(input.events().isEmpty()) << input.events().join(',').toStdString();
    ax.beforeWrite = nullptr;
}

// The program quits while a reply's thread waits for the main loop on its behalf (an action's run
// posted there, or the answer's paste), and the loop takes no more turns: the thread is let go at
// once, as stopped, not after the paste's bound; what it waited for never runs, even if the loop
// turns again, and no paste key is sent.
TEST_F(StreamingRequestManagerTest, AQuitLetsGoAtOnceOfWhatWaitsForTheMainLoop)
{
    struct Case {
        const char *name;
        bool action;
    };
    for (const Case &c : {Case{"an action of the reply", true}, Case{"the answer's paste", false}}) {
        SCOPED_TRACE(c.name);
        manager = std::make_unique<StreamingRequestManager>();
        auto request = manager->createRequest(c.action ? captureEditor() : captureBrowser());
        if (!c.action)
            manager->addChunk("held for the paste", request->id);
        std::atomic<bool> ran = false;
        std::atomic<bool> returned = false;
        std::thread reply([&] {
            if (c.action)
                manager->runAction(request->id, [&ran](StreamingRequestManager::ActionDone done) {
                    ran = true;
                    done(true, QString());
                });
            else
                manager->completeRequest(request->id);
            returned = true;
        });
        // Posted to the main loop, whose turns this test does not take (the loop has ended).
        const auto posted = [&] { return c.action ? request->actionsRunning() == 1 : request->isPasting(); };
        ASSERT_TRUE(pollUntil(posted));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_FALSE(returned.load());

        manager->stopTyping();
        const bool letGo = pollUntil([&] { return returned.load(); });
        EXPECT_TRUE(letGo) << "still waiting for the main loop after the quit";
        drainMainQueue();
        reply.join();
        EXPECT_FALSE(ran.load());
        EXPECT_TRUE(request->isCancelled());
        EXPECT_TRUE(input.events().isEmpty()) << input.events().join(',').toStdString();
    }
}

// One reply types text of its own between its streamed text: each piece goes into the field in the
// order of the reply (what came before an action is in before it, what came after goes in after
// it), and the request's label follows its actions.
TEST_F(StreamingRequestManagerTest, TheRepliesActionsGoInBetweenItsTextInOrder)
{
    FakeSystemAutomation automation;
    ActionExecutor executor(automation, ax, manager->pasteQueue());
    clipboard.setText("mine");
    auto request = manager->createRequest(captureEditor());
    const QUuid id = request->id;
    auto typeText = [&](const QString &text) {
        manager->runAction(id, [&executor, text](StreamingRequestManager::ActionDone done) {
            executor.execute({{"type", "type_text"}, {"text", text}},
                [done](const AutomationResult &r) { done(r.ok, r.note); });
        });
    };
    std::atomic<bool> finished = false;
    std::thread stream([&] {
        manager->addChunk("C1 ", id);
        typeText("T2 ");
        manager->addChunk("C3 ", id);
        typeText("T4 ");
        typeText("T5 ");
        manager->addChunk("C6", id);
        // An action that fails: the request does not read done.
        manager->runAction(id, [](StreamingRequestManager::ActionDone done) { done(false, QString()); });
        manager->completeRequest(id);
        finished = true;
    });
    const bool ended = waitUntil(
        [&] {
            clock.advance(0.005);
            return finished.load();
        },
        60000);
    stream.join();
    ASSERT_TRUE(ended);
    drainMainQueue();
    EXPECT_EQ(editorField->value, "C1 T2 C3 T4 T5 C6");
    EXPECT_EQ(request->displayName(), "❌ Notes - 1 of 4 actions failed");
    clock.advance(DeferredPaste::watchBound);
    EXPECT_EQ(clipboard.text(), "mine");
}

// A whole answer pasted after another answer's paste that raised its own application goes into
// its own target, raised and checked when its turn comes; one cancelled while it waited raises
// nothing.
TEST_F(StreamingRequestManagerTest, AWholeAnswerGoesIntoItsOwnTargetAndACancelledOneRaisesNothing)
{
    clipboard.setText("mine");
    auto inBrowser = manager->createRequest(captureBrowser());
    auto inEditor = manager->createRequest(captureEditor());
    auto cancelled = manager->createRequest(captureEditor());
    // The browser takes its paste a second late: the others wait behind it.
    input.onPaste = [this] { Scheduler::shared().after(1.0, [this] { takePaste(); }); };
    QList<DeferredPaste::Outcome> outcomes;
    auto keep = [&](const DeferredPaste::Outcome &o) { outcomes << o; };
    manager->pasteAnswer(inBrowser->id, "ANSWER-A", keep);
    manager->pasteAnswer(inEditor->id, "ANSWER-B", keep);
    manager->pasteAnswer(cancelled->id, "ANSWER-C", keep);
    ASSERT_TRUE(waitUntil([&] { return ws.callCount("activate") > 0; }));
    manager->cancelRequest(cancelled->id);
    const int editorRaisesBefore = int(ws.calls().count(QStringLiteral("activate %1").arg(editorPid)));
    int editorRaises = 0;
    EXPECT_TRUE(waitUntil(
        [&] {
            clock.advance(0.005);
            editorRaises = int(ws.calls().count(QStringLiteral("activate %1").arg(editorPid)));
            return outcomes.size() == 3;
        },
        60000));
    EXPECT_EQ(browserField->value, "ANSWER-A");
    EXPECT_EQ(editorField->value, "ANSWER-B");
    ASSERT_EQ(outcomes.size(), 3);
    EXPECT_EQ(outcomes[0].landing, DeferredPaste::Landing::landed);
    EXPECT_EQ(outcomes[1].landing, DeferredPaste::Landing::landed);
    EXPECT_EQ(outcomes[2].landing, DeferredPaste::Landing::abandoned);
    // The editor was raised once, for its own answer; the cancelled one raised nothing.
    EXPECT_EQ(editorRaises - editorRaisesBefore, 1) << ws.calls().join(", ").toStdString();
    EXPECT_EQ(input.pasteCount(), 2);
    clock.advance(DeferredPaste::watchBound);
    EXPECT_EQ(clipboard.text(), "mine");
}

namespace {
// Runs a reply's stream on a thread of its own, as the agent's stream does, while the test moves
// virtual time on; step runs on the test's thread between the moves.
bool playStream(FakeScheduler &clock, const std::function<void()> &stream, const std::function<void()> &step = {})
{
    std::atomic<bool> finished = false;
    std::thread t([&] {
        stream();
        finished = true;
    });
    const bool ended = waitUntil(
        [&] {
            if (step)
                step();
            clock.advance(0.005);
            return finished.load();
        },
        60000);
    t.join();
    return ended;
}
} // namespace

// After the user's stop nothing more of that reply reaches the desktop: no text, no typed action,
// no key, no application closed; whether the stop came while an action's paste was under way or
// before the actions were read.
TEST_F(StreamingRequestManagerTest, AStoppedReplyCarriesOutNothingMore)
{
    struct Case {
        const char *name;
        bool stopBeforeTheActions;
        QString field;
    };
    // A paste whose keys went out before the stop is read after it: the editor gets nothing of it.
    for (const Case &c : {Case{"stopped while a typed action's paste is under way", false, "K1 "},
             Case{"stopped before the actions were read", true, ""}}) {
        SCOPED_TRACE(c.name);
        editorField->value = "";
        editorField->selection = AXTextRange{0, 0};
        manager = std::make_unique<StreamingRequestManager>();
        FakeSystemAutomation automation;
        automation.runningApplications = {"Notes"};
        ActionExecutor executor(automation, ax, manager->pasteQueue(), ActionExecutor::SafetyTier::elevated);
        clipboard.setText("mine");
        // The editor takes a paste a second late.
        input.onPaste = [this] { Scheduler::shared().after(1.0, [this] { takePaste(); }); };
        auto request = manager->createRequest(captureEditor());
        const QUuid id = request->id;
        const int pastesBefore = input.pasteCount();
        std::atomic<bool> stopped = false;
        const bool ended = playStream(
            clock,
            [&] {
                if (c.stopBeforeTheActions) {
                    manager->cancelRequest(id);
                    stopped = true;
                }
                manager->addChunk("K1 ", id);
                act(executor, request, {{"type", "type_text"}, {"text", "KT1 "}});
                act(executor, request, {{"type", "type_text"}, {"text", "KT2 "}});
                manager->addChunk("K2 ", id);
                act(executor, request, {{"type", "press_key"}, {"key", "return"}});
                act(executor, request, {{"type", "close_app"}, {"app_name", "Notes"}});
                act(executor, request, {{"type", "type_text"}, {"text", "KT3 "}});
                manager->completeRequest(id);
            },
            [&] {
                // The stop comes once the first typed action's paste keys went out.
                if (!stopped && input.pasteCount() > pastesBefore) {
                    manager->cancelRequest(id);
                    stopped = true;
                }
            });
        ASSERT_TRUE(ended);
        clock.advance(DeferredPaste::watchBound);
        drainMainQueue();
        EXPECT_EQ(editorField->value, c.field);
        EXPECT_TRUE(automation.calls().filter("pressKey").isEmpty()) << automation.calls().join(',').toStdString();
        EXPECT_TRUE(automation.calls().filter("quit").isEmpty()) << automation.calls().join(',').toStdString();
        EXPECT_EQ(input.pasteCount() - pastesBefore, c.stopBeforeTheActions ? 0 : 1);
        EXPECT_EQ(request->status(), StreamingStatus::cancelled);
        manager.reset();
    }
}

// Requests that overlap into one field go in whole, in the order they were asked, also when a
// reply begins with an action, or is nothing but an action.
TEST_F(StreamingRequestManagerTest, OverlappingRepliesThatBeginWithAnActionKeepTheirOrder)
{
    FakeSystemAutomation automation;
    ActionExecutor executor(automation, ax, manager->pasteQueue());
    clipboard.setText("mine");

    // B's reply starts with a typed action while A's answer is still coming into the same field.
    auto a = manager->createRequest(captureEditor());
    clock.advance(0.01);
    auto b = manager->createRequest(captureEditor());
    Gate aTyped;
    std::atomic<bool> bDone = false;
    std::thread second([&] {
        aTyped.wait();
        typeText(executor, b, "TB1 ");
        manager->addChunk("B1 ", b->id);
        typeText(executor, b, "TB2 ");
        manager->addChunk("B2 ", b->id);
        manager->completeRequest(b->id);
        bDone = true;
    });
    const bool ended = playStream(clock, [&] {
        manager->addChunk("A1 ", a->id);
        typeText(executor, a, "TA ");
        aTyped.open();
        // A goes on sending once B's action waits for it.
        pollUntil([&] { return b->isWaitingForEarlier(); });
        manager->addChunk("A2 ", a->id);
        manager->addChunk("A3 ", a->id);
        manager->completeRequest(a->id);
    });
    ASSERT_TRUE(ended);
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(0.005);
        return bDone.load();
    }, 60000));
    second.join();
    drainMainQueue();
    EXPECT_EQ(editorField->value, "A1 TA A2 A3 TB1 B1 TB2 B2 ");

    // A's reply is only a long typed action; B's a text answer into the same field, asked after it.
    editorField->value = "";
    editorField->selection = AXTextRange{0, 0};
    const QString longText = QString("x").repeated(2000) + " ";
    auto c = manager->createRequest(captureEditor());
    clock.advance(0.01);
    auto d = manager->createRequest(captureEditor());
    std::atomic<bool> dDone = false;
    std::thread later([&] {
        // Once C's action has taken its place.
        pollUntil([&] { return c->actionsRan() > 0; });
        manager->addChunk("SECOND-answer", d->id);
        manager->completeRequest(d->id);
        dDone = true;
    });
    ASSERT_TRUE(playStream(clock, [&] {
        typeText(executor, c, longText);
        manager->completeRequest(c->id);
    }));
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(0.005);
        return dDone.load();
    }, 60000));
    later.join();
    drainMainQueue();
    EXPECT_EQ(editorField->value, longText + "SECOND-answer");
}

// Into a field that cannot be read (a terminal, an application without accessibility) the reply's
// text and its typed actions are pasted in the reply's order; then the whole answer waits on the
// clipboard, and in the selection too where the paste keys paste that, unless an action of the
// reply copied text of its own there, which stays.
TEST_F(StreamingRequestManagerTest, AnUncheckedFieldTakesTheReplyInOrderAndTheClipboardHoldsWhatTheLineSays)
{
    struct Case {
        const char *name;
        bool copies;
    };
    for (const Case &c : {Case{"without a copy", false}, Case{"with the reply's own copy", true}}) {
        SCOPED_TRACE(c.name);
        manager = std::make_unique<StreamingRequestManager>();
        FakeSystemAutomation automation;
        ActionExecutor executor(automation, ax, manager->pasteQueue());
        clipboard.setText("mine");
        // A terminal that shows no text: its keys paste the selection, which it reads at once.
        workspace.terminalEmulators = {"org.example.Terminal"};
        QStringList pasted;
        input.onPaste = [&] {
            pasted << clipboard.readAs(ws.focusedWindow(), Clipboard::Selection::primary).value_or(QString());
        };
        ws.setFrontmost(otherPid);
        auto request = manager->createRequest(CursorContext::capture(ax));
        ASSERT_FALSE(request->cursorContext->focusedElement);
        ASSERT_EQ(request->cursorContext->pasteKeys(), SyntheticInput::PasteKeys::selection);
        const QUuid id = request->id;
        ASSERT_TRUE(playStream(clock, [&] {
            manager->addChunk("Alpha ", id);
            act(executor, request, {{"type", "type_text"}, {"text", "T1 "}});
            manager->addChunk("Beta ", id);
            if (c.copies)
                act(executor, request, {{"type", "clipboard"}, {"text", "CLIPACTION-9"}});
            manager->addChunk("Gamma ", id);
            act(executor, request, {{"type", "type_text"}, {"text", "T3 "}});
            manager->addChunk("Omega.", id);
            manager->completeRequest(id);
        }));
        clock.advance(DeferredPaste::watchBound);
        drainMainQueue();
        const QStringList inOrder = c.copies ? QStringList{"Alpha ", "T1 ", "Beta ", "Gamma ", "T3 ", "Omega."}
                                             : QStringList{"Alpha ", "T1 ", "Beta Gamma ", "T3 ", "Omega."};
        EXPECT_EQ(pasted, inOrder);
        const QString whole = c.copies ? "CLIPACTION-9" : "Alpha Beta Gamma Omega.";
        EXPECT_EQ(clipboard.text(), whole);
        // The keys the line names paste what it says is there.
        if (!c.copies) {
            EXPECT_EQ(clipboard.selectionText(), std::optional<QString>(whole));
        }
        const QString note = request->outcomeNote();
        EXPECT_EQ(note, c.copies ? StreamingRequest::uncheckedCopiedNote(*request->cursorContext)
                                 : StreamingRequest::uncheckedNote(*request->cursorContext));
        manager.reset();
    }
}

// The user moves to another window while a reply is still being carried out: the text its action
// types goes into the request's own field, not into the window now in front; after the reply opened
// an application, it goes where the user now is.
TEST_F(StreamingRequestManagerTest, ATypedActionGoesIntoItsOwnRequestsField)
{
    struct Case {
        const char *name;
        bool opensFirst;
    };
    for (const Case &c : {Case{"the user moved away", false}, Case{"the reply opened an application first", true}}) {
        SCOPED_TRACE(c.name);
        editorField->value = "";
        editorField->selection = AXTextRange{0, 0};
        browserField->value = "";
        browserField->selection = AXTextRange{0, 0};
        manager = std::make_unique<StreamingRequestManager>();
        FakeSystemAutomation automation;
        automation.runningApplications = {"Google-chrome"};
        ActionExecutor executor(automation, ax, manager->pasteQueue());
        clipboard.setText("mine");
        auto request = manager->createRequest(captureEditor());
        const QUuid id = request->id;
        ASSERT_TRUE(playStream(clock, [&] {
            manager->addChunk("Hello ", id);
            if (c.opensFirst)
                act(executor, request, {{"type", "open_app"}, {"app_name", "Google-chrome"}});
            // The browser is in front now.
            ws.setFrontmost(browserPid);
            act(executor, request, {{"type", "type_text"}, {"text", "TYPED"}});
            manager->completeRequest(id);
        }));
        drainMainQueue();
        EXPECT_EQ(editorField->value, c.opensFirst ? "Hello " : "Hello TYPED");
        EXPECT_EQ(browserField->value, c.opensFirst ? "TYPED" : "");
        manager.reset();
    }
}

namespace {
// From a stream's own thread, while the test's thread moves the clock: until it has moved on by
// seconds.
void waitVirtual(FakeScheduler &clock, double seconds)
{
    clock.waitForUptime(clock.uptime() + seconds);
}
} // namespace

// Requests whose captures name the same window share one order, whether a capture found the field
// or only the window (the application did not answer the press in time).
TEST_F(StreamingRequestManagerTest, RequestsIntoOneWindowShareOneOrderWhetherOrNotTheFieldWasFound)
{
    auto first = manager->createRequest(captureEditor());
    manager->addChunk("A1 ", first->id);
    settle();
    clock.advance(0.01);
    // The editor's window, as the window system alone tells it at the second press.
    ws.setFrontmost(editorPid);
    auto windowOnly = CursorContext::frontWindow(ax);
    ASSERT_EQ(windowOnly->windowNumber, editorWindow);
    ASSERT_FALSE(windowOnly->focusedElement);
    auto second = manager->createRequest(windowOnly);
    std::atomic<bool> secondDone = false;
    std::thread later([&] {
        manager->addChunk("SECOND-answer", second->id);
        manager->completeRequest(second->id);
        secondDone = true;
    });
    QString beforeTheFirstEnded;
    ASSERT_TRUE(playStream(clock, [&] {
        pollUntil([&] { return second->isWaitingForEarlier() || secondDone; });
        waitVirtual(clock, 1.0);
        manager->addChunk("A2 ", first->id);
        waitVirtual(clock, 1.0);
        manager->addChunk("A3 ", first->id);
        waitVirtual(clock, 1.0);
        beforeTheFirstEnded = editorField->value.value_or(QString());
        manager->completeRequest(first->id);
    }));
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(0.005);
        return secondDone.load();
    }, 60000));
    later.join();
    settle();
    // The second waited for the whole first answer, not only for its place in the text.
    EXPECT_FALSE(beforeTheFirstEnded.contains("SECOND")) << beforeTheFirstEnded.toStdString();
    EXPECT_EQ(editorField->value, "A1 A2 A3 SECOND-answer");
}

// Only requests into the same window decide each other's order: one landing in another window
// meanwhile does not let a later request into this window go first.
TEST_F(StreamingRequestManagerTest, ARequestIntoAnotherWindowDoesNotChangeThisWindowsOrder)
{
    auto z = manager->createRequest(captureEditor());
    manager->addChunk("Z1 ", z->id);
    settle();
    clock.advance(0.01);
    auto a = manager->createRequest(captureEditor());
    clock.advance(0.01);
    auto c = manager->createRequest(captureEditor());
    clock.advance(0.01);
    auto b = manager->createRequest(captureBrowser());
    // C's text comes first, then B lands in the browser, then A's text comes.
    manager->addChunk("C1 ", c->id);
    settle();
    manager->addChunk("B1 ", b->id);
    settle();
    manager->addChunk("A1 ", a->id);
    settle();
    ASSERT_EQ(editorField->value, "Z1 ");
    std::atomic<int> done = 0;
    std::thread lateC([&] {
        manager->completeRequest(c->id);
        ++done;
    });
    std::thread lateA([&] {
        manager->completeRequest(a->id);
        ++done;
    });
    completeOnThread(z->id);
    completeOnThread(b->id);
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(0.005);
        return done == 2;
    }, 60000));
    lateC.join();
    lateA.join();
    settle();
    EXPECT_EQ(editorField->value, "Z1 A1 C1 ");
}

// A later answer passes an earlier one only when that one has done nothing for a while: text, an
// action read, run or ended all count. Once passed, what the earlier one still has, its typed
// actions too, waits on the clipboard and never goes into the field.
TEST_F(StreamingRequestManagerTest, SilenceIsCountedFromTheEarlierRepliesLastEventOfAnyKind)
{
    // What a reply's stream does, with the executor the program uses.
    struct Stream {
        std::shared_ptr<StreamingRequest> request;
        std::function<void(const QString &)> text;
        std::function<void(const QVariantMap &)> action;
        FakeScheduler &clock;
        void typed(const QString &t) { action({{"type", "type_text"}, {"text", t}}); }
        void key() { action({{"type", "press_key"}, {"key", "return"}}); }
        void pause(double seconds) { waitVirtual(clock, seconds); }
    };
    struct Case {
        const char *name;
        // A's reply: its beginning, in the field when B begins, then the rest.
        std::function<void(Stream &)> begin;
        QString begun;
        std::function<void(Stream &)> rest;
        QString field;
        bool passed; // B goes on before A ends
        std::optional<QString> clipboardAfter; // once both ended
    };
    const Case cases[] = {
        {"typed actions and text 1.6 s apart", [](Stream &a) { a.text("A1 "); }, "A1 ",
            [](Stream &a) {
                a.pause(1.6);
                a.typed("TA ");
                a.pause(1.6);
                a.typed("TA2 ");
                a.pause(1.6);
                a.text("A2 ");
                a.pause(1.6);
            },
            "A1 TA TA2 A2 TB1 B1 ", false, std::nullopt},
        {"an action, then silence", [](Stream &a) { a.text("A1 "); }, "A1 ",
            [](Stream &a) {
                a.typed("TA ");
                a.pause(8.0);
                // Passed by now: the rest of it, its typed text too, waits on the clipboard.
                a.typed("TA2 ");
                a.text("A2 ");
                a.key();
            },
            "A1 TA TB1 B1 ", true, QStringLiteral("TA2 A2 ")},
        {"a reply that began with an action and hangs", [](Stream &a) { a.typed("TA "); }, "TA ",
            [](Stream &a) { a.pause(8.0); }, "TA TB1 B1 ", true, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        manager = std::make_unique<StreamingRequestManager>();
        FakeSystemAutomation automation;
        ActionExecutor executor(automation, ax, manager->pasteQueue(), ActionExecutor::SafetyTier::elevated);
        editorField->value = "";
        editorField->selection = AXTextRange{0, 0};
        clipboard.setText("mine");
        auto stream = [&](const std::shared_ptr<StreamingRequest> &request) {
            return Stream{request, [this, request](const QString &t) { manager->addChunk(t, request->id); },
                [this, &executor, request](const QVariantMap &action) { act(executor, request, action); }, clock};
        };
        Stream a = stream(manager->createRequest(captureEditor()));
        clock.advance(0.01);
        Stream b = stream(manager->createRequest(captureEditor()));
        Gate aBegan;
        std::atomic<bool> bDone = false;
        std::atomic<bool> aEnded = false;
        std::atomic<bool> bBeforeAEnded = false;
        std::thread second([&] {
            aBegan.wait();
            b.typed("TB1 ");
            b.text("B1 ");
            manager->completeRequest(b.request->id);
            bBeforeAEnded = !aEnded;
            bDone = true;
        });
        ASSERT_TRUE(playStream(clock, [&] {
            c.begin(a);
            pollUntil([&] { return editorField->value == c.begun; });
            aBegan.open();
            c.rest(a);
            aEnded = true;
            manager->completeRequest(a.request->id);
        }));
        ASSERT_TRUE(waitUntil([&] {
            clock.advance(0.005);
            return bDone.load();
        }, 60000));
        second.join();
        clock.advance(DeferredPaste::watchBound);
        drainMainQueue();
        EXPECT_EQ(editorField->value, c.field);
        EXPECT_EQ(bBeforeAEnded.load(), c.passed);
        EXPECT_TRUE(automation.calls().filter("pressKey").isEmpty()) << automation.calls().join(',').toStdString();
        if (c.clipboardAfter) {
            EXPECT_EQ(clipboard.text(), c.clipboardAfter);
            EXPECT_EQ(a.request->deliveryNote(), "📋 The rest of an earlier answer for Notes came after the next one "
                                                 "had begun: it is on the clipboard (Ctrl+V)");
        }
        manager.reset();
    }
}

// An answer waiting behind an earlier one that has gone quiet is woken by a timer set for the
// moment the earlier one will have been silent long enough, not by looking again and again: with
// the clock held just short of it the later answer waits, and one step onto it lets it go on
// without the clock moving further.
TEST_F(StreamingRequestManagerTest, AWaitingAnswerIsWokenWhenTheEarlierOneHasBeenSilentLongEnough)
{
    auto first = manager->createRequest(captureEditor());
    manager->addChunk("A1 ", first->id);
    ASSERT_TRUE(pollUntil([&] { return editorField->value == "A1 " && manager->batchesInFlight() == 0; }));
    clock.advance(0.5);
    auto second = manager->createRequest(captureEditor());
    manager->addChunk("B1 ", second->id);
    std::atomic<bool> secondDone = false;
    std::thread t([&] {
        manager->completeRequest(second->id);
        secondDone = true;
    });
    ASSERT_TRUE(pollUntil([&] { return second->isWaitingForEarlier(); }));
    // A timer due when the first answer's last event is three seconds old.
    const double due = StreamingRequestManager::silenceBeforeOvertaking - 0.5;
    const auto wakesAtTheSilence = [&] {
        for (const double d : clock.oneShotsDue())
            if (std::abs(d - due) < 0.02)
                return true;
        return false;
    };
    const auto dueIn = [&] {
        const QList<double> due = clock.oneShotsDue();
        return ::testing::PrintToString(std::vector<double>(due.begin(), due.end()));
    };
    EXPECT_TRUE(pollUntil(wakesAtTheSilence)) << "timers due in " << dueIn();
    clock.advance(due - 0.05);
    EXPECT_FALSE(pollUntil([&] { return secondDone.load(); }, 300));
    EXPECT_EQ(editorField->value, "A1 ");
    clock.advance(0.05);
    EXPECT_TRUE(pollUntil([&] { return secondDone.load(); }, 10000));
    t.join();
    EXPECT_EQ(editorField->value, "A1 B1 ");
}

// Waiting for its turn is not silence. A sends six events 1.5 s apart; B, asked during A, sends
// text, a typed action and text, and its stream ends, all while it waits behind A; C is asked while
// B waits. When A has landed, B's turn comes after seconds of waiting: B lands whole, then C.
TEST_F(StreamingRequestManagerTest, AnAnswerThatWaitedForItsTurnIsNotPassedForItsWaiting)
{
    FakeSystemAutomation automation;
    ActionExecutor executor(automation, ax, manager->pasteQueue(), ActionExecutor::SafetyTier::elevated);
    clipboard.setText("mine");
    auto a = manager->createRequest(captureEditor());
    clock.advance(0.01);
    auto b = manager->createRequest(captureEditor());
    clock.advance(0.01);
    auto c = manager->createRequest(captureEditor());
    Gate aBegan;
    std::atomic<bool> bActing = false;
    std::atomic<bool> bDone = false;
    std::atomic<bool> cDone = false;
    std::thread second([&] {
        aBegan.wait();
        manager->addChunk("B1 ", b->id);
        bActing = true;
        typeText(executor, b, "TB ");
        manager->addChunk("B2 ", b->id);
        manager->completeRequest(b->id);
        bDone = true;
    });
    std::thread third([&] {
        pollUntil([&] { return bActing && b->isWaitingForEarlier(); });
        manager->addChunk("C1 ", c->id);
        manager->completeRequest(c->id);
        cDone = true;
    });
    ASSERT_TRUE(playStream(clock, [&] {
        manager->addChunk("A1 ", a->id);
        pollUntil([&] { return editorField->value == "A1 "; });
        aBegan.open();
        for (const QString &event : QStringList{"TA1 ", "A2 ", "TA2 ", "A3 ", "A4 "}) {
            waitVirtual(clock, 1.5);
            if (event.startsWith('T'))
                typeText(executor, a, event);
            else
                manager->addChunk(event, a->id);
        }
        manager->completeRequest(a->id);
    }));
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(0.005);
        return bDone && cDone;
    }, 60000));
    second.join();
    third.join();
    clock.advance(DeferredPaste::watchBound);
    drainMainQueue();
    EXPECT_EQ(editorField->value, "A1 TA1 A2 TA2 A3 A4 B1 TB B2 C1 ");
    EXPECT_FALSE(b->isOvertaken());
    EXPECT_TRUE(b->deliveryNote().isEmpty()) << b->deliveryNote().toStdString();
    EXPECT_EQ(clipboard.text(), "mine");
}

// Where a later answer into a window goes in once an earlier answer into that window has landed
// since its key-down: after the earlier one, never at the caret its key-down found.
class LaterAnswerPlaceTest : public StreamingRequestManagerTest {};

// The earlier press's capture found only the window (the application was stopped, or too busy to
// answer in time), so the earlier answer was pasted at the field's own caret; the later press found
// the field and its caret while the earlier reply was under way. The later answer waits its turn
// and then goes in after all of the earlier one: a plain reply, a reply of typed actions with the
// later press between them, and a reply too long for one write.
TEST_F(LaterAnswerPlaceTest, ALaterAnswerGoesInWhereTheEarlierOneEndedNotAtTheCaretOfItsPress)
{
    const QString longText = QString(StreamingRequestManager::maxAccessibilityBatch + 4, u'A');
    struct Case {
        const char *name;
        // The earlier reply, step by step: text, a typed action ("type:"), or the later press ("press").
        QStringList earlier;
        QString expected;
    };
    const QList<Case> cases = {
        {"a reply pasted at its end", {"A1 ", "press", "A2 ", "A3 "}, "Title. A1 A2 A3 SECOND-answer"},
        {"typed actions with the press between them",
            {"type:a01 ", "type:a02 ", "press", "type:a03 ", "type:a04 ", "type:a05 "},
            "Title. a01 a02 a03 a04 a05 SECOND-answer"},
        {"a long reply pasted", {longText, "press", "AEND "}, "Title. " + longText + "AEND SECOND-answer"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        editorField->value = "Title. ";
        editorField->selection = AXTextRange{7, 0};
        clipboard.setText("mine");
        manager = std::make_unique<StreamingRequestManager>();
        FakeSystemAutomation automation;
        ActionExecutor executor(automation, ax, manager->pasteQueue());
        ws.setFrontmost(editorPid);
        auto earlier = manager->createRequest(CursorContext::frontWindow(ax));
        ASSERT_FALSE(earlier->cursorContext->focusedElement);

        std::shared_ptr<StreamingRequest> later;
        std::optional<int> caretAtPress;
        std::atomic<bool> pressNow = false;
        std::atomic<bool> pressed = false;
        ASSERT_TRUE(playStream(
            clock,
            [&] {
                for (const QString &step : c.earlier) {
                    if (step == "press") {
                        pressNow = true;
                        pollUntil([&] { return pressed.load(); });
                    } else if (step.startsWith("type:")) {
                        act(executor, earlier, {{"type", "type_text"}, {"text", step.mid(5)}});
                    } else {
                        manager->addChunk(step, earlier->id);
                        waitVirtual(clock, 0.5);
                    }
                }
                manager->completeRequest(earlier->id);
            },
            [&] {
                // The later key-down, on the main thread as the trigger's.
                if (!pressNow || pressed)
                    return;
                later = manager->createRequest(captureEditor());
                caretAtPress = later->cursorContext->cursorIndexUTF16;
                manager->addChunk("SECOND-answer", later->id);
                pressed = true;
            }));
        ASSERT_TRUE(later);
        ASSERT_TRUE(caretAtPress);
        completeOnThread(later->id);
        settle();
        EXPECT_EQ(editorField->value, c.expected);
        manager.reset();
    }
}

// A reply into a terminal that cannot be read back: at its end the whole answer (or what its action
// copied) is left on the clipboard, but never over a copy the user made while it was pasted, and
// the user's selection, borrowed by the pastes, comes back when the answer is not left there.
class UncheckedReplyClipboardTest : public StreamingRequestManagerTest {};

TEST_F(UncheckedReplyClipboardTest, TheUserKeepsTheirCopyAndSelection)
{
    struct Case {
        const char *name;
        bool userCopies; // right after the terminal read the last paste
        bool replyCopies;
        QString clipboardAfter;
        QString selectionAfter;
    };
    for (const Case &c : {Case{"the user copies", true, false, "USERCOPY-7", "picked"},
             Case{"the reply copies", false, true, "CLIPACTION-9", "picked"},
             Case{"the reply copies, then the user", true, true, "USERCOPY-7", "picked"},
             Case{"nothing copied", false, false, "Alpha Omega.", "Alpha Omega."}}) {
        SCOPED_TRACE(c.name);
        manager = std::make_unique<StreamingRequestManager>();
        FakeSystemAutomation automation;
        ActionExecutor executor(automation, ax, manager->pasteQueue());
        clipboard.userHasCopyAndSelection();
        workspace.terminalEmulators = {"org.example.Terminal"};
        QStringList pasted;
        input.onPaste = [&] {
            pasted << clipboard.readAs(ws.focusedWindow(), Clipboard::Selection::primary).value_or(QString());
            if (c.userCopies && pasted.endsWith("Omega."))
                clipboard.userCopies("USERCOPY-7");
        };
        ws.setFrontmost(otherPid);
        auto request = manager->createRequest(CursorContext::capture(ax));
        ASSERT_EQ(request->cursorContext->pasteKeys(), SyntheticInput::PasteKeys::selection);
        const QUuid id = request->id;
        ASSERT_TRUE(playStream(clock, [&] {
            manager->addChunk("Alpha ", id);
            act(executor, request, {{"type", "type_text"}, {"text", "T1 "}});
            if (c.replyCopies)
                act(executor, request, {{"type", "clipboard"}, {"text", "CLIPACTION-9"}});
            manager->addChunk("Omega.", id);
            manager->completeRequest(id);
        }));
        clock.advance(DeferredPaste::watchBound);
        drainMainQueue();
        ASSERT_EQ(pasted, QStringList({"Alpha ", "T1 ", "Omega."}));
        EXPECT_EQ(clipboard.text(), c.clipboardAfter);
        EXPECT_EQ(clipboard.selectionText(), std::optional<QString>(c.selectionAfter));
        if (c.userCopies) {
            EXPECT_EQ(request->outcomeNote(), StreamingRequest::uncheckedUsersCopyNote(*request->cursorContext));
        }
        manager.reset();
    }
}
