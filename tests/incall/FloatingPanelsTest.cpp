/*
 * Drives the two floating call windows, the in-call panel and the small feedback widget, against
 * fakes for the defaults, the window system and the clock. A feedback map handed to the panel
 * fills its rows and is passed on, under tighter limits, to the widget. Timestamps, fades and
 * reshows move when a test advances the clock, whereas the panel's slide into place is waited for.
 * The panel starts inactive, so show() has to come before any input counts. Further tests cover
 * layout, window masks and accessible names.
 */
#include "core/UserDefaults.h"
#include "incall/BehavioralProfileManager.h"
#include "incall/InCallAssistPanel.h"
#include "incall/LiveFeedbackWindow.h"
#include "incall/RellumoAudioEngine.h"
#include "incall/RellumoService.h"
#include "support/AccessibleTree.h"
#include "support/FakeScheduler.h"
#include "support/FakeWindowSystem.h"
#include "support/LayoutCheck.h"
#include "support/TestUtil.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

QString chars(int n, QChar c = QLatin1Char('a'))
{
    return QString(n, c);
}

// n characters of short words.
QString words(int n)
{
    // n / 5 + 1 repeats of five characters always exceed n, and the surplus is cut off: n = 89
    // makes 18 repeats, 90 characters, and loses the last space.
    return QStringLiteral("next ").repeated(n / 5 + 1).left(n);
}

QString ellipsis()
{
    return QString(QChar(0x2026));
}

// Builds a feedback message as the panel receives it. The suggestions become a list of variants
// rather than a string list, and the memories key is left out altogether when there are none.
QVariantMap feedback(const QString &summary, const QStringList &suggestions, const QVariantList &memories = {})
{
    QVariantMap m{{"feedbackSummary", summary}, {"suggestions", QVariant(suggestions).toList()}};
    if (!memories.isEmpty())
        m.insert("memories", memories);
    return m;
}

void savePicture(QWidget *w, const QString &name)
{
    QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = QDir::current().filePath(QStringLiteral("incall-renders"));
    if (QDir().mkpath(dir))
        w->grab().save(dir + "/" + name + ".png");
}

// Builds the profile manager, the widget and the panel anew for each test. The fakes and the
// service are plain members, so they exist before SetUp() and outlast TearDown(); the windows are
// held by pointer so that TearDown() can choose the order in which they go.
class FloatingPanels : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fakes go in before any window is built, so code that runs in the constructors
        // already meets them.
        UserDefaults::setStandard(&defaults);
        WindowSystem::setShared(&windows);
        profiles = std::make_unique<BehavioralProfileManager>();
        widget = std::make_unique<LiveFeedbackWindow>();
        panel = std::make_unique<InCallAssistPanel>(service, *profiles, *widget);
    }
    void TearDown() override
    {
        // The panel was built on the widget and the profiles, so it goes first. The global
        // pointers are cleared last, when none of the fixture's windows is left to use the fakes.
        panel.reset();
        widget.reset();
        profiles.reset();
        WindowSystem::setShared(nullptr);
        UserDefaults::setStandard(nullptr);
    }

    UserDefaults defaults;
    // Its time moves when a test calls advance(), which takes seconds.
    FakeScheduler clock;
    FakeWindowSystem windows;
    RellumoService service;
    std::unique_ptr<BehavioralProfileManager> profiles;
    std::unique_ptr<LiveFeedbackWindow> widget;
    std::unique_ptr<InCallAssistPanel> panel;
};

} // namespace

