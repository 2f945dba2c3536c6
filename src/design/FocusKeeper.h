#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

// The keyboard stays where it was in an area whose controls are built anew (a list refreshed, a
// page rebuilt). Made before the old controls go, it takes the focus off them, so that hiding them
// hands it to no other control of the window; when it goes, after the new controls are built,
// the area's controls take the area's place in Tab's order, and the focus goes to the control of
// the same name in the same item (row, card), else to the control now in its place.
class FocusKeeper {
public:
    explicit FocusKeeper(QWidget *area);
    ~FocusKeeper();
    FocusKeeper(const FocusKeeper &) = delete;
    FocusKeeper &operator=(const FocusKeeper &) = delete;

    // Puts the area's controls into Tab's order where the area stands in its window (a widget made
    // later otherwise comes last in its window's order): its items (the area's own children) in
    // reading order, top to bottom and then left to right, each item's controls in the order they
    // had. For an area that adds controls outside a rebuild (rows made as they scroll into view).
    static void placeInTabOrder(QWidget *area);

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
    // The control that had the focus when the rebuild began.
    QPointer<QWidget> m_held;
    bool m_holding = false;
    Key m_key;
    // Among the area's controls in Tab's order: how many with the same key came before it, and
    // where it stood.
    int m_occurrence = 0;
    int m_index = 0;
};
