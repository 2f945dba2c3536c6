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

// The control Tab meets first after the area (else the last before it) in its window, without
// going round the window: the neighbour of a list left empty on its own page, never the first
// control of the window.
QWidget *neighbourOf(QWidget *area, QWidget *window)
{
    const auto takes = [&](QWidget *w) {
        return w->window() == window && !area->isAncestorOf(w) && KeyboardPress::takesTab(w, window);
    };
    for (QWidget *w = area->nextInFocusChain(); w != window && w != area; w = w->nextInFocusChain()) {
        if (takes(w))
            return w;
    }
    for (QWidget *w = area->previousInFocusChain(); w != window && w != area; w = w->previousInFocusChain()) {
        if (takes(w))
            return w;
    }
    return nullptr;
}

// Puts w right after anchor in Tab's order. Qt leaves a widget where it stands when only widgets
// that take no focus lie between the two, and another area's controls placed later would come
// between them there: w is first taken out beside `elsewhere`, a widget that takes the focus.
void placeRightAfter(QWidget *anchor, QWidget *w, QWidget *elsewhere)
{
    if (w->previousInFocusChain() == anchor)
        return;
    if (elsewhere && elsewhere != anchor)
        QWidget::setTabOrder(elsewhere, w);
    QWidget::setTabOrder(anchor, w);
}

} // namespace

FocusKeeper::FocusKeeper(QWidget *area, Order order)
    : m_area(area), m_window(area ? area->window() : nullptr), m_order(order)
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
    placeInTabOrder(m_area, m_order);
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
    // An area left with no control hands the focus to its neighbour.
    if (!target)
        target = neighbourOf(m_area, m_window);
    if (target)
        KeyboardPress::keepFocus(target);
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
    // The item is told by its own object name (a note's id) and the names of all its controls: a
    // row's "Delete" is the one beside its title.
    QList<Key> keys;
    for (int i = 0; i < controls.size(); ++i) {
        const QStringList item = QStringList(items.at(i)->objectName()) + itemNames.value(items.at(i));
        keys << Key{QString::fromLatin1(controls.at(i)->metaObject()->className()), controls.at(i)->objectName(),
                    names.at(i), item.join(QLatin1Char('\n'))};
    }
    return keys;
}

void FocusKeeper::placeInTabOrder(QWidget *area, Order order)
{
    if (!area)
        return;
    if (area->layout())
        area->layout()->activate();
    QList<QWidget *> controls = chainIn(area);
    if (order == Order::reading) {
        QHash<QWidget *, QList<QWidget *>> controlsOf;
        QList<QWidget *> items;
        for (QWidget *w : std::as_const(controls)) {
            QWidget *item = itemOf(w, area);
            if (!controlsOf.contains(item))
                items << item;
            controlsOf[item] << w;
        }
        std::stable_sort(items.begin(), items.end(), [](const QWidget *a, const QWidget *b) {
            return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
        });
        controls.clear();
        for (QWidget *item : std::as_const(items))
            controls << controlsOf.value(item);
    }
    // The controls follow the area itself, wherever other areas' controls went meanwhile. Tab's
    // order places no widget that refuses the focus: an area that does is lent some for the while.
    QWidget *anchor = area;
    const bool lend = !placeable(area) && !area->focusProxy();
    if (lend)
        area->setFocusPolicy(Qt::ClickFocus);
    else if (!placeable(area))
        anchor = nullptr;
    // One that hands its focus on follows what comes right before it instead.
    for (QWidget *w = area->previousInFocusChain(); !anchor && w != area; w = w->previousInFocusChain()) {
        if (!area->isAncestorOf(w) && placeable(w))
            anchor = w;
    }
    QWidget *elsewhere = nullptr;
    for (QWidget *w = area->window()->nextInFocusChain(); !elsewhere && w != area->window(); w = w->nextInFocusChain()) {
        if (w != anchor && !area->isAncestorOf(w) && placeable(w))
            elsewhere = w;
    }
    QWidget *previous = anchor;
    for (QWidget *w : std::as_const(controls)) {
        if (previous)
            placeRightAfter(previous, w, elsewhere);
        previous = w;
    }
    if (lend)
        area->setFocusPolicy(Qt::NoFocus);
}
