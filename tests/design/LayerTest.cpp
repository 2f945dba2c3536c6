/*
 * Checks a Layer by its numbers, comparing the model value a caller sets with the presentation
 * value being shown, and by its pixels, sampling a rendered image. The first test runs no event
 * loop, so its tweens stand still until finishAnimations() is called.
 */
#include "design/Layer.h"
#include "DesignTestSupport.h"

#include <gtest/gtest.h>

TEST(Layer, GroupsTweenThePresentationWhileTheModelChangesAtOnce)
{
    QWidget w;
    Layer *layer = Layer::ensure(&w);
    EXPECT_EQ(Layer::ensure(&w), layer);
    EXPECT_EQ(Layer::of(&w), layer);
    QWidget plain;
    EXPECT_EQ(Layer::of(&plain), nullptr);

    layer->setScale(1.5);  // outside a group: at once
    EXPECT_DOUBLE_EQ(layer->presentation().scale, 1.5);
    EXPECT_FALSE(layer->isAnimating());

    AnimationContext::runAnimationGroup(0.3, Easing::easeOut(), [&] {
        layer->setScale(2.0);
        layer->setBackgroundColor(Qt::red);  // from none: fades in
        AnimationContext::performWithoutAnimation([&] { layer->setShadowOpacity(0.5); });
    });
    EXPECT_DOUBLE_EQ(layer->scale(), 2.0);
    EXPECT_DOUBLE_EQ(layer->presentation().scale, 1.5);
    EXPECT_EQ(layer->presentation().backgroundColor.alpha(), 0);
    EXPECT_DOUBLE_EQ(layer->presentation().shadowOpacity, 0.5);
    EXPECT_TRUE(layer->isAnimating());
    ASSERT_TRUE(layer->lastAnimation(Layer::Scale).has_value());
    EXPECT_DOUBLE_EQ(layer->lastAnimation(Layer::Scale)->duration, 0.3);
    // The shadow was set in a nested block that switches animation off inside the group, so it
    // leaves no animation record.
    EXPECT_FALSE(layer->lastAnimation(Layer::ShadowOpacity).has_value());

    layer->finishAnimations();
    EXPECT_DOUBLE_EQ(layer->presentation().scale, 2.0);
    EXPECT_EQ(layer->presentation().backgroundColor, QColor(Qt::red));
    EXPECT_FALSE(layer->isAnimating());
}

TEST(Layer, DrawsBackgroundBorderAndScaleAroundTheWidget)
{
    QWidget sheet;
    sheet.resize(120, 120);
    auto *box = new QWidget(&sheet);
    box->setGeometry(30, 30, 60, 60);
    Layer *layer = Layer::ensure(box);
    layer->setBackgroundColor(Qt::red);
    layer->setCornerRadius(20);
    layer->setBorderWidth(4);
    layer->setBorderColor(Qt::blue);

    auto render = [&] {
        QImage img(sheet.size(), QImage::Format_ARGB32);
        img.fill(Qt::white);
        // DrawChildren alone leaves out the sheet's own background, so the white fill remains
        // wherever the layer paints nothing.
        sheet.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        return img;
    };
    QImage img = render();
    EXPECT_EQ(img.pixelColor(60, 60), QColor(Qt::red));       // centre: background
    EXPECT_EQ(img.pixelColor(60, 31), QColor(Qt::blue));      // top edge: border inside the bounds
    EXPECT_EQ(img.pixelColor(31, 31), QColor(Qt::white));     // rounded corner
    EXPECT_EQ(img.pixelColor(60, 26), QColor(Qt::white));     // outside

    layer->setScale(1.2);  // grows 6 points past each edge
    img = render();
    // Scaled about its centre, the box grows from 60 to 72 and its top edge moves from y = 30 to
    // 24. The border, now 4.8 thick, reaches down to 28.8 and so covers y = 26.
    EXPECT_EQ(img.pixelColor(60, 26), QColor(Qt::blue));
    EXPECT_EQ(img.pixelColor(60, 60), QColor(Qt::red));
    layer->setScale(1.0);
    layer->setTranslationX(20);
    img = render();
    // Moved by 20, the box spans x = 50 to 110 where it spanned 30 to 90: 100 is now inside and 36
    // is outside.
    EXPECT_EQ(img.pixelColor(100, 60), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(36, 60), QColor(Qt::white));
}
