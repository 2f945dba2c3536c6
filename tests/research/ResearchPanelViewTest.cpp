/*
 * Runs the research panel from question to saved session against fakes for the agent, the backend,
 * the clipboard, the workspace and the clock. Each test builds its own Rig, scripts the agent's
 * answer first, then starts the research and reads the panel's steps, cards and status line. Three
 * kinds of progress have to be driven separately: exchanges with the fake servers are waited for,
 * timed changes come from advancing the fake clock, and work posted to the main queue runs when it
 * is drained. Checks made before the right one of these has happened see the earlier state.
 */
#include "core/UserDefaults.h"
#include "design/HoverButton.h"
#include "design/HoverCardView.h"
#include "design/Symbols.h"
#include "research/ResearchPanelView.h"
#include "research/ResearchService.h"
#include "research/SpinnerView.h"
#include "research/TruncatingLabel.h"
#include "support/FakeAgent.h"
#include "support/FakeBackend.h"
#include "support/FakeClipboard.h"
#include "support/FakeScheduler.h"
#include "support/FakeWorkspace.h"
#include "support/LayoutCheck.h"
#include "support/TestUtil.h"
#include "ResearchTestUtil.h"

#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// Records what the panel reports to its owner. Sessions are kept as copies, so a test can compare
// them after the panel has moved on.
class Owner : public ResearchPanelDelegate {
public:
    void researchPanelDidComplete(const ResearchSession &session) override { completed << session; }
    void hideResearchPanel() override
    {
        ++hides;
        // The outside counter is optional. It lets a test read the count after this object is
        // destroyed, when hides is gone with it.
        if (hideCounter)
            ++*hideCounter;
    }
    QList<ResearchSession> completed;
    int hides = 0;
    int *hideCounter = nullptr; // outlives the owner
};

// Members are destroyed in reverse order, so host goes first and takes its child panel with it.
// The owner, the defaults and the fakes therefore outlive the panel; keep host below them.
struct Rig {
    FakeScheduler clock;
    FakeAgent agent;
    FakeBackend backend;
    FakeClipboard clipboard;
    FakeWorkspace workspace;
    UserDefaults defaults;
    ResearchLog log;
    Owner owner;
    QWidget host;
    ResearchPanelView *panel;

    Rig()
    {
        // Installed before the panel is built, so the panel works with this rig's own defaults. A
        // session count starts from zero in each rig, which the tests for 0 and 1 sessions depend
        // on.
        UserDefaults::setStandard(&defaults);
        host.resize(700, 560);
        panel = new ResearchPanelView(&host);
        // The size is the base for the expected positions below: a width of 500 less a margin of
        // 16 on both sides gives cards 468 wide.
        panel->setGeometry(100, 50, 500, 400);
        panel->setDelegate(&owner);
        host.show();
    }
    // This body runs before the members are destroyed, so the global pointer is cleared while
    // defaults still exists.
    ~Rig() { UserDefaults::setStandard(nullptr); }

    QString status() const { return panel->statusLabel()->text(); }
    QStringList titles() const
    {
        QStringList out;
        for (const ResearchStep &s : panel->steps())
            out << s.title;
        return out;
    }
    // Goes from position to step id to view. The position must be within steps(), so tests check
    // the number of steps first.
    QWidget *card(int i) const { return panel->stepView(panel->steps().at(i).id); }
    static bool hasSpinner(QWidget *card) { return card->findChild<SpinnerView *>() != nullptr; }
    // Needs both the label named stepDone and the filled check symbol on it; a label with another
    // symbol counts as not done.
    static bool hasCheck(QWidget *card)
    {
        auto *done = card->findChild<QLabel *>(QStringLiteral("stepDone"));
        return done && Symbols::symbolName(done) == u"checkmark.circle.fill";
    }
    // Returns the whole text even when the label shows it shortened. A card without a detail label
    // gives an empty string, the same as an empty detail.
    static QString detail(QWidget *card)
    {
        auto *l = card->findChild<TruncatingLabel *>(QStringLiteral("stepDetail"));
        return l ? l->fullText() : QString();
    }
    // Waits for the reply: the panel has that many steps.
    bool waitForSteps(int n) { return waitUntil([&] { drainMainQueue(); return panel->steps().size() >= n; }); }
};