TEST_F(FloatingPanels, PanelShowsACallAndItsFeedback)
{
    panel->show(QStringLiteral("Ann"));
    QApplication::processEvents();
    EXPECT_TRUE(panel->isActive());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->titleLabel()->text(), QStringLiteral("⚡ Ann"));
    EXPECT_TRUE(panel->receivesServiceFeedback());
    EXPECT_TRUE(panel->thinkingLabel()->isVisibleTo(panel.get()));
    EXPECT_EQ(panel->width(), 340);
    EXPECT_GE(panel->height(), 60);
    EXPECT_EQ(windows.callCount(QString("allDesktops %1").arg(panel->winId())), 1);
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::right() and bottom() name the last pixel inside, hence the + 1. On an area of 1920 ×
    // 1080 starting at 0, a panel 60 high rests at (1564, 1004), 16 from both edges.
    EXPECT_EQ(panel->restingOrigin(), QPoint(area.right() + 1 - 340 - 16, area.bottom() + 1 - panel->height() - 16));

    // Transcript lines: 60 characters whole, 61 cut to 57 and "…"; the last three kept.
    panel->addTranscriptLine("You", chars(60));
    EXPECT_EQ(panel->recentTranscriptLines().last(), "[You] " + chars(60));
    panel->addTranscriptLine("Other", chars(61));
    EXPECT_EQ(panel->recentTranscriptLines().last(), "[Other] " + chars(57) + ellipsis());
    panel->addTranscriptLine("You", "three");
    panel->addTranscriptLine("Other", "four");
    // Four lines were added, so the oldest, the one of 60 characters, has dropped out.
    EXPECT_EQ(panel->recentTranscriptLines(),
              QStringList({"[Other] " + chars(57) + ellipsis(), "[You] three", "[Other] four"}));
    // Wrapped, the three lines need more than the label's three: its last line ends with "…" and
    // the tooltip holds them whole.
    const QString lines = panel->recentTranscriptLines().join('\n');
    EXPECT_TRUE(panel->transcriptSnippetLabel()->text().endsWith(ellipsis()));
    EXPECT_TRUE(panel->transcriptSnippetLabel()->text().startsWith("[Other]"));
    EXPECT_EQ(panel->transcriptSnippetLabel()->toolTip(), lines);

    // An empty feedback with memories changes nothing.
    const int before = panel->height();
    // Memories alone do not make a feedback: with summary and suggestions both empty the whole
    // message is dropped, so no update time is set and the widget stays hidden.
    panel->rellumoServiceDidReceiveFeedback(service, feedback("", {}, {QVariantMap{{"title", "m"}}, QVariantMap{}, QVariantMap{}}));
    EXPECT_FALSE(panel->lastUpdateTime().has_value());
    EXPECT_TRUE(panel->memoryTexts().isEmpty());
    EXPECT_EQ(panel->height(), before);
    EXPECT_FALSE(widget->isVisible());

    // Six suggestions: four rows, all six to the widget; the summary cut rule; memory defaults.
    const int withSummaryOnly = [&] {
        // A second panel with the same cut summary and no rows gives the height to measure the
        // rows against, whatever font is in use.
        InCallAssistPanel probe(service, *profiles, *widget);
        probe.show(QStringLiteral("x"));
        probe.rellumoServiceDidReceiveFeedback(service, feedback(chars(141), {}));
        return probe.height();
    }();
    const QStringList six{"s1", "s2", "s3", "s4", "s5", "s6"};
    panel->rellumoServiceDidReceiveFeedback(
        service, feedback(chars(141), six,
                          {QVariantMap{{"title", "Budget"}, {"icon", "📄"}, {"detail", "<b>Q3</b>"}}, QVariantMap{{"title", "No icon"}},
                           QVariantMap{{"icon", "🧠"}}, QVariantMap{{"title", "fourth"}}}));
    // 141 is one over the limit of 140, so the text is cut to 137 characters and the ellipsis.
    EXPECT_EQ(panel->summaryLabel()->text(), chars(137) + ellipsis());
    EXPECT_EQ(panel->suggestionTexts(), QStringList({"s1", "s2", "s3", "s4"}));
    // Three memories are kept, so the fourth is dropped. A missing icon becomes the bulb; a
    // missing title leaves the icon and the space after it.
    EXPECT_EQ(panel->memoryTexts(), QStringList({"📄 Budget", "💡 No icon", "🧠 "}));
    EXPECT_TRUE(panel->memoriesHeader()->isVisibleTo(panel.get()));
    EXPECT_FALSE(panel->thinkingLabel()->isVisibleTo(panel.get()));
    EXPECT_EQ(panel->timestampLabel()->text(), QStringLiteral("● now"));
    EXPECT_GT(panel->height(), before);
    // Four suggestion rows of at least 14 pixels and three memory rows of at least 12 must add 56
    // + 36 = 92 to the height with the summary alone.
    EXPECT_GE(panel->height(), withSummaryOnly + 4 * 14 + 3 * 12) << "the rows count in the panel's height";
    const int withSuggestions = panel->height();
    EXPECT_TRUE(widget->isVisible());
    EXPECT_EQ(widget->suggestionTexts(), QStringList({"s1", "s2", "s3"}));
    // The widget has tighter limits than the panel: a summary over 90 is cut to 87, and three
    // suggestions are shown instead of four.
    EXPECT_EQ(widget->summaryLabel()->text(), chars(87) + ellipsis());

    // Memories are also accepted under the key memoryItems. The message has no suggestions key,
    // and the rows of the earlier one must go rather than stay.
    panel->rellumoServiceDidReceiveFeedback(service, QVariantMap{{"feedbackSummary", chars(140)},
                                                                 {"memoryItems", QVariantList{QVariantMap{{"title", "x"}}}}});
    EXPECT_EQ(panel->summaryLabel()->text(), chars(140));
    EXPECT_TRUE(panel->suggestionTexts().isEmpty());
    EXPECT_LE(panel->height(), withSuggestions - 4 * 14) << "the panel shrinks when the rows go";
    EXPECT_EQ(panel->memoryTexts(), QStringList({"💡 x"}));

    savePicture(panel.get(), "incall-panel-full");
}

