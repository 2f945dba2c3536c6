#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWidget>

// Synthetic pointer events sent straight to a control, as the window system would deliver them.
inline void sendEnter(QWidget *w)
{
    const QPointF local(1, 1);
    QEnterEvent e(local, local, w->mapToGlobal(local));
    QCoreApplication::sendEvent(w, &e);
}

inline void sendLeave(QWidget *w)
{
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(w, &e);
}

inline void sendPress(QWidget *w, QPoint p = QPoint(2, 2))
{
    QMouseEvent e(QEvent::MouseButtonPress, p, w->mapToGlobal(QPointF(p)), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

inline void sendRelease(QWidget *w, QPoint p = QPoint(2, 2))
{
    QMouseEvent e(QEvent::MouseButtonRelease, p, w->mapToGlobal(QPointF(p)), Qt::LeftButton, Qt::NoButton,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// A shown top-level window that is (or is not) the active window, hosting the control under test.
struct HostWindow {
    QWidget window;
    explicit HostWindow(bool active = true)
    {
        window.resize(400, 300);
        window.show();
        if (active) {
            window.activateWindow();
            QApplication::setActiveWindow(&window);
        }
    }
};
