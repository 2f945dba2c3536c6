#pragma once

#include <QColor>
#include <QList>
#include <QPair>
#include <QPointF>
#include <QWidget>

// A view filled with a linear or radial gradient, with rounded corners. Points are in the unit
// square with y growing upwards (0, 0 is the bottom-left corner). It takes no clicks.
class GradientView : public QWidget {
    Q_OBJECT
public:
    enum class Kind { linear, radial };

    explicit GradientView(QWidget *parent = nullptr);

    void setColors(const QList<QColor> &colors);
    void setPoints(const QPointF &start, const QPointF &end);
    void setKind(Kind kind);
    void setCornerRadius(qreal radius);
    // Only the bottom corners rounded (a band at the foot of a card).
    void setBottomCornersOnly(bool bottomOnly);

    QList<QColor> colors() const { return m_colors; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<QColor> m_colors;
    QPointF m_start{0.5, 0};
    QPointF m_end{0.5, 1};
    Kind m_kind = Kind::linear;
    qreal m_radius = 0;
    bool m_bottomOnly = false;
};
