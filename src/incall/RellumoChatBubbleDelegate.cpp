/*
 * Turns rows of the chat model into pixels in two stages that share one set of numbers. measure
 * runs before a row enters the model and stores the bubble size and row height in it; sizeHint
 * later reads them back, and geometry splits the view's rectangle with the same paddings. paint
 * therefore has to use the fonts and constants that measure used, or text would spill out of its
 * bubble. Laid-out texts and the two avatars are cached between paints, the texts under their row
 * index.
 */
#include "incall/RellumoChatBubbleDelegate.h"

#include "design/DesignColors.h"
#include "design/DesignTypography.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPixmapCache>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// The paddings are added in measure and taken off again in geometry, so a change here reaches
// both.
constexpr int padLeft = 10;
constexpr int padRight = 10;
constexpr int padTop = 8;
constexpr int padBottom = 5;
constexpr int textToMeta = 3;
constexpr int metaSpacing = 4;

// Takes the colour by value, so a shared theme colour passed in keeps its own alpha.
QColor alpha(QColor c, qreal a)
{
    c.setAlphaF(float(a));
    return c;
}

// Lays the text out at the width, breaking inside a word only when it cannot fit; returns the height.
int layoutText(QTextLayout &layout, int width)
{
    // Lines are stacked by their own heights from y = 0, and the sum is rounded up so that a
    // fractional last line is not cut. An empty text may leave a height below one line, which
    // measure covers with its own minimum.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return int(std::ceil(y));
}

// The two labels share one line, so the taller font sets its height. The value is worked out on
// the first call and kept, which means an application object must exist by then for the font
// metrics.
int metaHeight()
{
    static const int h = std::max(QFontMetrics(RellumoChatBubbleDelegate::metadataFont()).height(),
                                  QFontMetrics(RellumoChatBubbleDelegate::timeFont()).height());
    return h;
}

} // namespace

RellumoChatBubbleDelegate::RellumoChatBubbleDelegate(const RellumoChatModel *model, QObject *parent)
    : QStyledItemDelegate(parent), m_model(model)
{
}

// The font getters are shared by measuring and painting, so a font changed here changes both
// together.
QFont RellumoChatBubbleDelegate::textFont()
{
    return DesignTypography::systemFont(13);
}

QFont RellumoChatBubbleDelegate::metadataFont()
{
    return DesignTypography::monospacedSystemFont(8);
}

// Bolder than the metadata next to it, so its width has to be measured with this font and not with
// metadataFont.
QFont RellumoChatBubbleDelegate::timeFont()
{
    return DesignTypography::monospacedSystemFont(8, QFont::DemiBold);
}

QFont RellumoChatBubbleDelegate::noticeFont()
{
    return DesignTypography::systemFont(10, QFont::Medium);
}

QFont RellumoChatBubbleDelegate::avatarFont()
{
    return DesignTypography::systemFont(12);
}

// The row must already hold its texts, since the sizes come from them. A message row is as tall as
// the larger of avatar and bubble: a bubble of 42 gives 42 + 6 = 48, or 52 for the first row with
// its top margin of 4.
void RellumoChatBubbleDelegate::measure(RellumoChatModel::Row &row, int viewportWidth, bool first)
{
    const int top = first ? topMargin : 0;
    if (row.notice) {
        const QFontMetrics fm(noticeFont());
        row.bubbleSize = QSize(fm.horizontalAdvance(row.text), fm.height());
        row.height = top + row.bubbleSize.height() + rowGap;
        return;
    }
    // A viewport 416 wide gives 400 × 0.72 − 20 = 268. One 100 wide would give 40, so the floor of
    // 60 applies.
    const int maxWidth = std::max(60, int((viewportWidth - 16) * 0.72 - 20));
    // Short texts keep one line; long ones wrap at the limit.
    const int textWidth = std::min(maxWidth, QFontMetrics(textFont()).horizontalAdvance(row.text) + 2);
    // The 2 spare pixels in textWidth keep a short text from wrapping through rounding of its
    // advance. A wrapped text gets its height from a real layout at that width, never below one
    // line of the font.
    QTextLayout layout(row.text, textFont());
    const int textHeight = std::max(layoutText(layout, textWidth), QFontMetrics(textFont()).height());
    const int metaWidth = QFontMetrics(metadataFont()).horizontalAdvance(row.metadataLabel) + metaSpacing +
                          QFontMetrics(timeFont()).horizontalAdvance(row.time);
    // A short text with long metadata widens the bubble to fit the metadata line, but not past the
    // limit; what still does not fit is elided in paint.
    const int contentWidth = std::min(maxWidth, std::max(textWidth, metaWidth));
    row.bubbleSize = QSize(contentWidth + padLeft + padRight,
                           padTop + textHeight + textToMeta + metaHeight() + padBottom);
    row.height = top + std::max(avatarSize, row.bubbleSize.height()) + rowGap;
}