TEST_F(FloatingPanels, APanelThatGrowsMovesUpToStayOnTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    LayoutCheck::Options onThisScreen;
    onThisScreen.screen = area;
    panel->show(QStringLiteral("Ann"));
    const QPoint smallOrigin = panel->restingOrigin();
    // Rows arrive while the panel still slides in, and again once it rests.
    panel->rellumoServiceDidReceiveFeedback(service, feedback(chars(140), {"s1", "s2", "s3", "s4"}));
    // The slide is over when the position meets the resting origin, which the new rows have moved.
    // A smaller y is higher up: the panel has to rise by what it grows to keep its lower edge on
    // the screen.
    ASSERT_TRUE(waitUntil([&] { return panel->pos() == panel->restingOrigin(); }));
    EXPECT_LT(panel->y(), smallOrigin.y());
    EXPECT_EQ(LayoutCheck::offScreen(panel.get(), onThisScreen), QStringList());

    const int restingTop = panel->y();
    panel->rellumoServiceDidReceiveFeedback(
        service, feedback(chars(140), {"s1", "s2", "s3", "s4"},
                          {QVariantMap{{"title", "one"}}, QVariantMap{{"title", "two"}}, QVariantMap{{"title", "three"}}}));
    // Read without waiting: a panel already at rest must have moved by the time the call returns.
    EXPECT_LT(panel->y(), restingTop);
    EXPECT_EQ(LayoutCheck::offScreen(panel.get(), onThisScreen), QStringList());
    // Its sources menu opens on the screen too.
    panel->contextButton()->click();
    QMenu *menu = panel->contextMenu();
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    EXPECT_EQ(LayoutCheck::offScreen(panel.get(), onThisScreen), QStringList());
    menu->hide();
}

