// The Research tab against the fake agent and backend: asking, following up, stopping, regenerating,
// failures, switching conversations during a run, reopening and deleting saved sessions, and the
// saved-research detail card.
#include "core/UserDefaults.h"
#include "mainwindow/pages/ResearchPage.h"
#include "design/LoadFailureNotice.h"
#include "research/ResearchDetailCard.h"
#include "research/ResearchService.h"
#include "research/ResearchView.h"
#include "research/TruncatingLabel.h"
#include "support/FakeAgent.h"
#include "support/FakeBackend.h"
#include "support/FakeClipboard.h"
#include "support/FakePageContext.h"
#include "support/FakeScheduler.h"
#include "support/FakeWorkspace.h"
#include "support/Gate.h"
#include "support/LayoutCheck.h"
#include "support/TestUtil.h"
#include "ResearchTestUtil.h"

#include <functional>

#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using Msg = ResearchView::ConversationMessage;

namespace {
// Joins the questions of one conversation in the query of a saved session. The tests expect it in
// both directions: a follow-up is saved as "first → second", and a reopened "A → B → C" comes back
// as three separate questions.
const QString arrow = QStringLiteral(" \u2192 ");

// An event with a type and a title but no summary. A stream made of nothing but these gives the
// page steps to show and no result, which is how the failure tests get a run that ends without an
// answer.
QJsonObject step(const char *type, const char *title)
{
    return {{"step_type", type}, {"title", title}};
}

QJsonArray sourcesJson(int n)
{
    QJsonArray out;
    for (int i = 0; i < n; ++i)
        out.append(QJsonObject{{"title", QStringLiteral("Source %1").arg(i)},
                               {"url", QStringLiteral("https://www.site%1.org/a").arg(i)},
                               {"snippet", "s"}});
    return out;
}

// A successful run in three events, each of which becomes a progress step. The summary and the
// sources travel in the last one, so the page has no result before the "summarizing" event has
// arrived.
QList<QJsonObject> answer(const QString &summary, int sources = 2)
{
    return {step("thinking", "Thinking it over"), step("searching", "Searching the web"),
            QJsonObject{{"step_type", "summarizing"}, {"title", "Writing the summary"}, {"summary", summary},
                        {"sources", sourcesJson(sources)}}};
}

// One entry of the history reply. The id is repeated inside the summary, so "Saved answer of OLD"
// on screen proves which session was opened.
QJsonObject sessionJson(const QString &id, const QString &query, const QString &createdAt)
{
    return QJsonObject{{"id", id},           {"userId", "user-1"},   {"query", query},
                       {"summary", "Saved answer of " + id}, {"sources", sourcesJson(1)}, {"createdAt", createdAt}};
}

const QString streamPath = QStringLiteral("/research/stream");
const QString savePath = QStringLiteral("/research/save");
// The last part is the user id, so it has to match the account the rig signs in; otherwise the
// waits for history loads would watch a path the page does not ask for.
const QString historyPath = QStringLiteral("/research/history/user-1");

// The page with the fakes it runs against. Members are built in the order written and destroyed in
// reverse, so the page comes after the fakes and after the context it holds a reference to, and is
// gone before them.
struct Rig {
    // The fixed "now" that the history groups are measured from: a session of 4 January 2026 is
    // listed under YESTERDAY. The tests move this clock by hand, so the copy button's 1.5 s and
    // the agent's idle limit pass without real waiting.
    FakeScheduler clock{QDateTime(QDate(2026, 1, 5), QTime(9, 0))};
    FakeAgent agent;
    FakeBackend backend;
    FakeClipboard clipboard;
    FakeWorkspace workspace;
    UserDefaults defaults;
    SignedIn account{QStringLiteral("user-1")};
    ResearchLog log;
    FakePageContext context;
    ResearchPage page{context};
    // Set once the page has built its content; the rig uses it but does not delete it.
    ResearchView *view = nullptr;

    // The defaults are made standard before ensureBuilt(), so the content is built against this
    // rig's own store. The constructor returns after the first history load has ended, which is
    // why the tests count their own loads from 2. It uses EXPECT because the ASSERT macros return
    // from the function and cannot be used in a constructor.
    explicit Rig(QSize size = QSize(1100, 760))
    {
        UserDefaults::setStandard(&defaults);
        page.resize(size);
        page.ensureBuilt();
        page.show();
        view = page.researchContentView();
        // The history the page loads when it is built.
        EXPECT_TRUE(backendDone(1, historyPath));
    }
    // The destructor body runs before the members are destroyed, so the global pointer is cleared
    // while `defaults` still exists and the next rig starts without a dangling one.
    ~Rig() { UserDefaults::setStandard(nullptr); }

    // Waits until `count` exchanges of that path with the backend, or of research streams with
    // the agent, have ended and the page has heard of them.
    bool backendDone(int count, const QString &path) { return backend.peer().waitForExchanges(count, path); }
    // The count is a total since the rig was built, not since the previous wait: after two earlier
    // runs, waiting for two more means passing 4.
    bool streamsDone(int count) { return agent.peer().waitForExchanges(count, streamPath); }
    // Returns while the run is still in flight, so the agent's reply has to be set up before the
    // call.
    void ask(const QString &q)
    {
        view->inputField()->setText(q);
        view->submitQuery();
    }
    // The queue is drained inside the condition because the page hears of the run's progress
    // through it. Idle means the run has ended in some way, so callers check shape() for how it
    // ended, and wait separately for the save, which is its own exchange.
    bool waitIdle()
    {
        return waitUntil([&] { drainMainQueue(); return !view->isResearching(); });
    }
    // Flattens the conversation to "type:content" lines, so a whole exchange compares in one
    // expectation. The names are looked up by the enum's number, so their order must follow the
    // declaration of MessageType, and a new type needs its name at the matching place. Progress
    // messages have no content and read "progress:".
    QStringList shape() const
    {
        static const char *names[] = {"user", "progress", "result", "error"};
        QStringList out;
        for (const Msg &m : view->conversationMessages())
            out << QString::fromLatin1(names[int(m.type)]) + ":" + m.content;
        return out;
    }
    // Looks at direct children so that widgets nested inside a card are not counted as cards. The
    // list is a snapshot: fetch it again after an action that may rebuild the chat.
    QList<QWidget *> cards(const QString &name) const
    {
        QList<QWidget *> out;
        for (QWidget *w : view->chatContainer()->findChildren<QWidget *>(name, Qt::FindDirectChildrenOnly))
            out << w;
        return out;
    }
    // Group headings and session titles come back in one list, as in "TODAY", "How do tides
    // work?". The loading label and the failure notice are left out, so tests for those look them
    // up themselves.
    QStringList historyTexts() const
    {
        QStringList out;
        for (QLabel *l : view->historyContainer()->findChildren<QLabel *>())
            if (l->objectName() == u"historyGroup" || l->objectName() == u"historyTitle" || l->objectName() == u"historyEmpty")
                out << l->text();
        return out;
    }
    // Does nothing unless the environment names a directory, so an ordinary run writes no pictures
    // and no test result depends on them.
    void picture(const QString &name)
    {
        const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR");
        if (dir.isEmpty() || !QDir().mkpath(dir))
            return;
        // One-shot animations jump to their end so that the picture shows the settled page.
        // Looping ones have no final frame to jump to and stay where they are.
        for (QPropertyAnimation *a : page.findChildren<QPropertyAnimation *>())
            if (a->state() == QAbstractAnimation::Running && a->loopCount() == 1)
                a->setCurrentTime(a->duration());
        page.grab().save(dir + "/" + name + ".png");
    }
};
} // namespace

