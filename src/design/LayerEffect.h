#pragma once

#include <QGraphicsEffect>
#include <QImage>
#include <QPointer>

class Layer;

// Draws a widget the way its Layer says: shadow, background, the widget's own painting (clipped
// to the rounded bounds when asked), border, all under the layer's scale and translation.
class LayerEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit LayerEffect(Layer *layer);

    QRectF boundingRectFor(const QRectF &rect) const override;

protected:
    void draw(QPainter *painter) override;

private:
    void layerChanged();

    QPointer<Layer> m_layer;
    // Cached blurred shadow, rebuilt when its inputs change.
    QImage m_shadow;
    int m_shadowPad = 0;
    QString m_shadowKey;
};