// One event for each stage of a run. The second has a url but no detail, so its card must show the
// url instead. The third holds the summary and two sources, and the markup in its text shows
// whether the panel treats it as plain text.
const QList<QJsonObject> threeEvents{
    {{"step_type", "searching"}, {"title", "Searching for “tides” 🌊"}, {"detail", "3 queries"}},
    {{"step_type", "reading"}, {"title", "Reading NOAA"}, {"url", "https://oceanservice.noaa.gov/tides"}},
    {{"step_type", "summarizing"}, {"title", "Summarizing"}, {"summary", "Tides follow the Moon. <b>not bold</b>"},
     {"sources", QJsonArray{QJsonObject{{"title", "NOAA"}, {"url", "https://oceanservice.noaa.gov/tides"}},
                            QJsonObject{{"title", "Wiki"}, {"url", "https://en.wikipedia.org/wiki/Tide"}, {"snippet", "s"}}}}},
};

// Does nothing unless the variable names a folder that exists or can be made. When it does,
// running property animations below the widget are moved to their end, so checks placed after a
// call may see finished slides.
void savePicture(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR");
    if (dir.isEmpty() || !QDir().mkpath(dir))
        return;
    // Drawn as it stands once the slides and fades are over.
    for (QPropertyAnimation *a : w->findChildren<QPropertyAnimation *>())
        if (a->state() == QAbstractAnimation::Running)
            a->setCurrentTime(a->duration());
    w->grab().save(dir + "/" + name + ".png");
}
} // namespace

// The fake clock stands still between advances, so each status text can be checked on both sides
// of its change.
TEST(ResearchPanelView, StatusSequenceUntilTheReply)
{
    Rig rig;
    // The reply never finishes, which holds the panel in its waiting state until the time-out
    // further down.
    rig.agent.researchReply(FakeReply::hung());
    rig.panel->startResearch(QStringLiteral("How do tides work?"));
    EXPECT_EQ(rig.panel->queryLabel()->fullText(), QStringLiteral("🔍 \"How do tides work?\""));
    EXPECT_EQ(rig.status(), QStringLiteral("Starting research..."));
    ASSERT_EQ(rig.panel->steps().size(), 1);
    EXPECT_EQ(rig.panel->steps()[0].detail, QStringLiteral("Breaking down: How do tides work?"));
    drainMainQueue();
    EXPECT_EQ(rig.status(), QStringLiteral("Sending research request..."));
    EXPECT_TRUE(rig.panel->progressIndicator()->isAnimating());
    // The text changes at 0.5 s: 0.49 must leave it alone and the next 0.01 must change it. The
    // request does not wait for this moment, since other tests get their reply without moving the
    // clock.
    rig.clock.advance(0.49);
    EXPECT_EQ(rig.status(), QStringLiteral("Sending research request..."));
    rig.clock.advance(0.01);
    EXPECT_EQ(rig.status(), QStringLiteral("Connecting to research service..."));
    ASSERT_TRUE(rig.agent.peer().waitForRequests(1, QStringLiteral("/research/stream")));
    const CapturedRequest sent = rig.agent.researchRequests().last();
    EXPECT_EQ(sent.json().value("max_sources"), 5);
    EXPECT_FALSE(sent.json().contains("context"));
    EXPECT_EQ(sent.header("Accept"), "text/event-stream");
    QWidget *first = rig.card(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->geometry().y(), 10);
    EXPECT_TRUE(Rig::hasSpinner(first));
    savePicture(&rig.host, "research-panel-waiting");

    // The idle time-out ends a hung reply as a connection failure.
    rig.clock.advance(ResearchService::panelIdleTimeout);
    // The failure adds a second step after the thinking step and does not replace it.
    ASSERT_TRUE(rig.waitForSteps(2));
    drainMainQueue();
    EXPECT_EQ(rig.titles(), (QStringList{"Understanding your research question...", "Connection failed"}));
    EXPECT_EQ(rig.panel->steps()[1].detail, QStringLiteral("The request timed out."));
    EXPECT_EQ(rig.status(), QStringLiteral("Research failed"));
    EXPECT_FALSE(rig.panel->progressIndicator()->isAnimating());
    EXPECT_TRUE(rig.log.has(QStringLiteral("❌ Research error: The request timed out.")));
}

