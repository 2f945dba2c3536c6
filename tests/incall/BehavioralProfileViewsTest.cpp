/*
 * Checks the behavioral profile widgets from the data outwards: ring layout and detail content are
 * compared as plain values, then bar and gauge rows are measured, and last the card and the detail
 * window run as real widgets. richProfile() is the shared sample whose weights the pixel checks
 * rely on. Widgets are grabbed as images, and single pixels are compared with emotion colours
 * blended over white. A change made through the manager reaches the card in three steps that must
 * keep their order: update, waitForPendingChanges, drainMainQueue.
 */
#include "core/UserDefaults.h"
#include "design/DesignColors.h"
#include "incall/BehavioralProfileDetailContent.h"
#include "incall/BehavioralProfileDetailWindow.h"
#include "incall/BehavioralProfileManager.h"
#include "incall/BehavioralProfileView.h"
#include "incall/EmotionBarRow.h"
#include "incall/EmotionRingDrawView.h"
#include "incall/IntentBarRow.h"
#include "incall/MiniMoodRingView.h"
#include "incall/ProgressBarView.h"
#include "incall/VADGaugeRow.h"
#include "support/LayoutCheck.h"
#include "support/TestUtil.h"
#include "../design/PointerEvents.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>
#include <gtest/gtest.h>