// Follows one question down the whole chain: the stream fills the progress card, the summary
// becomes the result card, the result is saved, and a history reload lists it. The follow-up at
// the end goes on in the same conversation, so its save and usage counts continue from the first.
TEST(ResearchPage, FirstQuestionStreamsStepsEndsInAResultAndIsSavedAndListedToday)
{
    Rig rig;
    // From here the fake backend keeps what it is sent, which lets the reload after the run list
    // the new session.
    rig.backend.keepResearchSessions();
    EXPECT_EQ(rig.historyTexts(), QStringList({"No research yet"}));
    EXPECT_FALSE(rig.view->welcomeView()->isHidden());
    rig.picture("research-welcome");

    // Seven sources are two more than the five rows the card shows, so the count in the heading
    // and the number of rows can be told apart. The tags in the summary would disappear if a label
    // or the clipboard treated it as rich text.
    rig.agent.researchEvents(answer("Tides follow the Moon. <b>plain</b>", 7), 17);
    // The spaces around the question are there to be trimmed: the conversation, the request and
    // the save below all hold it without them.
    rig.ask(QStringLiteral("  How do tides work?  "));
    // Nothing is drained or waited for between asking and these checks, so they see what
    // submitting does by itself, before a step has been handled: the buttons swap, the field
    // empties and the progress card stands at its starting text.
    EXPECT_TRUE(rig.view->isResearching());
    EXPECT_TRUE(rig.view->welcomeView()->isHidden());
    EXPECT_FALSE(rig.view->stopButton()->isHidden());
    EXPECT_TRUE(rig.view->sendButton()->isHidden());
    EXPECT_EQ(rig.view->inputField()->text(), QString());
    EXPECT_EQ(rig.view->inputField()->placeholderText(), QStringLiteral("Ask a follow-up question..."));
    ASSERT_TRUE(rig.view->currentSessionId());
    // The id exists as soon as the question is asked, before anything is saved. It is copied here
    // to show that the save, the history card and the follow-up all use the same one.
    const QString sessionId = *rig.view->currentSessionId();
    ASSERT_EQ(rig.cards("progressCard").size(), 1);
    EXPECT_EQ(rig.cards("progressCard")[0]->findChild<QLabel *>("progressTitle")->text(),
              QStringLiteral("Starting research..."));

    ASSERT_TRUE(rig.waitIdle());
    // Idle tells that the run is over, not that the save has arrived, so the saves are read after
    // a wait of their own.
    ASSERT_TRUE(rig.backendDone(1, savePath));
    EXPECT_EQ(rig.shape(), QStringList({"user:How do tides work?", "progress:", "result:Tides follow the Moon. <b>plain</b>"}));
    // The conversation is question, progress, result, so the steps are in message 1. During a run
    // the newest step stays incomplete; three complete steps show that the successful end finished
    // the last one too.
    const auto steps = *rig.view->conversationMessages()[1].progressSteps;
    ASSERT_EQ(steps.size(), 3);
    for (const auto &s : steps)
        EXPECT_TRUE(s.isComplete);
    EXPECT_EQ(rig.cards("progressCard")[0]->findChild<QLabel *>("progressTitle")->text(), QStringLiteral("Research complete"));

    // The agent was asked for the page's research without context.
    const QJsonObject sent = rig.agent.researchRequests().last().json();
    EXPECT_EQ(sent.value("query"), "How do tides work?");
    EXPECT_EQ(sent.value("context"), "");
    EXPECT_EQ(sent.value("max_sources"), 8);
    EXPECT_EQ(sent.value("user_id"), "user-1");

    // The result card: summary as plain text, all seven counted, five rows, domains without "www.".
    QWidget *result = rig.cards("resultCard").value(0);
    ASSERT_TRUE(result);
    auto *summary = result->findChild<QLabel *>("summaryText");
    EXPECT_EQ(summary->textFormat(), Qt::PlainText);
    EXPECT_EQ(result->findChild<QLabel *>("sourcesHeading")->text(), QStringLiteral("Sources (7)"));
    EXPECT_EQ(result->findChildren<QWidget *>("sourceRow").size(), 5);
    // The full text is compared because what the label displays may be cut to fit the card.
    EXPECT_EQ(result->findChildren<TruncatingLabel *>("sourceDomain").value(0)->fullText(), QStringLiteral("site0.org"));
    // The height worked out from the message and the width has to agree with the card as built. A
    // change to the card's layout needs the same change in resultCardHeight().
    EXPECT_EQ(result->height(), ResearchView::resultCardHeight(rig.view->conversationMessages()[2], result->width()));

    // Saved under the conversation's id, counted once, and listed under TODAY.
    ASSERT_EQ(rig.backend.researchSaves().size(), 1);
    const QJsonObject saved = rig.backend.researchSaves()[0].json();
    EXPECT_EQ(saved.value("id").toString(), sessionId);
    EXPECT_EQ(saved.value("query"), "How do tides work?");
    EXPECT_EQ(saved.value("sources").toArray().size(), 7);
    EXPECT_EQ(rig.defaults.integerForKey(ResearchService::usageCounterKey), 1);
    // The save can have ended before the history reload is shown, so the sidebar is polled until
    // the new entry is there.
    ASSERT_TRUE(waitUntil([&] { drainMainQueue(); return rig.historyTexts() == QStringList({"TODAY", "How do tides work?"}); }))
        << rig.historyTexts().join('|').toStdString();
    auto *card = rig.view->historyContainer()->findChild<QWidget *>("historyCard");
    // Card and delete button both carry the session's id as a property, so a click can be traced
    // to its session without relying on the title, which may be cut or occur twice.
    EXPECT_EQ(card->property("sessionId").toString(), sessionId);
    EXPECT_TRUE(card->property("isCurrent").toBool());
    EXPECT_EQ(card->findChild<QPushButton *>("historyDeleteButton")->property("sessionId").toString(), sessionId);
    EXPECT_FALSE(rig.view->sendButton()->isHidden());
    EXPECT_TRUE(rig.view->stopButton()->isHidden());

    // Copy puts exactly the summary on the clipboard and reads "Copied!" for 1.5 s.
    auto *copy = result->findChild<QPushButton *>("copyButton");
    copy->click();
    EXPECT_EQ(rig.clipboard.text(), std::optional<QString>("Tides follow the Moon. <b>plain</b>"));
    EXPECT_EQ(copy->text(), QStringLiteral("Copied!"));
    // 1.49 s and then 0.01 s make exactly 1.5 s: the label must still read "Copied!" just before
    // the limit and be back at its usual text when the limit is reached.
    rig.clock.advance(1.49);
    EXPECT_EQ(copy->text(), QStringLiteral("Copied!"));
    rig.clock.advance(0.01);
    EXPECT_EQ(copy->text(), QStringLiteral("Copy"));
    result->findChildren<QPushButton *>("openSourceButton").value(0)->click();
    EXPECT_EQ(rig.workspace.calls, QStringList({"openURL(https://www.site0.org/a)"}));
    rig.picture("research-finished");

    // A follow-up carries the answer as context and saves the longer query under the same id.
    rig.agent.researchEvents(answer("Twice a day.", 0));
    rig.ask(QStringLiteral("How often?"));
    ASSERT_TRUE(rig.waitIdle());
    ASSERT_TRUE(rig.backendDone(2, savePath));
    EXPECT_EQ(rig.agent.researchRequests().last().json().value("context"), "Tides follow the Moon. <b>plain</b>");
    ASSERT_EQ(rig.backend.researchSaves().size(), 2);
    EXPECT_EQ(rig.backend.researchSaves()[1].json().value("id").toString(), sessionId);
    EXPECT_EQ(rig.backend.researchSaves()[1].json().value("query").toString(), "How do tides work?" + arrow + "How often?");
    // The counter goes up per finished research and not per conversation: two answers under one
    // session id make 2.
    EXPECT_EQ(rig.defaults.integerForKey(ResearchService::usageCounterKey), 2);
    // A result without sources: no heading, t + 170 high.
    QWidget *second = rig.cards("resultCard").value(1);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->findChild<QLabel *>("sourcesHeading"));
}