TEST_F(FloatingPanels, PanelTimestampMoodsAndSources)
{
    panel->show(QString());
    EXPECT_EQ(panel->titleLabel()->text(), QStringLiteral("In-Call Assist"));
    savePicture(panel.get(), "incall-panel-listening");
    clock.advance(10);
    EXPECT_EQ(panel->timestampLabel()->text(), QString()) << "no feedback yet";
    panel->rellumoServiceDidReceiveFeedback(service, feedback("Summary", {}));
    EXPECT_EQ(panel->timestampLabel()->text(), QStringLiteral("● now"));

    // The update is applied asynchronously, so it is waited for and its notifications are drained
    // before the panel is told to read the profiles.
    profiles->update(RLAudioChannel::system, {{"ANGRY", 1.0}}, {});
    profiles->waitForPendingChanges();
    drainMainQueue();
    panel->refreshBehavioralProfile();
    EXPECT_EQ(panel->moodBadgeLabel()->text(),
              "You: " + info(BehaviorEmotion::neutral).emoji + " " + profiles->userProfile().moodTag() + "  •  Other: "
                  + info(profiles->systemProfile().dominantEmotion()).emoji + " " + profiles->systemProfile().moodTag());
    EXPECT_TRUE(panel->moodBadgeLabel()->isVisibleTo(panel.get()));

    QList<QAction *> items = panel->contextMenu()->actions();
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items[3]->text(), QStringLiteral("🎙 Voice History"));
    // A source with no entry in the filters counts as off, so the first toggle has to switch it
    // on.
    EXPECT_FALSE(service.contextFilters.value("voice-history", false));
    panel->toggleContextSource(items[3]);
    EXPECT_TRUE(service.contextFilters.value("voice-history"));
    EXPECT_TRUE(items[3]->isChecked());
    panel->toggleContextSource(items[3]);
    EXPECT_FALSE(service.contextFilters.value("voice-history"));
    // The filter is changed directly in the service, not through the menu, so opening the menu has
    // to read the filters again to set the check mark.
    service.contextFilters.insert("docs", true);
    panel->showContextMenu();
    EXPECT_TRUE(items[1]->isChecked());
    panel->contextMenu()->hide();
}

// The label shows the feedback's age at the tick, not the time since the show. Feedback given at 1
// s is 4 s old at the 5 s tick and still reads "now", and 59 s old at the 60 s tick. Minutes are
// cut, not rounded: an age of 119 s reads "1m".
TEST_F(FloatingPanels, PanelTimestampBoundaries)
{
    // The timer ticks every 5 s after the show; feedback arrives `feedbackAt` after it.
    struct Case {
        double feedbackAt;
        double tick;
        QString text;
    } cases[] = {{1, 5, "● now"}, {1, 60, "● 59s"}, {0, 60, "● 1m"}, {1, 120, "● 1m"}, {0, 5, "● 5s"}};
    for (const Case &c : cases) {
        panel->show("Bo");
        clock.advance(c.feedbackAt);
        panel->rellumoServiceDidReceiveFeedback(service, feedback("s", {}));
        // Brings the clock to tick seconds after the show, since feedbackAt seconds have already
        // passed.
        clock.advance(c.tick - c.feedbackAt);
        EXPECT_EQ(panel->timestampLabel()->text(), c.text) << c.tick - c.feedbackAt;
        panel->dismissPanel();
        // Lets the fade finish, so the next case starts from a hidden panel.
        clock.advance(1);
    }
}

