#include "design/FocusKeeper.h"

#include "design/KeyboardPress.h"

#include <QAccessible>
#include <QHash>
#include <QLayout>

#include <algorithm>

namespace {

// The area's own child that holds `w`.
QWidget *itemOf(QWidget *w, const QWidget *area)
{
    while (w && w->parentWidget() != area)
        w = w->parentWidget();
    return w;
}

// Widgets Tab's order can place: setTabOrder takes no widget that refuses the focus, and one that
// hands its focus on is placed through the widget it hands it to.
bool placeable(const QWidget *w)
{
    return w->focusPolicy() != Qt::NoFocus && !w->focusProxy();
}

// The area's placeable widgets in the order of its window's focus chain.
QList<QWidget *> chainIn(QWidget *area)
{
    QList<QWidget *> out;
    for (QWidget *w = area->nextInFocusChain(); w != area; w = w->nextInFocusChain()) {
        if (area->isAncestorOf(w) && placeable(w))
            out << w;
    }
    return out;
}

// The controls a keyboard user meets in the area, in Tab's order.
QList<QWidget *> stopsIn(QWidget *area)
{
    QList<QWidget *> out;
    for (QWidget *w : chainIn(area)) {
        if (KeyboardPress::takesTab(w, w->window()))
            out << w;
    }
    return out;
}

QString nameOf(QWidget *w)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Name) : QString();
}

} // namespace

FocusKeeper::FocusKeeper(QWidget *area) : m_area(area), m_window(area ? area->window() : nullptr)
{
    if (!area)
        return;
    // The window's own focus widget: it is kept while the window is not the active one too.
    QWidget *focused = m_window->focusWidget();
    if (!focused || !area->isAncestorOf(focused))
        return;
    const QList<QWidget *> stops = stopsIn(area);
    const QList<Key> keys = keysOf(stops, area);
    m_index = int(stops.indexOf(focused));
    m_key = m_index >= 0 ? keys.at(m_index) : keysOf(QList<QWidget *>(stops) << focused, area).constLast();
    m_index = std::max(0, m_index);
    m_occurrence = int(std::count(keys.begin(), keys.begin() + m_index, m_key));
    m_held = focused;
    m_holding = true;
    focused->clearFocus();
}

FocusKeeper::~FocusKeeper()
{
    if (!m_area)
        return;
    placeInTabOrder(m_area);
    // Whatever took the focus meanwhile keeps it.
    if (!m_holding || !m_window || m_window->focusWidget())
        return;
    const QList<QWidget *> stops = stopsIn(m_area);
    // A control the rebuild left in place keeps the focus.
    QWidget *target = stops.contains(m_held.data()) ? m_held.data() : nullptr;
    if (!target) {
        const QList<Key> keys = keysOf(stops, m_area);
        int seen = 0;
        for (int i = 0; i < stops.size() && seen <= m_occurrence; ++i) {
            if (keys.at(i) == m_key) {
                target = stops.at(i);
                ++seen;
            }
        }
    }
    if (!target && !stops.isEmpty())
        target = stops.at(std::min<int>(m_index, int(stops.size()) - 1));
    // An area left with no control hands the focus to the one after it.
    if (!target)
        target = KeyboardPress::nextControl(m_area, true);
    if (target)
        target->setFocus(Qt::OtherFocusReason);
}

// The controls may be the web engine's, built without type information: only Qt's meta-object
// system is used on them, without the sanitizer's type check, which needs that information.
__attribute__((no_sanitize("vptr"))) QList<FocusKeeper::Key> FocusKeeper::keysOf(const QList<QWidget *> &controls, QWidget *area)
{
    QList<QWidget *> items;
    QStringList names;
    QHash<QWidget *, QStringList> itemNames;
    for (QWidget *w : controls) {
        items << itemOf(w, area);
        names << nameOf(w);
        itemNames[items.constLast()] << names.constLast();
    }
    // The item is told by the names of all its controls: a row's "Delete" is the one beside its
    // title.
    QList<Key> keys;
    for (int i = 0; i < controls.size(); ++i) {
        keys << Key{QString::fromLatin1(controls.at(i)->metaObject()->className()), controls.at(i)->objectName(),
                    names.at(i), itemNames.value(items.at(i)).join(QLatin1Char('\n'))};
    }
    return keys;
}

void FocusKeeper::placeInTabOrder(QWidget *area)
{
    if (!area)
        return;
    if (area->layout())
        area->layout()->activate();
    // What comes right before the area in the chain stays put; the area's controls follow it.
    QWidget *anchor = placeable(area) ? area : nullptr;
    for (QWidget *w = area->previousInFocusChain(); !anchor && w != area; w = w->previousInFocusChain()) {
        if (!area->isAncestorOf(w) && placeable(w))
            anchor = w;
    }
    QList<QWidget *> controls = chainIn(area);
    QHash<QWidget *, QWidget *> itemOfControl;
    QList<QWidget *> items;
    for (QWidget *w : std::as_const(controls)) {
        QWidget *item = itemOf(w, area);
        itemOfControl.insert(w, item);
        if (!items.contains(item))
            items << item;
    }
    std::stable_sort(items.begin(), items.end(), [](const QWidget *a, const QWidget *b) {
        return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
    });
    QHash<QWidget *, int> rank;
    for (int i = 0; i < items.size(); ++i)
        rank.insert(items.at(i), i);
    std::stable_sort(controls.begin(), controls.end(), [&](QWidget *a, QWidget *b) {
        return rank.value(itemOfControl.value(a)) < rank.value(itemOfControl.value(b));
    });
    // An area that is a window of its own yet (a view not placed) orders its controls among themselves.
    QWidget *previous = anchor;
    for (QWidget *w : std::as_const(controls)) {
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }
}
