#include "calendar/CalendarEventBlockView.h"

#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/PlainLabel.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>

namespace {
constexpr qreal kTimeHeight = 14;
constexpr qreal kTitleLineHeight = 16;
constexpr qreal kTextGap = 2;

// A frame given from the bottom-left corner of a box of height h, as a top-left frame.
QRectF fromBottom(qreal x, qreal y, qreal w, qreal h, qreal boxHeight)
{
    return QRectF(x, boxHeight - y - h, w, h);
}

// Up to maxLines lines of text wrapped into the rectangle; the last shown line is cut with "…"
// when text remains.
void drawWrapped(QPainter &p, const QRectF &rect, const QString &text, const QFont &font, int maxLines,
                 Qt::Alignment vertical)
{
    const QFontMetricsF fm(font);
    if (maxLines <= 1) {
        const QString shown = fm.elidedText(QString(text).replace('\n', ' '), Qt::ElideRight, rect.width());
        p.drawText(rect, Qt::AlignLeft | vertical | Qt::TextSingleLine, shown);
        return;
    }
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    int consumed = 0;
    int lastStart = 0;
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(rect.width());
        lines << text.mid(line.textStart(), line.textLength());
        lastStart = line.textStart();
        consumed = line.textStart() + line.textLength();
    }
    layout.endLayout();
    if (consumed < text.size() && !lines.isEmpty())
        lines.last() = fm.elidedText(text.mid(lastStart).simplified(), Qt::ElideRight, rect.width());
    qreal y = rect.top();
    for (const QString &line : lines) {
        if (y + fm.height() > rect.bottom() + fm.height() / 2)
            break;
        p.drawText(QRectF(rect.left(), y, rect.width(), fm.height()), Qt::AlignLeft | Qt::AlignTop,
                   fm.elidedText(line.trimmed(), Qt::ElideRight, rect.width()));
        y += fm.height();
    }
}
} // namespace

CalendarEventBlockView::CalendarEventBlockView(const CalendarEvent &event, Kind kind, QSizeF size, QWidget *parent)
    : QWidget(parent), m_event(event), m_kind(kind), m_text(layoutFor(kind, size))
{
    setObjectName(event.id);
    resize(size.toSize());
    setCursor(Qt::PointingHandCursor);
    // A cut title can be read whole, and the block is named for screen readers.
    setToolTip(event.title);
    setAccessibleName(event.title.isEmpty() ? timeText() : event.title + QStringLiteral(", ") + timeText());
}

QString CalendarEventBlockView::timeText() const
{
    if (m_kind == Kind::weekBlock && m_event.isAllDay)
        return QStringLiteral("All day");
    return m_event.timeString();
}

CalendarEventBlockView::TextLayout CalendarEventBlockView::layoutFor(Kind kind, QSizeF size)
{
    const qreal w = size.width();
    const qreal h = size.height();
    TextLayout t;
    switch (kind) {
    case Kind::allDayPill:
        t.titleRect = fromBottom(8, 2, w - 16, 14, h);
        break;
    case Kind::weekBlock:
        t.timeRect = fromBottom(10, 38, w - 20, 14, h);
        t.titleRect = fromBottom(10, 12, w - 20, 18, h);
        break;
    case Kind::timedBlock: {
        const qreal textWidth = std::max(w - 16, 0.0);
        if (h < 34) {
            t.titleRect = fromBottom(8, h / 2 - 8, textWidth, 16, h);
        } else {
            // The time on top and the title under it; short blocks close the margins so the two
            // never meet.
            const qreal margin = std::clamp((h - kTimeHeight - kTextGap - kTitleLineHeight) / 2, 1.0, 6.0);
            t.timeRect = QRectF(8, margin, textWidth, kTimeHeight);
            const qreal titleTop =
                std::max(t.timeRect.bottom() + kTextGap, h - margin - std::max(h - 30, kTitleLineHeight));
            const qreal titleHeight = h - margin - titleTop;
            t.titleRect = QRectF(8, titleTop, textWidth, titleHeight);
            t.titleLines = titleHeight < 22 ? 1 : 2;
        }
        break;
    }
    }
    return t;
}

void CalendarEventBlockView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = m_event.color.isValid() ? m_event.color : DesignColors::primary();
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = m_kind == Kind::allDayPill ? 9 : 10;
    const qreal borderAlpha = m_kind == Kind::timedBlock ? 0.3 : 0.25;
    const qreal fillAlpha = m_kind == Kind::weekBlock ? 0.1 : 0.12;

    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    p.fillPath(shape, Qt::white);
    p.fillPath(shape, withAlpha(colour, fillAlpha));
    if (m_kind != Kind::allDayPill) {
        // The accent bar, clipped to the rounded box so only its left corners round.
        p.save();
        p.setClipPath(shape);
        p.fillRect(QRectF(0, 0, m_kind == Kind::weekBlock ? 4 : 3, height()), colour);
        p.restore();
    }
    p.setPen(QPen(withAlpha(colour, borderAlpha), 1));
    p.drawPath(shape);

    if (!m_text.timeRect.isEmpty()) {
        const QFont timeFont = m_kind == Kind::weekBlock ? DesignTypography::systemFont(11, QFont::DemiBold)
                                                         : DesignTypography::monospacedFont(11, QFont::Medium);
        p.setFont(timeFont);
        p.setPen(colour);
        p.drawText(m_text.timeRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetricsF(timeFont).elidedText(timeText(), Qt::ElideRight, m_text.timeRect.width()));
    }
    QFont titleFont;
    QColor titleColour = DesignColors::textDark();
    switch (m_kind) {
    case Kind::allDayPill:
        titleFont = DesignTypography::font(12);
        break;
    case Kind::timedBlock:
        titleFont = DesignTypography::font(12, QFont::DemiBold);
        break;
    case Kind::weekBlock:
        titleFont = DesignTypography::systemFont(12, QFont::Medium);
        titleColour = QColor::fromRgbF(0.15f, 0.15f, 0.15f);
        break;
    }
    p.setFont(titleFont);
    p.setPen(titleColour);
    const Qt::Alignment vertical = m_kind == Kind::timedBlock && m_text.titleLines == 2 ? Qt::AlignTop : Qt::AlignVCenter;
    drawWrapped(p, m_text.titleRect, m_event.title, titleFont, m_text.titleLines, vertical);
}