TEST_F(FloatingPanels, InputWhileInactiveIsDroppedAndShowTwiceReshows)
{
    // Before the first show the panel drops all three kinds of input and forwards nothing to the
    // widget.
    panel->addTranscriptLine("You", "hello");
    panel->refreshBehavioralProfile();
    panel->rellumoServiceDidReceiveFeedback(service, feedback("s", {"a"}));
    EXPECT_TRUE(panel->recentTranscriptLines().isEmpty());
    EXPECT_FALSE(panel->moodBadgeLabel()->isVisibleTo(panel.get()));
    EXPECT_TRUE(panel->suggestionTexts().isEmpty());
    EXPECT_FALSE(widget->isVisible());

    panel->show("Ann");
    panel->addTranscriptLine("You", "hello");
    panel->show("Ann");
    // Showing an active panel dismisses it first and reopens it after the fade: it is hidden at
    // 0.26 s and open again by 0.31 s. In between it is inactive and the service has no delegate,
    // and the old transcript does not survive.
    EXPECT_FALSE(panel->isActive()) << "passes through a dismissal";
    EXPECT_TRUE(service.floatingDelegate.expired());
    clock.advance(0.26);
    EXPECT_FALSE(panel->isVisible());
    clock.advance(0.05);
    EXPECT_TRUE(panel->isActive());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->recentTranscriptLines().isEmpty());

    // A dismissal's fade never hides a newer show.
    panel->dismissPanel();
    // The dismissal's fade would hide the panel at 0.25 s. The new show comes at 0.1 s, and at 0.4
    // s the panel must still be there.
    clock.advance(0.1);
    panel->show("Cy");
    clock.advance(0.3);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->isActive());
    panel->dismissPanel();
    clock.advance(0.25);
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(FloatingPanels, WidgetShowsFeedbackAndClears)
{
    EXPECT_FALSE(widget->isVisible());
    widget->update("", {});
    EXPECT_FALSE(widget->isVisible());
    EXPECT_FALSE(widget->lastUpdateTime().has_value());

    widget->showListening();
    QApplication::processEvents();
    EXPECT_TRUE(widget->isVisible());
    EXPECT_TRUE(widget->thinkingIndicator()->isVisibleTo(widget.get()));
    EXPECT_EQ(widget->pos(), widget->topRightOrigin());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(widget->topRightOrigin(), QPoint(area.right() + 1 - 320 - 12, area.top() + 12));
    EXPECT_EQ(widget->width(), 320);
    EXPECT_EQ(windows.callCount(QString("allDesktops %1").arg(widget->winId())), 1);
    savePicture(widget.get(), "feedback-widget-listening");
    QStringList faults = LayoutCheck::faults(widget.get());
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();

    // The cases sit on both sides of the limits: a summary of 90 stays whole and 91 is cut to 87
    // and "…"; a suggestion of 70 stays whole and 71 is cut to 67 and "…". Rows past the third are
    // dropped, and an empty summary hides its label.
    struct Case {
        QString summary;
        QStringList suggestions;
        bool summaryShown;
        QString summaryText;
        QStringList rows;
    } cases[] = {
        {chars(90), {}, true, chars(90), {}},
        {chars(91), {"x"}, true, chars(87) + ellipsis(), {"x"}},
        {"", {"first", "second"}, false, "", {"first", "second"}},
        {"s", {chars(71), "2", "3", "4", "5"}, true, "s", {chars(67) + ellipsis(), "2", "3"}},
        {"s", {chars(70)}, true, "s", {chars(70)}},
        // Words: the summary wraps over its lines.
        {words(89), {words(69), words(39)}, true, words(89), {words(69), words(39)}},
    };
    for (const Case &c : cases) {
        widget->update(c.summary, c.suggestions);
        EXPECT_EQ(widget->summaryLabel()->isVisibleTo(widget.get()), c.summaryShown);
        if (c.summaryShown) {
            EXPECT_EQ(widget->summaryLabel()->text(), c.summaryText);
        }
        EXPECT_EQ(widget->suggestionTexts(), c.rows);
        faults = LayoutCheck::faults(widget.get());
        EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    }
    EXPECT_FALSE(widget->thinkingIndicator()->isVisibleTo(widget.get()));
    savePicture(widget.get(), "feedback-widget-full");

    // Timer from showListening: "● 5s" at the first tick at or after 5 s, "● 2m" over 120–179 s.
    widget->update("fresh", {"a"});
    clock.advance(5);
    EXPECT_EQ(widget->timestampLabel()->text(), QStringLiteral("● 5s"));
    // 5 + 115 = 120 s is the first moment of "2m"; another 55 make 175 s, still short of 180.
    clock.advance(115);
    EXPECT_EQ(widget->timestampLabel()->text(), QStringLiteral("● 2m"));
    clock.advance(55);
    EXPECT_EQ(widget->timestampLabel()->text(), QStringLiteral("● 2m"));
    widget->update("", {});
    EXPECT_EQ(widget->timestampLabel()->text(), QStringLiteral("● 2m")) << "an empty update changes nothing";

    // Clear, then update at the last position; no timer runs, so "● now" stays.
    widget->move(widget->pos() + QPoint(-40, 30));
    // The widget must remember where it was moved to: the update after the clear reopens it here
    // and not at topRightOrigin().
    const QPoint last = widget->pos();
    widget->clear();
    EXPECT_FALSE(widget->isTimerRunning());
    clock.advance(0.2);
    EXPECT_FALSE(widget->isVisible());
    widget->update("again", {});
    EXPECT_TRUE(widget->isVisible());
    EXPECT_EQ(widget->pos(), last);
    clock.advance(30);
    EXPECT_EQ(widget->timestampLabel()->text(), QStringLiteral("● now"));

    // A clear's fade never hides a newer update.
    widget->clear();
    clock.advance(0.1);
    widget->update("newer", {});
    clock.advance(0.3);
    EXPECT_TRUE(widget->isVisible());
    // Being visible is not enough: a fade stopped half way would leave the newer text translucent.
    EXPECT_DOUBLE_EQ(widget->windowOpacity(), 1.0);

    widget->dismiss();
    EXPECT_FALSE(widget->isVisible());
    // dismiss() hides the widget at once, with no clock to advance, and keeps the last update
    // time.
    EXPECT_TRUE(widget->lastUpdateTime().has_value());
}

