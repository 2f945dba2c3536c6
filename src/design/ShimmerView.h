#pragma once

#include <QWidget>

class QVariantAnimation;

// Loading placeholder: a flat rounded fill with a light band (a gradient three times the view's
// width) sweeping from left to right, eased in and out, every 1.5 s, forever.
class ShimmerView : public QWidget {
    Q_OBJECT
public:
    ShimmerView(const QRectF &frame, qreal cornerRadius, QWidget *parent = nullptr);

    qreal cornerRadius() const { return m_cornerRadius; }
    // The sweep: translation of the gradient from -2w to +2w.
    QVariantAnimation *sweep() const { return m_sweep; }
    // The gradient's rectangle in view coordinates at the current point of the sweep.
    QRectF gradientRect() const;

    static QColor backgroundColor();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    qreal m_cornerRadius;
    qreal m_width;
    QVariantAnimation *m_sweep;
};
