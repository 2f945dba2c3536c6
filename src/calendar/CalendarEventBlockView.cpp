#include "calendar/CalendarEventBlockView.h"

#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/FocusMark.h"
#include "design/PlainLabel.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {
constexpr qreal kTimeHeight = 14;
constexpr qreal kTitleLineHeight = 16;
constexpr qreal kTextGap = 2;

// A frame given from the bottom-left corner of a box of height h, as a top-left frame.
QRectF fromBottom(qreal x, qreal y, qreal w, qreal h, qreal boxHeight)
{
    return QRectF(x, boxHeight - y - h, w, h);
}

void drawLines(QPainter &p, const QRectF &rect, const QStringList &lines, const QFont &font, Qt::Alignment vertical)
{
    const QFontMetricsF fm(font);
    if (lines.size() == 1) {
        p.drawText(rect, Qt::AlignLeft | vertical | Qt::TextSingleLine, lines.first());
        return;
    }
    // The layout gave the rectangle room for every line.
    qreal y = rect.top();
    for (const QString &line : lines) {
        p.drawText(QRectF(rect.left(), y, rect.width(), fm.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   line);
        y += fm.height();
    }
}
} // namespace

CalendarEventBlockView::CalendarEventBlockView(const CalendarEvent &event, Kind kind, QSizeF size, QWidget *parent)
    : QAbstractButton(parent), m_event(event), m_kind(kind), m_text(layoutFor(kind, size))
{
    setObjectName(event.id);
    resize(size.toSize());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The block draws no focus frame of its own.
    FocusMark::attach(this);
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

QStringList CalendarEventBlockView::titleLines(const QString &text, const QFont &font, qreal width, int maxLines)
{
    // Lines break between words only. The last line, or a line whose first word is too long for
    // it, ends with "…" after the words that fit.
    const QFontMetricsF fm(font);
    const QString ellipsis = QStringLiteral("…");
    const QStringList words = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList lines;
    qsizetype next = 0;
    while (next < words.size() && lines.size() < std::max(maxLines, 1)) {
        const bool lastLine = lines.size() == std::max(maxLines, 1) - 1;
        QString line;
        qsizetype end = next;
        while (end < words.size()) {
            const QString candidate = line.isEmpty() ? words[end] : line + QLatin1Char(' ') + words[end];
            if (fm.horizontalAdvance(candidate) > width)
                break;
            line = candidate;
            ++end;
        }
        if (end == words.size()) {
            lines << line;
            next = end;
            break;
        }
        if (line.isEmpty() || lastLine) {
            // What is left does not fit: the words that do, then "…"; when not even the first
            // word fits with "…", the rest is cut with "…" where it meets the edge (between
            // graphemes), never shown bare.
            QString cut = line;
            while (!cut.isEmpty() && fm.horizontalAdvance(cut + ellipsis) > width) {
                const qsizetype space = cut.lastIndexOf(QLatin1Char(' '));
                cut = space > 0 ? cut.left(space) : QString();
            }
            const QString rest = QStringList(words.mid(next)).join(QLatin1Char(' '));
            lines << (cut.isEmpty() ? fm.elidedText(rest, Qt::ElideRight, width) : cut + ellipsis);
            next = words.size();
            break;
        }
        lines << line;
        next = end;
    }
    return lines;
}

QString CalendarEventBlockView::fittingTime(const QString &time, const QFont &font, qreal width)
{
    // The whole time, else without its last part (the AM/PM mark), else nothing: never cut inside.
    const QFontMetricsF fm(font);
    QString shown = time.trimmed();
    while (!shown.isEmpty() && fm.horizontalAdvance(shown) > width) {
        const qsizetype space = shown.lastIndexOf(QLatin1Char(' '));
        shown = space > 0 ? shown.left(space).trimmed() : QString();
    }
    return shown;
}

QFont CalendarEventBlockView::timeFont(Kind kind)
{
    return kind == Kind::weekBlock ? DesignTypography::systemFont(11, QFont::DemiBold)
                                   : DesignTypography::monospacedFont(11, QFont::Medium);
}

QFont CalendarEventBlockView::titleFont(Kind kind)
{
    switch (kind) {
    case Kind::allDayPill:
        return DesignTypography::font(12);
    case Kind::timedBlock:
        return DesignTypography::font(12, QFont::DemiBold);
    case Kind::weekBlock:
        break;
    }
    return DesignTypography::systemFont(12, QFont::Medium);
}

QString CalendarEventBlockView::shownTime() const
{
    if (m_text.timeRect.isEmpty())
        return {};
    return fittingTime(timeText(), timeFont(m_kind), m_text.timeRect.width());
}

QStringList CalendarEventBlockView::shownTitleLines() const
{
    return titleLines(m_event.title, titleFont(m_kind), m_text.titleRect.width(), m_text.titleLines);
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
            // The time on top and the title under it in as many whole lines of the title's font
            // as fit (two at most); the margins close up to 4 when that makes room for a second
            // line, and further in short blocks so the two never meet.
            const qreal line = QFontMetricsF(titleFont(kind)).height();
            const auto linesWith = [&](qreal margin) {
                return std::clamp(int(std::floor((h - 2 * margin - kTimeHeight - kTextGap) / line)), 1, 2);
            };
            qreal margin = std::clamp((h - kTimeHeight - kTextGap - kTitleLineHeight) / 2, 1.0, 6.0);
            if (linesWith(margin) < 2 && linesWith(std::min(margin, 4.0)) == 2)
                margin = std::min(margin, 4.0);
            t.timeRect = QRectF(8, margin, textWidth, kTimeHeight);
            const qreal titleTop = t.timeRect.bottom() + kTextGap;
            t.titleRect = QRectF(8, titleTop, textWidth, h - margin - titleTop);
            t.titleLines = linesWith(margin);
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
        p.setFont(timeFont(m_kind));
        p.setPen(colour);
        p.drawText(m_text.timeRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownTime());
    }
    const QColor titleColour =
        m_kind == Kind::weekBlock ? QColor::fromRgbF(0.15f, 0.15f, 0.15f) : DesignColors::textDark();
    p.setFont(titleFont(m_kind));
    p.setPen(titleColour);
    const Qt::Alignment vertical = m_kind == Kind::timedBlock && m_text.titleLines == 2 ? Qt::AlignTop : Qt::AlignVCenter;
    drawLines(p, m_text.titleRect, shownTitleLines(), titleFont(m_kind), vertical);
}