TEST_F(FloatingPanels, PanelIsLaidOutInEveryState)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    LayoutCheck::Options onThisScreen;
    onThisScreen.screen = area;
    const QString longName = "Maximiliane Oberhausen-Wittgenstein of the Northern Office";
    const QVariantList memories{QVariantMap{{"title", "Quarterly budget review with the regional sales managers"}, {"icon", "📄"}},
        QVariantMap{{"title", "Prefers e-mail over calls"}}, QVariantMap{{"title", chars(90, 'm')}}};
    const QStringList suggestions{"Ask which of the three proposals the board is most likely to approve this quarter",
        "Mention the delivery dates",
        "Suggest splitting the order into two deliveries so that the first half arrives before the trade fair opens",
        "Offer a follow-up call"};
    // The sentence is 74 characters with its space, so two make 148. That is over the panel's
    // limit of 140, so the layout is checked with a cut summary.
    QString summary;
    while (summary.size() < 140)
        summary += "They weigh price against delivery time and lean towards the faster offer. ";
    // Each entry is a function that brings the fixture's one panel into the state, starting from a
    // dismissed panel. The loop below has to restore that start after every state.
    const struct {
        const char *name;
        std::function<void()> reach;
    } states[] = {
        {"listening", [&] { panel->show(longName); }},
        {"listening without a name", [&] { panel->show(QString()); }},
        {"feedback rows and sources",
            [&] {
                panel->show(longName);
                panel->addTranscriptLine("You", "So the first delivery could come before the fair, could it not?");
                panel->addTranscriptLine("Other", "Shall we go through the figures line by line before we decide?");
                panel->rellumoServiceDidReceiveFeedback(service, feedback(summary, suggestions, memories));
                profiles->update(RLAudioChannel::system, {{"ANGRY", 0.6}, {"SURPRISE", 0.4}}, {});
                profiles->waitForPendingChanges();
                drainMainQueue();
                panel->refreshBehavioralProfile();
                clock.advance(75);
            }},
        {"cannot hear the other side",
            [&] {
                panel->show(longName);
                panel->rellumoServiceDidReceiveFeedback(service, feedback("Summary of the call so far", {"Ask about dates"}));
                panel->showAudioNotice(RLAudioChannel::system, RellumoAudioEngine::cannotHearNotice(
                    "the system audio monitor of the default output device could not be opened"));
            }},
    };
    for (const auto &state : states) {
        SCOPED_TRACE(state.name);
        state.reach();
        // The layout is checked against the screen, and a panel that is still sliding in may lie
        // partly outside it.
        ASSERT_TRUE(waitUntil([&] { return panel->pos() == panel->restingOrigin(); }));
        drainMainQueue();
        const QStringList faults = LayoutCheck::faults(panel.get(), onThisScreen);
        if (!qEnvironmentVariableIsEmpty("QUOVELL_SCREENSHOT_DIR"))
            savePicture(panel.get(), QString("incall-panel-%1").arg(state.name).replace(' ', '-'));
        EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
        // Once the fade has passed, the next state's show() takes effect directly. Called on an
        // active panel it would go through a dismissal, and the input that follows it would be
        // dropped.
        panel->dismissPanel();
        clock.advance(1);
        drainMainQueue();
    }
}