// Follows one successful run along the fake clock: the first event at 0 s, the second at 0.1 s,
// the third at 0.2 s and the summary card at 0.3 s. Saving and copying are checked after that.
TEST(ResearchPanelView, StepsArriveApartThenSummarySaveAndCopy)
{
    Rig rig;
    rig.agent.researchEvents(threeEvents, 7, 0.001);
    rig.panel->startResearch(QStringLiteral("tides"));
    // The wait drains the queue but does not move the clock, so only the thinking step and the
    // first event can be there. Later events stay held back even though the whole reply may be in.
    ASSERT_TRUE(rig.waitForSteps(2));
    drainMainQueue();
    // The first event completes the thinking step at once; the next ones follow 0.1 s apart.
    EXPECT_EQ(rig.panel->steps().size(), 2);
    EXPECT_EQ(rig.status(), QStringLiteral("Searching the web..."));
    EXPECT_TRUE(Rig::hasCheck(rig.card(0)));
    EXPECT_FALSE(Rig::hasSpinner(rig.card(0)));
    EXPECT_TRUE(Rig::hasSpinner(rig.card(1)));
    EXPECT_EQ(rig.card(0)->findChild<QVariantAnimation *>(QStringLiteral("pulse"))->keyValues().size(), 3);
    // At 0.09 s the next event must still be held back; the 0.01 s that follows completes the
    // interval and lets it through.
    rig.clock.advance(0.09);
    drainMainQueue();
    EXPECT_EQ(rig.panel->steps().size(), 2);
    rig.clock.advance(0.01);
    drainMainQueue();
    ASSERT_EQ(rig.panel->steps().size(), 3);
    EXPECT_EQ(rig.status(), QStringLiteral("Reading sources..."));
    // A new step also finishes the one before it, so the check mark moves down the list one card
    // behind the newest.
    EXPECT_TRUE(Rig::hasCheck(rig.card(1)));
    EXPECT_EQ(Rig::detail(rig.card(1)), QStringLiteral("3 queries"));
    EXPECT_EQ(Rig::detail(rig.card(2)), QStringLiteral("https://oceanservice.noaa.gov/tides"));
    auto *slide = rig.card(2)->findChild<QPropertyAnimation *>(QStringLiteral("slideIn"));
    ASSERT_TRUE(slide);
    EXPECT_EQ(slide->duration(), 300);
    // The slide starts at the panel's right edge, x = 500, and ends at the margin of 16. Cards are
    // 50 apart from y = 10, so the card at index 2 sits at 10 + 2 * 50 = 110.
    EXPECT_EQ(slide->startValue().toPoint(), QPoint(500, 110));
    EXPECT_EQ(slide->endValue().toPoint(), QPoint(16, 110));
    // Takes the first label findChild meets in the card, so the symbol has to come before the
    // title and detail labels.
    EXPECT_EQ(Symbols::symbolName(rig.card(2)->findChild<QLabel *>()), QStringLiteral("doc.text"));
    savePicture(&rig.host, "research-panel-mid");

    rig.clock.advance(0.1);
    drainMainQueue();
    EXPECT_EQ(rig.panel->steps().size(), 4);
    EXPECT_EQ(rig.status(), QStringLiteral("Generating summary..."));
    // The step that carries the summary appears first; its card follows one interval later.
    EXPECT_FALSE(rig.panel->summaryCard());
    rig.clock.advance(0.1);
    drainMainQueue();
    QWidget *summary = rig.panel->summaryCard();
    ASSERT_TRUE(summary);
    // Four steps take 4 * 50 = 200, and a gap of 20 puts the card at y = 220. The container's
    // height checked below, 440, is that plus the card's 200 and another 20.
    EXPECT_EQ(summary->geometry(), QRect(16, 4 * 50 + 20, 468, 200));
    EXPECT_EQ(rig.status(), QStringLiteral("Research complete"));
    EXPECT_TRUE(rig.panel->progressIndicator()->isHidden());
    EXPECT_TRUE(Rig::hasSpinner(rig.card(3))); // the last step keeps turning next to the summary
    EXPECT_EQ(summary->findChild<QLabel *>(QStringLiteral("sourcesCount"))->text(), QStringLiteral("📚 2 sources"));
    EXPECT_EQ(summary->findChild<QPlainTextEdit *>()->toPlainText(), QStringLiteral("Tides follow the Moon. <b>not bold</b>"));
    EXPECT_EQ(rig.panel->stepsContainer()->height(), 4 * 50 + 20 + 220);
    EXPECT_EQ(rig.defaults.integerForKey("totalResearchSessions"), 1);

    // The owner hears of the session only after the backend has answered, so this is waited for
    // and not reached by advancing the clock.
    ASSERT_TRUE(waitUntil([&] { return !rig.owner.completed.isEmpty(); }));
    const ResearchSession saved = rig.owner.completed[0];
    EXPECT_EQ(saved.query, QStringLiteral("tides"));
    EXPECT_EQ(saved.sources.size(), 2);
    // The body sent must equal the session given to the owner, byte for byte, so both have to be
    // written from the same data.
    EXPECT_EQ(rig.backend.researchSaves().last().body, saved.toCompactJson());
    EXPECT_TRUE(rig.log.has(QStringLiteral("✅ Research session saved")));

    auto *copy = summary->findChild<HoverButton *>();
    ASSERT_TRUE(copy);
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(rig.clipboard.text(), QStringLiteral("Tides follow the Moon. <b>not bold</b>"));
    // Written over, never emptied first: an emptied clipboard is one a clipboard manager refills.
    EXPECT_EQ(rig.clipboard.calls().first(), QStringLiteral("setText Tides follow the Moon. <b>not bold</b>"));
    EXPECT_FALSE(rig.clipboard.calls().contains(QStringLiteral("clear")));
    EXPECT_EQ(copy->text(), QStringLiteral("✓ Copied!"));
    // The button's text returns after 1.5 s in total: 1.4 must keep the confirmation and the last
    // 0.1 must end it.
    rig.clock.advance(1.4);
    EXPECT_EQ(copy->text(), QStringLiteral("✓ Copied!"));
    rig.clock.advance(0.1);
    EXPECT_EQ(copy->text(), QStringLiteral("📋 Copy"));
    savePicture(&rig.host, "research-panel-summary");
}