namespace {

// Returns the grabbed image for pixel checks whether or not a file was written. The file is only a
// by-product to look at: if mkpath fails the save is skipped, and the result of save is not read,
// so an unwritable folder fails no test.
QImage picture(QWidget *w, const QString &name)
{
    const QImage image = w->grab().toImage();
    QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = QDir::current().filePath(QStringLiteral("incall-renders"));
    if (QDir().mkpath(dir))
        image.save(dir + "/" + name + ".png");
    return image;
}

// Compares channel by channel with the tolerance included: at the default of 12, a red of 100
// matches 112 but not 113. Alpha is ignored, so a translucent colour has to go through overWhite()
// first.
bool close(const QColor &a, const QColor &b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// The opaque colour of c drawn over white.
QColor overWhite(const QColor &c)
{
    // White is 1 in each channel, so its share is simply 1 − a. A channel of 0.5 at alpha 0.8
    // gives 0.5 × 0.8 + 0.2 = 0.6.
    const double a = c.alphaF();
    return QColor::fromRgbF(float(c.redF() * a + (1 - a)), float(c.greenF() * a + (1 - a)), float(c.blueF() * a + (1 - a)));
}

// The emotion weights add up to 1, so each is directly its share of the ring: neutral 0.2 is 72°,
// happy 0.45 is 162°, disgust 0.03 is 10.8°. The picture test works out its probe angles from
// these numbers, and several checks expect happy to be the largest.
BehavioralProfile richProfile()
{
    BehavioralProfile p;
    p.emotionProfile = {{"NEUTRAL", 0.2}, {"HAPPY", 0.45}, {"SAD", 0.05}, {"ANGRY", 0.1},
                        {"FEAR", 0.02}, {"SURPRISE", 0.15}, {"DISGUST", 0.03}};
    p.intentProfile = {{"INTENT_QUESTION", 0.4}, {"INTENT_REQUEST_INFORMATION", 0.3}, {"INTENT_AGREEMENT", 0.2},
                       {"INTENT_GREETING", 0.1}};
    p.segmentCount = 17;
    return p;
}

// Installs an in-memory defaults store for the length of a scope. The destructor body runs before
// mem is destroyed, so the global pointer is cleared while its target still exists. Declare it
// ahead of managers and widgets: locals are destroyed in reverse order, so the store outlives
// them.
struct ScopedStandardDefaults {
    UserDefaults mem;
    ScopedStandardDefaults() { UserDefaults::setStandard(&mem); }
    ~ScopedStandardDefaults() { UserDefaults::setStandard(nullptr); }
};

} // namespace

// Walks both thresholds from either side: a share of 0.1 % yields no segment while 0.2 % does, and
// a share of exactly 5 % gets no label while 6 % does. An unlabelled segment still takes its place
// in the ring.
TEST(EmotionRingDrawView, SegmentsAndLabelsFollowTheWeights)
{
    struct Case {
        const char *name;
        // A QMap iterates by key, not in the order written here, so listing SAD before HAPPY in
        // the tie case has no effect; happy has to win by the layout's own rule.
        QMap<QString, double> weights;
        int segments;
        QList<bool> labels;
        BehaviorEmotion centre;
    } cases[] = {
        {"neutral only", {{"NEUTRAL", 1.0}}, 1, {true}, BehaviorEmotion::neutral},
        {"0.1 % skipped", {{"NEUTRAL", 0.999}, {"HAPPY", 0.001}}, 1, {true}, BehaviorEmotion::neutral},
        {"0.2 % without label", {{"NEUTRAL", 0.998}, {"HAPPY", 0.002}}, 2, {true, false}, BehaviorEmotion::neutral},
        {"5 % without label", {{"NEUTRAL", 0.95}, {"SAD", 0.05}}, 2, {true, false}, BehaviorEmotion::neutral},
        {"above 5 % labelled", {{"NEUTRAL", 0.94}, {"SAD", 0.06}}, 2, {true, true}, BehaviorEmotion::neutral},
        {"equal largest: earlier wins", {{"SAD", 0.4}, {"HAPPY", 0.4}, {"ANGRY", 0.2}}, 3, {true, true, true},
         BehaviorEmotion::happy},
        {"empty", {}, 0, {}, BehaviorEmotion::neutral},
        {"unknown keys ignored", {{"CALM", 3.0}, {"FEAR", 1.0}}, 1, {true}, BehaviorEmotion::fear},
    };
    for (const Case &c : cases) {
        const auto l = EmotionRingDrawView::layoutFor(c.weights, QSizeF(80, 80));
        ASSERT_EQ(l.segments.size(), c.segments) << c.name;
        for (int i = 0; i < c.segments; ++i)
            EXPECT_EQ(l.segments[i].hasLabel, c.labels[i]) << c.name << " segment " << i;
        EXPECT_EQ(l.centreEmotion, c.centre) << c.name;
        // Angles are degrees counted counter-clockwise with 90 at the top, so subtracting each
        // sweep walks clockwise. Starts are not wrapped into 0–360: with neutral at 0.95 the first
        // sweep is 342, and the second segment starts at 90 − 342 = −252.
        double start = 90;
        for (const auto &s : l.segments) {
            EXPECT_NEAR(s.startAngle, start, 1e-9) << c.name << ": segments touch";
            start -= s.sweep;
        }
    }

    // An 80 × 80 ring: R 38, r 19, labels on radius 39, disc 18; a whole neutral ring is labelled at the bottom.
    const auto l = EmotionRingDrawView::layoutFor({{"NEUTRAL", 1.0}}, QSizeF(80, 80));
    EXPECT_DOUBLE_EQ(l.outerRadius, 38);
    EXPECT_DOUBLE_EQ(l.innerRadius, 19);
    EXPECT_DOUBLE_EQ(l.discRadius, 18);
    EXPECT_DOUBLE_EQ(l.segments[0].sweep, 360);
    // The label sits at the middle of the sweep, 90 − 360 / 2 = −90°. Image y grows downwards, so
    // y = 40 − 39 × sin(−90°) = 79, while x stays at the centre.
    EXPECT_NEAR(l.segments[0].labelPoint.x(), 40, 1e-9);
    EXPECT_NEAR(l.segments[0].labelPoint.y(), 40 + 39, 1e-9); // mid −90°: straight down
    // Two halves: the first runs clockwise from the top over the right side.
    const auto halves = EmotionRingDrawView::layoutFor({{"HAPPY", 1}, {"SAD", 1}}, QSizeF(80, 80));
    // Weights count as shares of their total, so 1 and 1 give 180° each. The middles lie at 0° and
    // −180°, which puts the labels at x = 79 and x = 1.
    EXPECT_NEAR(halves.segments[0].labelPoint.x(), 40 + 39, 1e-9);
    EXPECT_NEAR(halves.segments[1].labelPoint.x(), 40 - 39, 1e-9);
}

TEST(BehavioralProfileDetailContent, BuildsTheWindowsRows)
{
    BehavioralProfile profile;
    // Sad and angry tie on purpose. The map holds ANGRY before SAD, so a sort that merely kept the
    // map's order would put them the wrong way round.
    profile.emotionProfile = {{"SAD", 0.3}, {"ANGRY", 0.3}, {"HAPPY", 0.4}};
    profile.segmentCount = 1;
    BehavioralProfile comparison;
    comparison.emotionProfile = {{"HAPPY", 0.2}, {"NEUTRAL", 0.5}};

    const auto c = BehavioralProfileDetailContent::make(profile, "Other", RLTheme::accentBlue(), comparison,
                                                        QStringLiteral("You"));
    QList<BehaviorEmotion> order;
    for (const auto &r : c.emotionRows)
        order << r.emotion;
    // Happy leads with 0.4 and the tie at 0.3 falls back to declaration order. The four emotions
    // missing from the profile count as 0 and follow in that same order, so seven rows appear for
    // three given weights.
    const QList<BehaviorEmotion> expected{BehaviorEmotion::happy, BehaviorEmotion::sad, BehaviorEmotion::angry,
                                          BehaviorEmotion::neutral, BehaviorEmotion::fear, BehaviorEmotion::surprise,
                                          BehaviorEmotion::disgust};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(c.emotionRows[0].comparisonWeight, 0.2);
    // A missing key gives an empty optional, not 0. The rows tell the two apart: a comparison of
    // 0.0 still makes a row taller.
    EXPECT_FALSE(c.emotionRows[1].comparisonWeight.has_value()) << "the comparison has no SAD";
    EXPECT_EQ(c.emotionRows[3].comparisonWeight, 0.5);
    EXPECT_EQ(c.windowTitle, QStringLiteral("Other — Behavioral Profile"));
    EXPECT_EQ(c.segmentsBadge, QStringLiteral("1 segments"));
    EXPECT_EQ(c.comparisonLegend, QStringLiteral("Comparison: You"));
    EXPECT_EQ(c.compColor, RLTheme::accentGreen());
    EXPECT_EQ(BehavioralProfileDetailContent::make(profile, "You", RLTheme::accentGreen(), comparison, {}).compColor,
              RLTheme::accentBlue());
    EXPECT_TRUE(c.gaugeRows[0].comparisonValue.has_value());
    EXPECT_EQ(c.gaugeRows[2].positiveLabel, QStringLiteral("Assertive"));

    const auto alone = BehavioralProfileDetailContent::make(profile, "You", RLTheme::accentGreen(), std::nullopt, {});
    for (const auto &r : alone.emotionRows)
        EXPECT_FALSE(r.comparisonWeight.has_value());
    for (const auto &g : alone.gaugeRows)
        EXPECT_FALSE(g.comparisonValue.has_value());
    EXPECT_TRUE(alone.comparisonLegend.isEmpty());

    // All weights equal: declaration order.
    BehavioralProfile flat;
    const auto f = BehavioralProfileDetailContent::make(flat, "You", RLTheme::accentGreen(), std::nullopt, {});
    for (int i = 0; i < f.emotionRows.size(); ++i)
        EXPECT_EQ(f.emotionRows[i].emotion, allBehaviorEmotions()[i]);
}

TEST(BehavioralProfileDetailContent, IntentsAndDiversity)
{
    // Builds n intents of equal weight, keyed INTENT_A, INTENT_B and so on, so the first key has
    // to win the tie. The weights need not add up to 1: thirteen of them make 0.65.
    auto intents = [](int n, double each = 0.05) {
        BehavioralProfile p;
        for (int i = 0; i < n; ++i)
            p.intentProfile.insert(QStringLiteral("INTENT_%1").arg(QChar('A' + i)), each);
        return p;
    };
    struct Case {
        int n;
        int rows;
        QString more;
        bool waiting;
        QString top;
        // Equal weights reach the largest entropy possible, ln n, and so read 100 %. A single
        // intent has ln 1 = 0 both as its entropy and as its maximum, and must read 0 % instead of
        // the result of 0 / 0.
        QString intentDiversity;
    } cases[] = {
        {12, 12, "", false, "A", "100%"},
        {13, 12, "+ 1 more intents tracked", false, "A", "100%"},
        {0, 0, "", true, "—", "0%"},
        {1, 1, "", false, "A", "0%"},
        {2, 2, "", false, "A", "100%"},
    };
    for (const Case &c : cases) {
        const auto content = BehavioralProfileDetailContent::make(intents(c.n), "You", RLTheme::accentGreen(),
                                                                  std::nullopt, {});
        // The list stops at 12 rows and the rest is only counted: 13 intents leave 1 more.
        EXPECT_EQ(content.intentRows.size(), c.rows) << c.n;
        EXPECT_EQ(content.moreIntentsText, c.more) << c.n;
        EXPECT_EQ(content.showsIntentWaiting, c.waiting) << c.n;
        EXPECT_EQ(content.tiles[1].value, c.top) << c.n;
        // Rounding may leave the ratio of equal weights a hair below 1.
        if (c.intentDiversity == "100%")
            EXPECT_TRUE(content.intentDiversity.percentText == "100%" || content.intentDiversity.percentText == "99%")
                << c.n;
        else
            EXPECT_EQ(content.intentDiversity.percentText, c.intentDiversity) << c.n;
        EXPECT_LE(content.intentDiversity.barValue, 1.0);
    }
    for (int k = 1; k <= 7; ++k) {
        QMap<QString, double> m;
        // For k = 3 the total is 0.9 and each probability 0.3 / 0.9 = 1/3, so the entropy is ln 3
        // ≈ 1.0986. Using the weights unscaled would miss this.
        for (int i = 0; i < k; ++i)
            m.insert(QString::number(i), 0.3);
        EXPECT_NEAR(BehavioralProfileDetailContent::calculateEntropy(m), std::log(double(k)), 1e-9);
    }
    // With a total of 0 there is nothing to divide by, so an empty map and zero weights both give
    // 0.
    EXPECT_EQ(BehavioralProfileDetailContent::calculateEntropy({}), 0.0);
    EXPECT_EQ(BehavioralProfileDetailContent::calculateEntropy({{"a", 0.0}, {"b", 0.0}}), 0.0);

    const auto rich = BehavioralProfileDetailContent::make(richProfile(), "You", RLTheme::accentGreen(), std::nullopt, {});
    EXPECT_EQ(rich.tiles[0].value, info(BehaviorEmotion::happy).emoji + " Happy");
    EXPECT_EQ(rich.intentRows[0].rank, 1);
    EXPECT_EQ(rich.intentRows[0].key, QStringLiteral("INTENT_QUESTION"));
    EXPECT_TRUE(rich.moodLine.startsWith("Mood: " + richProfile().moodTag() + " — V: "));
}

TEST(ProfileRows, GeometryAndTexts)
{
    // 0.156 reads 15 %: the percentage is cut, not rounded. At 1.5 the text follows the weight to
    // 150 % but the bar stops at the full track. In the last case the comparison is zero yet
    // present, so the row still takes the height of 32.
    struct Case {
        double weight;
        std::optional<double> comparison;
        int height;
        QString percent;
        double barFraction;
    } cases[] = {
        {0.156, std::nullopt, 26, "15%", 0.156},
        {1.5, 0.3, 32, "150%", 1.0},
        {0.0, 0.0, 32, "0%", 0.0},
    };
    for (const Case &c : cases) {
        EmotionBarRow row(BehaviorEmotion::happy, c.weight, c.comparison, RLTheme::accentGreen(), RLTheme::accentBlue());
        row.resize(300, row.height());
        EXPECT_EQ(row.height(), c.height);
        EXPECT_EQ(row.percentText(), c.percent);
        const QRectF track = row.trackRect();
        // The columns before the track add up to 94 and the track ends at 252, so it is 158 wide
        // in a row of 300. A weight of 0.156 fills about 24.6 of that.
        EXPECT_DOUBLE_EQ(track.left(), 4 + 20 + 4 + 60 + 6);
        EXPECT_DOUBLE_EQ(track.right(), 300 - 4 - 36 - 8);
        EXPECT_NEAR(row.barRect().width(), track.width() * c.barFraction, 1e-9);
        EXPECT_DOUBLE_EQ(track.center().y(), c.height / 2.0 - (c.comparison ? 2 : 0));
        if (c.comparison) {
            EXPECT_DOUBLE_EQ(row.compBarRect().bottom(), track.bottom());
            EXPECT_DOUBLE_EQ(row.compBarRect().height(), 3);
        } else {
            EXPECT_TRUE(row.compBarRect().isEmpty());
        }
    }

    // The track is 200 wide with zero in its middle, so one unit is 100 pixels and −0.5 lands 50
    // to the left. Values past 1 are not held back: 1.4 puts the dot at 140, beyond the track's
    // end at 100. Zero counts as positive for both sign and colour.
    struct Gauge {
        double value;
        std::optional<double> comparison;
        double dotOffset;
        QString text;
        bool positive;
    } gauges[] = {{0.0, std::nullopt, 0, "+0.00", true}, {-0.5, -0.5, -50, "-0.50", false}, {1.4, 0.2, 140, "+1.40", true}};
    for (const Gauge &g : gauges) {
        VADGaugeRow row("Valence", g.value, g.comparison, "Negative", "Positive", Qt::blue, Qt::yellow);
        EXPECT_EQ(row.height(), 42);
        EXPECT_DOUBLE_EQ(row.trackRect().width(), 200);
        EXPECT_DOUBLE_EQ(row.dotRect().center().x() - row.trackRect().center().x(), g.dotOffset);
        EXPECT_EQ(row.valueText(), g.text);
        EXPECT_EQ(row.dotColor(), g.positive ? QColor(Qt::yellow) : QColor(Qt::blue));
        EXPECT_EQ(row.markerRect().isEmpty(), !g.comparison);
        if (g.comparison && *g.comparison == g.value) {
            EXPECT_EQ(row.markerRect().center(), row.dotRect().center()) << "a marker equal to the value sits on the dot";
        }
        if (g.comparison) {
            EXPECT_DOUBLE_EQ(row.markerRect().center().x() - row.trackRect().center().x(), *g.comparison * 100);
        }
    }

    IntentBarRow intent(1, "INTENT_X", "An Extremely Long Intent Label Indeed", 0.42, std::nullopt, RLTheme::accentGreen());
    intent.resize(300, intent.height());
    EXPECT_EQ(intent.height(), 22);
    EXPECT_EQ(intent.rankText(), QStringLiteral("#1"));
    EXPECT_TRUE(intent.shownLabel().endsWith(QChar(0x2026)));
    EXPECT_EQ(intent.percentText(), QStringLiteral("42%"));
    EXPECT_NEAR(intent.fillRect().width(), intent.trackRect().width() * 0.42, 1e-9);

    // At 0.03 the fill is 3 pixels wide, enough to cover the probe at x = 1, while the probe at x
    // = 50 still shows the track. At 0 both probes show the track, at 1 both show the fill.
    for (double v : {0.0, 0.03, 1.0}) {
        ProgressBarView bar(v, Qt::red);
        bar.resize(100, 8);
        const QImage img = bar.grab().toImage();
        EXPECT_DOUBLE_EQ(bar.fillWidth(), 100 * v);
        const QColor left = img.pixelColor(1, 4);
        const QColor mid = img.pixelColor(50, 4);
        EXPECT_TRUE(close(mid, v >= 1 ? QColor(Qt::red) : QColor::fromRgbF(0.9f, 0.9f, 0.9f))) << v;
        // Pixels near the bar's end may blend, hence the wider tolerance of 60. Red and the
        // track's grey stay distinct, as their green channels differ by about 230.
        EXPECT_TRUE(close(left, v > 0 ? QColor(Qt::red) : QColor::fromRgbF(0.9f, 0.9f, 0.9f), 60)) << v;
    }
}

TEST(ProfileRows, HoverAddsOneTooltipAndRemovesIt)
{
    HostWindow host;
    auto *row = new EmotionBarRow(BehaviorEmotion::sad, 0.3, std::nullopt, RLTheme::accentGreen(), RLTheme::accentBlue(),
                                  &host.window);
    row->setGeometry(10, 60, 300, row->height());
    row->show();
    sendEnter(row);
    // A second enter without a leave in between must not add another label.
    sendEnter(row);
    ASSERT_NE(row->tooltipLabel(), nullptr);
    EXPECT_EQ(host.window.findChildren<QLabel *>().size(), 1);
    EXPECT_EQ(row->tooltipLabel()->text(), QStringLiteral("Sad: V=%1").arg(QString::asprintf(
                                               "%.2f A=%.2f D=%.2f", info(BehaviorEmotion::sad).valence,
                                               info(BehaviorEmotion::sad).arousal, info(BehaviorEmotion::sad).dominance)));
    // QRect::bottom() is the last pixel row inside, so + 1 gives the edge. The row starts at y =
    // 60 and the tooltip ends 2 pixels above it, at 58, measured in the window's coordinates.
    EXPECT_EQ(row->tooltipLabel()->geometry().bottom() + 1, 60 - 2);
    sendLeave(row);
    drainMainQueue();
    EXPECT_EQ(row->tooltipLabel(), nullptr);
    EXPECT_TRUE(host.window.findChildren<QLabel *>().isEmpty());
}

TEST(ProfileRows, WheelScrollingTakesTheTooltipAwayAndStillScrolls)
{
    QWidget window;
    window.resize(320, 200);
    auto *scroll = new QScrollArea(&window);
    scroll->setGeometry(0, 0, 320, 200);
    auto *list = new QWidget;
    list->resize(300, 1000);
    auto *row = new EmotionBarRow(BehaviorEmotion::sad, 0.3, std::nullopt, RLTheme::accentGreen(), RLTheme::accentBlue(),
                                  list);
    row->setGeometry(10, 60, 280, row->height());
    scroll->setWidget(list);
    window.show();
    drainMainQueue();
    sendEnter(row);
    ASSERT_NE(row->tooltipLabel(), nullptr);

    const QPointF at(20, 4);
    QWheelEvent wheel(at, row->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(row, &wheel);
    // No queue is drained first: sendEvent() returns once the event has been handled, and the
    // tooltip must be gone by then, before the row scrolls away beneath it.
    EXPECT_EQ(row->tooltipLabel(), nullptr);
    EXPECT_FALSE(row->isHovered());
    // Left unhandled, so the window system's wheel event goes on up to the scroll area.
    EXPECT_FALSE(wheel.isAccepted());
    EXPECT_TRUE(window.findChildren<QLabel *>().isEmpty());
}

TEST(BehavioralProfileView, RingsOpenOneDetailWindowAtATime)
{
    ScopedStandardDefaults defaults;
    BehavioralProfileManager manager;
    {
        BehavioralProfileView card(manager);
        card.resize(260, 170);
        card.show();
        EXPECT_EQ(card.youProfileView()->moodTagLabel()->text(), QStringLiteral("Neutral"));

        MiniMoodRingView *you = card.youProfileView();
        sendPress(you, QPoint(10, 10));
        // Released 30 pixels past the right edge, so the press is dropped without opening
        // anything.
        sendRelease(you, QPoint(you->width() + 30, 10));
        EXPECT_EQ(card.detailWindow(), nullptr) << "released outside";
        EXPECT_FALSE(you->isPressed());

        sendPress(you, QPoint(10, 10));
        sendRelease(you, QPoint(10, 10));
        ASSERT_NE(card.detailWindow(), nullptr);
        EXPECT_EQ(card.detailWindow()->profileTitle(), QStringLiteral("You"));
        sendPress(card.otherProfileView(), QPoint(10, 10));
        sendRelease(card.otherProfileView(), QPoint(10, 10));
        drainMainQueue();
        // deleteLater() posts a DeferredDelete event, which ordinary event processing outside a
        // running loop can leave in the queue. Sending it here removes a replaced window that
        // would otherwise still be counted among the top-level widgets.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        int open = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QWidget *>(w); d && dynamic_cast<BehavioralProfileDetailWindow *>(d))
                ++open;
        EXPECT_EQ(open, 1);
        ASSERT_NE(card.detailWindow(), nullptr);
        EXPECT_EQ(card.detailWindow()->profileTitle(), QStringLiteral("Other"));
        EXPECT_EQ(card.detailWindow()->comparisonTitle(), QStringLiteral("You"));
        EXPECT_EQ(card.detailWindow()->windowTitle(), QStringLiteral("Other — Behavioral Profile"));
        EXPECT_TRUE(card.detailWindow()->testAttribute(Qt::WA_ShowWithoutActivating));
        EXPECT_TRUE(card.detailWindow()->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(card.detailWindow()->size(), QSize(420, 580));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        EXPECT_LE(std::abs(card.detailWindow()->geometry().center().x() - screen.center().x()), 1);
        EXPECT_LE(std::abs(card.detailWindow()->geometry().center().y() - screen.center().y()), 1);
    }
    // Counted with no queue drained after the block, so the window must be destroyed together with
    // the card and not later.
    int left = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (dynamic_cast<BehavioralProfileDetailWindow *>(w))
            ++left;
    EXPECT_EQ(left, 0) << "the card takes its window with it";
}

// The manager holds a single update callback, so setting one replaces the card's. Once the card is
// shown again it must have put its own back, which the unchanged counter proves.
TEST(BehavioralProfileView, FollowsUpdatesAndTakesTheSlotBackWhenShown)
{
    ScopedStandardDefaults defaults;
    BehavioralProfileManager manager;
    BehavioralProfileView card(manager);
    card.resize(260, 170);
    card.show();
    // Another component takes the slot (the calls tab does so per call).
    int taken = 0;
    manager.setOnProfileUpdate([&] { ++taken; });
    manager.update(RLAudioChannel::system, {{"HAPPY", 1.0}}, {{"INTENT_QUESTION", 1.0}});
    // Changes are applied asynchronously: waiting lets them finish, and draining then runs the
    // notifications queued for the main thread. In the other order the drain could come too early.
    manager.waitForPendingChanges();
    drainMainQueue();
    EXPECT_GT(taken, 0);
    EXPECT_EQ(card.otherProfileView()->moodTagLabel()->text(), QStringLiteral("Neutral"));
    const int takenBefore = taken;

    // show() does nothing on a visible widget, so the card is hidden first.
    card.hide();
    card.show();
    manager.update(RLAudioChannel::system, {{"HAPPY", 1.0}}, {{"INTENT_QUESTION", 1.0}});
    manager.waitForPendingChanges();
    drainMainQueue();
    EXPECT_EQ(taken, takenBefore);
    EXPECT_EQ(card.otherProfileView()->moodTagLabel()->text(), manager.systemProfile().moodTag());
    EXPECT_NE(card.otherProfileView()->intentText(), QStringLiteral("waiting…"));
    // The user side got no data, yet its starting text "Neutral" has given way to the dash of an
    // empty profile: a refresh covers both rings.
    EXPECT_EQ(card.youProfileView()->moodTagLabel()->text(), QStringLiteral("—"));
    EXPECT_EQ(card.youProfileView()->intentText(), QStringLiteral("waiting…"));
}

TEST(BehavioralProfileView, Pictures)
{
    ScopedStandardDefaults defaults;
    BehavioralProfileManager manager;
    BehavioralProfileView card(manager);
    card.resize(260, 190);
    card.show();
    card.refresh();
    const QImage empty = picture(&card, "profile-card-empty");
    EmotionRingDrawView *ring = card.otherProfileView()->ringView();
    // The ring's widget keeps labelMargin free to the left of and above the ring. ringAt is the
    // ring's own corner in card coordinates, which puts its centre at ringAt + (40, 40).
    const QPoint ringAt = ring->mapTo(&card, QPoint(EmotionRingDrawView::labelMargin, EmotionRingDrawView::labelMargin));
    // The probes below assume 80 × 80: 28 from the centre falls in the coloured band between radii
    // 19 and 38, and 12 or 13 in the white disc of radius 18.
    EXPECT_EQ(ring->ringSize(), QSize(80, 80));
    // Empty profile: a whole neutral ring, white disc.
    EXPECT_TRUE(close(empty.pixelColor(ringAt + QPoint(40, 40 - 28)), overWhite(info(BehaviorEmotion::neutral).color)));
    EXPECT_TRUE(close(empty.pixelColor(ringAt + QPoint(40 - 12, 40)), Qt::white));
    EXPECT_EQ(card.otherProfileView()->moodTagLabel()->text(), QStringLiteral("—"));

    card.otherProfileView()->update(richProfile());
    card.youProfileView()->update(BehavioralProfile::empty());
    const QImage rich = picture(&card, "profile-card-rich");
    // Happy (45 %) runs clockwise from the top: just right of the top is happy; the first
    // colour left of the top is the last drawn segment, disgust (3 %).
    auto at = [&](double degrees) {
        // Turns a ring angle into the pixel at radius 28. The sine is subtracted because image y
        // grows downwards: 80° gives x = 40 + 4.86 and y = 40 − 27.57, rounded to (45, 12).
        const double rad = degrees * M_PI / 180;
        return rich.pixelColor(ringAt + QPoint(int(std::lround(40 + 28 * std::cos(rad))),
                                               int(std::lround(40 - 28 * std::sin(rad)))));
    };
    // Neutral is drawn first, from 90° down to 18°, and happy follows down to −144°. The probe at
    // 90 − 72 − 20 = −2° is 20° inside happy, and the next one, at 80°, is inside neutral.
    EXPECT_TRUE(close(at(90 - 0.2 * 360 - 20), overWhite(info(BehaviorEmotion::happy).color)));
    EXPECT_TRUE(close(at(90 - 10), overWhite(info(BehaviorEmotion::neutral).color)));
    // Disgust closes the ring with its 10.8°, from 100.8° down to 90°, so 92° hits it.
    EXPECT_TRUE(close(at(90 + 2), overWhite(info(BehaviorEmotion::disgust).color)));
    EXPECT_TRUE(close(rich.pixelColor(ringAt + QPoint(40 + 13, 40)), Qt::white));

    for (bool withComparison : {true, false}) {
        BehavioralProfile comparison = BehavioralProfile::empty();
        comparison.emotionProfile.insert("SAD", 0.3);
        BehavioralProfileDetailWindow window(richProfile(), "Other", RLTheme::accentBlue(),
                                             withComparison ? std::optional(comparison) : std::nullopt,
                                             QStringLiteral("You"));
        window.show();
        const QImage img = picture(&window, withComparison ? "profile-detail-comparison" : "profile-detail");
        // grab() returns device pixels, so the size is divided by the ratio to get back to the
        // window's own units.
        EXPECT_EQ(img.size() / img.devicePixelRatio(), QSize(420, 580));
        const QList<EmotionBarRow *> rows = window.findChildren<EmotionBarRow *>();
        ASSERT_EQ(rows.size(), 7);
        EXPECT_EQ(rows[0]->emotion(), BehaviorEmotion::happy);
        EXPECT_EQ(rows[0]->height(), withComparison ? 32 : 26);
        // The first bar shows in the emotion's colour.
        EmotionBarRow *first = rows[0];
        const QPoint barMid = first->mapTo(&window, first->barRect().center().toPoint());
        EXPECT_TRUE(close(img.pixelColor(barMid), overWhite(info(BehaviorEmotion::happy).color), 16));
    }
}

TEST(BehavioralProfileDetailWindow, EveryStateIsLaidOutAndOnTheScreen)
{
    ScopedStandardDefaults defaults;
    BehavioralProfile comparison = BehavioralProfile::empty();
    comparison.emotionProfile.insert("SAD", 0.3);
    BehavioralProfile many = richProfile();
    many.intentProfile = {{"INTENT_REQUEST_CLARIFICATION_ABOUT_PREVIOUS_STATEMENT", 0.3},
        {"INTENT_EXPRESS_DISAGREEMENT_WITH_PROPOSAL", 0.25}, {"INTENT_QUESTION", 0.2}, {"INTENT_GREETING", 0.1},
        {"INTENT_AGREEMENT", 0.1}, {"INTENT_FAREWELL", 0.05}};
    many.segmentCount = 123456;
    const struct {
        const char *name;
        BehavioralProfile profile;
        QString title;
        std::optional<BehavioralProfile> comparison;
    } states[] = {
        {"empty", BehavioralProfile::empty(), "You", std::nullopt},
        {"rich", richProfile(), "Other", std::nullopt},
        {"compared", richProfile(), "Other", comparison},
        {"many long intents", many, "The other side of a very long conversation", comparison},
    };
    for (const auto &state : states) {
        SCOPED_TRACE(state.name);
        BehavioralProfileDetailWindow window(state.profile, state.title, RLTheme::accentBlue(), state.comparison,
                                             QStringLiteral("You"));
        window.show();
        drainMainQueue();
        // The content can be taller than the view, so what is out of sight at the top is checked
        // after scrolling to the end. If it all fits, the maximum is 0 and both passes see the
        // same.
        for (const bool atEnd : {false, true}) {
            if (atEnd)
                window.scrollView()->verticalScrollBar()->setValue(window.scrollView()->verticalScrollBar()->maximum());
            const QStringList faults = LayoutCheck::faults(&window);
            if (!qEnvironmentVariableIsEmpty("QUOVELL_SCREENSHOT_DIR"))
                picture(&window, QString("profile-detail-%1-%2").arg(state.name).arg(atEnd ? "end" : "top").replace(' ', '-'));
            EXPECT_TRUE(faults.isEmpty()) << (atEnd ? "scrolled to the end:\n" : "at the top:\n")
                                          << faults.join('\n').toStdString();
        }
    }
}
