/*
 * Checks the drawn application logo twice, as the sidebar widget paints it and as the pixmap
 * helper returns it. Both tests sample pixels at fixed positions, so a change to the logo's
 * geometry can fail them as easily as a change of colour.
 */
#include "design/AppLogoHelper.h"
#include "design/DesignColors.h"
#include "design/ImageView.h"
#include "design/SidebarLogoView.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {
// Accepts a range of opaque greens: (16, 185, 129) passes, since 185 is above both 76 and 159.
bool isEmeraldish(const QColor &c)
{
    return c.alpha() == 255 && c.green() > c.red() + 60 && c.green() > c.blue() + 30;
}
} // namespace

// No logo picture ships with the application, so the sidebar corner shows the drawn logo.
TEST(SidebarLogoView, PaintsTheDrawnLogoWithoutAPicture)
{
    SidebarLogoView view;
    view.show();
    EXPECT_EQ(view.size(), QSize(48, 48));
    EXPECT_EQ(view.sizeHint(), QSize(48, 48));
    EXPECT_EQ(view.logoImageView()->geometry(), QRect(2, 2, 44, 44));
    ASSERT_FALSE(view.logoImageView()->image().isNull());
    EXPECT_EQ(view.logoImageView()->imageRect(), QRectF(0, 0, 44, 44));

    QImage img(view.size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    view.render(&img, QPoint(), QRegion(), QWidget::DrawChildren); // no window background
    int painted = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            painted += img.pixelColor(x, y).alpha() > 0;
    // The tile covers the inner square but for its rounded corners; the 2-point margin stays clear.
    EXPECT_GT(painted, 44 * 44 * 9 / 10);
    // By integer division the lower bound above is 1742; this upper one is 1936.
    EXPECT_LE(painted, 44 * 44);
    EXPECT_EQ(img.pixelColor(1, 24).alpha(), 0);
    EXPECT_EQ(img.pixelColor(2, 2).alpha(), 0) << "rounded corner";
    EXPECT_TRUE(isEmeraldish(img.pixelColor(10, 40))) << img.pixelColor(10, 40).name().toStdString();
    EXPECT_EQ(img.pixelColor(24, 24), QColor(Qt::white)) << "play triangle";
}

TEST(AppLogoHelper, DrawnLogoHonoursSizeAndPixelRatio)
{
    const QPixmap crisp = AppLogoHelper::drawnLogo(44, 2.0);
    // At ratio 2.0, 44 points become 88 device pixels. toImage() keeps those, so (44, 44) below is
    // the centre.
    EXPECT_EQ(crisp.size(), QSize(88, 88));
    EXPECT_EQ(crisp.deviceIndependentSize(), QSizeF(44, 44));
    const QImage img = crisp.toImage();
    EXPECT_TRUE(isEmeraldish(img.pixelColor(16, 80)));
    EXPECT_EQ(img.pixelColor(44, 44), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);

    // Size zero yields a null pixmap.
    EXPECT_TRUE(AppLogoHelper::drawnLogo(0).isNull());
}