// Each row is one way for a run to end without a summary. All of them must end in a step of type
// complete, stop the indicator, and neither save nor count a session.
TEST(ResearchPanelView, OutcomesEndInTheirStepAndStatus)
{
    // This stream includes a summary, so sending it with status 500 shows that the status decides
    // and the events in the body are ignored.
    const QByteArray events = FakeAgent::researchStream(threeEvents);
    struct Case {
        const char *name;
        std::function<void(Rig &)> script;
        QString lastTitle;
        // Without a value, the expected detail depends on the title: an empty body must give no
        // detail at all, while a refused connection must give some text whose wording is left
        // open.
        std::optional<QString> lastDetail;
        QString status;
        bool firstCompleted;
    } cases[] = {
        {"500 with events", [&](Rig &r) { r.agent.researchReply(FakeReply::text(events, 500, "text/event-stream")); },
         "Server error", QStringLiteral("HTTP 500"), "Server error", true},
        {"500 saying why", [](Rig &r) { r.agent.researchReply(FakeReply::json({{"detail", "model crashed"}}, 500)); },
         "Server error", QStringLiteral("HTTP 500: model crashed"), "Server error", true},
        {"200 without events", [](Rig &r) { r.agent.researchEvents({}); },
         "No results found", QStringLiteral("Try a different query"), "No results", true},
        {"events without summary", [](Rig &r) { r.agent.researchEvents({threeEvents[0], threeEvents[1]}); },
         "No results found", QStringLiteral("Try a different query"), "No results", true},
        {"empty body", [](Rig &r) { r.agent.researchReply(FakeReply::text("", 200)); },
         "No response received", std::nullopt, "Research failed", true},
        {"refused connection", [](Rig &r) { r.agent.peer().stop(); },
         "Connection failed", std::nullopt, "Research failed", true},
    };
    for (const Case &c : cases) {
        Rig rig;
        c.script(rig);
        rig.panel->startResearch(QStringLiteral("q"));
        // Each poll drains the queue and moves the clock by 0.1 s, so held-back steps come through
        // while the reply is awaited. The type of the last step is the sign that the run is over.
        ASSERT_TRUE(waitUntil([&] {
            drainMainQueue();
            rig.clock.advance(0.1);
            return !rig.panel->steps().isEmpty() && rig.panel->steps().last().type == ResearchStep::StepType::complete;
        })) << c.name;
        drainMainQueue();
        EXPECT_EQ(rig.panel->steps().last().title, c.lastTitle) << c.name;
        if (c.lastDetail) {
            EXPECT_EQ(rig.panel->steps().last().detail, c.lastDetail) << c.name;
        } else if (c.lastTitle == u"No response received") {
            EXPECT_FALSE(rig.panel->steps().last().detail) << c.name;
        } else {
            EXPECT_TRUE(rig.panel->steps().last().detail && !rig.panel->steps().last().detail->isEmpty()) << c.name;
        }
        EXPECT_EQ(rig.status(), c.status) << c.name;
        EXPECT_FALSE(rig.panel->progressIndicator()->isAnimating()) << c.name;
        EXPECT_EQ(rig.panel->steps().first().status == ResearchStep::StepStatus::complete, c.firstCompleted) << c.name;
        EXPECT_FALSE(rig.panel->summaryCard()) << c.name;
        // Gives a late summary or save another second to show itself before the checks that there
        // was none.
        rig.clock.advance(1);
        drainMainQueue();
        EXPECT_TRUE(rig.backend.researchSaves().isEmpty()) << c.name;
        EXPECT_EQ(rig.defaults.integerForKey("totalResearchSessions"), 0) << c.name;
        if (c.status == u"Server error")
            savePicture(&rig.host, "research-panel-failed");
    }
}