// The panel's waiting line says "◐ Listening to your call…" only while the call's sound is
// captured and a side can be heard; a call nothing captures (answered from the banner) says so.
TEST_F(FloatingPanels, ThePanelSaysItListensOnlyWhileSomethingIsHeard)
{
    const auto line = [&] { return panel->thinkingLabel()->text(); };
    panel->show(QStringLiteral("Ann"));
    EXPECT_EQ(line(), QStringLiteral("○ Not listening: no live transcript of this call"));
    panel->setCapturing(true);
    EXPECT_EQ(line(), QStringLiteral("◐ Listening to your call…"));
    panel->showAudioNotice(RLAudioChannel::system, RellumoAudioEngine::cannotHearNotice("gone"));
    EXPECT_EQ(line(), QStringLiteral("◐ Listening to your call…")) << "the microphone is still heard";
    panel->showAudioNotice(RLAudioChannel::microphone, RellumoAudioEngine::microphoneLostNotice("gone"));
    EXPECT_EQ(line(), QStringLiteral("○ Can't hear either side"));
    // One cleared notice is enough to listen again, though the microphone's still stands: the line
    // gives up only when both sides are lost.
    panel->clearAudioNotice(RLAudioChannel::system);
    EXPECT_EQ(line(), QStringLiteral("◐ Listening to your call…"));
    // The capture belongs to the call: showing the panel again keeps it.
    panel->show(QStringLiteral("Ann"));
    // The second show goes through a dismissal and is back by 0.31 s, so 0.5 s is enough.
    // setCapturing() is not called again, so the flag must have survived.
    clock.advance(0.5);
    QApplication::processEvents();
    EXPECT_TRUE(panel->isActive());
    EXPECT_EQ(line(), QStringLiteral("◐ Listening to your call…"));
    panel->setCapturing(false);
    EXPECT_EQ(line(), QStringLiteral("○ Not listening: no live transcript of this call"));
}

// The reason is shown behind an open circle in place of the listening text. An empty string takes
// it back, and so does a new showListening().
TEST_F(FloatingPanels, TheWidgetSaysWhyNothingIsHeard)
{
    widget->showListening();
    EXPECT_EQ(widget->thinkingIndicator()->text(), QStringLiteral("◐ Listening…"));
    widget->setNotHearing(QStringLiteral("Can't hear either side"));
    EXPECT_EQ(widget->thinkingIndicator()->text(), QStringLiteral("○ Can't hear either side"));
    widget->setNotHearing({});
    EXPECT_EQ(widget->thinkingIndicator()->text(), QStringLiteral("◐ Listening…"));
    widget->setNotHearing(QStringLiteral("Can't hear either side"));
    // A new capture listens again.
    widget->showListening();
    EXPECT_EQ(widget->thinkingIndicator()->text(), QStringLiteral("◐ Listening…"));
}

