/*
 * Lays out calendar days as columns with hours running down, all-day pills in a band on top and
 * timed events as blocks. setDays() stores the days and events, derives the shown hours, band
 * height and column width from them, and asks for a layout pass, which runs later from the event
 * loop or at once through layoutIfNeeded(). The pass replaces the child blocks and resizes the
 * view. Blocks are child widgets, while paintEvent() draws only the grid, headers and hour labels;
 * both work from the same config, so they line up.
 */
#include "calendar/CalendarTimeGridView.h"
#include "core/UserLocale.h"

#include "calendar/CalendarEventBlockView.h"
#include "core/Scheduler.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/FocusKeeper.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <tuple>

#include <algorithm>
#include <set>

namespace {
constexpr int kMaxAllDayPills = 3;

int wholeMinutes(const QDateTime &from, const QDateTime &to)
{
    // Seconds over 60, truncated towards zero.
    return int(from.secsTo(to) / 60);
}

// Both comparisons are strict, so an event from 9 to 10 does not overlap one from 10 to 11.
bool overlaps(const CalendarEvent &a, const CalendarEvent &b)
{
    return a.startDate < b.endDate && a.endDate > b.startDate;
}
} // namespace

CalendarTimeGridView::CalendarTimeGridView(const QRect &frame, QWidget *parent)
    : QWidget(parent)
{
    setGeometry(frame);
    // Without days paintEvent() draws nothing, so Qt must not assume that the view covers its
    // whole area.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void CalendarTimeGridView::setDays(const QList<QDateTime> &newDays, const QList<CalendarEvent> &newEvents,
                                   qreal availableWidth)
{
    days = newDays;
    events = newEvents;
    config.dayCount = int(days.size());
    std::tie(config.displayStartHour, config.displayEndHour) = displayHours(days, events);
    config.allDayHeight = allDayBandHeight(days, events);
    const qreal free = std::max<qreal>(0, availableWidth - config.timeColWidth - 2 * config.gridInset);
    // The days share the free width but never go below the minimum, so the view can grow wider
    // than availableWidth. With no days the division is by 1.
    m_dayColWidth = std::max(config.dayColMinWidth, free / std::max<qsizetype>(days.size(), 1));
    update();
    setNeedsLayout();
}

