/*
 * Shows the outcome of the personality test as one scrolling page: usage bar, archetype, voice
 * profile box, profile text and Retake button. The constructor builds the whole page from stored
 * values and puts placeholders where data arrives later. applyStats then fills the usage bar,
 * while the voice profile box moves between loading, failure and charts through its own methods.
 * These methods find their labels by object name, so the names set during building are part of how
 * the page works.
 */
#include "personalisation/PersonalityResultView.h"

#include "core/UserDefaults.h"
#include "core/UserPreferences.h"
#include "design/AccessibleControls.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/ElidingLabel.h"
#include "design/FlippedView.h"
#include "design/Geometry.h"
#include "design/Layer.h"
#include "design/PlainLabel.h"
#include "design/RadarChartView.h"
#include "personalisation/ArchetypeService.h"

#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

#include <algorithm>

namespace {

// The frame is in the parent's own top-down coordinates, unlike those that pass through flipFrame.
// The parent owns the box.
QWidget *makeBox(QWidget *parent, const QRect &frame, qreal radius)
{
    auto *box = new QWidget(parent);
    box->setGeometry(frame);
    Layer *layer = Layer::ensure(box);
    layer->setBackgroundColor(DesignColors::bgSoft());
    layer->setCornerRadius(radius);
    return box;
}

// Later, since the box's own Retry button may be the one asking.
void clearBox(QWidget *box)
{
    // Deletion waits for the event loop, so each child is hidden at once and loses its name.
    // Otherwise a lookup by name, such as the one for "loadingLabel", could find a widget on its
    // way out instead of its replacement.
    for (QWidget *child : box->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->setObjectName(QString());
        child->deleteLater();
    }
}

} // namespace

QString PersonalityResultView::streakText(qint64 streak)
{
    // Only exactly 1 is singular; 0 gives "0 days".
    return QStringLiteral("🔥 ") + (streak == 1 ? QStringLiteral("1 day") : QString::number(streak) + QStringLiteral(" days"));
}

QString PersonalityResultView::wordsText(qint64 words)
{
    // Counts below 1000 are shown in full, larger ones in thousands with one decimal: 999 stays
    // "999", 1000 becomes "1.0k" and 1234 becomes "1.2k". There is no step for millions, so
    // 2000000 reads "2000.0k".
    const QString n = words < 1000 ? QString::number(words) : QString::asprintf("%.1fk", double(words) / 1000.0);
    return QStringLiteral("🚀 ") + n + QStringLiteral(" words");
}

QString PersonalityResultView::speedText(qint64 wpm)
{
    return QStringLiteral("🏆 ") + QString::number(wpm) + QStringLiteral(" WPM");
}

// Fills in the three figures and leaves the archetype cell's text alone. A null bar is ignored,
// and a label that is not found is skipped.
void PersonalityResultView::applyStats(QWidget *usageBar, const UserStats &stats)
{
    if (!usageBar)
        return;
    if (auto *l = usageBar->findChild<QLabel *>("personality-stat-streak"))
        l->setText(streakText(stats.streak));
    if (auto *l = usageBar->findChild<QLabel *>("personality-stat-words"))
        l->setText(wordsText(stats.totalWords));
    if (auto *l = usageBar->findChild<QLabel *>("personality-stat-speed"))
        l->setText(speedText(stats.averageWPM));
    // New figures change the width of the speed text, which limits how far left the archetype may
    // start.
    layoutUsageBar(usageBar);
}