TEST(ResearchPanelView, AnAgentAddressThatDoesNotFormSendsNothing)
{
    Rig rig;
    // Set once the rig is built, so this is the value in place when the research starts.
    qputenv("QUOVELL_AGENT_URL", "no address");
    rig.panel->startResearch(QStringLiteral("q"));
    drainMainQueue();
    rig.clock.advance(1);
    // The thinking step is added before the address is examined, so the error is the second step.
    ASSERT_EQ(rig.panel->steps().size(), 2);
    EXPECT_EQ(rig.panel->steps()[1].title, QStringLiteral("Configuration error"));
    EXPECT_EQ(rig.panel->steps()[1].detail, QStringLiteral("Invalid research URL"));
    EXPECT_EQ(rig.status(), QStringLiteral("Research complete"));
    EXPECT_FALSE(rig.panel->progressIndicator()->isAnimating());
    EXPECT_EQ(rig.agent.researchRequests().size(), 0);
}

// Runs the same research with a save that succeeds and one that fails. The summary card must
// appear in both, as it does not depend on the save.
TEST(ResearchPanelView, SaveTellsTheOwnerOnlyOn2xx)
{
    for (int status : {201, 500}) {
        Rig rig;
        // Scripted before the start, because the panel saves by itself once the summary is
        // reached.
        rig.backend.researchSaveReply(FakeReply::text("{}", status));
        rig.agent.researchEvents({threeEvents[2]});
        rig.panel->startResearch(QStringLiteral("q"));
        ASSERT_TRUE(rig.waitForSteps(2));
        rig.clock.advance(0.1);
        drainMainQueue();
        ASSERT_TRUE(rig.panel->summaryCard());
        ASSERT_TRUE(rig.backend.peer().waitForRequests(1, QStringLiteral("/research/save")));
        // A failed save makes no call to the owner, so there is nothing to wait for there. The log
        // line, one for either outcome, marks the point where the absence of a call can be
        // checked.
        ASSERT_TRUE(waitUntil([&] {
            return rig.log.has(QStringLiteral("✅ Research session saved"))
                || rig.log.has(QStringLiteral("❌ Failed to save research: status 500"));
        }));
        drainMainQueue();
        EXPECT_EQ(rig.owner.completed.size(), status == 201 ? 1 : 0) << status;
    }
}

