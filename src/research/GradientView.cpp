/*
 * Fills the widget with a gradient built afresh on each paint. The setters only store a value and
 * ask for an update, so they work in any order and several in a row can share one repaint.
 */
#include "research/GradientView.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

GradientView::GradientView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GradientView::setColors(const QList<QColor> &colors)
{
    m_colors = colors;
    update();
}

void GradientView::setPoints(const QPointF &start, const QPointF &end)
{
    m_start = start;
    m_end = end;
    update();
}

void GradientView::setKind(Kind kind)
{
    m_kind = kind;
    update();
}

void GradientView::setCornerRadius(qreal radius)
{
    m_radius = radius;
    update();
}

void GradientView::setBottomCornersOnly(bool bottomOnly)
{
    m_bottomOnly = bottomOnly;
    update();
}

void GradientView::paintEvent(QPaintEvent *)
{
    // With no colours nothing is painted, so what lies behind shows through.
    if (m_colors.isEmpty())
        return;
    const QRectF r = rect();
    // Turns y over: on a 200 x 100 widget (0.5, 0) becomes (100, 100), the bottom middle.
    auto toWidget = [&r](const QPointF &unit) { return QPointF(r.width() * unit.x(), r.height() * (1 - unit.y())); };
    QGradient *gradient = nullptr;
    QLinearGradient linear(toWidget(m_start), toWidget(m_end));
    const QPointF centre = toWidget(m_start);
    const QPointF edge = toWidget(m_end);
    // A radial gradient is centred on the start, and its distance to the end in pixels is the
    // radius, kept at 1 or more when the points coincide.
    QRadialGradient radial(centre, std::max(1.0, std::hypot(edge.x() - centre.x(), edge.y() - centre.y())));
    gradient = m_kind == Kind::linear ? static_cast<QGradient *>(&linear) : static_cast<QGradient *>(&radial);
    const qsizetype n = m_colors.size();
    // Stops are spread evenly, three colours at 0, 0.5 and 1; a single one goes to 0 because n - 1
    // would divide by zero.
    for (qsizetype i = 0; i < n; ++i)
        gradient->setColorAt(n == 1 ? 0.0 : qreal(i) / qreal(n - 1), m_colors.at(i));

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    if (m_bottomOnly && m_radius > 0) {
        // At most half the shorter side, so the two curves cannot overlap: a radius of 30 on a
        // height of 40 becomes 20.
        const qreal rad = std::min(m_radius, std::min(r.width(), r.height()) / 2);
        path.moveTo(r.topLeft());
        path.lineTo(r.topRight());
        path.lineTo(r.right(), r.bottom() - rad);
        path.quadTo(r.bottomRight(), QPointF(r.right() - rad, r.bottom()));
        path.lineTo(r.left() + rad, r.bottom());
        path.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - rad));
        path.closeSubpath();
    } else {
        path.addRoundedRect(r, m_radius, m_radius);
    }
    painter.fillPath(path, *gradient);
}