// Gives the archetype cell more room when its text is too wide for the last quarter, by moving it
// left towards the end of the speed text. Both labels must exist and have their texts, since the
// widths are measured from them. It can be called again after any text change because the
// archetype's x is worked out anew from the bar's width.
void PersonalityResultView::layoutUsageBar(QWidget *usageBar)
{
    auto *speed = usageBar ? usageBar->findChild<QLabel *>("personality-stat-speed") : nullptr;
    auto *archetype = usageBar ? usageBar->findChild<ElidingLabel *>("personality-stat-archetype") : nullptr;
    if (!speed || !archetype)
        return;
    const int B = usageBar->width();
    // A quarter less a gap of 16, but at least 95. With B = 540 this is 119, the last quarter
    // starts at 405 and the inner edge is at 524.
    const int cellWidth = std::max(95, B / 4 - 16);
    const int quarter = 3 * B / 4;
    const int end = B - 16; // the bar's inner right edge
    const int needed = archetype->fontMetrics().horizontalAdvance(archetype->text()) + 2;
    int x = quarter;
    // The second limit matters on narrow bars, where the minimum of 95 would reach past the inner
    // edge: with B = 360 only 344 - 270 = 74 is left.
    if (needed > std::min(cellWidth, end - quarter)) {
        const int speedEnd = speed->x() + speed->fontMetrics().horizontalAdvance(speed->text()) + 2;
        // With B = 540, the speed label at 270 and its text 90 wide, speedEnd is 362 and the lower
        // limit 378. A needed width of 140 gives x = 384; one of 180 would want 344 and is held at
        // 378, leaving 146. Capping the lower limit at quarter keeps it from exceeding the upper
        // one, which std::clamp does not allow.
        x = std::clamp(end - needed, std::min(speedEnd + 16, quarter), quarter);
    }
    // The speed label has to end 8 before the archetype, or the two would overlap once the
    // archetype has moved left.
    speed->resize(std::min(cellWidth, x - 8 - speed->x()), speed->height());
    archetype->setGeometry(x, archetype->y(), std::max(0, (x == quarter ? std::min(cellWidth, end - x) : end - x)),
                           archetype->height());
}

