#include "voice/StreamingRequest.h"

#include <QLocale>

#include "TypingFixture.h"

#include "core/Dispatch.h"
#include "core/GraphemeText.h"

#include <QTextBoundaryFinder>

class StreamingRequestTest : public TypingFixture {
protected:
    std::shared_ptr<StreamingRequest> request;

    void SetUp() override
    {
        TypingFixture::SetUp();
        request = std::make_shared<StreamingRequest>(captureEditor());
    }
};

TEST_F(StreamingRequestTest, MarkersCutTheReplyAndDropEveryLaterChunk)
{
    struct Case {
        const char *chunk;
        const char *kept;
        bool suppressed;
    };
    const Case cases[] = {
        {"Thanks!\n---\nThis email follows our policy", "Thanks!", true},
        {"Best regards. Sent From My phone", "Best regards. ", true},
        {"---\nfoo", "", true},
        {"a\n--\nb", "a", true},
        {"a\n-- b", "a\n-- b", false},
        {"plain text", "plain text", false},
    };
    for (const Case &c : cases) {
        auto r = std::make_shared<StreamingRequest>(captureEditor());
        r->addChunk(QString::fromUtf8(c.chunk));
        EXPECT_EQ(r->accumulatedText(), QString::fromUtf8(c.kept)) << c.chunk;
        EXPECT_EQ(r->status(), *c.kept ? StreamingStatus::streaming : StreamingStatus::processing) << c.chunk;
        r->addChunk("later");
        EXPECT_EQ(r->accumulatedText().endsWith("later"), !c.suppressed) << c.chunk;
        EXPECT_EQ(r->totalChunksReceived(), c.suppressed ? 1 : 2) << c.chunk;
    }
}

TEST_F(StreamingRequestTest, CountsGraphemesAndLabelsEachStatus)
{
    EXPECT_EQ(request->displayName(), "⏳ Notes - Processing...");
    request->addChunk("Hello");
    EXPECT_EQ(request->status(), StreamingStatus::streaming);
    EXPECT_EQ(request->displayName(), "⚡ Notes - 5 chars");
    EXPECT_EQ(request->pendingCharCount(), 5);

    // A family emoji is several code points and one character; é as e + combining accent too.
    request->addChunk(QString::fromUtf8("👨‍👩‍👧e\u0301"));
    EXPECT_EQ(request->pendingCharCount(), 7);
    EXPECT_EQ(request->displayName(), "⚡ Notes - 7 chars");

    EXPECT_EQ(request->takePendingChunks(), (QStringList{"Hello", QString::fromUtf8("👨‍👩‍👧e\u0301")}));
    EXPECT_TRUE(request->takePendingChunks().isEmpty());
    EXPECT_FALSE(request->hasPendingChunks());
    EXPECT_EQ(request->accumulatedText().size(), 15);

    // Done counts what was seen going into the field.
    request->addLanded(7);
    request->complete();
    EXPECT_EQ(request->displayName(), "✅ Notes - Done (7)");
}

// The label counts the answer as it grows, piece by piece; a character split between two pieces
// (a letter and its accent, CR and LF, the halves of an emoji sequence or of a flag) counts once.
TEST_F(StreamingRequestTest, ACharacterSplitBetweenPiecesCountsOnce)
{
    struct Case {
        const char *name;
        QStringList pieces;
    } cases[] = {
        {"plain", {"Hello ", "there"}},
        {"accent after its letter", {"caf", "e", QString::fromUtf8("\u0301 ok")}},
        {"line end", {"one\r", "\ntwo\r\n", "\r", "\n"}},
        {"emoji sequence", {QString::fromUtf8("👨"), QString::fromUtf8("\u200d👩"), QString::fromUtf8("\u200d👧!")}},
        {"flag", {QString::fromUtf8("🇫"), QString::fromUtf8("🇷 ")}},
        {"Latin and Cyrillic", {QString::fromUtf8("Grüße, "), QString::fromUtf8("привет")}},
        {"half an emoji", {QString(QChar(0xD83D)), QString(QChar(0xDE00)) + "x"}},
    };
    for (const Case &c : cases) {
        auto r = std::make_shared<StreamingRequest>(captureEditor());
        for (const QString &piece : c.pieces)
            r->addChunk(piece);
        const int whole = GraphemeText::count(c.pieces.join(QString()));
        EXPECT_EQ(r->characterCount(), whole) << c.name;
        EXPECT_EQ(r->displayName(), QString("⚡ Notes - %1 chars").arg(whole)) << c.name;
    }
    // The quick count of simple text agrees with the boundary finder's.
    for (const QString &text : {QStringLiteral("a\r\nb\rc\n"), QStringLiteral("\r\r\n\n"), QString::fromUtf8("ÿ¡©\u00ad-")}) {
        int clusters = 0;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        while (finder.toNextBoundary() != -1)
            ++clusters;
        EXPECT_EQ(GraphemeText::count(text), clusters) << text.toStdString();
    }
}