// Five research requests go through one rig: one stopped, one regenerated, one without a summary,
// one silent and one left hanging for its context. The numbers given to waitForRequests are totals
// over the test, so the silent one is the 4th and the last one the 5th.
TEST(ResearchPage, StopRegenerateAndFailuresEndInTheRightCards)
{
    Rig rig;
    // Stop: the stopped message, no save, no history reload, no error from the cancelled exchange.
    rig.agent.researchReply(FakeReply::hung());
    rig.ask(QStringLiteral("Will it stop?"));
    // The request must have reached the agent before Stop is pressed, so that there is an open
    // exchange to cancel and its end can be waited for.
    ASSERT_TRUE(rig.agent.peer().waitForRequests(1, QStringLiteral("/research/stream")));
    // Taken before the stop, so that a reload caused by stopping would show up as a difference.
    const int historyLoads = rig.backend.researchHistoryRequests().size();
    rig.view->stopResearchClicked();
    // The cancelled exchange's end has reached the page.
    ASSERT_TRUE(rig.streamsDone(1));
    EXPECT_EQ(rig.shape(), QStringList({"user:Will it stop?", "progress:", "error:Research stopped. Edit your query and try again."}));
    EXPECT_EQ(rig.view->inputField()->placeholderText(), QStringLiteral("Edit and resubmit, or ask something new..."));
    // The stopped run reads as stopped, not complete.
    ASSERT_EQ(rig.cards("progressCard").size(), 1);
    EXPECT_EQ(rig.cards("progressCard")[0]->findChild<QLabel *>("progressTitle")->text(), QStringLiteral("Research stopped"));
    // A widget has focus only while its window is active, which a test window may not be. The
    // focus is therefore demanded only when the window is active.
    EXPECT_TRUE(rig.view->inputField()->hasFocus() || !rig.page.window()->isActiveWindow());
    EXPECT_TRUE(rig.log.has(QStringLiteral("🛑 Research stopped by user")));
    EXPECT_TRUE(rig.backend.researchSaves().isEmpty());
    EXPECT_EQ(rig.backend.researchHistoryRequests().size(), historyLoads);
    rig.view->stopResearchClicked(); // idle: nothing
    EXPECT_EQ(rig.shape().size(), 3);

    // Regenerate: cut before the last question and ask it again, shown once.
    rig.agent.researchEvents(answer("Yes."));
    rig.view->regenerateClicked();
    ASSERT_TRUE(rig.waitIdle());
    // This is the first save of the test, since the stopped run before it made none.
    ASSERT_TRUE(rig.backendDone(1, savePath));
    EXPECT_EQ(rig.shape(), QStringList({"user:Will it stop?", "progress:", "result:Yes."}));
    ASSERT_EQ(rig.backend.researchSaves().size(), 1);
    EXPECT_EQ(rig.backend.researchSaves()[0].json().value("query"), "Will it stop?");

    // The stream ends without a summary.
    rig.agent.researchEvents({step("thinking", "Hmm")});
    rig.ask(QStringLiteral("Nothing?"));
    ASSERT_TRUE(rig.waitIdle());
    EXPECT_EQ(rig.shape().last(),
              QStringLiteral("error:No results received from research: the stream ended after 1 event without a summary"));
    // The progress message stands just before the error that closes its run. There are six
    // messages by now, so this is index 4, the second run's progress and not the first's.
    const auto steps = *rig.view->conversationMessages()[rig.shape().size() - 2].progressSteps;
    ASSERT_EQ(steps.size(), 1);
    // A failed run keeps its unfinished step and says it failed.
    EXPECT_FALSE(steps[0].isComplete);
    const QStringList titles = [&] {
        QStringList out;
        for (QWidget *card : rig.cards("progressCard"))
            out << card->findChild<QLabel *>("progressTitle")->text();
        return out;
    }();
    // Two titles, not three: regenerating took the stopped run's progress card away together with
    // its question and error.
    EXPECT_EQ(titles, QStringList({"Research complete", "Research failed"}));

    // A silent agent: the 180 s idle limit ends the research with an error card.
    rig.agent.researchReply(FakeReply::hung());
    rig.ask(QStringLiteral("Hello?"));
    ASSERT_TRUE(rig.agent.peer().waitForRequests(4, QStringLiteral("/research/stream")));
    // The limit starts running at some point after the request, so the clock waits for the timer
    // to be started before it moves. Advancing earlier would use up the time before the timer
    // exists, and the limit would not be reached. One second short of it the run must still be
    // going.
    ASSERT_TRUE(rig.clock.advanceOnceStarted(ResearchService::pageIdleTimeout - 1));
    drainMainQueue();
    EXPECT_TRUE(rig.view->isResearching());
    rig.clock.advance(1);
    ASSERT_TRUE(rig.waitIdle());
    const Msg last = rig.view->conversationMessages().last();
    EXPECT_EQ(last.type, Msg::MessageType::error);
    EXPECT_FALSE(last.content.isEmpty());
    // The bare sentence would not tell the user what went wrong, so the message has to say more
    // than that.
    EXPECT_NE(last.content, QStringLiteral("No results received from research"));
    EXPECT_EQ(rig.backend.researchSaves().size(), 1);
    // Regenerate took the stopped message away with its question.
    EXPECT_EQ(rig.cards("errorCard").size(), 2);
    // The context of the next question holds the one answer only.
    rig.agent.researchReply(FakeReply::hung());
    rig.ask(QStringLiteral("Context?"));
    ASSERT_TRUE(rig.agent.peer().waitForRequests(5, QStringLiteral("/research/stream")));
    // Questions that ended in an error add nothing to the context, although their cards are still
    // in the conversation.
    EXPECT_EQ(rig.agent.researchRequests().last().json().value("context"), "Yes.");
    rig.picture("research-errors");
    // The last request is still hanging; stopping it ends the run before the rig is taken down.
    rig.view->stopResearchClicked();
}

