/*
 * Turns the owner's day columns into a row of cards of one width and one height. A request for
 * layout sets a pending flag and posts an event; when that arrives, or layoutIfNeeded is called
 * sooner, render deletes the old cards and builds new ones from columns. It measures every card
 * first, places the contents once the tallest is known, then sizes the widget to hold the row. A
 * click on a block is traced back to its event by object name and passed to onSelectEvent.
 * Changing columns alone redraws nothing.
 */
#include "calendar/CalendarWeekView.h"

#include "calendar/CalendarEventBlockView.h"
#include "core/Scheduler.h"
#include "design/DesignTypography.h"
#include "design/FocusKeeper.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLocale>

#include <algorithm>

namespace {
// Maps a white level from 0 to 1 to a style sheet colour: 0.92 gives 234.6, rounded to 235, and
// the one argument fills all three places.
QString grey(qreal white)
{
    const int v = qRound(white * 255);
    return QStringLiteral("rgb(%1,%1,%1)").arg(v);
}

// A frame given from the bottom-left corner of a card of height h, as a top-left frame.
QRect fromBottom(qreal x, qreal y, qreal w, qreal h, qreal cardHeight)
{
    // In a card 120 high, a 16-high label with y 10 gets its top at 120 - 10 - 16 = 94.
    return QRectF(x, cardHeight - y - h, w, h).toRect();
}
} // namespace

CalendarWeekView::CalendarWeekView(const QRect &frame, QWidget *parent)
    : QWidget(parent), weekStart(Scheduler::shared().now())
{
    setGeometry(frame);
}

void CalendarWeekView::setNeedsLayout()
{
    // Requests made before the posted event arrives share one pass.
    if (m_layoutPending)
        return;
    m_layoutPending = true;
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

void CalendarWeekView::layoutIfNeeded()
{
    if (m_layoutPending) {
        // Cleared before rendering, so a request made during the pass can post another. After a
        // direct call the event still in the queue finds the flag down and does nothing.
        m_layoutPending = false;
        render();
    }
}

bool CalendarWeekView::event(QEvent *e)
{
    if (e->type() == QEvent::LayoutRequest) {
        layoutIfNeeded();
        return true;
    }
    return QWidget::event(e);
}

void CalendarWeekView::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    // The resize at the end of render can arrive here while the pass still runs; it must not ask
    // for another one.
    if (!m_rendering)
        setNeedsLayout();
}

void CalendarWeekView::render()
{
    m_rendering = true;
    // The cards are made anew: a focused block hands the focus to its event's new block, and Tab
    // goes through the blocks day by day in their order.
    const FocusKeeper keeper(this, FocusKeeper::Order::asMade);
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        delete child;
    const int n = std::max<int>(int(columns.size()), 7);
    const qreal gaps = (n - 1) * 10;
    // With seven cards and a width of 1204, 24 for the margins and 60 for the gaps leave 1120, so
    // 160 each. A narrower widget keeps 160 and is widened at the end; fewer than seven days still
    // count as seven.
    const qreal cardWidth = std::max(std::max<qreal>(0, width() - 24 - gaps) / n, 160.0);
    const QDate today = Scheduler::shared().now().date();
    const QLocale locale;
    // Kept for each card until the common height is known, because positions counted from the
    // bottom can't become frames before that.
    struct Card {
        QWidget *card;
        qreal contentHeight;
        QList<QPair<QWidget *, qreal>> fromBottom;  // each child with its y from the card's bottom
    };
    QList<Card> cards;
    for (int i = 0; i < columns.size(); ++i) {
        const DayColumn &column = columns[i];
        auto *card = new QWidget(this);
        card->setObjectName("dayCard");
        card->setAttribute(Qt::WA_StyledBackground);
        // The selector names the card itself, so its border and rounded corners don't spread to
        // the labels and blocks inside.
        card->setStyleSheet(QStringLiteral("QWidget#dayCard { background: white; border: 1px solid %1; border-radius: 12px; }")
                                .arg(grey(0.92)));
        Card c{card, 0, {}};
        auto *dayLabel = new QLabel(locale.toString(column.date, QStringLiteral("ddd d")), card);
        dayLabel->setTextFormat(Qt::PlainText);
        dayLabel->setFont(DesignTypography::systemFont(12, QFont::DemiBold));
        dayLabel->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(grey(0.35)));
        dayLabel->resize(int(cardWidth - 24), 16);
        c.fromBottom.append({dayLabel, 10});
        dayLabel->setProperty("x", 12);
        if (column.date.date() == today) {
            auto *badge = new QLabel(QStringLiteral("Today"), card);
            badge->setObjectName("todayBadge");
            badge->setAlignment(Qt::AlignCenter);
            badge->setFont(DesignTypography::systemFont(10, QFont::DemiBold));
            badge->setStyleSheet(QStringLiteral("color: rgb(52,199,89); background: rgba(52,199,89,0.12); border: none; border-radius: 6px;"));
            badge->resize(46, 18);
            badge->setProperty("x", cardWidth - 58);
            c.fromBottom.append({badge, 8});
        }
        // The first block starts 34 above the bottom edge, clear of the day label, which takes up
        // 10 to 26; later blocks stack upwards.
        qreal y = 34;
        if (!column.events.isEmpty()) {
            for (const CalendarEvent &e : column.events) {
                auto *block = new CalendarEventBlockView(e, CalendarEventBlockView::Kind::weekBlock,
                                                         QSizeF(cardWidth - 24, 58), card);
                connect(block, &QAbstractButton::clicked, this, [this, block] { eventClicked(block); });
                block->setProperty("x", 12);
                c.fromBottom.append({block, y});
                y += block->height() + 10;
            }
        } else {
            auto *none = new QLabel(QStringLiteral("No events"), card);
            none->setObjectName("noEvents");
            none->setFont(DesignTypography::systemFont(12));
            none->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(grey(0.6)));
            none->resize(int(cardWidth - 24), 16);
            none->setProperty("x", 12);
            c.fromBottom.append({none, 42});
            y = 74;
        }
        // Two 58-high blocks bring y to 34 + 68 + 68 = 170, so the card needs 182; an empty day
        // needs 86 and gets the minimum of 120.
        c.contentHeight = std::max(y + 12, 120.0);
        card->setGeometry(QRectF(12 + (cardWidth + 10) * i, 12, cardWidth, c.contentHeight).toRect());
        cards.append(c);
    }
    qreal tallest = 0;
    for (const Card &c : cards)
        tallest = std::max(tallest, c.contentHeight);
    // Every card takes the tallest height; the positions inside count from the bottom edge.
    for (const Card &c : cards) {
        c.card->resize(c.card->width(), int(tallest));
        for (const auto &[child, y] : c.fromBottom)
            child->setGeometry(fromBottom(child->property("x").toReal(), y, child->width(), child->height(), tallest));
        // Children added to a widget already on screen stay hidden until shown; showing the card
        // brings up its contents too.
        c.card->show();
    }
    // Only ever widens, but the height follows the tallest card both ways; with no columns it is
    // 24.
    resize(int(std::max<qreal>(width(), cardWidth * n + 24 + gaps)), int(tallest + 24));
    m_rendering = false;
}

void CalendarWeekView::eventClicked(QWidget *view)
{
    if (!view || view->objectName().isEmpty())
        return;
    for (const DayColumn &column : columns)
        for (const CalendarEvent &e : column.events)
            if (e.id == view->objectName()) {
                if (onSelectEvent)
                    onSelectEvent(e, view);
                return;
            }
}