// An answer not seen whole in its field never reads Done; the pill and the status line say where
// it is.
TEST_F(StreamingRequestTest, AnAnswerNotSeenInItsFieldTellsWhereItIs)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        const char *name;
        std::function<void(StreamingRequest &)> arrange;
        QString label;
        QString note;
    };
    const Case cases[] = {
        {"seen", [](StreamingRequest &r) { r.addLanded(5); }, "✅ Notes - Done (5)", ""},
        {"being pasted", [](StreamingRequest &r) { r.setPasting(true); }, "📋 Notes - Pasting, checking...", ""},
        {"not taken", [](StreamingRequest &r) { r.markOnClipboard(0, 5, QString()); }, "⚠️ Notes - On the clipboard",
            "📋 Notes did not take the answer: it is on the clipboard (Ctrl+V)"},
        {"kept less", [](StreamingRequest &r) { r.markOnClipboard(32767, 10485740, "kept less"); },
            "⚠️ Notes kept 32,767 of 10,485,740 characters", "kept less"},
        {"cannot be seen", [](StreamingRequest &r) { r.markUnseen(); }, "⚠️ Notes - On the clipboard",
            "📋 Notes could not be checked: the answer is on the clipboard (Ctrl+V)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = std::make_shared<StreamingRequest>(request->cursorContext);
        r->addChunk("Hello");
        c.arrange(*r);
        r->complete();
        EXPECT_EQ(r->displayName(), c.label);
        EXPECT_EQ(r->deliveryNote(), c.note);
    }
    QLocale::setDefault(saved);
}