void CalendarTimeGridView::setNeedsLayout()
{
    // One posted event serves all changes made before it arrives, so repeated setDays() calls cost
    // one rebuild.
    if (m_layoutPending)
        return;
    m_layoutPending = true;
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

// For a caller that needs the blocks and the size right away. The event already posted then finds
// the flag cleared and does nothing.
void CalendarTimeGridView::layoutIfNeeded()
{
    if (m_layoutPending)
        layoutPass();
}

bool CalendarTimeGridView::event(QEvent *e)
{
    if (e->type() == QEvent::LayoutRequest) {
        if (m_layoutPending)
            layoutPass();
        return true;
    }
    return QWidget::event(e);
}

// Starts from 7 to 19 and widens to whole hours to take in every timed event: a start at 6:45 (405
// minutes) gives 405 / 60 = 6, an end at 19:20 (1160) gives (1160 + 59) / 60 = 20. All-day events
// don't count.
std::pair<int, int> CalendarTimeGridView::displayHours(const QList<QDateTime> &days, const QList<CalendarEvent> &events)
{
    int first = 7 * 60;
    int last = 19 * 60;
    const QList<QList<CalendarEvent>> perDay = eventsByDay(days, events);
    for (int i = 0; i < days.size(); ++i) {
        const QDateTime dayStart = days[i].date().startOfDay();
        for (const CalendarEvent &e : perDay[i]) {
            if (e.isAllDay)
                continue;
            const int startMin = std::clamp(wholeMinutes(dayStart, e.startDate), 0, 1440);
            // Counts at least 15 minutes, as timedBlockFrame() does, so a very short event at the
            // edge still widens the range. An event that runs past midnight stops at 1440 here.
            const int endMin = std::clamp(std::max(wholeMinutes(dayStart, e.endDate), startMin + 15), 0, 1440);
            first = std::min(first, startMin);
            last = std::max(last, endMin);
        }
    }
    return {first / 60, std::min(24, (last + 59) / 60)};
}

qreal CalendarTimeGridView::allDayBandHeight(const QList<QDateTime> &days, const QList<CalendarEvent> &events)
{
    // Room for the most pills any day shows (three at most), 6 above them and 8 under the last,
    // so the first hour's blocks start below every pill; 34 at least.
    qsizetype most = 0;
    for (const QList<CalendarEvent> &day : eventsByDay(days, events))
        most = std::max(most, std::count_if(day.cbegin(), day.cend(), [](const CalendarEvent &e) { return e.isAllDay; }));
    most = std::min<qsizetype>(most, kMaxAllDayPills);
    // Pills are 18 high at steps of 20, hence the 2 taken off. Three give 6 + 60 - 2 + 8 = 72 and
    // two give 52; one gives 32 and takes the minimum of 34.
    return std::max<qreal>(34, most > 0 ? 6 + 20 * most - 2 + 8 : 0);
}

QSize CalendarTimeGridView::layoutSize() const
{
    const int hourCount = config.displayEndHour - config.displayStartHour;
    const qreal w = config.timeColWidth + 2 * config.gridInset + m_dayColWidth * days.size();
    const qreal h = config.headerHeight + config.allDayHeight + config.hourRowHeight * std::max(hourCount, 1)
        + config.gridInset;
    return QSizeF(w, h).toSize();
}

void CalendarTimeGridView::layoutPass()
{
    // Cleared first, so a setNeedsLayout() made during the rebuild posts a new pass instead of
    // being lost.
    m_layoutPending = false;
    {
        // The blocks are made anew: a focused one hands the focus to its event's new block, and
        // Tab goes through them in the order they are made, which is time order.
        const FocusKeeper keeper(this, FocusKeeper::Order::asMade);
        rebuildEventBlocks();
    }
    resize(layoutSize());
}

// Puts an event into each day it touches, so one across midnight appears in both. An end exactly
// at midnight does not reach the next day: all-day from 1 May to 2 May fills only 1 May. Within a
// day the events keep their incoming order.
QList<QList<CalendarEvent>> CalendarTimeGridView::eventsByDay(const QList<QDateTime> &days,
                                                              const QList<CalendarEvent> &events)
{
    QList<QList<CalendarEvent>> perDay(days.size());
    QList<QPair<QDateTime, QDateTime>> bounds;
    for (const QDateTime &day : days) {
        const QDateTime start = day.date().startOfDay();
        QDateTime end = start.date().addDays(1).startOfDay();
        if (!end.isValid())
            end = start;
        bounds.append({start, end});
    }
    for (const CalendarEvent &e : events)
        for (int i = 0; i < days.size(); ++i)
            if (e.startDate < bounds[i].second && e.endDate > bounds[i].first)
                perDay[i].append(e);
    return perDay;
}

// Gives overlapping events side-by-side columns; the input must be sorted by start. Take A 9:00 to
// 10:00, B 9:30 to 11:00 and C 10:00 to 10:30. A takes column 0 and B column 1; A has ended when C
// starts, so C reuses column 0. The first counts are 1, 2 and 2.
QList<CalendarTimeGridView::LayoutItem> CalendarTimeGridView::layoutColumns(const QList<CalendarEvent> &sorted)
{
    struct Active {
        const CalendarEvent *event;
        int column;
    };
    QList<Active> active;
    QList<LayoutItem> out;
    QList<int> provisional;
    for (const CalendarEvent &e : sorted) {
        // Columns of events that have ended become free. This relies on the sort: no later event
        // can start early enough to meet a removed one.
        active.removeIf([&](const Active &a) { return a.event->endDate <= e.startDate; });
        std::set<int> used;
        for (const Active &a : active)
            used.insert(a.column);
        int column = 0;
        while (used.count(column))
            ++column;
        active.append({&e, column});
        int largest = 0;
        for (const Active &a : active)
            largest = std::max(largest, a.column);
        out.append({e, column, largest + 1});
        provisional.append(largest + 1);
    }
    // The first pass can't know of later events, so each event now takes the largest count among
    // those it overlaps, itself included. In the example A rises from 1 to 2 and no longer spans
    // the full width under B.
    for (int i = 0; i < out.size(); ++i) {
        int columns = 0;
        for (int j = 0; j < out.size(); ++j)
            if (overlaps(out[i].event, out[j].event))
                columns = std::max(columns, provisional[j]);
        // A zero-length event does not overlap even itself; if it meets no other, the count is 0
        // and the first pass's value is used.
        out[i].columns = std::max(columns == 0 ? provisional[i] : columns, 1);
    }
    return out;
}

std::optional<QRectF> CalendarTimeGridView::timedBlockFrame(const Config &config, qreal dayColWidth, int dayIndex,
                                                            const QDateTime &dayStart, const LayoutItem &item)
{
    // Minutes from this day's start, cut to the day: 22:00 to 02:00 gives 1320 to 1440 on the
    // first day and 0 to 120 on the second.
    const int startMin = std::clamp(wholeMinutes(dayStart, item.event.startDate), 0, 1440);
    const int endRaw = std::clamp(wholeMinutes(dayStart, item.event.endDate), 0, 1440);
    // May pass 1440, as 23:50 plus 15 minutes gives 1445; visibleEnd cuts it to the shown hours.
    const int endMin = std::max(endRaw, startMin + 15);
    const int displayStart = config.displayStartHour * 60;
    const int displayEnd = config.displayEndHour * 60;
    if (!(displayStart < endMin && startMin < displayEnd))
        return std::nullopt;
    const int visibleStart = std::max(startMin, displayStart);
    const int visibleEnd = std::min(endMin, displayEnd);
    const qreal ppm = config.hourRowHeight / 60.0;
    // A day 112 wide with two columns gives (112 - 12) / 2 = 50 each: blocks 44 wide, at 6 and 56
    // from the day's left edge, with 6 between them.
    const qreal subWidth = (dayColWidth - 12) / std::max(item.columns, 1);
    const qreal left = config.gridInset + config.timeColWidth + dayColWidth * dayIndex;
    const qreal gridTop = config.headerHeight + config.allDayHeight;
    // The 2 added on top and the 4 taken from the height leave a gap of 2 at each end. The minimum
    // height of 28 can make a short block reach below its own end time.
    return QRectF(left + 6 + subWidth * item.column, gridTop + ppm * (visibleStart - displayStart) + 2, subWidth - 6,
                  std::max(ppm * (visibleEnd - visibleStart) - 4, 28.0));
}

QRectF CalendarTimeGridView::allDayPillFrame(const Config &config, qreal dayColWidth, int dayIndex, int k)
{
    const qreal left = config.gridInset + config.timeColWidth + dayColWidth * dayIndex;
    return QRectF(left + 6, config.headerHeight + 6 + 20 * k, dayColWidth - 12, 18);
}

void CalendarTimeGridView::rebuildEventBlocks()
{
    // Deletes all direct child widgets, so no other widget can be kept as a child of this view.
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        delete child;
    if (days.isEmpty())
        return;
    const QList<QList<CalendarEvent>> perDay = eventsByDay(days, events);
    auto place = [this](CalendarEventBlockView *view, const QRectF &frame) {
        view->move(frame.topLeft().toPoint());
        // The connection lasts only as long as the block, so a rebuild has nothing to disconnect.
        connect(view, &QAbstractButton::clicked, this, [this, view] { eventBlockClicked(view); });
        view->show();
    };
    // Made day by day, each day's pills before its timed blocks in the order they start: the order
    // in which they are read. A pill reaches into its own day's first hour only, under its blocks.
    for (int i = 0; i < days.size(); ++i) {
        int k = 0;
        for (const CalendarEvent &e : perDay[i]) {
            if (!e.isAllDay)
                continue;
            // Further all-day events get no pill; allDayBandHeight() reserves room for the same
            // maximum.
            if (k == kMaxAllDayPills)
                break;
            const QRectF frame = allDayPillFrame(config, m_dayColWidth, i, k++);
            place(new CalendarEventBlockView(e, CalendarEventBlockView::Kind::allDayPill, frame.size(), this), frame);
        }
        QList<CalendarEvent> timed;
        for (const CalendarEvent &e : perDay[i])
            if (!e.isAllDay)
                timed.append(e);
        // layoutColumns() needs this order. Equal starts keep the order in which the events were
        // given.
        std::stable_sort(timed.begin(), timed.end(),
                         [](const CalendarEvent &a, const CalendarEvent &b) { return a.startDate < b.startDate; });
        const QDateTime dayStart = days[i].date().startOfDay();
        for (const LayoutItem &item : layoutColumns(timed)) {
            const std::optional<QRectF> frame = timedBlockFrame(config, m_dayColWidth, i, dayStart, item);
            if (!frame)
                continue;
            place(new CalendarEventBlockView(item.event, CalendarEventBlockView::Kind::timedBlock, frame->size(), this),
                  *frame);
        }
    }
}

// Finds the event by the block's object name, which has to be the event's id. The view is passed
// on along with the event.
void CalendarTimeGridView::eventBlockClicked(QWidget *view)
{
    if (!view || view->objectName().isEmpty())
        return;
    for (const CalendarEvent &e : events) {
        if (e.id == view->objectName()) {
            if (onSelectEvent)
                onSelectEvent(e, view);
            return;
        }
    }
}

void CalendarTimeGridView::paintEvent(QPaintEvent *pe)
{
    if (days.isEmpty())
        return;
    QPainter p(this);
    p.fillRect(pe->rect(), DesignColors::bgWhite());
    p.fillRect(QRectF(0, 0, width(), gridTop()), Qt::white);

    const int hourCount = config.displayEndHour - config.displayStartHour;
    QPainterPath lines;
    // One line more than there are days, to close the last column. The added 0.5 centres a line of
    // width 1 on a pixel.
    for (int i = 0; i <= days.size(); ++i) {
        lines.moveTo(dayLeft(i) + 0.5, gridTop());
        lines.lineTo(dayLeft(i) + 0.5, height() - config.gridInset);
    }
    for (int h = 0; h <= std::max(hourCount, 1); ++h) {
        const qreal y = gridTop() + config.hourRowHeight * h + 0.5;
        lines.moveTo(config.gridInset, y);
        lines.lineTo(width() - config.gridInset, y);
    }
    p.setPen(QPen(QColor::fromRgbF(0.9f, 0.9f, 0.9f), 1));
    p.drawPath(lines);
    p.setPen(QPen(QColor::fromRgbF(0.86f, 0.86f, 0.86f), 1));
    p.drawLine(QPointF(left() + 0.5, 0), QPointF(left() + 0.5, height()));

    const QLocale locale;
    const QDate today = Scheduler::shared().now().date();
    p.setFont(DesignTypography::font(12, QFont::DemiBold));
    for (int i = 0; i < days.size(); ++i) {
        p.setPen(days[i].date() == today ? DesignColors::primary() : DesignColors::textMuted());
        p.drawText(QRectF(dayLeft(i) + 10, 12, m_dayColWidth - 20, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   locale.toString(days[i], QStringLiteral("ddd d")));
    }
    QColor muted = DesignColors::textMuted();
    muted.setAlphaF(0.85f);
    p.setPen(muted);
    p.setFont(DesignTypography::monospacedFont(11, QFont::Medium));
    // Includes the closing hour. Each label is 16 high and starts 8 above its line, so its text is
    // centred on the line.
    for (int h = config.displayStartHour; h <= config.displayEndHour; ++h) {
        p.drawText(QRectF(config.gridInset, gridTop() + config.hourRowHeight * (h - config.displayStartHour) - 8,
                          config.timeColWidth - 8, 16),
                   Qt::AlignLeft | Qt::AlignVCenter, UserLocale::time(QTime(h, 0), QStringLiteral("h Ap")));
    }
}
