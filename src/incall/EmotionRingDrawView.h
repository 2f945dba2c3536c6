#pragma once

#include "incall/BehaviorEmotion.h"

#include <QList>
#include <QMap>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

// The donut of the seven emotion weights: segments clockwise from the top, emoji labels on the
// larger ones, a white disc and the dominant emotion's emoji in the centre.
class EmotionRingDrawView : public QWidget {
    Q_OBJECT

public:
    struct Segment {
        BehaviorEmotion emotion;
        double fraction = 0;
        double startAngle = 0; // degrees, counter-clockwise from the positive x axis, 90 = top
        double sweep = 0;      // degrees, drawn clockwise
        bool hasLabel = false;
        QPointF labelPoint;    // on the circle of radius R + 1 at the segment's middle, y down
    };
    struct Layout {
        QPointF centre;
        double outerRadius = 0;
        double innerRadius = 0;
        double discRadius = 0;
        QList<Segment> segments;
        BehaviorEmotion centreEmotion = BehaviorEmotion::neutral;
    };

    // Room around the ring for the emoji labels, which sit on and past its outer edge.
    static constexpr int labelMargin = 10;

    explicit EmotionRingDrawView(QWidget *parent = nullptr);
    // The ring's own square, inside the label margin.
    QSize ringSize() const { return size() - QSize(2 * labelMargin, 2 * labelMargin); }

    // Keys are the emotions' text values; others are ignored. The owner calls update() after.
    QMap<QString, double> emotionWeights;

    static Layout layoutFor(const QMap<QString, double> &weights, const QSizeF &size);
    // First of the heaviest, in declaration order; neutral for an empty or all-zero map.
    static BehaviorEmotion centreEmotion(const QMap<QString, double> &weights);

protected:
    void paintEvent(QPaintEvent *event) override;
};
