/*
 * Builds the results panel, lays it out and swaps it for the next one. A show fades the old panel
 * out, fills a new one with rows and then records it as live; closing runs the same fade, whose
 * timer removes the widget afterwards. The generation counter ties the two together: a fade
 * remembers the number it began with and clears the live fields only if no newer panel has taken
 * over. Layout finds its parts by object name and keeps full texts in tooltips, so a panel can be
 * laid out again at another size without its items.
 */
#include "mainwindow/home/DynamicPanelSlot.h"

#include "design/AccessibleControls.h"
#include "design/AnimationContext.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/ElidingLabel.h"
#include "design/Geometry.h"
#include "design/Layer.h"
#include "design/Symbols.h"
#include "mainwindow/ClickableRowView.h"
#include "mainwindow/ShellWidgets.h"
#include "mainwindow/home/PanelFade.h"
#include "mainwindow/home/ThumbnailLoader.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace {

// The vertical offsets inside a row are worked out for this height, so changing it means
// revisiting them.
constexpr int kRowHeight = 72;
// Side of a thumbnail, which leaves 8 points above and below it in a row (8 + 56 + 8 = 72). The
// emoji tile is smaller, at 44.
constexpr int kTile = 56;

// The emoji tile's two-colour wash, drawn top to bottom like a default gradient layer.
class EmojiTile : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QColor base = DesignColors::primary();
        // Moves each channel 82 % of the way to white: a channel of 0.5 becomes 0.5 + 0.5 × 0.82 =
        // 0.91.
        QColor light = QColor::fromRgbF(base.redF() + (1 - base.redF()) * 0.82, base.greenF() + (1 - base.greenF()) * 0.82,
                                        base.blueF() + (1 - base.blueF()) * 0.82);
        QColor top = light, bottom = light;
        top.setAlphaF(0.4);
        bottom.setAlphaF(0.15);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, top);
        gradient.setColorAt(1, bottom);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(gradient);
        p.drawRoundedRect(rect(), 12, 12);
    }
};

// Plain text is forced because a QLabel otherwise guesses the format, and a title containing tags
// would be rendered as markup.
QLabel *label(QWidget *parent, const QString &text, const QFont &font, const QColor &color)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    ShellWidgets::setTextColor(l, color);
    return l;
}

} // namespace

DynamicPanelSlot::DynamicPanelSlot(NetworkSession &session) : m_session(session) {}

// Pending fade ends hold a bare pointer to this slot, so they must be cancelled before it goes.
// The panels are children of their host and are left to it.
DynamicPanelSlot::~DynamicPanelSlot()
{
    for (const Timer &t : std::as_const(m_timers)) {
        if (t)
            t->invalidate();
    }
}

// Width is the host's less 48 on each side, held between 520 and 900; the panel ends 16 below the
// cards' edge and stays at least 16 above the bottom. A host 1200 wide with cards at 600 gives W =
// 900, L = 150, top = 584, h = min(568, 440) = 440 and y = 144. Without cards, top is 184 and h is
// 168. The y counts upwards from the bottom, whereas showRichDynamicPanel takes top-left
// coordinates, so the caller has to convert between them.
QRect DynamicPanelSlot::panelFrame(int hostWidth, std::optional<int> cardsBottom, int maxHeight)
{
    const int W = std::max(520, std::min(hostWidth - 96, 900));
    const int L = std::max(24, (hostWidth - W) / 2);
    const int top = cardsBottom.value_or(200) - 16;
    const int h = std::min(top - 16, maxHeight);
    return QRect(L, top - h, W, h);
}

void DynamicPanelSlot::showRichDynamicPanel(QWidget *host, const QRect &frame, const QString &title,
                                            const QList<DynamicPanelItem> &items)
{
    showRichDynamicPanel(host, frame, title, items, RowStyle());
}

