/*
 * Supplies the user interface's colours and standard shadows, and applies them to layers, widgets
 * and Qt's own palette. Fixed colours are built on first use and handed out by reference, so
 * aliases share one object with their source. The accent is the exception: primary() looks up the
 * stored preference on each call, and whatever copies its result keeps the accent of that moment.
 * Shadows are described by a ShadowStyle and go onto a widget's layer if it has one, else into a
 * graphics effect.
 */
#include "design/DesignColors.h"

#include "core/UserDefaults.h"
#include "design/Layer.h"
#include "design/ShimmerView.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QStyle>
#include <QWidget>

namespace {
// Takes components from 0 to 1 and makes an opaque colour: rgb(0.2, 0.6, 0.86) has a red of 51 and
// a green of 153 out of 255.
QColor rgb(qreal r, qreal g, qreal b)
{
    return QColor::fromRgbF(float(r), float(g), float(b), 1.0f);
}
}

QColor ShadowStyle::effectiveColor() const
{
    QColor c = color;
    // The product is clamped because setAlphaF() accepts only 0 to 1. Alpha 0.12 at opacity 0.5
    // paints at 0.06; an opacity of 20 would stop at 1.
    c.setAlphaF(float(qBound<qreal>(0, c.alphaF() * opacity, 1)));
    return c;
}

// Each generated function keeps its colour in a local static, built on the first call. References
// to it therefore stay valid, and it can be asked for even while other statics are being
// initialised.
#define QUOVELL_COLOR(name, r, g, b)         \
    const QColor &DesignColors::name()      \
    {                                        \
        static const QColor c = rgb(r, g, b); \
        return c;                            \
    }

QUOVELL_COLOR(divider, 0.9, 0.92, 0.94)
QUOVELL_COLOR(success, 0.2, 0.65, 0.35)
QUOVELL_COLOR(placeholder, 0.75, 0.78, 0.82)
QUOVELL_COLOR(logoEmerald, 0.063, 0.725, 0.506)
QUOVELL_COLOR(logoCoral, 0.973, 0.443, 0.443)
QUOVELL_COLOR(bgWhite, 1.0, 1.0, 1.0)
QUOVELL_COLOR(bgSoft, 0.941, 0.961, 0.953)
QUOVELL_COLOR(bgCard, 0.969, 0.976, 0.973)
QUOVELL_COLOR(textDark, 0.008, 0.078, 0.055)
QUOVELL_COLOR(textBody, 0.471, 0.51, 0.576)
QUOVELL_COLOR(textMuted, 0.384, 0.384, 0.431)
QUOVELL_COLOR(stroke, 0.89, 0.91, 0.937)
QUOVELL_COLOR(blue, 0.263, 0.522, 0.957)
QUOVELL_COLOR(green, 0.071, 0.306, 0.247)
QUOVELL_COLOR(red, 0.945, 0.306, 0.322)
QUOVELL_COLOR(orange, 0.95, 0.6, 0.2)
QUOVELL_COLOR(purple, 0.58, 0.44, 0.86)

#undef QUOVELL_COLOR

#define QUOVELL_ALIAS(cls, name, source) \
    const QColor &cls::name()           \
    {                                    \
        return source();                 \
    }

const QColor &RLTheme::bgPrimary()
{
    static const QColor c = rgb(0.98, 0.985, 0.99);
    return c;
}

const QColor &RLTheme::bgSecondary()
{
    static const QColor c = rgb(0.95, 0.965, 0.97);
    return c;
}

// These pass on the source's reference without a copy, so the address is the same as well as the
// colour.
QUOVELL_ALIAS(RLTheme, bgCard, DesignColors::bgWhite)
QUOVELL_ALIAS(RLTheme, accentBlue, DesignColors::blue)
QUOVELL_ALIAS(RLTheme, accentOrange, DesignColors::orange)
QUOVELL_ALIAS(RLTheme, accentRed, DesignColors::red)
QUOVELL_ALIAS(RLTheme, accentPurple, DesignColors::purple)
QUOVELL_ALIAS(RLTheme, textPrimary, DesignColors::textDark)
QUOVELL_ALIAS(RLTheme, textSecondary, DesignColors::textBody)
QUOVELL_ALIAS(RLTheme, textMuted, DesignColors::textMuted)
QUOVELL_ALIAS(RLTheme, borderSubtle, DesignColors::stroke)