// Needs a row that measure has filled. With a row rectangle from x = 0 and 400 wide, the content
// runs from 6 to 394: a microphone row has its avatar at 366 and its bubble ending at 360, another
// row its avatar at 6 and its bubble starting at 40.
RellumoChatBubbleDelegate::Geometry RellumoChatBubbleDelegate::geometry(const RellumoChatModel::Row &row,
                                                                        const QRect &rowRect, bool first)
{
    Geometry g;
    const QRect content = rowRect.adjusted(sideMargin, first ? topMargin : 0, -sideMargin, 0);
    const QSize bubble = row.bubbleSize;
    if (row.channel == RLAudioChannel::microphone) {
        // Right edges are computed as x + width because QRect::right() is one less than that.
        g.avatar = QRect(content.x() + content.width() - avatarSize, content.y(), avatarSize, avatarSize);
        g.bubble = QRect(g.avatar.x() - avatarGap - bubble.width(), content.y(), bubble.width(), bubble.height());
    } else {
        g.avatar = QRect(content.x(), content.y(), avatarSize, avatarSize);
        g.bubble = QRect(g.avatar.x() + avatarSize + avatarGap, content.y(), bubble.width(), bubble.height());
    }
    const QRect inner = g.bubble.adjusted(padLeft, padTop, -padRight, -padBottom);
    const int mh = metaHeight();
    // Undoes the sum made in measure: without paddings, gap and metadata line, the measured text
    // height is left.
    g.text = QRect(inner.x(), inner.y(), inner.width(), inner.height() - textToMeta - mh);
    const int timeWidth = QFontMetrics(timeFont()).horizontalAdvance(row.time);
    const int metaTop = inner.y() + inner.height() - mh;
    g.time = QRect(inner.x() + inner.width() - timeWidth, metaTop, timeWidth, mh);
    // The time keeps its full width and the metadata takes what remains, held at zero so that a
    // narrow bubble gives no negative width.
    g.metadata = QRect(inner.x(), metaTop, std::max(0, inner.width() - timeWidth - metaSpacing), mh);
    return g;
}