// Covers three ways of leaving a run behind: starting a new conversation, opening a saved one, and
// asking again. Each time the abandoned exchange is waited for before the final checks, because a
// stray answer, error or save could not show up before its end.
TEST(ResearchPage, ARunNeverEndsInAnotherConversation)
{
    Rig rig;
    rig.backend.researchHistoryReply(FakeReply::json(
        {{"sessions", QJsonArray{sessionJson("OLD", "Older question", "2026-01-05T08:00:00Z")}}}));
    rig.view->loadResearchHistory();
    // The second load: the first was the one the rig waited for while it was built.
    ASSERT_TRUE(rig.backendDone(2, historyPath));
    ASSERT_EQ(rig.view->researchSessions().size(), 1);

    // A question, then New Research while the answer is on its way.
    FakeReply late = FakeReply::events(FakeAgent::cutEvery(FakeAgent::researchStream(answer("Late answer")), 0));
    // The delay keeps the answer on its way while the page is switched to something else. The same
    // reply serves the two later runs that are left behind.
    late.withDelay(0.3);
    rig.agent.researchReply(late);
    rig.ask(QStringLiteral("First conversation"));
    const QString firstId = *rig.view->currentSessionId();
    rig.view->newChatClicked();
    // Checked straight after the click, with no wait: the page lets go of the run at once and does
    // not wait for the exchange to end.
    EXPECT_FALSE(rig.view->isResearching());
    EXPECT_FALSE(rig.view->currentSessionId());
    EXPECT_FALSE(rig.view->sendButton()->isHidden());
    EXPECT_FALSE(rig.view->welcomeView()->isHidden());
    // The dropped run's exchange has ended and the page has heard of it.
    ASSERT_TRUE(rig.streamsDone(1));
    EXPECT_TRUE(rig.view->conversationMessages().isEmpty());
    EXPECT_TRUE(rig.backend.researchSaves().isEmpty());

    // A question, then another saved session opened during the run.
    rig.agent.researchReply(late);
    rig.ask(QStringLiteral("Second conversation"));
    // Leaving a conversation gives up its id, and the next question asked from the empty page gets
    // a new one.
    ASSERT_NE(*rig.view->currentSessionId(), firstId);
    rig.view->historyCardClicked(QStringLiteral("OLD"));
    EXPECT_EQ(rig.shape(), QStringList({"user:Older question", "result:Saved answer of OLD"}));
    // The conversation is compared before and after this wait. The first comparison shows what
    // opening the session displays, the second that the late answer added nothing to it.
    ASSERT_TRUE(rig.streamsDone(2));
    EXPECT_EQ(rig.shape(), QStringList({"user:Older question", "result:Saved answer of OLD"}));
    EXPECT_TRUE(rig.backend.researchSaves().isEmpty());
    EXPECT_EQ(rig.view->currentSessionId(), std::optional<QString>("OLD"));

    // Reopening the session on screen changes nothing.
    rig.view->historyCardClicked(QStringLiteral("OLD"));
    EXPECT_EQ(rig.shape().size(), 2);

    // A new question during a run replaces it silently; only the newer one ends.
    rig.agent.researchReply(late);
    rig.ask(QStringLiteral("Third"));
    rig.agent.researchEvents(answer("Fourth answer", 0));
    rig.ask(QStringLiteral("Fourth"));
    ASSERT_TRUE(rig.waitIdle());
    // Both runs' exchanges have ended: the replaced one's could change nothing after that.
    ASSERT_TRUE(rig.streamsDone(4));
    ASSERT_TRUE(rig.backendDone(1, savePath));
    // The replaced question keeps its place and its progress card but gets neither a result nor an
    // error, unlike a run ended with Stop, which adds its own message.
    EXPECT_EQ(rig.shape(), QStringList({"user:Older question", "result:Saved answer of OLD", "user:Third", "progress:",
                                        "user:Fourth", "progress:", "result:Fourth answer"}));
    ASSERT_EQ(rig.backend.researchSaves().size(), 1);
    EXPECT_EQ(rig.backend.researchSaves()[0].json().value("id"), "OLD");
    // The saved query lists the questions asked, not the ones answered: "Third" is in it although
    // its run was replaced before it gave a result.
    EXPECT_EQ(rig.backend.researchSaves()[0].json().value("query").toString(),
              "Older question" + arrow + "Third" + arrow + "Fourth");
}

