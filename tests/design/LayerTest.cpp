#include "design/Layer.h"
#include "DesignTestSupport.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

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
    EXPECT_EQ(img.pixelColor(60, 26), QColor(Qt::blue));
    EXPECT_EQ(img.pixelColor(60, 60), QColor(Qt::red));
    layer->setScale(1.0);
    layer->setTranslationX(20);
    img = render();
    EXPECT_EQ(img.pixelColor(100, 60), QColor(Qt::red));
    EXPECT_EQ(img.pixelColor(36, 60), QColor(Qt::white));
}

// A child that repaints inside a layer-backed widget costs its own area, not the whole widget:
// its sibling is not painted again while the layer is neither scaled, moved nor clipped.
TEST(Layer, AChildRepaintsAloneInsideAPlainLayer)
{
    struct Counting : QWidget {
        using QWidget::QWidget;
        int paints = 0;
        void paintEvent(QPaintEvent *) override { ++paints; }
    };
    QWidget sheet;
    sheet.resize(200, 200);
    auto *card = new QWidget(&sheet);
    card->setGeometry(20, 20, 160, 160);
    Layer *layer = Layer::ensure(card);
    layer->setBackgroundColor(Qt::white);
    layer->setCornerRadius(10);
    layer->setShadowOpacity(0.3);
    auto *bar = new Counting(card);
    bar->setGeometry(10, 10, 140, 4);
    auto *log = new Counting(card);
    log->setGeometry(10, 40, 140, 100);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    QCoreApplication::processEvents();

    struct Case {
        const char *name;
        std::function<void()> set;
        bool siblingRepaints;
    };
    const std::vector<Case> cases = {
        {"plain", [&] {}, false},
        {"scaled", [&] { layer->setScale(1.1); }, true},
        {"clipped", [&] { layer->setScale(1.0); layer->setMasksToBounds(true); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        sheet.repaint();
        const int before = log->paints;
        const int barBefore = bar->paints;
        for (int i = 0; i < 5; ++i)
            bar->repaint();
        EXPECT_GE(bar->paints - barBefore, 5);
        EXPECT_EQ(log->paints - before > 0, c.siblingRepaints);
    }
}