PersonalityResultView::PersonalityResultView(const QSize &size, QWidget *parent) : QScrollArea(parent)
{
    resize(size);
    const int W = size.width();
    AccessibleControls::scrollsText(this, QStringLiteral("Personality results"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Keeps the document at its own height, so the page scrolls instead of being squeezed into the
    // viewport.
    setWidgetResizable(false);
    documentView = new FlippedView;
    documentView->setObjectName("personalityDocument");
    documentView->resize(W, documentHeight);
    documentView->setAutoFillBackground(true);
    QPalette pal = documentView->palette();
    pal.setColor(QPalette::Window, DesignColors::bgWhite());
    documentView->setPalette(pal);
    FlippedView *doc = documentView;

    makePlainLabel(doc, QStringLiteral("🎭 Your Personality Profile"), DesignTypography::systemFont(24, QFont::Bold),
              DesignColors::textDark())
        ->setGeometry(30, 30, W - 60, 32);

    usageBar = makeBox(doc, QRect(30, 80, W - 60, 50), 12);
    usageBar->setObjectName("usageBar");
    const qreal B = W - 60;
    // The key becomes the end of the object name that applyStats and layoutUsageBar search for. A
    // key changed only here would leave its cell on the dash without any error.
    const struct {
        const char *key;
        qreal x;
        const char *emoji;
    } cells[] = {{"streak", 16, "🔥"}, {"words", B / 4, "🚀"}, {"speed", B / 2, "🏆"}, {"archetype", 3 * B / 4, "🎭"}};
    for (const auto &cell : cells) {
        const QString text = QString::fromUtf8(cell.emoji) + QStringLiteral(" —");
        const QFont font = DesignTypography::systemFont(14 * DesignTypography::scale(), QFont::Medium);
        QLabel *label = nullptr;
        // layoutUsageBar looks this cell up by type as well as by name, so it has to be an
        // ElidingLabel; with a plain label the layout would return early.
        if (QLatin1String(cell.key) == QLatin1String("archetype")) {
            label = new ElidingLabel(text, usageBar);
            label->setFont(font);
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, DesignColors::textDark());
            label->setPalette(palette);
        } else {
            label = makePlainLabel(usageBar, text, font, DesignColors::textDark());
        }
        label->setObjectName(QStringLiteral("personality-stat-") + QLatin1String(cell.key));
        // Centred in the bar's height, and as wide as a quarter allows so longer figures fit.
        label->setGeometry(flipFrame(cell.x, 14, std::max<qreal>(95, B / 4 - 16), 22, 50));
    }
    // The bar's cell is filled whether or not an archetype is stored, while the card below appears
    // only for a stored one.
    const Archetype current = ArchetypeService::shared().getCurrentArchetype();
    if (auto *cell = usageBar->findChild<ElidingLabel *>("personality-stat-archetype"))
        cell->setText(current.emoji + QStringLiteral(" ") + current.name);
    layoutUsageBar(usageBar);

    // From here y is the top of the next section. The card ends at 220 and the next section starts
    // at 235; the single line of text ends at 168 and the next starts at 180.
    int y = 0;
    if (const auto stored = ArchetypeService::storedArchetype()) {
        QWidget *card = makeBox(doc, QRect(30, 150, W - 60, 70), 12);
        card->setObjectName("archetypeCard");
        Layer::ensure(card)->setBorderWidth(1);
        Layer::ensure(card)->setBorderColor(DesignColors::stroke());
        makePlainLabel(card, QStringLiteral("YOUR ARCHETYPE"), DesignTypography::systemFont(10, QFont::DemiBold),
                  DesignColors::textMuted())
            ->setGeometry(flipFrame(16, 48, 200, 14, 70));
        archetypeLabel = makePlainLabel(card, stored->emoji + QStringLiteral(" ") + stored->name,
                                   DesignTypography::systemFont(18, QFont::Bold), DesignColors::textDark());
        archetypeLabel->setGeometry(flipFrame(16, 22, W - 100, 26, 70));
        auto *traits = new ElidingLabel(stored->traits.join(QStringLiteral(" • ")), card);
        traits->setFont(DesignTypography::systemFont(11));
        QPalette palette = traits->palette();
        palette.setColor(QPalette::WindowText, DesignColors::textMuted());
        traits->setPalette(palette);
        traits->setObjectName("archetypeTraits");
        traits->setGeometry(flipFrame(16, 6, W - 100, 14, 70));
        y = 235;
    } else {
        archetypeLabel = makePlainLabel(doc, QStringLiteral("🎭 Archetype: Analyzing your voice patterns..."),
                                   DesignTypography::systemFont(13), DesignColors::textMuted());
        archetypeLabel->setGeometry(30, 150, W - 60, 18);
        y = 180;
    }
    // Both branches set archetypeLabel, so it has the same name in either case, although its
    // parent is the card in one and the document in the other.
    archetypeLabel->setObjectName("personalityArchetypeLabel");

    // Kept in a member because it depends on the branch taken above: 235 with a stored archetype,
    // 180 without.
    voiceProfileTitleY = y;
    makePlainLabel(doc, QStringLiteral("VOICE PROFILE"), DesignTypography::systemFont(11, QFont::DemiBold),
              DesignColors::textMuted())
        ->setGeometry(30, y, 200, 16);
    y += 25;
    voiceProfileBox = makeBox(doc, QRect(30, y, W - 60, 240), 12);
    voiceProfileBox->setObjectName("voiceProfileCharts");
    auto *loading = makePlainLabel(voiceProfileBox, QStringLiteral("📊 Loading voice profile..."),
                              DesignTypography::systemFont(13), DesignColors::textMuted(), Qt::AlignCenter);
    // displayVoiceProfileCharts removes the placeholder by this name.
    loading->setObjectName("loadingLabel");
    loading->setGeometry(flipFrame(0, 110, W - 60, 20, 240));
    y += 260;

    QLabel *profileHeading = makePlainLabel(doc, QStringLiteral("YOUR PROFILE"),
                                            DesignTypography::systemFont(11, QFont::DemiBold), DesignColors::textMuted());
    profileHeading->setGeometry(30, y, 200, 16);
    y += 25;
    profileText = new QTextEdit(doc);
    // A screen reader names the text by its heading.
    profileHeading->setBuddy(profileText);
    profileText->setObjectName("profileText");
    profileText->setGeometry(30, y, W - 60, 200);
    profileText->setReadOnly(true);
    profileText->setAcceptRichText(false);
    profileText->setFont(DesignTypography::systemFont(13));
    profileText->setStyleSheet(QStringLiteral("QTextEdit { color: black; background: white; border: 1px solid %1; }")
                                   .arg(DesignColors::stroke().name()));
    // The stored text is read once, here; a later change to the setting does not reach the page by
    // itself.
    profileText->setPlainText(UserDefaults::standard().stringForKey(UserPreferences::userPersonalityKey));

    retakeButton = new QPushButton(QStringLiteral("🔄 Retake Test"), doc);
    retakeButton->setObjectName("retakeButton");
    // With an archetype card the button covers 765 to 805, without one 710 to 750, so
    // documentHeight has to allow for the first case.
    retakeButton->setGeometry(30, y + 220, 160, 40);
    retakeButton->setCursor(Qt::PointingHandCursor);
    Layer::ensure(retakeButton)->setBackgroundColor(DesignColors::stroke());
    Layer::ensure(retakeButton)->setCornerRadius(8);
    retakeButton->setFont(DesignTypography::systemFont(13, QFont::Medium));
    retakeButton->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }")
                                    .arg(DesignColors::textDark().name()));

    // The scroll area takes ownership of the document here; until this call it has no parent.
    setWidget(documentView);
}

