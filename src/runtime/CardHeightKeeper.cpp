/*
 * Turns geometry changes of a card's direct children into a new card height. One event filter sits
 * on the card, to learn of children coming and going, and on each child; both ways lead to fit(),
 * which resizes the card and shifts the page. The filter returns false throughout, so the widgets
 * still get their events.
 */
#include "runtime/CardHeightKeeper.h"

#include <QChildEvent>
#include <QEvent>
#include <QWidget>

#include <algorithm>

CardHeightKeeper::CardHeightKeeper(QWidget *card, int bottomMargin)
    : QObject(card)
    , m_card(card)
    , m_bottomMargin(bottomMargin)
{
    card->installEventFilter(this);
    for (QWidget *part : card->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        part->installEventFilter(this);
    fit();
}

bool CardHeightKeeper::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_card)
        return false;
    if (watched == m_card) {
        if (event->type() == QEvent::ChildAdded) {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            if (child->isWidgetType() && child != this)
                child->installEventFilter(this);
        }
        if (event->type() == QEvent::ChildRemoved)
            fit();
        return false;
    }
    switch (event->type()) {
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::Move:
    case QEvent::Resize:
        fit();
        break;
    default:
        break;
    }
    return false;
}

void CardHeightKeeper::fit()
{
    // Resizing the card can make it rearrange its parts, whose events would call fit() again in
    // the middle of this run.
    if (!m_card || m_fitting)
        return;
    m_fitting = true;
    int lowest = 0;
    // QRect::bottom() is y + height - 1, hence the + 1: a part at y 10, 40 high, gives 49 + 1 =
    // 50.
    for (QWidget *part : m_card->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (!part->isHidden())
            lowest = std::max(lowest, part->geometry().bottom() + 1);
    const int height = lowest + m_bottomMargin;
    const int oldHeight = m_card->height();
    const int delta = height - oldHeight;
    if (delta != 0) {
        const int oldBottom = m_card->y() + oldHeight;
        m_card->resize(m_card->width(), height);
        if (QWidget *page = m_card->parentWidget()) {
            for (QWidget *w : page->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                if (w != m_card && w->y() >= oldBottom)
                    w->move(w->x(), w->y() + delta);
            page->resize(page->width(), page->height() + delta);
        }
    }
    m_fitting = false;
}