TEST(ResearchPanelView, ClosingDropsTheResearch)
{
    Rig rig;
    QPushButton *close = rig.panel->closeButton();
    EXPECT_EQ(Symbols::symbolName(close), QStringLiteral("xmark"));
    // A click only asks the owner to hide the panel. This owner just counts, so the panel lives on
    // and can still start a research below.
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(rig.owner.hides, 1);

    FakeReply slow = FakeReply::events({FakeAgent::researchStream(threeEvents)});
    // The answer is held back so that the panel is deleted while its request is still open.
    slow.delay = 0.3;
    rig.agent.researchReply(slow);
    rig.panel->startResearch(QStringLiteral("q"));
    ASSERT_TRUE(rig.agent.peer().waitForRequests(1, QStringLiteral("/research/stream")));
    // Deleting a child takes it out of host's list, so host does not delete it again. The pointer
    // in the rig is dangling from here on and must not be used.
    delete rig.panel;
    // The dropped research's exchange has ended and what its end handed on has run.
    ASSERT_TRUE(rig.agent.peer().waitForExchanges(1, QStringLiteral("/research/stream")));
    // Moves past any timed steps that the dropped run could have left behind.
    rig.clock.advance(5);
    drainMainQueue();
    EXPECT_TRUE(rig.backend.researchSaves().isEmpty());
    EXPECT_TRUE(rig.owner.completed.isEmpty());

    // An owner that went away is not called.
    int hidden = 0;
    auto gone = std::make_unique<Owner>();
    gone->hideCounter = &hidden;
    ResearchPanelView panel;
    panel.setDelegate(gone.get());
    panel.closeClicked();
    EXPECT_EQ(hidden, 1);
    // The panel was given a plain pointer and is not told to forget it. The second close must
    // therefore find out that the owner is gone, and the count stays at 1.
    gone.reset();
    panel.closeClicked();
    EXPECT_EQ(hidden, 1);
}

// Steps are added directly, without a run, to cover a web address, a script, a local file and a
// step with no address.
TEST(ResearchPanelView, StepUrlsOpenOnlyWhenTheyAreWebAddresses)
{
    Rig rig;
    rig.panel->addStep(ResearchStep::StepType::reading, "web", std::nullopt, QStringLiteral("https://example.org/a b"));
    rig.panel->addStep(ResearchStep::StepType::reading, "script", std::nullopt, QStringLiteral("javascript:alert(1)"));
    rig.panel->addStep(ResearchStep::StepType::reading, "file", QStringLiteral("a file"), QStringLiteral("file:///etc/passwd"));
    rig.panel->addStep(ResearchStep::StepType::thinking, "plain");
    drainMainQueue();
    for (int i = 0; i < 4; ++i) {
        auto *card = qobject_cast<HoverCardView *>(rig.card(i));
        ASSERT_TRUE(card);
        // Cards slide in from beyond the panel's right edge, so each is put in its final place
        // before it is clicked.
        if (auto *anim = card->findChild<QPropertyAnimation *>(QStringLiteral("slideIn")))
            anim->setCurrentTime(anim->duration());
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(5, 5));
    }
    EXPECT_EQ(rig.workspace.calls.size(), 1);
    // The expected text is built through QUrl too, so the test does not fix how the space in the
    // address is written.
    EXPECT_EQ(rig.workspace.calls.value(0), "openURL(" + QUrl("https://example.org/a b").toString() + ")");
    // Only a card that opens something may lift under the pointer, so the lift goes with the same
    // rule as the click.
    EXPECT_TRUE(qobject_cast<HoverCardView *>(rig.card(0))->enableHoverLift);
    EXPECT_FALSE(qobject_cast<HoverCardView *>(rig.card(1))->enableHoverLift);
    // An address that cannot be opened is still shown as text. The next check shows that a given
    // detail is preferred to the address.
    EXPECT_EQ(Rig::detail(rig.card(1)), QStringLiteral("javascript:alert(1)"));
    EXPECT_EQ(Rig::detail(rig.card(2)), QStringLiteral("a file"));
    EXPECT_TRUE(Rig::detail(rig.card(3)).isEmpty());
}