void DynamicPanelSlot::showRichDynamicPanel(QWidget *host, const QRect &frame, const QString &title,
                                            const QList<DynamicPanelItem> &items, const RowStyle &style)
{
    // Must run before the generation goes up further down: the fade then holds the old number, and
    // its end leaves the new panel's fields alone. It also comes before the host check, so a show
    // without a host still takes the old panel away.
    if (dynamicContentVisible && dynamicContentPanel)
        fadeOut(dynamicContentPanel);
    if (!host)
        return;

    // Limits the rows only. The badge below shows the full count, so 12 items in the default style
    // give 8 rows and a badge of "12".
    const int n = int(std::min<qsizetype>(items.size(), style.maxRows));

    auto *panel = new QWidget(host);
    panel->setObjectName("dynamic-content-panel");
    // Kept on the widget because layoutPanelContents is static and has no access to the style when
    // the panel is laid out again.
    panel->setProperty("rowPitch", style.rowPitch);
    panel->setGeometry(frame);
    Layer *layer = Layer::ensure(panel);
    layer->setBackgroundColor(Qt::white);
    layer->setCornerRadius(20);
    DesignColors::applyElevatedShadow(layer);

    // A long title ends in "…" before the count badge, whole in its tooltip. The frame comes before
    // the text: a panel not shown yet gives its label no resize to elide it again.
    auto *titleLabel = new ElidingLabel(panel);
    titleLabel->setFont(DesignTypography::font(20, QFont::DemiBold));
    ShellWidgets::setTextColor(titleLabel, DesignColors::textDark());
    titleLabel->setObjectName("dynamic-content-title");

    if (n > 0 && style.countBadge) {
        auto *badge = label(panel, QString::number(items.size()), DesignTypography::monospacedSystemFont(11, QFont::Medium),
                            DesignColors::textMuted());
        badge->setObjectName("dynamic-content-count");
        badge->setAlignment(Qt::AlignCenter);
        // Its rounded fill is drawn by the label itself, so it fades in with the panel's other
        // children instead of showing at once through a layer of its own.
        badge->setStyleSheet(QStringLiteral("QLabel { background-color: %1; border-radius: 10px; color: %2; }")
                                 .arg(DesignColors::css(DesignColors::bgSoft()), DesignColors::css(DesignColors::textMuted())));
    }

    auto *close = new QPushButton(panel);
    close->setObjectName("dynamic-content-close");
    close->setFlat(true);
    close->setCursor(Qt::PointingHandCursor);
    close->setAccessibleName("Close");
    close->setToolTip("Close");
    Symbols::apply(close, "xmark.circle.fill", 22, DesignColors::textMuted());
    // The panel is the connection's context object, so the connection ends when the panel is
    // deleted.
    QObject::connect(close, &QPushButton::clicked, panel, [this] { closeDynamicPanel(); });

    auto *scroll = new QScrollArea(panel);
    scroll->setObjectName("dynamic-content-scroll");
    AccessibleControls::scrollsText(scroll, title);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // No background: the panel's white shows through (no style sheet, which would restyle every row).
    scroll->viewport()->setAutoFillBackground(false);
    auto *document = new QWidget;
    document->setObjectName("dynamic-content-document");
    // The width is provisional, the frame less 20 on each side; layoutPanelContents sets the final
    // one once it knows whether a scroll bar takes room.
    for (int i = 0; i < n; ++i)
        createRichContentRow(items.at(i), std::max(0, frame.width() - 40), document);
    scroll->setWidget(document);
    // Has to follow setWidget, which switches background filling on for the widget it takes over.
    document->setAutoFillBackground(false);
    layoutPanelContents(panel);
    titleLabel->setText(title);
    scroll->verticalScrollBar()->setValue(0);

    panel->show();
    PanelFade::setTransparent(panel);
    ++generation;
    dynamicContentPanel = panel;
    dynamicContentTitle = titleLabel;
    dynamicContentCloseButton = close;
    dynamicContentVisible = true;
    // Rises 10 points into place while it fades in.
    PanelFade::animate(panel, 1.0, fadeInSeconds, Easing::easeOut(), QPoint(0, 10));
}