#undef QUOVELL_ALIAS

const QColor &RLTheme::accentGreen()
{
    // The static copies primary() once, on the first call. A later change of the preference shows
    // in primary() but not here until the program restarts.
    static const QColor c = DesignColors::primary();
    return c;
}

#define QUOVELL_ROW_COLOR(name, r, g, b)       \
    const QColor &SidebarRowColors::name()    \
    {                                          \
        static const QColor c = rgb(r, g, b);  \
        return c;                              \
    }

// The four shades darken in steps of 0.02 on every channel: red runs from hover 0.92 through
// selected 0.90 and selectedHover 0.88 to pressed 0.86. Keep that order when changing one, or the
// states stop being told apart.
QUOVELL_ROW_COLOR(selected, 0.90, 0.91, 0.92)
QUOVELL_ROW_COLOR(selectedHover, 0.88, 0.89, 0.90)
QUOVELL_ROW_COLOR(hover, 0.92, 0.93, 0.94)
QUOVELL_ROW_COLOR(pressed, 0.86, 0.87, 0.88)

#undef QUOVELL_ROW_COLOR

const QColor &DesignColors::foreground()
{
    return textDark();
}

const QColor &DesignColors::border()
{
    return stroke();
}

const QHash<QString, QColor> &DesignColors::modeColors()
{
    static const QHash<QString, QColor> table = {
        {QStringLiteral("email"), rgb(0.2, 0.6, 0.86)},
        {QStringLiteral("code"), rgb(0.61, 0.35, 0.71)},
        {QStringLiteral("chat"), rgb(0.3, 0.69, 0.31)},
        {QStringLiteral("slack"), rgb(0.89, 0.44, 0.48)},
        {QStringLiteral("draw"), rgb(0.96, 0.65, 0.14)},
        {QStringLiteral("doctor_notes"), rgb(0.9, 0.3, 0.3)},
        {QStringLiteral("order"), rgb(0.55, 0.76, 0.29)},
        {QStringLiteral("command"), rgb(0.4, 0.2, 0.6)},
        {QStringLiteral("social"), rgb(0.11, 0.63, 0.95)},
        {QStringLiteral("notes"), rgb(1.0, 0.76, 0.03)},
        {QStringLiteral("meeting"), rgb(0.0, 0.54, 0.54)},
        {QStringLiteral("search"), rgb(0.98, 0.46, 0.11)},
        {QStringLiteral("translate"), rgb(0.47, 0.33, 0.28)},
        {QStringLiteral("task"), rgb(0.13, 0.59, 0.95)},
        {QStringLiteral("calendar"), rgb(0.91, 0.12, 0.39)},
        {QStringLiteral("legal"), rgb(0.38, 0.49, 0.55)},
        {QStringLiteral("summarize"), rgb(0.48, 0.71, 0.09)},
        {QStringLiteral("plain"), rgb(0.47, 0.53, 0.6)},
    };
    return table;
}

// Multiplies the opacity into the alpha without changing the colour itself: css(bgWhite(), 0.5)
// gives "rgba(255, 255, 255, 0.5)".
QString DesignColors::css(const QColor &color, qreal opacity)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF() * opacity);
}

std::optional<QColor> DesignColors::modeColor(const QString &mode)
{
    const auto &table = modeColors();
    // The lookup is case-sensitive and has no default: "email" is found, while "Email" gives
    // nullopt and leaves the fallback to the caller.
    auto it = table.find(mode);
    if (it == table.end())
        return std::nullopt;
    return *it;
}

