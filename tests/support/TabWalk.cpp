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

} // namespace TabWalk