// Offsets count from the bottom edge and flipFrame turns them into Qt's top-left ones: the title
// at h - 34 with height 22 ends up 12 below the top. Parts are found by the object names given in
// showRichDynamicPanel, so renaming one there drops it from the layout. A missing badge is normal
// and widens the title.
void DynamicPanelSlot::layoutPanelContents(QWidget *panel)
{
    const int W = panel->width();
    const int h = panel->height();
    auto *badge = panel->findChild<QWidget *>("dynamic-content-count", Qt::FindDirectChildrenOnly);
    if (auto *title = panel->findChild<QWidget *>("dynamic-content-title", Qt::FindDirectChildrenOnly))
        title->setGeometry(flipFrame(24, h - 34, titleWidth(W, badge != nullptr), 22, h));
    if (badge)
        badge->setGeometry(flipFrame(W - 82, h - 32, 24, 20, h));
    if (auto *close = panel->findChild<QWidget *>("dynamic-content-close", Qt::FindDirectChildrenOnly))
        close->setGeometry(flipFrame(W - 50, h - 36, 28, 28, h));
    auto *scroll = panel->findChild<QScrollArea *>("dynamic-content-scroll", Qt::FindDirectChildrenOnly);
    if (!scroll)
        return;
    // The top 52 points belong to the title line; a panel lower than that gets a list of height 0
    // rather than a negative one.
    const int listHeight = std::max(0, h - 52);
    scroll->setGeometry(flipFrame(0, 0, W, listHeight, h));
    QWidget *document = scroll->widget();
    if (!document)
        return;
    // 76 is the default row pitch, used for a panel that carries no pitch of its own.
    const int pitch = panel->property("rowPitch").isValid() ? panel->property("rowPitch").toInt() : 76;
    const QList<ClickableRowView *> rows =
        document->findChildren<ClickableRowView *>("rich-content-row", Qt::FindDirectChildrenOnly);
    const int n = int(rows.size());
    // The document is at least as high as the list, so a few rows stay at the top. In a panel 440
    // high the list has 388: two rows need 2 × 76 + 12 = 164 and get 388, while eight need 620 and
    // scroll.
    const int D = std::max(n * pitch + 12, listHeight);
    // Rows that need scrolling give the scroll bar its room instead of running under it.
    const int bar = D > listHeight
        ? scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll->verticalScrollBar())
        : 0;
    const int documentWidth = std::max(0, W - bar);
    document->setFixedSize(documentWidth, D);
    const int rowWidth = std::max(0, documentWidth - 40);
    for (int i = 0; i < n; ++i) {
        layoutRichContentRow(rows.at(i), rowWidth);
        // Row i starts 8 + pitch × i below the document's top, since D - (D - 80) - 72 = 8. With a
        // pitch of 76 that leaves a gap of 4 between rows.
        rows.at(i)->move(flipFrame(20, D - 80 - pitch * i, rowWidth, kRowHeight, D).topLeft());
    }
}

// Installing the panel that is already live does not fade it, though it still starts a new
// generation, so a fade under way will not clear its fields. A null panel fades the old one out
// and leaves none live.
void DynamicPanelSlot::install(QWidget *panel, QLabel *title, QAbstractButton *closeButton)
{
    if (dynamicContentVisible && dynamicContentPanel && dynamicContentPanel != panel)
        fadeOut(dynamicContentPanel);
    ++generation;
    dynamicContentPanel = panel;
    dynamicContentTitle = title;
    dynamicContentCloseButton = closeButton;
    dynamicContentVisible = panel != nullptr;
}

// The generation stays as it is, so the fade's end matches and clears the fields. Until then the
// panel still counts as visible.
void DynamicPanelSlot::hideDynamicPanel()
{
    if (!dynamicContentVisible || !dynamicContentPanel)
        return;
    fadeOut(dynamicContentPanel);
}

