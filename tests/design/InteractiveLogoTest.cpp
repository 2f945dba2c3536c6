/*
 * Checks the logo's sizes, colours, glow and timing, the container that centres one, and the
 * search for picture files. Tests that make a logo create a FakeScheduler first, so time moves
 * only when advance() is called and the pulse can be examined at chosen moments. The picture test
 * works in a temporary directory tree passed in as the search roots.
 */
#include "design/AppLogoHelper.h"
#include "design/DesignColors.h"
#include "design/ImageView.h"
#include "design/InteractiveLogo.h"
#include "design/LogoContainerView.h"
#include "support/FakeScheduler.h"
#include "PointerEvents.h"

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

TEST(InteractiveLogo, IntrinsicSizesBySizeClass)
{
    FakeScheduler clock;
    using S = InteractiveLogo::Size;
    struct Case { S size; bool compact; double w, h, glow, play; };
    // The compact flag changes only the size: medium drops from 134.4 by 58.8 to 102.4 by 44.8,
    // the regular small size, while both advances stay those of the size class.
    const Case cases[] = {
        {S::small, false, 102.4, 44.8, 1.5, 0.75}, {S::small, true, 89.6, 39.2, 1.5, 0.75},
        {S::medium, false, 134.4, 58.8, 2.0, 1.0}, {S::medium, true, 102.4, 44.8, 2.0, 1.0},
        {S::large, false, 166.4, 72.8, 2.5, 1.25}, {S::large, true, 121.6, 53.2, 2.5, 1.25},
    };
    for (const auto &c : cases) {
        InteractiveLogo logo(c.size, c.compact);
        // Sizes such as 102.4 have no exact binary form and need a tolerance; advances such as
        // 1.25 do, so they are compared exactly.
        EXPECT_NEAR(logo.intrinsicContentSize().width(), c.w, 1e-9);
        EXPECT_NEAR(logo.intrinsicContentSize().height(), c.h, 1e-9);
        EXPECT_EQ(logo.glowingAdvance(), c.glow);
        EXPECT_EQ(logo.playIconAdvance(), c.play);
    }
}

TEST(InteractiveLogo, HoverSwapsColoursAndGrowsTheGlow)
{
    FakeScheduler clock;
    InteractiveLogo logo(InteractiveLogo::Size::medium, false);
    const QColor em = DesignColors::logoEmerald(), co = DesignColors::logoCoral();
    EXPECT_EQ(logo.letterColors(), (QList<QColor>{em, em, co, co}));
    EXPECT_EQ(logo.glow().blur, 10);
    EXPECT_EQ(logo.glow().offset, QPointF(2, -2));

    sendEnter(&logo);  // tracking is always active, whatever the window state
    EXPECT_TRUE(logo.isHovered);
    EXPECT_EQ(logo.scaleTransform, 1.05);
    EXPECT_EQ(logo.letterColors(), (QList<QColor>{co, co, em, em}));
    EXPECT_EQ(logo.glow().blur, 18);
    EXPECT_EQ(logo.glow().alpha, 0.9);
    EXPECT_EQ(logo.glow().offset, QPointF(5, -5));
    sendLeave(&logo);
    EXPECT_FALSE(logo.isHovered);
    EXPECT_EQ(logo.scaleTransform, 1.0);
    EXPECT_EQ(logo.letterColors(), (QList<QColor>{em, em, co, co}));
}

TEST(InteractiveLogo, WelcomePulseAndClick)
{
    FakeScheduler clock;
    InteractiveLogo logo(InteractiveLogo::Size::large, true);
    // The pulse has not begun at 0.19 s, is at scale 1.1 by 0.21 s and is over by 0.71 s.
    clock.advance(0.19);
    EXPECT_FALSE(logo.isAnimating);
    clock.advance(0.02);
    EXPECT_TRUE(logo.isAnimating);
    EXPECT_EQ(logo.scaleTransform, 1.1);
    clock.advance(0.5);
    EXPECT_FALSE(logo.isAnimating);
    EXPECT_EQ(logo.scaleTransform, 1.0);

    // A logo made from a frame has no pulse.
    InteractiveLogo plain;
    // The first logo's pulse has run out by now, so a pending timer could only come from the plain
    // one.
    EXPECT_EQ(clock.pendingTimers(), 0);

    sendPress(&logo);  // no onClick: nothing
    int clicks = 0;
    logo.onClick = [&] { ++clicks; };
    sendPress(&logo);
    // The logo reports its click on the press itself; no release is sent.
    EXPECT_EQ(clicks, 1);
}