// Replaces the loading label with two charts and a sample count, or with an invitation when there
// is no profile or it has no samples. Of the earlier content only the loading label is removed, so
// a box showing a failure or older charts has to go through showVoiceProfileLoading first.
void PersonalityResultView::displayVoiceProfileCharts(const std::optional<VoiceProfile> &profile, QWidget *box)
{
    if (!box)
        return;
    for (QObject *child : box->children()) {
        if (child->objectName() == QLatin1String("loadingLabel")) {
            // Deleting the child changes the list being walked, so the loop must stop right after
            // it. It is deleted at once, not later, so that the closing loop cannot show it again.
            delete child;
            break;
        }
    }
    const int W = box->width();
    const int H = box->height();
    if (profile && profile->sampleCount >= 1) {
        // Three gaps of 10 are taken off before halving. A box 540 wide gives charts of 255, at 10
        // and 275, with 10 left on the right.
        const int cw = int((W - 30) * 0.5);
        const QRect emotion = flipFrame(10, 10, cw, 220, H);
        const QRect intent = flipFrame(cw + 20, 10, cw, 220, H);
        // The chart comes back without a parent, and setParent hands it to the box, which then
        // owns it.
        createRadarChart(QStringLiteral("Emotion"), profile->emotion, emotion, DesignColors::logoEmerald())->setParent(box);
        createRadarChart(QStringLiteral("Intent"), profile->intent, intent, DesignColors::blue())->setParent(box);
        auto *count = makePlainLabel(box, QString::number(profile->sampleCount) + QStringLiteral(" voice samples analyzed"),
                                DesignTypography::systemFont(10), DesignColors::textMuted(), Qt::AlignCenter);
        count->setObjectName("sampleCount");
        // The count reaches 4 into the bottom of the chart cards, which is free because their
        // charts start 20 above the card's edge.
        count->setGeometry(flipFrame(0, 0, W, 14, H));
    } else {
        auto *empty = makePlainLabel(box, QStringLiteral("🎤 Start using voice commands to build your profile"),
                                DesignTypography::systemFont(13), DesignColors::textMuted(), Qt::AlignCenter);
        empty->setObjectName("emptyProfile");
        empty->setGeometry(flipFrame(0, 105, W, 30, H));
    }
    // Qt does not show children added to a parent that is already visible, so they are shown here;
    // showing a card brings its contents along.
    for (QWidget *child : box->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->show();
}

// Empties the box and puts back the label that displayVoiceProfileCharts expects, for example
// ahead of another attempt after a failure.
void PersonalityResultView::showVoiceProfileLoading(QWidget *box)
{
    if (!box)
        return;
    clearBox(box);
    auto *loading = makePlainLabel(box, QStringLiteral("📊 Loading voice profile..."), DesignTypography::systemFont(13),
                                   DesignColors::textMuted(), Qt::AlignCenter);
    loading->setObjectName("loadingLabel");
    loading->setGeometry(flipFrame(0, 110, box->width(), 20, box->height()));
    loading->show();
}

// Replaces the box's content with the reason and a Retry button. The button is returned for the
// caller to connect, and is null when there is no box. It lasts only until the box is next
// cleared, so the pointer should not be kept beyond that.
QPushButton *PersonalityResultView::showVoiceProfileFailure(const QString &reason, QWidget *box)
{
    if (!box)
        return nullptr;
    clearBox(box);
    const int W = box->width();
    const int H = box->height();
    const QString text = QStringLiteral("⚠️ Couldn't load your voice profile: ") + reason;
    auto *label = makePlainLabel(box, text, DesignTypography::systemFont(13), DesignColors::textDark(), Qt::AlignCenter);
    label->setObjectName("profileFailure");
    label->setWordWrap(true);
    // The label has a fixed height of 40, so a long reason may not fit; the tooltip carries the
    // full text.
    label->setToolTip(text);
    label->setGeometry(20, H / 2 - 40, W - 40, 40);
    auto *retry = new QPushButton(QStringLiteral("Retry"), box);
    retry->setObjectName("profileRetryButton");
    retry->setCursor(Qt::PointingHandCursor);
    retry->setGeometry((W - 100) / 2, H / 2 + 8, 100, 30);
    label->show();
    retry->show();
    return retry;
}

// Returns a card without a parent, so the caller must give it one. Its frame is meant in the
// coordinates of that future parent.
QWidget *PersonalityResultView::createRadarChart(const QString &title, const QList<ChartDataPoint> &data,
                                                 const QRect &frame, const QColor &color)
{
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("chart_") + title);
    card->setGeometry(frame);
    const int w = frame.width();
    const int h = frame.height();
    makePlainLabel(card, title, DesignTypography::systemFont(12, QFont::DemiBold), DesignColors::textDark(), Qt::AlignCenter)
        ->setGeometry(flipFrame(0, h - 22, w, 18, h));
    // At most the first eight points are drawn, in the order given; a shorter list is used whole.
    const QList<ChartDataPoint> points = data.mid(0, 8);
    if (points.isEmpty()) {
        auto *none = makePlainLabel(card, QStringLiteral("No data yet"), DesignTypography::systemFont(11),
                               DesignColors::textMuted(), Qt::AlignCenter);
        none->setObjectName("noData");
        none->setGeometry(flipFrame(0, h * 0.5 - 10, w, 20, h));
        return card;
    }
    auto *chart = new RadarChartView(card);
    // In a card 220 high the title covers 4 to 22 from the top and the chart 25 to 200, so they do
    // not touch.
    chart->setGeometry(flipFrame(10, 20, w - 20, h - 45, h));
    RadarChartDataset dataset;
    dataset.color = color;
    dataset.label = QStringLiteral("Profile");
    // Labels and values are added together so that both lists have the same length and order, each
    // label belonging to the value at its index.
    for (const ChartDataPoint &p : points) {
        chart->axisLabels << p.label;
        dataset.values << p.value;
    }
    // The dataset is copied into the list, so its values must be complete by now.
    chart->datasets = {dataset};
    chart->showLegend = false;
    return card;
}