TEST(ResearchPanelView, LongListsScrollToTheirEnd)
{
    Rig rig;
    QList<QJsonObject> many;
    for (int i = 0; i < 11; ++i)
        many << QJsonObject{{"step_type", i % 2 ? "reading" : "searching"}, {"title", QStringLiteral("Step %1").arg(i)}};
    // This event has no step type or title. It brings the summary but adds no step, so the total
    // is the thinking step plus 11, which is 12.
    many << QJsonObject{{"summary", "done"}};
    rig.agent.researchEvents(many);
    rig.panel->startResearch(QStringLiteral("q"));
    ASSERT_TRUE(rig.waitForSteps(2));
    // Two steps are already there. Ten more need ten intervals, which leaves two of the twelve for
    // the summary.
    for (int i = 0; i < 12; ++i) {
        rig.clock.advance(0.1);
        drainMainQueue();
    }
    ASSERT_EQ(rig.panel->steps().size(), 12);
    // The bottom of the last step: the card at index 11 starts at 11 * 50 + 10 = 560 and 60 more
    // makes 620. The summary starts at the same height, 12 * 50 + 20 = 620.
    const int listHeight = 11 * 50 + 10 + 60;
    QScrollArea *scroll = rig.panel->stepsScrollView();
    ASSERT_TRUE(rig.panel->summaryCard());
    EXPECT_EQ(rig.panel->summaryCard()->y(), 12 * 50 + 20);
    // With the list's end at the lower edge of the view, the scroll value is 620 less the view's
    // height. One pixel of slack is allowed, and scrolling further into the summary is fine.
    EXPECT_GE(scroll->verticalScrollBar()->value(), listHeight - scroll->height() - 1);
}

// Uses texts too long for one line in the query, titles, details, address and summary, then checks
// the layout in three states of the panel.
TEST(ResearchPanelView, EveryStateFitsThePanel)
{
    const QString longQuery = QStringLiteral(
        "How did the tide tables of the North Sea ports change after the storm surge of 1953?");
    const QList<QJsonObject> longEvents{
        {{"step_type", "searching"}, {"title", "Searching for “tide tables of the North Sea ports after 1953” 🌊"},
         {"detail", "12 queries across newspapers, harbour archives and the Rijkswaterstaat reports"}},
        {{"step_type", "reading"}, {"title", "Reading the Port of London Authority's history of the Thames Barrier"},
         {"url", "https://www.pla.co.uk/about-the-pla/history/a-very-long-path/with-more-parts/thames-barrier"}},
        {{"step_type", "summarizing"}, {"title", "Summarizing"},
         {"summary", QString("The storm surge of 1953 changed the tide tables. ").repeated(20)},
         {"sources", QJsonArray{QJsonObject{{"title", "PLA"}, {"url", "https://www.pla.co.uk/"}}}}},
    };
    // The script prepares the agent before the start; reached is polled until the panel shows the
    // state to be checked.
    struct State {
        const char *name;
        std::function<void(Rig &)> script;
        std::function<bool(Rig &)> reached;
    };
    const QList<State> states = {
        {"running",
         // The panel reads the reply whole: until it is in, the question is being broken down.
         [](Rig &r) { r.agent.researchReply(FakeReply::hung()); },
         [](Rig &r) {
             // Needs both the request and the later status text, which comes 0.5 s into the run,
             // so the layout is checked once the waiting state has settled.
             return r.agent.peer().requestCount(QStringLiteral("/research/stream")) == 1
                 && r.status() == QStringLiteral("Connecting to research service...");
         }},
        {"complete", [&](Rig &r) { r.agent.researchEvents(longEvents); },
         [](Rig &r) { return r.panel->summaryCard() != nullptr; }},
        {"server error",
         [&](Rig &r) { r.agent.researchReply(FakeReply::text(FakeAgent::researchStream(longEvents), 500, "text/event-stream")); },
         [](Rig &r) { return !r.panel->steps().isEmpty() && r.panel->steps().last().type == ResearchStep::StepType::complete; }},
    };
    for (const State &state : states) {
        Rig rig;
        state.script(rig);
        rig.panel->startResearch(longQuery);
        ASSERT_TRUE(waitUntil([&] {
            drainMainQueue();
            rig.clock.advance(0.1);
            return state.reached(rig);
        })) << state.name;
        // The slides are over.
        rig.clock.advance(1);
        // Animations that run once are moved to their end so that cards are measured where they
        // come to rest. Those that repeat are left alone, as they have no final position.
        for (QPropertyAnimation *a : rig.host.findChildren<QPropertyAnimation *>())
            if (a->state() == QAbstractAnimation::Running && a->loopCount() == 1)
                a->setCurrentTime(a->duration());
        drainMainQueue();
        const QStringList faults = LayoutCheck::faults(&rig.host);
        EXPECT_TRUE(faults.isEmpty()) << state.name << ":\n" << faults.join('\n').toStdString();
        // The state's name goes into the file name unchanged, so the last state gives
        // "research-panel-layout-server error.png".
        savePicture(&rig.host, QString("research-panel-layout-%1").arg(state.name));
    }
}
