/*
 * Pins the exact colours, shadows and shimmer timing of the design code, and which colour objects
 * are shared between palettes. Fixed colours are compared by component through sameRgb, shared
 * ones by address. Tests of the accent write pref_accentColor through ScopedDefaults first and
 * read the colour afterwards, because primary() follows the preference while
 * RLTheme::accentGreen() keeps an earlier answer.
 */
#include "design/DesignColors.h"
#include "design/Layer.h"
#include "design/ShimmerView.h"
#include "DesignTestSupport.h"

#include <QGraphicsDropShadowEffect>
#include <QVariantAnimation>
#include <gtest/gtest.h>

#include <memory>

TEST(DesignColors, NamedColoursHaveTheirComponents)
{
    struct Case { const QColor &c; double r, g, b; };
    // Components run from 0 to 1, not to 255, so white is 1, 1, 1.
    const Case cases[] = {
        {DesignColors::divider(), 0.9, 0.92, 0.94},      {DesignColors::success(), 0.2, 0.65, 0.35},
        {DesignColors::placeholder(), 0.75, 0.78, 0.82}, {DesignColors::logoEmerald(), 0.063, 0.725, 0.506},
        {DesignColors::logoCoral(), 0.973, 0.443, 0.443}, {DesignColors::bgWhite(), 1, 1, 1},
        {DesignColors::bgSoft(), 0.941, 0.961, 0.953},   {DesignColors::bgCard(), 0.969, 0.976, 0.973},
        {DesignColors::textDark(), 0.008, 0.078, 0.055}, {DesignColors::textBody(), 0.471, 0.51, 0.576},
        {DesignColors::textMuted(), 0.384, 0.384, 0.431}, {DesignColors::stroke(), 0.89, 0.91, 0.937},
        {DesignColors::blue(), 0.263, 0.522, 0.957},     {DesignColors::green(), 0.071, 0.306, 0.247},
        {DesignColors::red(), 0.945, 0.306, 0.322},      {DesignColors::orange(), 0.95, 0.6, 0.2},
        {DesignColors::purple(), 0.58, 0.44, 0.86},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(sameRgb(c.c, c.r, c.g, c.b)) << c.c.name().toStdString();
}

TEST(DesignColors, AliasesAreTheSameObjects)
{
    // Addresses are compared, not values: an alias that returned an equal copy would pass a
    // comparison of colours but fail here. The last line checks that repeated calls return one
    // object.
    EXPECT_EQ(&DesignColors::foreground(), &DesignColors::textDark());
    EXPECT_EQ(&DesignColors::border(), &DesignColors::stroke());
    EXPECT_EQ(&DesignColors::red(), &DesignColors::red());
}

TEST(DesignColors, AccentFollowsThePreferenceOnEveryRead)
{
    ScopedDefaults defaults;
    struct Case { const char *stored; double r, g, b; };
    // No stored value, an empty one and an unknown name such as "teal" all give green. Known names
    // match in any case, so "pInK" is pink.
    const Case cases[] = {
        {nullptr, 0.071, 0.306, 0.247}, {"Green", 0.071, 0.306, 0.247}, {"", 0.071, 0.306, 0.247},
        {"teal", 0.071, 0.306, 0.247},  {"Blue", 0.263, 0.522, 0.957},  {"blue", 0.263, 0.522, 0.957},
        {"BLUE", 0.263, 0.522, 0.957},  {"Purple", 0.58, 0.44, 0.86},   {"Orange", 0.95, 0.6, 0.2},
        {"Pink", 0.89, 0.44, 0.48},     {"pInK", 0.89, 0.44, 0.48},
    };
    for (const auto &c : cases) {
        // A null entry stands for a missing key, which is a different case from the stored empty
        // string. Nothing is reset between rows, so an accent kept from an earlier read would fail
        // at the first Blue row.
        if (c.stored)
            defaults.mem.setString("pref_accentColor", c.stored);
        else
            defaults.mem.removeObject("pref_accentColor");
        EXPECT_TRUE(sameRgb(DesignColors::primary(), c.r, c.g, c.b)) << (c.stored ? c.stored : "(none)");
    }
}

TEST(DesignColors, ModeTableHasEighteenExactKeys)
{
    const auto &modes = DesignColors::modeColors();
    // The size and the 18 different keys below work together: a mode added to the table fails the
    // count, and one renamed fails its lookup. A new mode needs both changed.
    EXPECT_EQ(modes.size(), 18);
    struct Case { const char *mode; double r, g, b; };
    const Case cases[] = {
        {"email", 0.2, 0.6, 0.86},     {"code", 0.61, 0.35, 0.71},   {"chat", 0.3, 0.69, 0.31},
        {"slack", 0.89, 0.44, 0.48},   {"draw", 0.96, 0.65, 0.14},   {"doctor_notes", 0.9, 0.3, 0.3},
        {"order", 0.55, 0.76, 0.29},   {"command", 0.4, 0.2, 0.6},   {"social", 0.11, 0.63, 0.95},
        {"notes", 1.0, 0.76, 0.03},    {"meeting", 0.0, 0.54, 0.54}, {"search", 0.98, 0.46, 0.11},
        {"translate", 0.47, 0.33, 0.28}, {"task", 0.13, 0.59, 0.95}, {"calendar", 0.91, 0.12, 0.39},
        {"legal", 0.38, 0.49, 0.55},   {"summarize", 0.48, 0.71, 0.09}, {"plain", 0.47, 0.53, 0.6},
    };
    for (const auto &c : cases) {
        auto colour = DesignColors::modeColor(c.mode);
        ASSERT_TRUE(colour.has_value()) << c.mode;
        EXPECT_TRUE(sameRgb(*colour, c.r, c.g, c.b)) << c.mode;
    }
    // Unlike accent names, mode keys are matched with their case, and an unknown mode gives an
    // empty optional instead of a fallback colour.
    EXPECT_FALSE(DesignColors::modeColor("Email").has_value());
    EXPECT_FALSE(DesignColors::modeColor("dictation").has_value());
}

TEST(DesignColors, ElevatedShadowAfterCardShadowWins)
{
    QWidget w;
    // With a Layer on the widget the shadow is set on the layer's own properties. Both helpers
    // write the same ones, so the later call replaces the card's values: radius 10 becomes 24 and
    // the offset 2 becomes 4.
    Layer *layer = Layer::ensure(&w);
    layer->setCornerRadius(12);
    layer->setBackgroundColor(Qt::white);
    DesignColors::applyCardShadow(layer);
    // Alpha needs a tolerance because QColor keeps its channels as integers, so 0.06 is not held
    // exactly.
    EXPECT_NEAR(layer->shadowColor().alphaF(), 0.06, 1e-3);
    EXPECT_EQ(layer->shadowRadius(), 10);
    EXPECT_EQ(layer->shadowOffset(), QPointF(0, 2));
    DesignColors::applyElevatedShadow(layer);
    EXPECT_NEAR(layer->shadowColor().alphaF(), 0.12, 1e-3);
    // Opacity stays full because the shadow's strength is carried by the alpha of its colour.
    EXPECT_EQ(layer->shadowOpacity(), 1.0);
    EXPECT_EQ(layer->shadowRadius(), 24);
    EXPECT_EQ(layer->shadowOffset(), QPointF(0, 4));
    // Nothing else of the layer changes.
    EXPECT_EQ(layer->cornerRadius(), 12);
    EXPECT_EQ(layer->backgroundColor(), QColor(Qt::white));
}

TEST(DesignColors, PlainWidgetGetsADropShadowEffect)
{
    // This widget is given no Layer, so the shadow has to come from a graphics effect. A QWidget
    // holds one effect at a time, so after both calls the values found must be the elevated ones.
    QWidget w;
    DesignColors::applyCardShadow(&w);
    DesignColors::applyElevatedShadow(&w);
    auto *effect = qobject_cast<QGraphicsDropShadowEffect *>(w.graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->blurRadius(), 24);
    EXPECT_EQ(effect->offset(), QPointF(0, 4));
    EXPECT_NEAR(effect->color().alphaF(), 0.12, 1e-2);
}

TEST(DesignColors, ShimmerSweepsThreeWidthsEveryOneAndAHalfSeconds)
{
    // The unique_ptr deletes the view at the end of the test; shimmer is only a typed pointer to
    // the same object.
    std::unique_ptr<QWidget> view(DesignColors::createShimmerView(QRectF(10, 20, 120, 16), 6));
    auto *shimmer = qobject_cast<ShimmerView *>(view.get());
    ASSERT_NE(shimmer, nullptr);
    EXPECT_EQ(shimmer->geometry(), QRect(10, 20, 120, 16));
    QVariantAnimation *sweep = shimmer->sweep();
    EXPECT_EQ(sweep->duration(), 1500);
    // A loop count of -1 repeats without end, and the sweep must be running as soon as the view is
    // created.
    EXPECT_EQ(sweep->loopCount(), -1);
    EXPECT_EQ(sweep->state(), QAbstractAnimation::Running);
    // The sweep goes from two widths to the left to two widths to the right: for a width of 120,
    // from -240 to 240.
    EXPECT_EQ(sweep->startValue().toReal(), -240.0);
    EXPECT_EQ(sweep->endValue().toReal(), 240.0);
    sweep->setCurrentTime(0);
    // The gradient is three widths wide, 360, and starts one width left of the sweep's value: -240
    // - 120 = -360. Its right edge is then at 0, just outside the view. Halfway, at 750 ms, the
    // value is 0, so it spans -120 to 240 and its centre is 60, the middle of the view.
    EXPECT_EQ(shimmer->gradientRect(), QRectF(-360, 0, 360, 16));
    sweep->setCurrentTime(750);
    EXPECT_NEAR(shimmer->gradientRect().center().x(), 60.0, 1.0);  // light band over the middle

    // A view without width has no distance to sweep, so both ends are 0, but the animation must
    // still exist.
    std::unique_ptr<QWidget> empty(DesignColors::createShimmerView(QRectF(0, 0, 0, 10), 4));
    auto *flat = qobject_cast<ShimmerView *>(empty.get());
    EXPECT_EQ(flat->sweep()->startValue().toReal(), 0.0);
    EXPECT_EQ(flat->sweep()->endValue().toReal(), 0.0);
}

TEST(Palette, InCallColoursShareTheDesignObjects)
{
    // Holds the functions themselves, so the loop can call both and compare the addresses of the
    // objects they return; equal colours in two separate objects would fail.
    struct Alias { const QColor &(*inCall)(); const QColor &(*design)(); const char *name; };
    const Alias aliases[] = {
        {&RLTheme::bgCard, &DesignColors::bgWhite, "bgCard"},
        {&RLTheme::accentBlue, &DesignColors::blue, "accentBlue"},
        {&RLTheme::accentOrange, &DesignColors::orange, "accentOrange"},
        {&RLTheme::accentRed, &DesignColors::red, "accentRed"},
        {&RLTheme::accentPurple, &DesignColors::purple, "accentPurple"},
        {&RLTheme::textPrimary, &DesignColors::textDark, "textPrimary"},
        {&RLTheme::textSecondary, &DesignColors::textBody, "textSecondary"},
        {&RLTheme::textMuted, &DesignColors::textMuted, "textMuted"},
        {&RLTheme::borderSubtle, &DesignColors::stroke, "borderSubtle"},
    };
    for (const Alias &a : aliases)
        EXPECT_EQ(&a.inCall(), &a.design()) << a.name;
    EXPECT_TRUE(sameRgb(RLTheme::bgPrimary(), 0.98, 0.985, 0.99));
    EXPECT_TRUE(sameRgb(RLTheme::bgSecondary(), 0.95, 0.965, 0.97));
    EXPECT_EQ(&RLTheme::bgSecondary(), &RLTheme::bgSecondary());
}

TEST(Palette, InCallGreenKeepsTheAccentOfItsFirstUse)
{
    ScopedDefaults defaults;
    defaults.mem.setString("pref_accentColor", "Purple");
    // Copied by value, since a reference would compare the object with itself later and could not
    // show a change. The copy is not compared with purple, because an earlier use in the same
    // process may already have fixed the accent.
    const QColor first = RLTheme::accentGreen();
    defaults.mem.setString("pref_accentColor", "Orange");
    EXPECT_EQ(RLTheme::accentGreen(), first);
    // Shows that the preference did change: the design accent has moved to orange while the
    // in-call green stayed.
    EXPECT_EQ(DesignColors::primary(), DesignColors::orange());
}

TEST(Palette, SetupWindowColours)
{
    struct Case { const QColor &colour; double r, g, b, a; const char *name; };
    // The fifth number is alpha; only cardShadow is translucent, black at 0.05.
    const Case cases[] = {
        {SetupTheme::windowBg, 0.965, 0.968, 0.975, 1, "windowBg"},
        {SetupTheme::cardBg, 1, 1, 1, 1, "cardBg"},
        {SetupTheme::sectionBg, 0.95, 0.955, 0.965, 1, "sectionBg"},
        {SetupTheme::textPrimary, 0.10, 0.10, 0.10, 1, "textPrimary"},
        {SetupTheme::textSecondary, 0.42, 0.42, 0.42, 1, "textSecondary"},
        {SetupTheme::textCaption, 0.55, 0.55, 0.55, 1, "textCaption"},
        {SetupTheme::accent, 0.18, 0.64, 0.46, 1, "accent"},
        {SetupTheme::granted, 0.22, 0.70, 0.46, 1, "granted"},
        {SetupTheme::pending, 0.96, 0.58, 0.20, 1, "pending"},
        {SetupTheme::optional_, 0.42, 0.55, 0.78, 1, "optional_"},
        {SetupTheme::disabled, 0.74, 0.74, 0.74, 1, "disabled"},
        {SetupTheme::errorRed, 0.90, 0.28, 0.28, 1, "errorRed"},
        {SetupTheme::border, 0.88, 0.88, 0.88, 1, "border"},
        {SetupTheme::cardShadow, 0, 0, 0, 0.05, "cardShadow"},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(sameRgb(c.colour, c.r, c.g, c.b, c.a)) << c.name;
}

TEST(Palette, SidebarRowHoverNeverLooksSelected)
{
    EXPECT_TRUE(sameRgb(SidebarRowColors::selected(), 0.90, 0.91, 0.92));
    EXPECT_TRUE(sameRgb(SidebarRowColors::selectedHover(), 0.88, 0.89, 0.90));
    EXPECT_TRUE(sameRgb(SidebarRowColors::hover(), 0.92, 0.93, 0.94));
    EXPECT_TRUE(sameRgb(SidebarRowColors::pressed(), 0.86, 0.87, 0.88));
    // Each state must differ from every other, so that hovering over a row can't be taken for
    // selection. Starting j at i + 1 compares each of the six pairs once and never a colour with
    // itself.
    const QList<QColor> all{SidebarRowColors::selected(), SidebarRowColors::selectedHover(), SidebarRowColors::hover(),
                            SidebarRowColors::pressed()};
    for (int i = 0; i < all.size(); ++i)
        for (int j = i + 1; j < all.size(); ++j)
            EXPECT_NE(all[i], all[j]) << i << " " << j;
}