// The held-back text is pasted and its field watched before the request is marked complete: the
// label says so from the first moment, and a failure names what went wrong.
TEST_F(StreamingRequestTest, TheLabelSaysWhileTheAnswerIsPastedAndWhatFailed)
{
    request->addChunk("Hello");
    request->setPasting(true);
    EXPECT_TRUE(request->isPasting());
    EXPECT_EQ(request->status(), StreamingStatus::streaming);
    EXPECT_EQ(request->displayName(), "📋 Notes - Pasting, checking...");
    request->setPasting(false);
    EXPECT_FALSE(request->isPasting());
    EXPECT_EQ(request->displayName(), "⚡ Notes - 5 chars");

    struct Case {
        const char *name;
        QString reason;
        QString label;
    } cases[] = {
        {"no reason", {}, "❌ Notes - Failed"},
        {"nothing heard", "Nothing heard", "❌ Notes - Nothing heard"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = std::make_shared<StreamingRequest>(request->cursorContext);
        r->setFailureReason(c.reason);
        EXPECT_EQ(r->displayName(), "⏳ Notes - Processing..."); // not failed yet
        r->fail();
        EXPECT_EQ(r->displayName(), c.label);
    }
}

TEST_F(StreamingRequestTest, CancelIsFinalEvenWhenTheStreamCompletesLater)
{
    request->addChunk("abc");
    request->cancel();
    request->complete();
    EXPECT_EQ(request->status(), StreamingStatus::cancelled);
    EXPECT_TRUE(request->isCancelled());
    EXPECT_EQ(request->displayName(), "❌ Notes - Cancelled");
    EXPECT_EQ(streamingStatusRawValue(request->status()), "Cancelled");
}

TEST_F(StreamingRequestTest, StateChangesAreReportedOnTheMainThread)
{
    std::atomic<int> calls = 0;
    std::atomic<bool> onMain = true;
    request->setOnStateChange([&] {
        ++calls;
        onMain = onMain && Dispatch::isMainThread();
    });
    std::thread([&] { request->addChunk("from the stream"); }).join();
    request->addChunk("---\n"); // nothing accepted: no report
    request->cancel();
    ASSERT_TRUE(waitUntil([&] { return calls == 2; }));
    drainMainQueue();
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(onMain);
}

// A reply whose answer is its actions is not done before they have run, and its label tells how
// they ended: a failed action, text left on the clipboard, or all done.
TEST_F(StreamingRequestTest, TheLabelFollowsTheRepliesActions)
{
    struct Case {
        const char *name;
        QList<std::pair<bool, QString>> outcomes;
        QString label;
    };
    const Case cases[] = {
        {"done", {{true, QString()}}, "✅ Notes - Done"},
        {"failed", {{true, QString()}, {false, QString()}}, "❌ Notes - 1 of 2 actions failed"},
        {"typed text on the clipboard", {{true, QStringLiteral("📋 Notes did not take the answer")}},
            "⚠️ Notes - On the clipboard"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = std::make_shared<StreamingRequest>(request->cursorContext);
        for (qsizetype i = 0; i < c.outcomes.size(); ++i)
            r->actionBegan();
        // The stream ended while its actions still run (one waits behind another paste): they are
        // carried out in order, the first still running being the one under way.
        r->complete();
        const qsizetype n = c.outcomes.size();
        const QString noun = n == 1 ? "action" : "actions";
        for (qsizetype i = 0; i < n; ++i) {
            EXPECT_EQ(r->displayName(), QString("⚡ Notes - Carrying out %1 of %2 %3...").arg(i + 1).arg(n).arg(noun));
            r->actionEnded(c.outcomes[i].first, c.outcomes[i].second);
        }
        EXPECT_EQ(r->actionsRunning(), 0);
        EXPECT_EQ(r->displayName(), c.label);
    }
}

// One action after the other, as a reply carries them out: the label counts the one under way.
TEST_F(StreamingRequestTest, TheLabelCountsTheActionUnderWay)
{
    auto r = std::make_shared<StreamingRequest>(request->cursorContext);
    r->complete();
    for (int i = 1; i <= 3; ++i) {
        r->actionBegan();
        EXPECT_EQ(r->displayName(), QString("⚡ Notes - Carrying out %1 of %1 %2...").arg(i).arg(i == 1 ? "action" : "actions"));
        r->actionEnded(true, QString());
    }
}

// How an ended request reads on the status line: what the user's stop did, failed actions, or where
// the answer is.
TEST_F(StreamingRequestTest, TheOutcomeNoteSaysWhatTheLabelSays)
{
    struct Case {
        const char *name;
        std::function<void(StreamingRequest &)> happen;
        QString note;
    };
    const QList<Case> cases = {
        {"landed", [](StreamingRequest &r) { r.addLanded(5); }, QString()},
        {"stopped", [](StreamingRequest &r) { r.cancel(); }, "🛑 Notes - Stopped: nothing more of the answer goes in"},
        {"an action failed",
            [](StreamingRequest &r) {
                for (bool ok : {true, false, true}) {
                    r.actionBegan();
                    r.actionEnded(ok, QString());
                }
            },
            "❌ Notes - 1 of 3 actions failed"},
        {"pasted where it cannot be checked", [](StreamingRequest &r) { r.markPastedUnchecked(); },
            "📋 Notes could not be checked: the answer is on the clipboard (Ctrl+V)"},
        {"unchecked, and an action copied text of its own",
            [](StreamingRequest &r) {
                r.markPastedUnchecked();
                r.markCopiedByAction("copied");
            },
            "⚠️ Notes could not be checked; the clipboard holds what the assistant copied"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = std::make_shared<StreamingRequest>(request->cursorContext);
        r->addChunk("Hello");
        c.happen(*r);
        r->complete();
        EXPECT_EQ(r->outcomeNote(), c.note);
    }
}