// The key holds the side and the pixel ratio, so screens with different scales get their own sharp
// pixmap. At a ratio of 2 the pixmap is 56 pixels wide while drawing still uses 28 logical units.
QPixmap RellumoChatBubbleDelegate::avatar(bool mine, qreal devicePixelRatio)
{
    // Emoji glyphs are decoded images: both avatars are drawn once and shared.
    const QString key = QStringLiteral("rellumo-avatar:%1:%2").arg(mine).arg(devicePixelRatio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = QPixmap(QSize(avatarSize, avatarSize) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is shared with the cache.
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QRect rect(0, 0, avatarSize, avatarSize);
        p.setPen(Qt::NoPen);
        p.setBrush(alpha(mine ? RLTheme::accentGreen() : RLTheme::accentBlue(), 0.15));
        p.drawEllipse(rect);
        p.setFont(avatarFont());
        p.setPen(RLTheme::textPrimary());
        p.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, mine ? QStringLiteral("🎤") : QStringLiteral("🖥"));
    }
    // The cache may drop the pixmap later; the next call then finds nothing and draws it again.
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// Returns a layout owned by the cache, valid until the next insert or clear, so the caller should
// draw it at once and not keep it. A changed width or text counts as a miss, and the insert then
// replaces the old entry for that row. With a limit of 64 and a cost of 1 each, the least recently
// used rows fall out first.
QTextLayout *RellumoChatBubbleDelegate::textLayout(int rowIndex, const RellumoChatModel::Row &row, int width) const
{
    // Rows on screen keep their laid-out text between paints.
    if (TextLayout *cached = m_layouts.object(rowIndex); cached && cached->width == width && cached->text == row.text)
        return &cached->layout;
    auto *entry = new TextLayout{row.text, width, QTextLayout(row.text, textFont())};
    layoutText(entry->layout, width);
    m_layouts.insert(rowIndex, entry);
    return &entry->layout;
}

void RellumoChatBubbleDelegate::forgetLayouts()
{
    m_layouts.clear();
}

// Answers from the stored sizes without laying out text, so the view can ask for many rows
// cheaply.
QSize RellumoChatBubbleDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= m_model->rowCount())
        return {};
    const RellumoChatModel::Row &row = m_model->row(index.row());
    return QSize(row.bubbleSize.width() + avatarSize + avatarGap + 2 * sideMargin, row.height);
}

// The view hands the same painter to row after row, so each path that changes it must restore it,
// the early return for a notice included.
void RellumoChatBubbleDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= m_model->rowCount())
        return;
    const RellumoChatModel::Row &row = m_model->row(index.row());
    const bool first = index.row() == 0;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    if (row.notice) {
        // The first row's rectangle includes the top margin, so the line is moved down by it, just
        // as measure counted it.
        const QRect line(option.rect.x() + sideMargin, option.rect.y() + (first ? topMargin : 0),
                         option.rect.width() - 2 * sideMargin, row.bubbleSize.height());
        painter->setFont(noticeFont());
        painter->setPen(RLTheme::textMuted());
        painter->drawText(line, Qt::AlignCenter | Qt::TextSingleLine, row.text);
        painter->restore();
        return;
    }
    const bool mine = row.channel == RLAudioChannel::microphone;
    const QColor &accent = mine ? RLTheme::accentGreen() : RLTheme::accentBlue();
    const Geometry g = geometry(row, option.rect, first);

    // The ratio comes from the device being painted on, which picks the matching cached avatar.
    painter->drawPixmap(g.avatar.topLeft(), avatar(mine, painter->device()->devicePixelRatioF()));

    QPen border(alpha(accent, 0.2));
    border.setWidthF(0.5);
    painter->setPen(border);
    painter->setBrush(alpha(accent, 0.08));
    // The inset of 0.25 is half the pen's width, which keeps the whole border inside the bubble.
    painter->drawRoundedRect(QRectF(g.bubble).adjusted(0.25, 0.25, -0.25, -0.25), 10, 10);

    painter->setPen(RLTheme::textPrimary());
    // The layout carries its own font but draws in the painter's pen colour, so the pen must be
    // set first.
    textLayout(index.row(), row, g.text.width())->draw(painter, g.text.topLeft());

    painter->setFont(metadataFont());
    painter->setPen(alpha(RLTheme::textMuted(), 0.5));
    const QString meta =
        QFontMetrics(metadataFont()).elidedText(row.metadataLabel, Qt::ElideRight, g.metadata.width());
    painter->drawText(g.metadata, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, meta);
    painter->setFont(timeFont());
    painter->setPen(alpha(RLTheme::textMuted(), 0.6));
    painter->drawText(g.time, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, row.time);
    painter->restore();
}
