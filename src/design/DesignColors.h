#pragma once

#include <QColor>
#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

class Layer;
class QWidget;

// A shadow as drawn under a card. The offset is in Qt coordinates: positive y is downwards.
struct ShadowStyle {
    QColor color;          // black with the style's alpha
    qreal opacity = 1.0;
    qreal radius = 0;      // blur radius
    QPointF offset;

    // The colour actually painted (colour alpha × opacity).
    QColor effectiveColor() const;
};

// The one palette of the user interface (light appearance only). Named colours are created once
// and the same object is returned for the life of the process; aliases return their source object.
class DesignColors {
public:
    DesignColors() = delete;

    static const QColor &divider();
    static const QColor &success();
    static const QColor &placeholder();
    static const QColor &logoEmerald();
    static const QColor &logoCoral();
    static const QColor &bgWhite();
    static const QColor &bgSoft();
    static const QColor &bgCard();
    static const QColor &textDark();
    static const QColor &textBody();
    static const QColor &textMuted();
    static const QColor &foreground();  // alias of textDark
    static const QColor &stroke();
    static const QColor &border();      // alias of stroke
    static const QColor &blue();
    static const QColor &green();
    static const QColor &red();
    static const QColor &orange();
    static const QColor &purple();

    // Mode name (exact, lower case) to its identifying colour; 18 entries, never changed.
    static const QHash<QString, QColor> &modeColors();
    static std::optional<QColor> modeColor(const QString &mode);

    // The accent chosen under "pref_accentColor", read anew on every call.
    static QColor primary();

    static ShadowStyle cardShadow();
    static ShadowStyle elevatedShadow();
    // Give a layer (or a widget, through a drop-shadow effect) the standard card shadow or the
    // stronger shadow of raised panels. Nothing else of the target changes.
    static void applyCardShadow(Layer *layer);
    static void applyElevatedShadow(Layer *layer);
    static void applyCardShadow(QWidget *widget);
    static void applyElevatedShadow(QWidget *widget);
    static void applyShadow(Layer *layer, const ShadowStyle &style);
    static void applyShadow(QWidget *widget, const ShadowStyle &style);

    // A loading placeholder of that frame whose light band sweeps across every 1.5 s for as long
    // as it exists. The caller parents and removes it.
    static QWidget *createShimmerView(const QRectF &frame, qreal cornerRadius, QWidget *parent = nullptr);
};