TEST(ResearchPage, ReopenedSessionContinuesUnderItsIdAndDeletesNeedTheBackendsYes)
{
    Rig rig;
    // The clock stands at 5 January, so the first session falls under YESTERDAY. The second one's
    // date cannot be parsed, and such a session is listed under OLDER rather than dropped. Its
    // long title is cut with dots, while the short one stays whole.
    rig.backend.researchHistoryReply(FakeReply::json({{"sessions", QJsonArray{
        sessionJson("ABC", "A" + arrow + "B" + arrow + "C", "2026-01-04T12:00:00Z"),
        sessionJson("OTHER", "Something else entirely, long enough to cut", "not a date")}}}));
    rig.view->loadResearchHistory();
    ASSERT_TRUE(rig.backendDone(2, historyPath));
    EXPECT_EQ(rig.historyTexts(), QStringList({"YESTERDAY", "A" + arrow + "B" + arrow + "C", "OLDER",
                                               "Something else entirely,..."}));

    rig.view->historyCardClicked(QStringLiteral("ABC"));
    // A second click on the open session must not append its messages again, which the four
    // entries below confirm.
    rig.view->historyCardClicked(QStringLiteral("ABC"));
    // A saved session has a single summary for its whole chain of questions. On reopening it is
    // placed after the first question, and B and C follow without answers of their own.
    EXPECT_EQ(rig.shape(), QStringList({"user:A", "result:Saved answer of ABC", "user:B", "user:C"}));
    rig.agent.researchEvents(answer("D answer", 1));
    rig.ask(QStringLiteral("D"));
    ASSERT_TRUE(rig.waitIdle());
    ASSERT_TRUE(rig.backendDone(1, savePath));
    // The reloads of the finished run and of its save are in before the deletes.
    ASSERT_TRUE(rig.backendDone(4, historyPath));
    EXPECT_EQ(rig.agent.researchRequests().last().json().value("context"), "Saved answer of ABC");
    ASSERT_EQ(rig.backend.researchSaves().size(), 1);
    EXPECT_EQ(rig.backend.researchSaves()[0].json().value("id"), "ABC");
    EXPECT_EQ(rig.backend.researchSaves()[0].json().value("query").toString(),
              "A" + arrow + "B" + arrow + "C" + arrow + "D");

    // A refused delete keeps the session and says so, in the backend's words.
    rig.backend.researchDeleteReply(FakeBackend::serverError("sessions table locked"));
    rig.view->deleteHistoryItem(QStringLiteral("ABC"));
    ASSERT_TRUE(rig.backendDone(1, QStringLiteral("/research/ABC")));
    // The entry is taken out of the list when the backend agrees, not when the button is pressed,
    // so after a refusal both sessions are still there and the open one stays open.
    EXPECT_EQ(rig.view->researchSessions().size(), 2);
    EXPECT_EQ(rig.view->currentSessionId(), std::optional<QString>("ABC"));
    EXPECT_TRUE(rig.log.has(QStringLiteral("❌ Delete failed: HTTP 500: sessions table locked")))
        << rig.log.lines().join('\n').toStdString();
    // This pointer is used again at the end of the test, after the notice has gone, so the page
    // has to hide the widget and not delete it.
    QWidget *notice = rig.view->findChild<QWidget *>("sidebarNotice");
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->findChild<QLabel *>("sidebarNoticeText")->text(),
              QStringLiteral("Couldn't delete \u201c") + ResearchView::historyTitle("A" + arrow + "B" + arrow + "C")
                  + QStringLiteral("\u201d: HTTP 500: sessions table locked"));

    // An accepted delete of the open session clears the conversation and brings the welcome back.
    rig.backend.researchDeleteReply(FakeReply::json({{"success", true}}));
    rig.view->deleteHistoryItem(QStringLiteral("ABC"));
    ASSERT_TRUE(rig.backendDone(2, QStringLiteral("/research/ABC")));
    ASSERT_EQ(rig.view->researchSessions().size(), 1);
    EXPECT_EQ(rig.view->researchSessions()[0].id, QStringLiteral("OTHER"));
    EXPECT_TRUE(rig.view->conversationMessages().isEmpty());
    EXPECT_FALSE(rig.view->currentSessionId());
    EXPECT_FALSE(rig.view->welcomeView()->isHidden());
    EXPECT_EQ(rig.backend.researchDeletes().last().path, QStringLiteral("/research/ABC"));
    EXPECT_FALSE(notice->isVisible()); // a delete that worked takes the old failure away
}

// A finished research the backend would not keep: the answer stays on screen, and the sidebar says
// it was not saved and why; nothing new is listed.
TEST(ResearchPage, AResearchTheBackendDidNotSaveSaysSoUntilASaveWorks)
{
    // A save can be refused by the status or, with status 200, by the body saying it did not
    // succeed. Both have to lead to the same notice. The status is named in the reason only in the
    // first case; in the second the body's own error text stands alone.
    const struct {
        const char *name;
        FakeReply reply;
        QString reason;
    } refusals[] = {
        {"error status", FakeBackend::serverError("sessions table locked"), "HTTP 500: sessions table locked"},
        {"200 that says it failed", FakeReply::json({{"success", false}, {"error", "quota exceeded"}}),
         "quota exceeded"},
    };
    for (const auto &c : refusals) {
        SCOPED_TRACE(c.name);
        // A new rig for each refusal, so that the save counts and the notice start from nothing.
        Rig rig;
        rig.backend.researchSaveReply(c.reply);
        rig.agent.researchEvents(answer("Tides follow the Moon.", 1));
        rig.ask(QStringLiteral("How do tides work?"));
        ASSERT_TRUE(rig.waitIdle());
        ASSERT_TRUE(rig.backendDone(1, savePath));
        EXPECT_EQ(rig.shape(), QStringList({"user:How do tides work?", "progress:", "result:Tides follow the Moon."}));
        // Declared outside the wait because the condition fills it in and the checks after it, up
        // to the notice's disappearance, go on using it.
        QWidget *notice = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            drainMainQueue();
            notice = rig.view->findChild<QWidget *>("sidebarNotice");
            return notice && notice->isVisible();
        }));
        EXPECT_EQ(notice->findChild<QLabel *>("sidebarNoticeText")->text(),
                  QStringLiteral("Couldn't save \u201c") + ResearchView::historyTitle("How do tides work?")
                      + QStringLiteral("\u201d: ") + c.reason);
        // One request means that a refused save is not repeated by itself; the conversation is
        // sent again with the next finished question.
        EXPECT_EQ(rig.backend.researchSaves().size(), 1);
        EXPECT_FALSE(rig.historyTexts().contains("How do tides work?"));

        // The backend keeps the follow-up (and with it the whole conversation): the notice goes.
        rig.backend.keepResearchSessions();
        rig.agent.researchEvents(answer("Twice a day.", 1));
        rig.ask(QStringLiteral("How often?"));
        ASSERT_TRUE(rig.waitIdle());
        ASSERT_TRUE(rig.backendDone(2, savePath));
        EXPECT_TRUE(waitUntil([&] {
            drainMainQueue();
            return notice->isHidden();
        }));
        // The expected title goes through historyTitle() because the joined query may be longer
        // than the sidebar shows.
        EXPECT_TRUE(waitUntil([&] {
            drainMainQueue();
            return rig.historyTexts().contains(ResearchView::historyTitle("How do tides work?" + arrow + "How often?"));
        })) << rig.historyTexts().join('|').toStdString();
    }
}