void DynamicPanelSlot::removeDynamicPanel()
{
    if (QWidget *panel = dynamicContentPanel) {
        // Hidden before it loses its parent, because a widget without one is a window of its own.
        // Deletion waits for the event loop, so a handler of one of the panel's own widgets can
        // still return normally.
        panel->hide();
        panel->deleteLater();
        panel->setParent(nullptr);
    }
    // A fade still running ends on an older generation and leaves these alone.
    ++generation;
    dynamicContentPanel = nullptr;
    dynamicContentTitle = nullptr;
    dynamicContentCloseButton = nullptr;
    dynamicContentVisible = false;
}

// Starts the fade and a timer of the same length that removes the widget. If panel A fades at
// generation 5 and B is shown, the counter reads 6 when the timer fires: A is removed, but B's
// fields stay because 6 is not 5.
void DynamicPanelSlot::fadeOut(QWidget *panel)
{
    PanelFade::animate(panel, 0.0, fadeOutSeconds, Easing::standard());
    const quint64 shown = generation;
    // The host may delete the panel during the fade; the guarded pointer is then null and the
    // removal is skipped.
    QPointer<QWidget> weakPanel(panel);
    // Drops timers that have finished, so the list does not grow with each panel closed.
    m_timers.removeIf([](const Timer &t) { return !t || !t->isValid(); });
    m_timers << Scheduler::shared().after(fadeOutSeconds, [this, weakPanel, shown] {
        if (weakPanel) {
            weakPanel->hide();
            weakPanel->deleteLater();
            weakPanel->setParent(nullptr);
        }
        if (generation == shown) {
            dynamicContentPanel = nullptr;
            dynamicContentTitle = nullptr;
            dynamicContentCloseButton = nullptr;
            dynamicContentVisible = false;
        }
    });
}

namespace {

// The title's first line broken at a space where one fits, the second ended with "…".
QString twoLines(const QFontMetrics &fm, const QString &text, int t)
{
    QString shown;
    // Collapses line breaks and runs of blanks, so the only break in the result is the one added
    // below.
    QString rest = text.simplified();
    for (int line = 0; line < 2 && !rest.isEmpty(); ++line) {
        if (line == 1) {
            shown += "\n" + fm.elidedText(rest, Qt::ElideRight, t);
            break;
        }
        int cut = int(rest.size());
        // Steps back from the whole text one space at a time. For "Alpha Beta Gamma" it tries 16
        // characters, then 10 ("Alpha Beta"), then 5 ("Alpha"). With no earlier space left it
        // drops single characters, so one long word is split.
        while (cut > 0 && fm.horizontalAdvance(rest.left(cut)) > t) {
            const qsizetype space = rest.lastIndexOf(' ', cut - 1);
            cut = space > 0 ? int(space) : cut - 1;
        }
        // When not even one character fits, as at width 0, one is taken anyway so that the first
        // line is not empty.
        if (cut <= 0)
            cut = 1;
        shown = rest.left(cut);
        rest = rest.mid(cut).trimmed();
    }
    return shown;
}

} // namespace

