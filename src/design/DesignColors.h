#pragma once

#include <QColor>
#include <QHash>
#include <QPalette>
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

// The palette module of the user interface (light appearance only): the shared DesignColors, the
// in-call screens' RLTheme, the first-run window's SetupTheme and the sidebar rows' colours.

// The one palette of the user interface. Named colours are created once and the same object is
// returned for the life of the process; aliases return their source object.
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
    // The colour as a style-sheet value, its own alpha times the opacity.
    static QString css(const QColor &color, qreal opacity = 1.0);

    // Qt's palette in these colours, for the controls Qt draws itself (check boxes, fields, lists,
    // menus, tooltips), so they match the views around them whatever the desktop's theme.
    static QPalette palette();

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

// The in-call screens' colours. Shared entries are the DesignColors objects themselves;
// accentGreen is the accent that held when it was first used.
class RLTheme {
public:
    RLTheme() = delete;

    static const QColor &bgPrimary();
    static const QColor &bgSecondary();
    static const QColor &bgCard();
    static const QColor &accentBlue();
    static const QColor &accentGreen();
    static const QColor &accentOrange();
    static const QColor &accentRed();
    static const QColor &accentPurple();
    static const QColor &textPrimary();
    static const QColor &textSecondary();
    static const QColor &textMuted();
    static const QColor &borderSubtle();
};

// The first-run setup window's colours (its metrics live with the window).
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
// The Docker card's log view.
inline const QColor logBg = rgb(0.12, 0.12, 0.14);
inline const QColor logText = rgb(0.7, 0.9, 0.7);
}

// The main window's sidebar rows. A selected row rests on `selected`, darker than the `hover` of an
// unselected row, so pointing at a row never makes it look selected.
class SidebarRowColors {
public:
    SidebarRowColors() = delete;

    static const QColor &selected();       // resting background of the selected row
    static const QColor &selectedHover();  // the selected row under the pointer
    static const QColor &hover();          // an unselected row under the pointer
    static const QColor &pressed();
};
