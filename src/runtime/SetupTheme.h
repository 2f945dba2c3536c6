#pragma once

#include <QColor>

// The look of the first-run setup window; nothing else uses these.
namespace SetupTheme {
inline QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}
inline QColor grey(double white, double a = 1.0)
{
    return rgb(white, white, white, a);
}

inline const QColor windowBg = rgb(0.965, 0.968, 0.975);
inline const QColor cardBg = QColor(Qt::white);
inline const QColor sectionBg = rgb(0.95, 0.955, 0.965);
inline const QColor textPrimary = grey(0.10);
inline const QColor textSecondary = grey(0.42);
inline const QColor textCaption = grey(0.55);
inline const QColor accent = rgb(0.18, 0.64, 0.46);
inline const QColor granted = rgb(0.22, 0.70, 0.46);
inline const QColor pending = rgb(0.96, 0.58, 0.20);
inline const QColor optional_ = rgb(0.42, 0.55, 0.78);
inline const QColor disabled = grey(0.74);
inline const QColor errorRed = rgb(0.90, 0.28, 0.28);
inline const QColor border = grey(0.88);
inline const QColor cardShadow = rgb(0, 0, 0, 0.05);
inline const QColor logBg = rgb(0.12, 0.12, 0.14);
inline const QColor logText = rgb(0.7, 0.9, 0.7);

constexpr int windowWidth = 540;
constexpr int windowHeight = 780;
constexpr double cardRadius = 14;
constexpr int cardInsetH = 24;
constexpr int sectionGap = 24;
constexpr int rowHeight = 54;
}
