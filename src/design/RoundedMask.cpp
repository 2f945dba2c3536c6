/*
 * Cuts a window to a rounded shape with a mask and keeps that mask in step with its size. apply()
 * sets the first mask and installs an event filter, owned by the window, that computes a new one
 * through region() on each resize.
 */
#include "design/RoundedMask.h"

#include <QEvent>
#include <QPainterPath>
#include <QPolygon>
#include <QWidget>

namespace {

class Follower : public QObject {
public:
    Follower(QWidget *window, qreal radius) : QObject(window), m_radius(radius) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize) {
            auto *window = static_cast<QWidget *>(watched);
            window->setMask(RoundedMask::region(window->size(), m_radius));
        }
        // The event is only observed, so the window still handles its own resize.
        return false;
    }

private:
    qreal m_radius;
};

} // namespace

QRegion RoundedMask::region(const QSize &size, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}

void RoundedMask::apply(QWidget *window, qreal radius)
{
    // An earlier follower is removed first; otherwise a second call with another radius would
    // leave two filters setting different masks on each resize.
    for (auto *old : window->findChildren<QObject *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (dynamic_cast<Follower *>(old)) {
            window->removeEventFilter(old);
            delete old;
        }
    }
    window->installEventFilter(new Follower(window, radius));
    window->setMask(region(window->size(), radius));
}