// Opens two cards on top of each other and shows that copying and closing work on the one opened
// first: with both open, copy gives the first session, and after one close it gives the second.
TEST(ResearchPage, SavedResearchDetailCardsStackCloseAndCopyInOrder)
{
    Rig rig;
    ResearchSession first;
    first.id = "1";
    first.query = "First <i>query</i>";
    first.summary = "First summary";
    first.createdAt = "";
    first.sources = {{"Site", "https://example.org/a", ""}, {"Local", "file:///etc/hosts", ""}};
    // The second session starts as a copy, so it keeps the summary "First summary"; the copied
    // text checked further down contains it for that reason.
    ResearchSession second = first;
    second.id = "2";
    second.query = "Second";
    second.sources.clear();

    // The page's callback shows the card; a new research switches to the tab.
    rig.view->onResearchSelected(first);
    rig.page.showResearchSessionDetail(second);
    const auto cardsNow = rig.view->findChildren<ResearchDetailCard *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(cardsNow.size(), 2);
    ResearchDetailCard *card = cardsNow[0];
    EXPECT_EQ(card->width(), 600);
    EXPECT_EQ(card->height(), 500);
    EXPECT_EQ(card->findChild<TruncatingLabel *>("detailQuery")->fullText(), first.query);
    EXPECT_EQ(card->findChild<QLabel *>("detailDate")->text(), QString());
    EXPECT_EQ(card->findChild<QLabel *>("detailSourcesHeading")->text(), QStringLiteral("Sources (2)"));
    rig.picture("research-detail");

    // Only the web address opens.
    auto rows = card->findChildren<QWidget *>("detailSourceRow");
    ASSERT_EQ(rows.size(), 2);
    // Both rows are clicked, but the list of opened addresses holds just the https one: a file
    // address in a source does not reach the desktop.
    for (QWidget *row : rows) {
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(10, 10));
    }
    EXPECT_EQ(rig.workspace.calls, QStringList({"openURL(https://example.org/a)"}));

    rig.page.copyResearchSession();
    EXPECT_EQ(rig.clipboard.text(), std::optional<QString>(ResearchDetailCard::copyText(first)));
    rig.page.closeResearchDetail();
    // The closed card may still be there for a moment, so its removal is waited for before the
    // next copy.
    ASSERT_TRUE(waitUntil([&] {
        return rig.view->findChildren<ResearchDetailCard *>(QString(), Qt::FindDirectChildrenOnly).size() == 1;
    }));
    rig.page.copyResearchSession();
    // Without sources the copied text still ends with the "Sources:" heading and a line break.
    EXPECT_EQ(rig.clipboard.text(), std::optional<QString>("Research: Second\n\nSummary:\nFirst summary\n\nSources:\n"));

    rig.view->onNewResearch();
    EXPECT_EQ(rig.context.navigations, QStringList({"Research"}));

    // The side panel's save: logged and the history reloaded.
    const int loads = rig.backend.peer().endedExchanges(historyPath);
    rig.page.researchPanelDidComplete(first);
    ASSERT_TRUE(rig.backendDone(loads + 1, historyPath));
    EXPECT_TRUE(rig.log.has(QStringLiteral("✅ Research complete: First <i>query</i>")));
    EXPECT_EQ(rig.backend.researchHistoryRequests().size(), loads + 1);
}

TEST(ResearchPage, ProgressCardsExpandTogetherAndShowStepRows)
{
    Rig rig;
    FakeReply reply = FakeReply::events({FakeAgent::researchStream({step("thinking", "Thinking"), step("complete", "done?"),
                                                                    step("searching", "Searching"), step("summarizing", "Summing up")}, false)});
    // Keeps the connection open after the last event, so the run stays unfinished while the card
    // is examined.
    reply.hang = true;
    rig.agent.researchReply(reply);
    rig.ask(QStringLiteral("Expand me"));
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return rig.view->progressSteps().size() == 3;
    }));
    // "complete" added no step; every step but the newest is complete.
    const auto steps = rig.view->progressSteps();
    EXPECT_TRUE(steps[0].isComplete);
    EXPECT_TRUE(steps[1].isComplete);
    EXPECT_FALSE(steps[2].isComplete);
    QWidget *card = rig.cards("progressCard").value(0);
    ASSERT_TRUE(card);
    // The figures are complete steps out of steps received: the newest of the three is still in
    // progress, hence 2/3.
    EXPECT_EQ(card->findChild<QLabel *>("progressTitle")->text(), QStringLiteral("Researching... 2/3"));
    EXPECT_EQ(card->findChild<TruncatingLabel *>("progressLastStep")->fullText(), QStringLiteral("Summing up"));
    EXPECT_EQ(card->height(), 70);
    rig.view->toggleProgressExpand();
    // Fetched again because expanding may replace the card, and the old pointer must not be used
    // after that.
    card = rig.cards("progressCard").value(0);
    // 44 for each of the three step rows and 80 for the rest of the card, 212 in total, against 70
    // when collapsed.
    EXPECT_EQ(card->height(), 3 * 44 + 80);
    const auto rows = card->findChildren<QWidget *>("stepRow");
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[0]->property("isComplete").toBool());
    EXPECT_FALSE(rows[2]->property("isComplete").toBool());
    EXPECT_LT(rows[0]->y(), rows[2]->y());
    rig.picture("research-running");
    rig.view->stopResearchClicked();
}

