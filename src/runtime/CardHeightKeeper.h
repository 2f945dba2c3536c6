#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Keeps a card of a scrolling page as tall as what it shows, a margin below its lowest shown part,
// and moves what stands below it on the page (and the page's end) by as much as the card grows or
// shrinks. Parts shown, hidden, moved or added later are followed. Owned by the card.
class CardHeightKeeper : public QObject {
public:
    CardHeightKeeper(QWidget *card, int bottomMargin);

    // Fits the card now.
    void fit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_card;
    int m_bottomMargin;
    bool m_fitting = false;
};