TEST(InteractiveLogo, PulseOfAClosedLogoEndsSilently)
{
    FakeScheduler clock;
    auto logo = std::make_unique<InteractiveLogo>(InteractiveLogo::Size::medium, false);
    clock.advance(0.3);
    // 0.3 s lies between the moments when the pulse above was running (0.21 s) and over (0.71 s),
    // so the logo goes away before its pulse would have ended.
    logo.reset();
    clock.advance(1.0);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(InteractiveLogo, UsesTheRoundedTypefaceWhenInstalled)
{
    FakeScheduler clock;
    InteractiveLogo logo(InteractiveLogo::Size::medium, false);
    const QFont f = logo.logoFont();
    // A QFont holds only what was asked for; QFontInfo reports the font that was matched, so this
    // fails where the typeface is unavailable.
    EXPECT_EQ(QFontInfo(f).family(), "Quicksand");
    EXPECT_EQ(QFontInfo(f).styleName(), "Bold");
}

TEST(LogoContainerView, CentresAMediumLogo)
{
    FakeScheduler clock;
    LogoContainerView container;
    container.resize(300, 100);
    container.show();
    EXPECT_EQ(container.logoView()->logoSize, InteractiveLogo::Size::medium);
    // Centring gives x = (300 - 134.4) / 2 = 82.8 and y = (100 - 58.8) / 2 = 20.6. toAlignedRect
    // rounds outwards, to 136 by 60 at (82, 20).
    EXPECT_EQ(container.logoView()->geometry(), QRectF(82.8, 20.6, 134.4, 58.8).toAlignedRect());
}

namespace {
// Creates the folder first, as save() does not. ASSERT_TRUE returns from this helper only, so the
// calling test goes on after a failed save.
void writePng(const QString &path, const QColor &colour)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage img(4, 4, QImage::Format_ARGB32);
    img.fill(colour);
    ASSERT_TRUE(img.save(path));
}
}

TEST(AppLogoHelper, LooksUpPicturesInOrder)
{
    QTemporaryDir tmp;
    const AppLogoHelper::SearchRoots roots{tmp.filePath("share"), tmp.filePath("bin"), tmp.filePath("cwd")};
    const QStringList c = AppLogoHelper::candidates(roots);
    // Three names in four places make twelve. The resource paths come first for every name; after
    // them each name goes through share, bin and cwd before the next name is tried.
    ASSERT_EQ(c.size(), 12);
    EXPECT_EQ(c.mid(0, 3), (QStringList{":/images/quovell_desktop.png", ":/images/logo_mac-nobg.png",
                                        ":/images/logo_mac.png"}));
    EXPECT_EQ(c[3], tmp.filePath("share/quovell_desktop.png"));
    EXPECT_EQ(c[4], tmp.filePath("bin/resources/quovell_desktop.png"));
    EXPECT_EQ(c[5], tmp.filePath("cwd/images/quovell_desktop.png"));
    EXPECT_EQ(c[6], tmp.filePath("share/logo_mac-nobg.png"));
    EXPECT_EQ(c[11], tmp.filePath("cwd/images/logo_mac.png"));

    EXPECT_TRUE(AppLogoHelper::loadLogo(roots).isNull());

    // Later names and places lose to earlier ones; a file that is no picture is skipped.
    writePng(tmp.filePath("share/logo_mac.png"), Qt::red);
    EXPECT_EQ(AppLogoHelper::loadLogo(roots).toImage().pixelColor(0, 0), QColor(Qt::red));
    // The name counts before the place: the second name in cwd, the last place, beats the third
    // name in share, the first directory.
    writePng(tmp.filePath("cwd/images/logo_mac-nobg.png"), Qt::green);
    EXPECT_EQ(AppLogoHelper::loadLogo(roots).toImage().pixelColor(0, 0), QColor(Qt::green));
    writePng(tmp.filePath("cwd/images/quovell_desktop.png"), Qt::blue);
    EXPECT_EQ(AppLogoHelper::loadLogo(roots).toImage().pixelColor(0, 0), QColor(Qt::blue));
    writePng(tmp.filePath("bin/resources/quovell_desktop.png"), Qt::yellow);
    EXPECT_EQ(AppLogoHelper::loadLogo(roots).toImage().pixelColor(0, 0), QColor(Qt::yellow));
    QFile broken(tmp.filePath("share/quovell_desktop.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    EXPECT_EQ(AppLogoHelper::loadLogo(roots).toImage().pixelColor(0, 0), QColor(Qt::yellow));
}