// Walks one page through its states and looks for layout faults in each. The states build on one
// another: expanding and stopping need the run started before them, and the refused delete needs
// LONG1 from the loaded history. Their order in the list therefore matters.
TEST(ResearchPage, EveryStateFitsAtBothPageSizes)
{
    const QString longQuestion = QStringLiteral(
        "How did the tide tables of the North Sea ports change after the storm surge of 1953, and which harbours "
        "rebuilt their dykes first?");
    const QString longSummary = QStringLiteral(
        "The storm surge of 1953 flooded large parts of the Dutch, Belgian and English coasts. ").repeated(6);
    // Three kinds of difficult title: a long sentence that can wrap, a word with no place to
    // break, and sixty wide letters. Their dates are spread so that they do not share one history
    // group.
    const QJsonArray longHistory = [&] {
        QJsonArray out;
        out.append(sessionJson("LONG1", longQuestion, "2026-01-05T08:00:00Z"));
        out.append(sessionJson("LONG2", "Averyveryverylongwordwithoutanyspacesthatcannotbreakanywhere" + arrow
                                            + "and a follow-up question that is long as well",
                               "2026-01-04T08:00:00Z"));
        out.append(sessionJson("LONG3", QStringLiteral("W").repeated(60), "2025-12-01T08:00:00Z"));
        return out;
    }();
    struct State {
        const char *name;
        // Returns a result instead of asserting, because an ASSERT inside the function would leave
        // just that function and not the test.
        std::function<bool(Rig &)> enter; // false when the state could not be reached
    };
    const QList<State> states = {
        {"welcome", [](Rig &) { return true; }},
        {"history with long titles",
         [&](Rig &rig) {
             rig.backend.researchHistoryReply(FakeReply::json({{"sessions", longHistory}}));
             rig.view->loadResearchHistory();
             return rig.backendDone(2, historyPath);
         }},
        {"running, steps collapsed",
         [&](Rig &rig) {
             // Two long step titles on a stream left open, so that this state and the expanded one
             // after it show a run in progress.
             FakeReply reply = FakeReply::events({FakeAgent::researchStream(
                 {step("thinking", "Thinking about the storm surge of 1953 and the tide tables of every port"),
                  step("searching", "Searching the archives of the Rijkswaterstaat and the Port of London Authority")},
                 false)});
             reply.hang = true;
             rig.agent.researchReply(reply);
             rig.ask(longQuestion);
             return waitUntil([&] { drainMainQueue(); return rig.view->progressSteps().size() == 2; });
         }},
        {"running, steps expanded",
         [](Rig &rig) {
             rig.view->toggleProgressExpand();
             rig.clock.advance(0.5); // mid-pulse
             return true;
         }},
        {"stopped",
         [](Rig &rig) {
             rig.view->stopResearchClicked();
             // The first stream to end on this rig is the one just stopped. Waiting for it keeps
             // its end from reaching the page during the next state.
             return rig.streamsDone(1);
         }},
        {"completed",
         [&](Rig &rig) {
             rig.agent.researchEvents(answer(longSummary, 7));
             rig.ask(longQuestion);
             return rig.waitIdle();
         }},
        {"failed",
         [](Rig &rig) {
             rig.agent.researchEvents({step("thinking", "Hmm")});
             rig.ask(QStringLiteral("Nothing?"));
             return rig.waitIdle();
         }},
        {"refused delete",
         [](Rig &rig) {
             rig.backend.researchDeleteReply(FakeReply::text("no", 500));
             rig.view->deleteHistoryItem(QStringLiteral("LONG1"));
             // The end of the exchange does not yet mean the sidebar has changed, so the notice is
             // waited for as well; it is part of what this state measures.
             return rig.backendDone(1, QStringLiteral("/research/LONG1"))
                 && waitUntil([&] {
                        drainMainQueue();
                        auto *notice = rig.view->findChild<QWidget *>("sidebarNotice");
                        return notice && notice->isVisible();
                    });
         }},
    };
    for (const QSize size : {QSize(1020, 770), QSize(720, 620)}) {
        // One rig for each size, so the history and the exchange counts that the states wait for
        // start from the beginning again.
        Rig rig(size);
        for (const State &state : states) {
            // Stops the test when a state is not reached, since the later ones build on it. A
            // layout fault below is merely recorded, so one run reports the faults of all states.
            ASSERT_TRUE(state.enter(rig)) << state.name;
            drainMainQueue();
            const QStringList faults = LayoutCheck::faults(&rig.page);
            EXPECT_TRUE(faults.isEmpty()) << state.name << " at " << size.width() << "×" << size.height() << ":\n"
                                          << faults.join('\n').toStdString();
            rig.picture(QStringLiteral("research-layout-%1-%2").arg(size.width()).arg(QString::fromLatin1(state.name)));
        }
    }
}

// Until the first history load has answered, the sidebar says it is loading: a silent backend is
// not "No research yet".
TEST(ResearchPage, TheFirstHistoryLoadShowsItIsLoadingNotThatThereIsNoResearch)
{
    Rig rig;
    // Shared because the route keeps its own reference: the gate is declared after the rig and
    // would otherwise be destroyed while the fake backend still holds the handler.
    auto gate = std::make_shared<Gate>();
    // Installed after the rig's own first load has been answered, so the load held at the gate is
    // that of the second page.
    rig.backend.peer().routePrefix("GET", "/research/history/", [gate](const CapturedRequest &) {
        gate->wait();
        return FakeReply::json({{"sessions", QJsonArray{}}});
    });
    // The rig's page already has its first load behind it, and the loading text belongs to the
    // time before that. A fresh page is needed to see it.
    ResearchPage other{rig.context};
    other.resize(1100, 760);
    other.ensureBuilt();
    other.show();
    ResearchView *view = other.researchContentView();
    auto texts = [&] {
        QStringList out;
        for (QLabel *l : view->historyContainer()->findChildren<QLabel *>())
            if (l->objectName() == u"historyLoading" || l->objectName() == u"historyEmpty")
                out << l->text();
        return out;
    };
    // The second request has arrived and is waiting at the gate, so the page is certain to be
    // without an answer when the text is read.
    ASSERT_TRUE(waitUntil([&] { return rig.backend.researchHistoryRequests().size() >= 2; }));
    drainMainQueue();
    EXPECT_EQ(texts(), QStringList({"Loading research…"}));
    gate->open();
    ASSERT_TRUE(rig.backendDone(2, historyPath));
    ASSERT_TRUE(waitUntil([&] { drainMainQueue(); return texts() == QStringList({"No research yet"}); }))
        << texts().join('|').toStdString();
}

