#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

// The keyboard stays where it was in an area whose controls are built anew (a list refreshed, a
// page rebuilt). Made before the old controls go, it takes the focus off them, so that hiding them
// hands it to no other control of the window; when it goes, after the new controls are built,
// the area's controls take the area's place in Tab's order, and the focus goes to the control of
// the same name in the same item (row, card), else to the control now in its place, without
// scrolling anything: the view stays where the user left it.
class FocusKeeper {
public:
    // How the area's controls follow one another in Tab's order.
    enum class Order {
        // As they read: the area's items (its own children) top to bottom and then left to right,
        // each item's controls in the order they had (an item makes them as they read).
        reading,
        // In the order the area made them (a calendar's events in time order, day by day).
        asMade,
    };

    explicit FocusKeeper(QWidget *area, Order order = Order::reading);
    ~FocusKeeper();
    FocusKeeper(const FocusKeeper &) = delete;
    FocusKeeper &operator=(const FocusKeeper &) = delete;

    // Puts the area's controls into Tab's order where the area itself stands in its window (a
    // widget made later otherwise comes last in its window's order), in the given order. For an
    // area that adds controls outside a rebuild (rows made as they scroll into view).
    static void placeInTabOrder(QWidget *area, Order order = Order::reading);

private:
    struct Key {
        QString type;
        QString objectName;
        QString name;
        QString item;
        bool operator==(const Key &) const = default;
    };
    // One key per control: its type, object name, name and the names of its item's controls.
    static QList<Key> keysOf(const QList<QWidget *> &controls, QWidget *area);

    QPointer<QWidget> m_area;
    QPointer<QWidget> m_window;
    Order m_order;
    // The control that had the focus when the rebuild began.
    QPointer<QWidget> m_held;
    bool m_holding = false;
    Key m_key;
    // Among the area's controls in Tab's order: how many with the same key came before it, and
    // where it stood.
    int m_occurrence = 0;
    int m_index = 0;
};
