#include "support/TabWalk.h"

#include "support/AccessibleTree.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

namespace TabWalk {

QList<QWidget *> stops(QWidget *window, int limit)
{
    QList<QWidget *> out;
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return out;
    // The application's own idea of the active window: enough for Tab, and it holds for a window
    // that refuses the window system's focus (a banner) too.
    QApplication::setActiveWindow(window);
    if (!window->isActiveWindow())
        return out;
    // From nothing focused, the first Tab reaches the window's first stop.
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    for (int i = 0; i < limit; ++i) {
        QWidget *from = QApplication::focusWidget();
        QTest::keyClick(from ? from : window, Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        if (!now || (!out.isEmpty() && now == out.first()) || now == from)
            break;
        out.append(now);
    }
    return out;
}

QStringList names(const QList<QWidget *> &stops)
{
    QStringList out;
    for (QWidget *w : stops)
        out.append(AccessibleTree::nameOf(w));
    return out;
}

QStringList againstReadingOrder(const QList<QWidget *> &stops, QWidget *area)
{
    QStringList out;
    const auto frame = [area](QWidget *w) { return QRect(w->mapTo(area, QPoint(0, 0)), w->size()); };
    for (qsizetype i = 1; i < stops.size(); ++i) {
        QWidget *from = stops.at(i - 1);
        QWidget *to = stops.at(i);
        if (!area->isAncestorOf(from) || !area->isAncestorOf(to))
            continue;
        const QRect a = frame(from), b = frame(to);
        // One line when they share at least half of the lower one's height.
        const int shared = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top()) + 1;
        const bool oneLine = 2 * shared >= std::min(a.height(), b.height());
        // Where each starts counts. Up the page is backwards within a column; the top of a column to
        // the right comes after.
        const bool backwards = oneLine ? b.left() < a.left() : b.top() < a.top() && b.left() <= a.right();
        const auto where = [](const QRect &r) {
            return QStringLiteral(" (%1,%2 %3×%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        };
        if (backwards)
            out << AccessibleTree::nameOf(from) + where(a) + QStringLiteral(" → ") + AccessibleTree::nameOf(to) + where(b);
    }
    return out;
}

} // namespace TabWalk
