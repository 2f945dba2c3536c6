/*
 * Lays out a behavioural profile as a column of cards inside a scroll area, in a small fixed-size
 * tool window. The constructor first has all values worked out into m_content, then builds the
 * widgets from it; the section builders do no calculation of their own. Each builder asks
 * makeCard() for a card, which is already placed in the column, and fills that card's layout.
 * Helpers return widgets without a parent, and ownership passes to Qt once the caller adds them to
 * a layout. The column layout therefore has to exist before the first section is built.
 */
#include "incall/BehavioralProfileDetailWindow.h"

#include "design/AccessibleControls.h"
#include "design/DesignTypography.h"
#include "design/ElidingLabel.h"
#include "incall/EmotionBarRow.h"
#include "incall/IntentBarRow.h"
#include "incall/ProfileRowPaint.h"
#include "incall/ProgressBarView.h"
#include "incall/VADGaugeRow.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace ProfileRowPaint;

namespace {
QString css(const QColor &c)
{
    // Red, green and blue go in as 0 to 255, but alpha as a fraction of 1: opaque white becomes
    // "rgba(255, 255, 255, 1)".
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}
}

BehavioralProfileDetailWindow::BehavioralProfileDetailWindow(const BehavioralProfile &profile, const QString &title,
                                                             const QColor &accentColor,
                                                             const std::optional<BehavioralProfile> &comparison,
                                                             const std::optional<QString> &comparisonTitle,
                                                             QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint),
      m_profile(profile), m_profileTitle(title), m_accentColor(accentColor), m_comparisonProfile(comparison),
      m_comparisonTitle(comparisonTitle),
      m_content(BehavioralProfileDetailContent::make(profile, title, accentColor, comparison, comparisonTitle))
{
    // Showing the window leaves the keyboard focus where it is, so opening it does not interrupt
    // typing elsewhere.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(m_content.windowTitle);
    setFixedSize(windowWidth, windowHeight);
    // Without a primary screen the first known one is used; with no screen at all the window is
    // not moved.
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().first();
    if (screen) {
        const QPoint mid = screen->geometry().center();
        // The size is fixed above, so the centred position can be computed before the window is
        // shown. On a 1920 by 1080 screen at the origin, center() is (959, 539) and the window
        // goes to (749, 249).
        move(mid.x() - windowWidth / 2, mid.y() - windowHeight / 2);
    }
    QPalette pal = palette();
    pal.setColor(QPalette::Window, rgb(0.98, 0.985, 0.99));
    setPalette(pal);
    setAutoFillBackground(true);
    // Has to come after the member initialisers, because the builders read m_content and
    // m_accentColor.
    setupContent();
}

QLabel *BehavioralProfileDetailWindow::label(const QString &text, const QFont &font, const QColor &color, bool wrapping)
{
    auto *l = new QLabel(text);
    // Titles and intent labels come from outside this class; plain text shows any markup in them
    // literally instead of letting QLabel interpret it.
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    l->setWordWrap(wrapping);
    return l;
}

void BehavioralProfileDetailWindow::setupContent()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scrollView = new QScrollArea(this);
    AccessibleControls::scrollsText(m_scrollView, QStringLiteral("Profile details"));
    m_scrollView->setFrameShape(QFrame::NoFrame);
    // Nothing can be scrolled sideways, so content wider than the viewport would be cut off. This
    // is why long texts further down wrap, elide or give up their minimum width.
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Makes the content follow the viewport's width, which the wrapping labels and stretched rows
    // depend on.
    m_scrollView->setWidgetResizable(true);
    m_scrollView->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scrollView);

    m_contentStack = new QWidget;
    m_contentStack->setAutoFillBackground(false);
    m_stackLayout = new QVBoxLayout(m_contentStack);
    m_stackLayout->setContentsMargins(0, 0, 0, 0);
    m_stackLayout->setSpacing(0);
    // The call order is the order on screen, as each builder appends its card to the end of
    // m_stackLayout.
    buildHeader();
    buildEmotionSection();
    buildVADSection();
    buildIntentSection();
    buildSessionStatsSection();
    m_stackLayout->addSpacing(20);
    // Takes up spare height, so that short content leaves the cards at their natural size at the
    // top.
    m_stackLayout->addStretch(1);
    // The scroll area takes ownership of the stack. It is handed over only after its layout is
    // filled, since setWidget() expects the layout to be in place.
    m_scrollView->setWidget(m_contentStack);
}