// Without a compositor a translucent window's transparent pixels are drawn black: the corners
// outside each floating window's rounded card are cut from the window, also once it has grown.
TEST_F(FloatingPanels, TheirRoundedCornersAreCutFromTheWindows)
{
    panel->show(QStringLiteral("Ann"));
    widget->showListening();
    QApplication::processEvents();
    // The longer text makes the widget higher than it was when first shown, so a mask kept from
    // the smaller size would fail at the lower corners and edge.
    widget->update(words(80), {words(60), words(60), words(60)});
    QApplication::processEvents();
    for (QWidget *window : {static_cast<QWidget *>(panel.get()), static_cast<QWidget *>(widget.get())}) {
        SCOPED_TRACE(window->windowTitle().toStdString());
        const QRegion mask = window->mask();
        // An empty region means that the window has no mask at all, which would also satisfy the
        // corner checks below.
        ASSERT_FALSE(mask.isEmpty());
        const int w = window->width(), h = window->height();
        // w − 1 and h − 1 are the last pixels inside. (2, 2) and its opposite also lie outside the
        // curve, so a mask that took off single corner pixels would not pass.
        for (const QPoint corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1), QPoint(2, 2),
                 QPoint(w - 3, h - 3)})
            EXPECT_FALSE(mask.contains(corner)) << corner.x() << "," << corner.y();
        // The middle of each edge must stay, so the mask may cut the corners but not shrink the
        // card.
        for (const QPoint inside : {QPoint(w / 2, 0), QPoint(0, h / 2), QPoint(w - 1, h / 2), QPoint(w / 2, h - 1),
                 QPoint(w / 2, h / 2)})
            EXPECT_TRUE(mask.contains(inside)) << inside.x() << "," << inside.y();
    }
}

// What a screen reader reads in the floating windows: the symbol buttons by what they do, and the
// caller's name whole where the title cuts it.
TEST_F(FloatingPanels, TheirControlsAreReadByWhatTheyDo)
{
    // Too long for the title, so the text on the screen and the name read aloud have to differ.
    const QString caller = QStringLiteral("Alexandra Konstantinopoulou-Papadimitriou of Thessaloniki");
    panel->show(caller);
    widget->showListening();
    QApplication::processEvents();
    EXPECT_EQ(AccessibleTree::nameOf(panel->closeButton()), QStringLiteral("Close In-Call Assist"));
    auto *widgetClose = widget->findChild<QToolButton *>(QStringLiteral("close"));
    ASSERT_TRUE(widgetClose);
    EXPECT_EQ(AccessibleTree::nameOf(widgetClose), QStringLiteral("Close Rellumo feedback"));
    for (QWidget *window : {static_cast<QWidget *>(panel.get()), static_cast<QWidget *>(widget.get())}) {
        SCOPED_TRACE(window->windowTitle().toStdString());
        const QList<AccessibleTree::Control> controls = AccessibleTree::controls(window);
        // Without any controls the check for unnamed ones would pass on an empty list.
        EXPECT_FALSE(controls.isEmpty());
        EXPECT_TRUE(AccessibleTree::unnamed(controls).isEmpty()) << AccessibleTree::unnamed(controls).join('\n').toStdString();
        EXPECT_TRUE(AccessibleTree::cutNames(window).isEmpty()) << AccessibleTree::cutNames(window).join('\n').toStdString();
    }
    QStringList texts;
    // Hidden labels are skipped, so the caller's whole name has to come from a label that is
    // shown, even though its visible text is cut.
    for (QLabel *label : panel->findChildren<QLabel *>())
        if (label->isVisibleTo(panel.get()))
            texts << AccessibleTree::nameOf(label);
    EXPECT_TRUE(texts.contains(QStringLiteral("⚡ ") + caller)) << texts.join('\n').toStdString();
}
