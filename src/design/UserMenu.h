#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <functional>

// A small rounded menu in the design's look: a white panel with a hairline border and rows of a
// symbol, a title and an optional key equivalent. It pops up as a popup window (a click outside or
// Escape closes it), follows the pointer and the arrow keys, and runs an item's action after closing.
class UserMenu : public QWidget {
    Q_OBJECT
public:
    explicit UserMenu(const QString &title, QWidget *parent = nullptr);

    QString title() const { return m_title; }

    // keyEquivalent is the character shown after the title ("," shows as "Ctrl+,"); it also triggers
    // the item with Ctrl while the menu is open.
    void addItem(const QString &title, const QString &keyEquivalent, const QString &symbol,
                 std::function<void()> action);
    int count() const { return int(m_items.size()); }
    QString itemTitle(int index) const;
    QString itemSymbol(int index) const;
    QString itemShortcutText(int index) const;
    // The row of an item, in the menu's coordinates.
    QRect itemRect(int index) const;
    int highlighted() const { return m_highlighted; }
    void setHighlighted(int index);
    // Closes the menu, then runs the item's action.
    void trigger(int index);

    // Pops up over `view` with the menu's bottom-left corner at `location`, a point of the view given
    // with a bottom-left origin (y upwards), so a location above the view's top opens the menu above it.
    void popUp(QWidget *view, const QPointF &location);

    QSize sizeHint() const override;

    static constexpr int rowHeight = 28;
    static constexpr int padding = 6;
    static constexpr qreal cornerRadius = 10;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct Item {
        QString title;
        QString keyEquivalent;
        QString symbol;
        std::function<void()> action;
    };
    int itemAt(const QPoint &pos) const;
    void updateShape();
    // Each item's row for the accessibility layer over the row it draws.
    void placeItemViews();

    QString m_title;
    QList<Item> m_items;
    // Each item's row for the accessibility layer, in the items' order.
    QList<QWidget *> m_itemViews;
    int m_highlighted = -1;
};