// A history load that fails is not "No research yet": the sidebar says why with Retry, and sessions
// it already lists stay under one line saying they could not be refreshed.
TEST(ResearchPage, AFailedHistoryLoadSaysWhyNotThatThereIsNoResearchAndRetryRecovers)
{
    // The shared list of ways a load can fail, applied here to the history route. Each entry
    // brings the action that causes the failure and the reason expected in the notice; a silence
    // above zero marks one that ends by time-out.
    const auto cases = FakeBackend::loadFailures(
        [](FakeBackend &b, FakeReply reply) { b.researchHistoryReply(std::move(reply)); }, QStringLiteral("sessions table locked"),
        ResearchService::backendTimeout);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        EXPECT_EQ(rig.historyTexts(), QStringList({"No research yet"}));
        c.fail(rig.backend);
        // Looked up anew at each use, since a reload may rebuild the sidebar's content.
        auto notice = [&] { return rig.view->historyContainer()->findChild<LoadFailureNotice *>(); };
        const int loads = rig.backend.researchHistoryRequests().size();
        // A route that never answers is given up at the request's time-out.
        const auto load = [&] {
            // Counted on each call because load() runs twice in a case. For a silent route the
            // clock moves after this new request has arrived and its timer has started.
            const int asked = rig.backend.researchHistoryRequests().size();
            rig.view->loadResearchHistory();
            if (c.silence > 0) {
                ASSERT_TRUE(waitUntil([&] { return rig.backend.researchHistoryRequests().size() > asked; }));
                ASSERT_TRUE(rig.clock.advanceOnceStarted(c.silence));
            }
        };
        load();
        ASSERT_TRUE(waitUntil([&] { drainMainQueue(); return notice() && notice()->isVisibleTo(rig.view); }, 20000));
        EXPECT_TRUE(notice()->text().startsWith("⚠️ Couldn't load research history: " + c.reason))
            << notice()->text().toStdString();
        EXPECT_FALSE(rig.historyTexts().contains("No research yet"));
        EXPECT_TRUE(notice()->retryButton->isVisibleTo(rig.view));
        // An unreachable backend receives nothing to count. In the other cases exactly one request
        // shows that the page leaves trying again to the button.
        if (QByteArray(c.name) != "backend unreachable") {
            EXPECT_EQ(rig.backend.researchHistoryRequests().size(), loads + 1);
        }

        // Retry with the backend answering.
        rig.backend.setReachable(true);
        rig.backend.researchHistoryReply(
            FakeReply::json({{"sessions", QJsonArray{sessionJson("s1", "Tides", "2026-01-05T08:00:00Z")}}}));
        QPointer<LoadFailureNotice> pressed = notice();
        pressed->retryButton->click();
        ASSERT_TRUE(waitUntil([&] { drainMainQueue(); return rig.historyTexts().contains("Tides"); }, 20000));
        EXPECT_FALSE(notice() && notice()->isVisibleTo(rig.view));

        // Failing again keeps the session, under one line.
        c.fail(rig.backend);
        load();
        ASSERT_TRUE(waitUntil([&] { drainMainQueue(); return notice() && notice()->isVisibleTo(rig.view); }, 20000));
        EXPECT_TRUE(rig.historyTexts().contains("Tides"));
        EXPECT_TRUE(notice()->text().startsWith("⚠️ Showing saved research: couldn't refresh (" + c.reason))
            << notice()->text().toStdString();
        EXPECT_TRUE(LayoutCheck::faults(&rig.page).isEmpty()) << LayoutCheck::faults(&rig.page).join("\n").toStdString();
        rig.backend.setReachable(true);
    }
}

// Every research that ends without a result says why, in one line.
TEST(ResearchPage, AResearchWithoutAResultSaysWhy)
{
    // All cases run in one conversation and each adds one error message to it. The checks after
    // the loop pick messages by their place in the table, so reordering or inserting cases means
    // changing those indices.
    Rig rig;
    const struct {
        const char *name;
        FakeReply reply;
        QString error;      // the whole message, or its start when `prefix`
        bool prefix;
    } cases[] = {
        {"HTTP 500 with a detail", FakeReply::json({{"detail", "model backend crashed"}}, 500),
         "No results received from research: HTTP 500: model backend crashed", false},
        {"HTTP 503 with an error", FakeReply::json({{"error", "overloaded"}}, 503),
         "No results received from research: HTTP 503: overloaded", false},
        {"stream cut mid-line", FakeBackend::cutStream(FakeAgent::researchStream({step("thinking", "Hmm")}, false)),
         "", true},
        {"invalid JSON", FakeReply::events({"data: {not json}\n\n", "data: {\"a\": 1\n\n", "data: [DONE]\n\n"}),
         "No results received from research: the stream held no valid JSON (2 unreadable events: ", true},
        {"events without a summary", FakeReply::events({FakeAgent::researchStream({step("thinking", "Hmm")}, false)}),
         "No results received from research: the stream ended after 1 event without a summary", false},
        {"connection closed at once", [] { FakeReply r = FakeReply::events({}); r.closeEarly = true; return r; }(),
         "", true},
    };
    // Exchanges are counted over the whole rig, so the number to wait for grows by one with each
    // case.
    int streams = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        rig.agent.researchReply(c.reply);
        rig.ask(QStringLiteral("Why?"));
        ASSERT_TRUE(rig.streamsDone(++streams));
        ASSERT_TRUE(rig.waitIdle());
        const Msg last = rig.view->conversationMessages().last();
        ASSERT_EQ(last.type, Msg::MessageType::error);
        if (c.prefix)
            EXPECT_TRUE(last.content.startsWith(c.error)) << last.content.toStdString();
        else
            EXPECT_EQ(last.content, c.error);
        // One readable line that says more than the bare fact.
        EXPECT_FALSE(last.content.contains('\n'));
        EXPECT_NE(last.content, QStringLiteral("No results received from research"));
        // On screen, whole, in the error card.
        QWidget *card = rig.cards("errorCard").last();
        auto *text = card->findChild<QLabel *>("errorText");
        ASSERT_TRUE(text);
        EXPECT_EQ(text->text(), last.content);
        EXPECT_TRUE(text->isVisibleTo(rig.view));
    }
    // The cut stream names the cut, whether or not the transport noticed the missing end.
    const QStringList errors = [&] {
        QStringList out;
        for (const Msg &m : rig.view->conversationMessages())
            if (m.type == Msg::MessageType::error)
                out << m.content;
        return out;
    }();
    // Index 2 is the stream cut in the middle of a line and index 5 the connection closed at once.
    // Their full wording may differ with what the transport reports, so only the telling part is
    // looked for.
    EXPECT_TRUE(errors[2].contains("middle of a line")) << errors[2].toStdString();
    EXPECT_TRUE(errors[5].contains("closed", Qt::CaseInsensitive)) << errors[5].toStdString();
    EXPECT_TRUE(LayoutCheck::faults(&rig.page).isEmpty()) << LayoutCheck::faults(&rig.page).join("\n").toStdString();
    rig.picture("research-failure-reasons");
}