QFrame *BehavioralProfileDetailWindow::makeCard()
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("card"));
    // The rule is bound to the object name because QLabel is itself a QFrame: a plain QFrame rule
    // would also draw the border around every label inside the card.
    card->setStyleSheet(QStringLiteral("QFrame#card { background: white; border-radius: 10px; border: 1px solid %1; }")
                            .arg(css(white(0.88))));
    auto *shadow = new QGraphicsDropShadowEffect(card);
    // An alpha of 15 out of 255 is roughly 6 percent, just enough to lift the card off the
    // background.
    shadow->setColor(QColor(0, 0, 0, 15));
    shadow->setOffset(0, 1);
    shadow->setBlurRadius(8);
    card->setGraphicsEffect(shadow);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(8);
    // The card enters the column here, so callers must not add it again; they only fill
    // card->layout().
    m_stackLayout->addWidget(card);
    return card;
}

QWidget *BehavioralProfileDetailWindow::makeBadge(const QString &text, const QColor &color)
{
    auto *container = new QWidget;
    auto *layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel *badge = label(text, DesignTypography::monospacedSystemFont(10, QFont::DemiBold), color);
    // One colour serves twice: at full strength for the text and at a tenth of it for the
    // background.
    badge->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 4px; padding: 2px 6px; color: %2; }")
                             .arg(css(withAlpha(color, 0.1)), css(color)));
    layout->addWidget(badge);
    return container;
}

QWidget *BehavioralProfileDetailWindow::sectionHeader(const QString &title, const QString &icon)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(label(icon, DesignTypography::systemFont(14), Qt::black));
    layout->addWidget(label(title, DesignTypography::systemFont(13, QFont::Bold), white(0.15)));
    // The stretch keeps icon and title together at the left edge.
    layout->addStretch(1);
    return row;
}

QWidget *BehavioralProfileDetailWindow::statTile(const QString &value, const QString &caption)
{
    auto *tile = new QFrame;
    tile->setObjectName(QStringLiteral("tile"));
    // Bound to the object name for the same reason as in makeCard(): the two labels inside are
    // QFrames too.
    tile->setStyleSheet(QStringLiteral("QFrame#tile { background: %1; border-radius: 8px; }").arg(css(rgb(0.96, 0.97, 0.98))));
    auto *layout = new QVBoxLayout(tile);
    layout->setContentsMargins(4, 8, 4, 8);
    layout->setSpacing(2);
    QLabel *v = label(value, DesignTypography::systemFont(12, QFont::Bold), white(0.15));
    v->setAlignment(Qt::AlignCenter);
    // With the Ignored policy and a minimum width of 1, a long emotion or intent name cannot widen
    // its tile, and the tiles in the row can share the width evenly. A value that does not fit is
    // clipped.
    v->setMinimumWidth(1);
    v->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QLabel *c = label(caption, DesignTypography::systemFont(9, QFont::Medium), white(0.5));
    c->setAlignment(Qt::AlignCenter);
    layout->addWidget(v);
    layout->addWidget(c);
    return tile;
}

QWidget *BehavioralProfileDetailWindow::diversityRow(const QString &text, const BehavioralProfileDetailContent::Diversity &d)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(label(text, DesignTypography::systemFont(11, QFont::Medium), white(0.35)));
    // The bar gets the clamped value and the label the unclamped text, so a full bar may stand
    // beside a figure above 100 percent.
    auto *bar = new ProgressBarView(d.barValue, m_accentColor);
    bar->setFixedSize(100, 8);
    layout->addWidget(bar, 0, Qt::AlignVCenter);
    layout->addWidget(label(d.percentText, DesignTypography::monospacedSystemFont(11, QFont::DemiBold), m_accentColor));
    layout->addStretch(1);
    return row;
}