QColor DesignColors::primary()
{
    QString name = UserDefaults::standard().stringForKey(QStringLiteral("pref_accentColor"));
    // A null name becomes Green, and a name matched by none of the tests below also ends at
    // green(), so a colour always comes back.
    if (name.isNull())
        name = QStringLiteral("Green");
    // Lowered so that "Blue" and "blue" choose the same accent.
    name = name.toLower();
    if (name == QLatin1String("blue"))
        return blue();
    if (name == QLatin1String("purple"))
        return purple();
    if (name == QLatin1String("orange"))
        return orange();
    // Pink has no named object to refer to, one reason the function returns by value.
    if (name == QLatin1String("pink"))
        return rgb(0.89, 0.44, 0.48);
    return green();
}

ShadowStyle DesignColors::cardShadow()
{
    return ShadowStyle{QColor::fromRgbF(0, 0, 0, 0.06f), 1.0, 10, QPointF(0, 2)};
}

ShadowStyle DesignColors::elevatedShadow()
{
    return ShadowStyle{QColor::fromRgbF(0, 0, 0, 0.12f), 1.0, 24, QPointF(0, 4)};
}

void DesignColors::applyShadow(Layer *layer, const ShadowStyle &style)
{
    if (!layer)
        return;
    // The layer takes colour and opacity separately, so the plain colour is passed;
    // effectiveColor() here would count the opacity twice.
    layer->setShadowColor(style.color);
    layer->setShadowOpacity(style.opacity);
    layer->setShadowRadius(style.radius);
    layer->setShadowOffset(style.offset);
}

void DesignColors::applyShadow(QWidget *widget, const ShadowStyle &style)
{
    if (!widget)
        return;
    // A layer-backed widget keeps its layer effect; the shadow goes on the layer.
    if (Layer *layer = Layer::of(widget)) {
        applyShadow(layer, style);
        return;
    }
    // A drop shadow set earlier is reused, so repeated calls only update it. The cast gives null
    // for no effect or one of another kind; setGraphicsEffect() then deletes the old effect and
    // the widget owns the new one.
    auto *effect = qobject_cast<QGraphicsDropShadowEffect *>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsDropShadowEffect;
        widget->setGraphicsEffect(effect);
    }
    // QGraphicsDropShadowEffect has no opacity of its own, so it is multiplied into the colour's
    // alpha.
    effect->setColor(style.effectiveColor());
    effect->setBlurRadius(style.radius);
    effect->setOffset(style.offset);
}

void DesignColors::applyCardShadow(Layer *layer) { applyShadow(layer, cardShadow()); }
void DesignColors::applyElevatedShadow(Layer *layer) { applyShadow(layer, elevatedShadow()); }
void DesignColors::applyCardShadow(QWidget *widget) { applyShadow(widget, cardShadow()); }
void DesignColors::applyElevatedShadow(QWidget *widget) { applyShadow(widget, elevatedShadow()); }

QWidget *DesignColors::createShimmerView(const QRectF &frame, qreal cornerRadius, QWidget *parent)
{
    return new ShimmerView(frame, cornerRadius, parent);
}

QPalette DesignColors::palette()
{
    // The style's own light palette gives the shades Qt derives for frames and bevels; the roles our
    // views also paint take the design's colours.
    QPalette p = QApplication::style() ? QApplication::style()->standardPalette() : QPalette();
    // All three groups are filled, so no role set here keeps the style's shade in one state.
    // Active and Inactive get the same colours, and a selection looks alike whether or not its
    // window is active.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor &text = disabled ? textMuted() : textDark();
        p.setColor(group, QPalette::Window, bgSoft());
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, disabled ? bgCard() : bgWhite());
        p.setColor(group, QPalette::AlternateBase, bgCard());
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, bgWhite());
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::ToolTipBase, bgWhite());
        // Tool tips keep the dark text even in the Disabled group, unlike the roles that use
        // `text`.
        p.setColor(group, QPalette::ToolTipText, textDark());
        p.setColor(group, QPalette::PlaceholderText, placeholder());
        // The accent is read as the palette is built. After the preference changes, palette() must
        // be called again and its result set anew for the highlight to follow.
        p.setColor(group, QPalette::Highlight, disabled ? textMuted() : primary());
        p.setColor(group, QPalette::HighlightedText, bgWhite());
    }
    return p;
}
