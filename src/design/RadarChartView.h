#pragma once

#include "design/RadarChartDataset.h"

#include <QColor>
#include <QLineF>
#include <QPolygonF>
#include <QStringList>
#include <QWidget>

// Series drawn as filled polygons over N axes on a spider-web grid, with axis labels and an
// optional legend strip. Laid out with y growing upwards (axis 0 points down, the rest follow
// counter-clockwise) and converted once into Qt coordinates.
class RadarChartView : public QWidget {
    Q_OBJECT
public:
    explicit RadarChartView(QWidget *parent = nullptr);

    QStringList axisLabels;
    QList<RadarChartDataset> datasets;
    bool useEmojiLabels = false;
    QColor gridColor;
    QColor labelColor;
    bool showLegend = true;

    // Everything the chart draws, in Qt coordinates.
    struct Geometry {
        bool drawn = false;          // false: only the background
        QRectF chartArea;
        QPointF center;
        qreal radius = 0;
        QList<QPolygonF> grid;       // levels 0.25, 0.5, 0.75, 1
        QList<QLineF> axes;
        QList<QRectF> labelRects;
        QList<int> drawnDatasets;    // indexes into datasets
        QList<QPolygonF> series;     // one per drawn dataset
        QRectF legendArea;
        QList<QRectF> legendDots;
        QList<QRectF> legendLabels;
    };
    Geometry geometry() const;

    QFont labelFont() const;
    static QFont legendFont();
    static QColor secondaryLabelColor();

protected:
    void paintEvent(QPaintEvent *event) override;
};