void BehavioralProfileDetailWindow::buildHeader()
{
    QFrame *card = makeCard();
    auto *row = new QWidget;
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    h->addWidget(label(m_content.headerEmoji, DesignTypography::systemFont(32), Qt::black));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // A long title is cut with "…" rather than widening the window's content past its edge.
    auto eliding = [](const QString &text, const QFont &font, const QColor &color) {
        auto *l = new ElidingLabel(text);
        l->setFont(font);
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, color);
        l->setPalette(pal);
        return l;
    };
    texts->addWidget(eliding(m_content.title, DesignTypography::systemFont(18, QFont::Bold), m_accentColor));
    texts->addWidget(eliding(m_content.moodTag, DesignTypography::systemFont(13, QFont::Medium), rgb(0.3, 0.3, 0.35)));
    // The texts take all remaining width, which pushes the badge to the right edge and gives the
    // eliding labels room before they shorten.
    h->addLayout(texts, 1);
    h->addWidget(makeBadge(m_content.segmentsBadge, m_accentColor));
    card->layout()->addWidget(row);
}

void BehavioralProfileDetailWindow::buildEmotionSection()
{
    QFrame *card = makeCard();
    card->layout()->addWidget(sectionHeader(QStringLiteral("Emotion Distribution"), QStringLiteral("🎭")));
    // The legend is empty exactly when no comparison was given, so it doubles as the test for one.
    // It uses the same colour that the rows receive for their comparison.
    if (!m_content.comparisonLegend.isEmpty())
        card->layout()->addWidget(label(m_content.comparisonLegend, DesignTypography::systemFont(9, QFont::Medium),
                                        withAlpha(m_content.compColor, 0.8)));
    for (const auto &r : m_content.emotionRows)
        card->layout()->addWidget(new EmotionBarRow(r.emotion, r.weight, r.comparisonWeight, m_accentColor, m_content.compColor));
}

void BehavioralProfileDetailWindow::buildVADSection()
{
    QFrame *card = makeCard();
    card->layout()->addWidget(sectionHeader(QStringLiteral("Emotional Dimensions (VAD)"), QStringLiteral("📊")));
    // Wrapping is switched on because the sentence is wider than the window and could not be
    // scrolled sideways.
    card->layout()->addWidget(label(QStringLiteral("Valence (positive/negative), Arousal (calm/excited), Dominance "
                                                   "(submissive/dominant) — Russell's circumplex model."),
                                    DesignTypography::systemFont(10), white(0.5), true));
    for (const auto &g : m_content.gaugeRows)
        card->layout()->addWidget(new VADGaugeRow(g.label, g.value, g.comparisonValue, g.negativeLabel, g.positiveLabel,
                                                  g.negativeColor, g.positiveColor));
}

void BehavioralProfileDetailWindow::buildIntentSection()
{
    QFrame *card = makeCard();
    card->layout()->addWidget(sectionHeader(QStringLiteral("Intent Distribution"), QStringLiteral("🎯")));
    if (m_content.showsIntentWaiting) {
        card->layout()->addWidget(label(QStringLiteral("No intent data yet — waiting for speech segments."),
                                        DesignTypography::systemFont(11), white(0.55)));
        // Without intents the card ends after this notice; there are no rows and no "more" line to
        // add.
        return;
    }
    // The rows are already ranked and cut to maxIntentRows, so they are added just as they come.
    for (const auto &r : m_content.intentRows)
        card->layout()->addWidget(new IntentBarRow(r.rank, r.key, r.displayLabel, r.weight, r.comparisonWeight, m_accentColor));
    if (!m_content.moreIntentsText.isEmpty())
        card->layout()->addWidget(label(m_content.moreIntentsText, DesignTypography::systemFont(10), white(0.55)));
}

void BehavioralProfileDetailWindow::buildSessionStatsSection()
{
    QFrame *card = makeCard();
    card->layout()->addWidget(sectionHeader(QStringLiteral("Session Statistics"), QStringLiteral("📈")));
    auto *tiles = new QWidget;
    auto *h = new QHBoxLayout(tiles);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    for (const auto &t : m_content.tiles)
        h->addWidget(statTile(t.value, t.caption), 1);
    card->layout()->addWidget(tiles);
    card->layout()->addWidget(diversityRow(QStringLiteral("Emotion Diversity:"), m_content.emotionDiversity));
    card->layout()->addWidget(diversityRow(QStringLiteral("Intent Diversity:"), m_content.intentDiversity));
    // The mood line carries three numbers after the mood word and may need a second line, so it
    // wraps.
    card->layout()->addWidget(label(m_content.moodLine, DesignTypography::monospacedSystemFont(10), white(0.5), true));
}