// Creates the row's parts and leaves positions and visible texts to layoutRichContentRow. An item
// without an action gets a muted subtitle and no arrow.
ClickableRowView *DynamicPanelSlot::createRichContentRow(const DynamicPanelItem &item, int w, QWidget *parent)
{
    auto *row = new ClickableRowView(parent);
    row->setObjectName("rich-content-row");
    row->setGeometry(0, 0, w, kRowHeight);
    row->layer()->setBackgroundColor(DesignColors::bgSoft());
    row->layer()->setCornerRadius(14);
    row->action = item.action;
    const bool hasAction = bool(item.action);
    const int H = kRowHeight;

    // A missing link, or one that yields no address, falls back to the emoji tile.
    const std::optional<QUrl> address = item.thumbnailURL ? ThumbnailLoader::thumbnailAddress(*item.thumbnailURL)
                                                          : std::nullopt;
    if (address) {
        auto *thumb = new QLabel(row);
        thumb->setObjectName("rich-row-thumbnail");
        thumb->setGeometry(flipFrame(10, 8, kTile, kTile, H));
        thumb->setScaledContents(true);
        ShellWidgets::setFill(thumb, DesignColors::divider(), 12);
        ThumbnailLoader::load(m_session, *address, thumb, kTile);
    } else {
        auto *tile = new EmojiTile(row);
        tile->setObjectName("rich-row-tile");
        tile->setGeometry(flipFrame(12, 14, 44, 44, H));
        auto *emoji = label(tile, item.icon, DesignTypography::systemFont(20), DesignColors::textDark());
        emoji->setAlignment(Qt::AlignCenter);
        // Centred in the 44-point tile: 9 + 26 + 9.
        emoji->setGeometry(flipFrame(0, 9, 44, 26, 44));
    }

    // Two lines at most, the second cut with an ellipsis; the whole title in the tooltip.
    auto *title = label(row, QString(), DesignTypography::systemFont(13, QFont::DemiBold), DesignColors::textDark());
    title->setObjectName("rich-row-title");
    title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Also the source from which layoutRichContentRow cuts the visible title, so it must hold the
    // full text; the subtitle works the same way.
    title->setToolTip(item.title);

    auto *subtitle = label(row, QString(), DesignTypography::systemFont(11, QFont::Medium),
                           hasAction ? DesignColors::blue() : DesignColors::textMuted());
    subtitle->setObjectName("rich-row-subtitle");
    subtitle->setToolTip(item.subtitle);

    if (hasAction) {
        auto *arrow = new QLabel(row);
        arrow->setObjectName("rich-row-arrow");
        QColor tint = DesignColors::blue();
        tint.setAlphaF(0.6);
        ShellWidgets::setSymbol(arrow, "arrow.up.right", tint, 14, "Open");
    }
    layoutRichContentRow(row, w);
    return row;
}

// Text starts 12 points after the picture: 10 + 56 + 12 = 78 beside a thumbnail, 12 + 44 + 12 = 68
// beside a tile. On the right it keeps 32 clear for the arrow, else 10. A row 480 wide with
// thumbnail and arrow leaves 480 - 78 - 32 = 370 for text.
void DynamicPanelSlot::layoutRichContentRow(ClickableRowView *row, int w)
{
    const int H = kRowHeight;
    row->resize(w, H);
    const bool thumbnail = row->findChild<QWidget *>("rich-row-thumbnail", Qt::FindDirectChildrenOnly) != nullptr;
    auto *arrow = row->findChild<QWidget *>("rich-row-arrow", Qt::FindDirectChildrenOnly);
    const int x = thumbnail ? 78 : 68;
    const int r = arrow ? 32 : 10;
    const int t = std::max(0, w - x - r);
    if (auto *title = row->findChild<QLabel *>("rich-row-title", Qt::FindDirectChildrenOnly)) {
        title->setGeometry(flipFrame(x, 22, t, 38, H));
        // Cut from the tooltip and not from the text on show, so words lost at a narrow width come
        // back when the row widens.
        title->setText(twoLines(QFontMetrics(title->font()), title->toolTip(), t));
    }
    if (auto *subtitle = row->findChild<QLabel *>("rich-row-subtitle", Qt::FindDirectChildrenOnly)) {
        subtitle->setGeometry(flipFrame(x, 6, t, 16, H));
        subtitle->setText(QFontMetrics(subtitle->font()).elidedText(subtitle->toolTip(), Qt::ElideRight, t));
    }
    if (arrow)
        arrow->setGeometry(flipFrame(w - 26, 29, 14, 14, H));
}
