/*
 * Checks how stored preferences and registered aliases decide the size, weight and family of the
 * app's fonts. Sizes are a base size times the scale read from pref_fontSize, and
 * pref_useSystemFont chooses between the system font and named typefaces. Preferences and aliases
 * are both global state, so a test that changes either holds a guard object that clears it on
 * leaving.
 */
#include "design/DesignTypography.h"
#include "DesignTestSupport.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <gtest/gtest.h>

namespace {
// Aliases outlast the test that sets them. Clearing them in a destructor also covers a test that a
// failed ASSERT ends early.
struct AliasReset {
    ~AliasReset() { DesignTypography::clearNamedFontAliases(); }
};
}

TEST(DesignTypography, ScaleAndTitleSizesFollowTheSizePreference)
{
    ScopedDefaults defaults;
    struct Case { const char *stored; double scale, display, title; };
    // The expected sizes are 36 and 28 times the scale: Small gives 36 * 0.92 = 33.12 and 28 *
    // 0.92 = 25.76. Case is ignored, and a missing, empty or unknown value counts as 1.0.
    const Case cases[] = {
        {nullptr, 1.0, 36, 28},     {"Medium", 1.0, 36, 28},    {"Small", 0.92, 33.12, 25.76},
        {"sMALL", 0.92, 33.12, 25.76}, {"Large", 1.08, 38.88, 30.24}, {"LARGE", 1.08, 38.88, 30.24},
        {"huge", 1.0, 36, 28},      {"", 1.0, 36, 28},
    };
    for (const auto &c : cases) {
        // The cases share one store, so the null case has to remove the key rather than skip the
        // write; otherwise it would read whatever was stored before it.
        if (c.stored)
            defaults.mem.setString("pref_fontSize", c.stored);
        else
            defaults.mem.removeObject("pref_fontSize");
        const std::string what = c.stored ? c.stored : "(none)";
        EXPECT_DOUBLE_EQ(DesignTypography::scale(), c.scale) << what;
        EXPECT_NEAR(DesignTypography::points(DesignTypography::display()), c.display, 1e-6) << what;
        EXPECT_NEAR(DesignTypography::points(DesignTypography::pageTitle()), c.title, 1e-6) << what;
    }
}

TEST(DesignTypography, BaseSizeTableScales)
{
    ScopedDefaults defaults;
    defaults.mem.setString("pref_fontSize", "Large");
    struct Case { double base; std::optional<QFont::Weight> weight; bool mono; };
    const Case cases[] = {
        {11, QFont::Medium, true}, {12, QFont::Normal, false}, {12, QFont::DemiBold, false},
        {14, std::nullopt, false}, {14, QFont::Medium, false}, {16, QFont::DemiBold, false},
        {20, QFont::DemiBold, false},
    };
    for (const auto &c : cases) {
        // monospacedFont() is given a definite weight, while font() also takes an empty one, which
        // must come out as Normal.
        const QFont f = c.mono ? DesignTypography::monospacedFont(c.base, c.weight.value_or(QFont::Normal))
                               : DesignTypography::font(c.base, c.weight);
        // With Large, a base of 11 becomes 11 * 1.08 = 11.88 points.
        EXPECT_NEAR(DesignTypography::points(f), c.base * 1.08, 1e-6) << c.base;
        EXPECT_EQ(f.weight(), c.weight.value_or(QFont::Normal)) << c.base;
        if (c.mono) {
            QFontMetricsF fm(f);
            // Narrow and wide letters of equal advance show that the font really has a fixed
            // pitch.
            EXPECT_DOUBLE_EQ(fm.horizontalAdvance("iiii"), fm.horizontalAdvance("WWWW"));
        }
    }
}

TEST(DesignTypography, SystemFontFallbacksWithoutNamedTypefaces)
{
    ScopedDefaults defaults;
    AliasReset reset;
    EXPECT_EQ(DesignTypography::display().weight(), QFont::Light);
    EXPECT_EQ(DesignTypography::pageTitle().weight(), QFont::DemiBold);
    // Asked of the platform, so the test does not depend on which font a machine uses.
    const QString system = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    EXPECT_EQ(DesignTypography::display().family(), system);

    // Switched off but nothing installed under those names: still the system fonts.
    defaults.mem.setBool("pref_useSystemFont", false);
    EXPECT_EQ(DesignTypography::display().family(), system);
    EXPECT_EQ(DesignTypography::display().weight(), QFont::Light);
    EXPECT_EQ(DesignTypography::pageTitle().weight(), QFont::DemiBold);
}

TEST(DesignTypography, NamedTypefacesWhenSystemFontIsOff)
{
    ScopedDefaults defaults;
    AliasReset reset;
    // Stand-ins for the display typefaces, from packages installed with the build dependencies.
    DesignTypography::setNamedFontAlias("NewYorkLarge-Regular", "Quicksand", "Regular");
    // The semibold name is mapped to the Bold style, which is why the page title is expected to
    // report "Bold" below.
    DesignTypography::setNamedFontAlias("NewYorkLarge-Semibold", "Quicksand", "Bold");
    ASSERT_TRUE(DesignTypography::namedFont("NewYorkLarge-Regular", 10).has_value());

    defaults.mem.setString("pref_fontSize", "Small");
    defaults.mem.setBool("pref_useSystemFont", false);
    // QFontInfo reports the font that was actually matched; QFont::family() would only repeat the
    // requested name.
    EXPECT_EQ(QFontInfo(DesignTypography::display()).family(), "Quicksand");
    EXPECT_NEAR(DesignTypography::points(DesignTypography::display()), 33.12, 1e-6);
    EXPECT_EQ(QFontInfo(DesignTypography::pageTitle()).styleName(), "Bold");
    EXPECT_NEAR(DesignTypography::points(DesignTypography::pageTitle()), 25.76, 1e-6);

    // A text under the switch is no Boolean: the system font is used.
    defaults.mem.setString("pref_useSystemFont", "false");
    EXPECT_NE(QFontInfo(DesignTypography::display()).family(), "Quicksand");
    defaults.mem.setBool("pref_useSystemFont", true);
    EXPECT_NE(QFontInfo(DesignTypography::display()).family(), "Quicksand");
}

TEST(DesignTypography, NamedFontLookupByFamilyAndStyle)
{
    AliasReset reset;
    auto bold = DesignTypography::namedFont("Quicksand-Bold", 42);
    ASSERT_TRUE(bold.has_value());
    EXPECT_EQ(QFontInfo(*bold).family(), "Quicksand");
    EXPECT_NEAR(DesignTypography::points(*bold), 42, 1e-6);
    // An unknown style yields no value instead of the nearest match, and so does a name that is
    // neither installed nor aliased.
    EXPECT_FALSE(DesignTypography::namedFont("Quicksand-Heavy", 42).has_value());
    EXPECT_FALSE(DesignTypography::namedFont("NewYorkLarge-Regular", 42).has_value());
}
