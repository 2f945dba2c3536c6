#pragma once

#include <QColor>
#include <QList>
#include <QString>

// One series of a radar chart: a value per axis on a 0…1 scale.
struct RadarChartDataset {
    QList<double> values;
    QColor color;   // outline, points and (at 30 % alpha) fill
    QString label;  // legend text
};
