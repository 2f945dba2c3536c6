#pragma once

#include <QColor>
#include <QString>

#include <cmath>

// Shared helpers of the behavioural profile rows and windows.
namespace ProfileRowPaint {
inline QColor white(double level, double alpha = 1.0)
{
    return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
}
inline QColor rgb(double r, double g, double b, double alpha = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(alpha));
}
inline QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}
// p followed by "%", p = fraction × 100 truncated toward zero.
inline QString percent(double fraction)
{
    const double p = std::trunc(fraction * 100.0);
    return QString::number(std::isfinite(p) ? qint64(p) : 0) + QStringLiteral("%");
}
} // namespace ProfileRowPaint
