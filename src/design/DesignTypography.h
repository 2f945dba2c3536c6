#pragma once

#include <QFont>
#include <QString>

#include <optional>

// Fonts of the user interface. Sizes are in points where one point is one device-independent
// pixel (as the layouts assume); use DesignTypography::points() to read a font's size back.
// Weights: semibold is QFont::DemiBold. Both preferences are read on every call.
class DesignTypography {
public:
    DesignTypography() = delete;

    // 0.92 for "Small", 1.08 for "Large", else 1.0 ("pref_fontSize", any case).
    static qreal scale();

    static QFont display();    // 36 × scale
    static QFont pageTitle();  // 28 × scale

    // System font of size × scale points; no weight: the plain system font.
    static QFont font(qreal size, std::optional<QFont::Weight> weight = std::nullopt);
    // Monospaced system font of size × scale points.
    static QFont monospacedFont(qreal size, QFont::Weight weight = QFont::Normal);

    // Unscaled system fonts, for texts whose size is fixed.
    static QFont systemFont(qreal points, QFont::Weight weight = QFont::Normal);
    static QFont monospacedSystemFont(qreal points, QFont::Weight weight = QFont::Normal);

    // A named typeface ("Family-Style", e.g. "Quicksand-Bold") at that size, when installed.
    static std::optional<QFont> namedFont(const QString &name, qreal points);
    // Lets a named typeface resolve to an installed family and style (e.g. a packaged substitute).
    static void setNamedFontAlias(const QString &name, const QString &family, const QString &style);
    static void clearNamedFontAliases();

    // Size of a font made here, in points of the layouts.
    static qreal points(const QFont &font);
    // Qt point size that shows `points` layout points on the current screen.
    static qreal qtPointSize(qreal points);

    // The height, at most `room`, at which a plain text editor in that font shows whole lines (one
    // at least); `frame` is what its border, padding and document margin take at top and bottom together.
    static int wholeLinesHeight(const QFont &font, int frame, int room);

private:
    static bool useSystemFont();
};
