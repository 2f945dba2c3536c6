/*
 * Drives the small design controls with synthetic pointer and focus events, then reads the outcome
 * from the Layer behind each widget: scale, colours, corner radius, border. State is compared
 * after each event, so the order of enter, press, release and leave matters. Where a test fixes
 * the accent colour, it stores the preference before creating the control. The layout tests resize
 * one control repeatedly and check its children each time, and the shake test steps its animation
 * by hand instead of waiting for it.
 */
#include "design/DesignColors.h"
#include "design/FocusTextField.h"
#include "design/IconButton.h"
#include "design/Layer.h"
#include "design/PillButton.h"
#include "design/Shake.h"
#include "design/SidebarItemView.h"
#include "design/Symbols.h"
#include "DesignTestSupport.h"
#include "PointerEvents.h"

#include <QApplication>
#include <QLabel>
#include <QVariantAnimation>
#include <gtest/gtest.h>

TEST(SidebarItemView, SelectionAndHoverLooks)
{
    ScopedDefaults defaults;
    defaults.mem.setString("pref_accentColor", "Blue");
    HostWindow host;
    auto *item = new SidebarItemView("🏠", "Home", &host.window);
    item->resize(160, 40);
    EXPECT_EQ(item->titleLabel()->text(), "Home");
    EXPECT_EQ(item->layer()->cornerRadius(), 10);
    QColor selected = DesignColors::blue();
    // The selected look is the accent colour at 12 percent opacity, so it follows the preference
    // stored above.
    selected.setAlphaF(0.12f);
    EXPECT_EQ(item->selectedBgColor(), selected);

    sendEnter(item);
    EXPECT_EQ(item->layer()->backgroundColor(), QColor::fromRgbF(0.92f, 0.92f, 0.92f));
    EXPECT_NE(item->hoverBgColor(), item->selectedBgColor());
    // Leaving clears the background only because the item is not selected yet; once selected, it
    // keeps the tint even under the pointer.
    sendLeave(item);
    EXPECT_EQ(item->layer()->backgroundColor(), QColor(Qt::transparent));

    item->setSelected(true);
    EXPECT_EQ(item->layer()->backgroundColor(), selected);
    EXPECT_EQ(item->titleLabel()->palette().color(QPalette::WindowText), DesignColors::blue());
    // Entering a selected item changes only the cursor.
    sendEnter(item);
    EXPECT_EQ(item->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(item->layer()->backgroundColor(), selected);

    int clicks = 0;
    item->onClick = [&] { ++clicks; };
    sendPress(item);
    EXPECT_DOUBLE_EQ(item->layer()->scale(), 0.97);
    sendRelease(item);
    EXPECT_DOUBLE_EQ(item->layer()->scale(), 1.0);
    // One press and release pair counts as a single click, though the scale changed twice.
    EXPECT_EQ(clicks, 1);
}

namespace {
// Centre of a child in its parent's coordinates, doubled to stay in whole pixels.
int doubledCentreY(const QWidget *w) { return 2 * w->y() + w->height(); }
// A child 16 wide at x 12 gives 40, the width of the parent it is centred in. Without doubling, an
// odd size would lose half a pixel to integer division.
int doubledCentreX(const QWidget *w) { return 2 * w->x() + w->width(); }
}

TEST(SidebarItemView, LabelsFollowEveryResizeCentredVertically)
{
    HostWindow host;
    auto *item = new SidebarItemView("🏠", "Home", &host.window);
    item->show();
    // Not Qt's default child size: the item's own until its owner sizes it.
    EXPECT_EQ(item->size(), QSize(160, 40));
    struct Case { int w, h; };
    for (const Case c : {Case{160, 40}, Case{150, 38}, Case{200, 52}, Case{120, 30}, Case{260, 64}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        item->resize(c.w, c.h);
        const QRect icon = item->iconLabel()->geometry(), title = item->titleLabel()->geometry();
        EXPECT_EQ(icon.size(), QSize(24, 24));
        EXPECT_EQ(icon.x(), 12);
        EXPECT_EQ(title.x(), 42);
        EXPECT_EQ(title.height(), 20);
        // QRect::right() is x + width - 1, hence the added one. The title stops 18 short of the
        // item's edge: at 160 wide it runs from 42 to 142, which is 100 wide.
        EXPECT_EQ(title.right() + 1, c.w - 18);
        // One doubled unit is half a pixel, the error an odd leftover height would force. In the
        // 150 x 38 case the icon sits at y 7, as 2 * 7 + 24 = 38.
        EXPECT_LE(std::abs(doubledCentreY(item->iconLabel()) - c.h), 1);
        EXPECT_LE(std::abs(doubledCentreY(item->titleLabel()) - c.h), 1);
        // The lowest case, 30 high, still holds the 24-pixel icon whole, with 3 pixels above and
        // below it.
        EXPECT_GE(icon.top(), 0);
        EXPECT_LE(icon.bottom(), c.h - 1);
    }
    // At the designed size the frames are the classic ones.
    item->resize(160, 40);
    EXPECT_EQ(item->iconLabel()->geometry(), QRect(12, 8, 24, 24));
    EXPECT_EQ(item->titleLabel()->geometry(), QRect(42, 10, 100, 20));
}

TEST(SidebarItemView, SymbolIconTakesTheTitleColour)
{
    ScopedDefaults defaults;
    HostWindow host;
    // No emoji is passed here, as the icon comes from setIconSymbol() below.
    auto *item = new SidebarItemView(QString(), "History", &host.window);
    item->setIconSymbol("clock.arrow.circlepath");
    EXPECT_EQ(Symbols::symbolName(item->iconLabel()), "clock.arrow.circlepath");
    EXPECT_FALSE(item->iconLabel()->pixmap().isNull());
    EXPECT_EQ(Symbols::symbolTint(item->iconLabel()), DesignColors::textDark());
    // Selecting has to recolour an icon already set, not only the ones set afterwards.
    item->setSelected(true);
    EXPECT_EQ(Symbols::symbolTint(item->iconLabel()), DesignColors::primary());
    // An empty name takes the picture away again instead of leaving the last one.
    item->setIconSymbol(QString());
    EXPECT_TRUE(item->iconLabel()->pixmap().isNull());
}

TEST(SmallControls, PressesScaleWithoutAClickCallback)
{
    // Pressing shrinks these controls whether or not anyone listens for the click.
    HostWindow host;
    auto *item = new SidebarItemView("🏠", "Home", &host.window);
    auto *pill = new PillButton("Summarise", "✨", &host.window);
    auto *button = new IconButton("gearshape", 16, &host.window);
    // QWidget has no layer(), so each case carries the layer next to the widget for the shared
    // loop.
    struct Case { QWidget *w; Layer *layer; qreal pressed; };
    for (const Case &c : {Case{item, item->layer(), 0.97}, Case{pill, pill->layer(), 0.95},
                          Case{button, button->layer(), 0.85}}) {
        c.w->show();
        sendPress(c.w);
        EXPECT_DOUBLE_EQ(c.layer->scale(), c.pressed);
        sendRelease(c.w);
        // No enter was sent before the press, so the release returns to the resting scale and not
        // to a hover scale.
        EXPECT_DOUBLE_EQ(c.layer->scale(), 1.0);
        sendEnter(c.w);
        EXPECT_EQ(c.w->cursor().shape(), Qt::PointingHandCursor);
        sendLeave(c.w);
    }
}

TEST(SmallControls, NoHoverLookInAnInactiveWindow)
{
    HostWindow active;
    HostWindow inactive(false);
    // Activation goes to the other window, so the two controls get their enter events in a window
    // that is not active. They must then stay at rest: no hover flag, no scale and no background.
    QApplication::setActiveWindow(&active.window);
    auto *pill = new PillButton("Summarise", "✨", &inactive.window);
    auto *item = new SidebarItemView("🏠", "Home", &inactive.window);
    pill->show();
    item->show();
    sendEnter(pill);
    sendEnter(item);
    EXPECT_FALSE(pill->isHovered());
    EXPECT_DOUBLE_EQ(pill->layer()->scale(), 1.0);
    EXPECT_FALSE(item->isHovered());
    EXPECT_EQ(item->layer()->backgroundColor(), QColor(Qt::transparent));
}

TEST(PillButton, LabelsFollowEveryResize)
{
    HostWindow host;
    auto *pill = new PillButton("Summarise", "✨", &host.window);
    pill->show();
    EXPECT_EQ(pill->size(), QSize(140, 36));
    struct Case { int w, h; };
    for (const Case c : {Case{140, 36}, Case{200, 28}, Case{120, 44}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        pill->resize(c.w, c.h);
        // A radius of half the height keeps the ends round: 28 high gives 14.
        EXPECT_DOUBLE_EQ(pill->layer()->cornerRadius(), c.h / 2.0);
        // The label starts at x 34 and leaves 12 free on the right, 46 together: a 200 wide pill
        // has a 154 wide label.
        EXPECT_EQ(pill->label()->width(), c.w - 46);
        EXPECT_LE(std::abs(doubledCentreY(pill->label()) - c.h), 1);
        EXPECT_LE(std::abs(doubledCentreY(pill->iconLabel()) - c.h), 1);
    }
}

TEST(PillButton, LayoutHoverAndPress)
{
    HostWindow host;
    auto *pill = new PillButton("Summarise", "✨", &host.window);
    pill->resize(150, 36);
    pill->show();
    EXPECT_EQ(pill->layer()->cornerRadius(), 18);
    EXPECT_EQ(pill->label()->geometry(), QRect(34, 9, 104, 18));
    EXPECT_EQ(pill->iconLabel()->geometry(), QRect(12, 9, 20, 18));
    EXPECT_EQ(pill->layer()->backgroundColor(), DesignColors::bgSoft());
    const QColor &s = DesignColors::bgSoft();
    // The hover colour is the resting one with its channels at 90 percent. QColor stores rounded
    // channels, so the comparison needs a small tolerance.
    EXPECT_NEAR(pill->hoverBackgroundColor.redF(), s.redF() * 0.9, 1e-3);

    int clicks = 0;
    pill->onClick = [&] { ++clicks; };
    sendEnter(pill);
    EXPECT_DOUBLE_EQ(pill->layer()->scale(), 1.03);
    EXPECT_EQ(pill->layer()->backgroundColor(), pill->hoverBackgroundColor);
    sendPress(pill);
    EXPECT_DOUBLE_EQ(pill->layer()->scale(), 0.95);
    sendRelease(pill);
    // The pointer is still over the pill after the release, so it goes back to the hover scale;
    // only leaving brings it to 1.0.
    EXPECT_DOUBLE_EQ(pill->layer()->scale(), 1.03);
    sendLeave(pill);
    EXPECT_DOUBLE_EQ(pill->layer()->scale(), 1.0);
    EXPECT_EQ(clicks, 1);
}

TEST(IconButton, SymbolLayoutAndPointer)
{
    HostWindow host;
    auto *button = new IconButton("gearshape", 16, &host.window);
    button->resize(32, 32);
    button->show();
    EXPECT_EQ(button->layer()->cornerRadius(), 16);
    // A 16-pixel image in a 32-pixel button leaves (32 - 16) / 2 = 8 on each side.
    EXPECT_EQ(button->iconView()->geometry(), QRect(8, 8, 16, 16));
    EXPECT_EQ(Symbols::symbolName(button->iconView()), "gearshape");
    EXPECT_EQ(Symbols::symbolTint(button->iconView()), DesignColors::textDark());
    EXPECT_FALSE(button->iconView()->pixmap().isNull());

    int clicks = 0;
    button->onClick = [&] { ++clicks; };
    sendEnter(button);
    EXPECT_DOUBLE_EQ(button->layer()->scale(), 1.1);
    sendPress(button);
    EXPECT_DOUBLE_EQ(button->layer()->scale(), 0.85);
    // (40, 40) lies outside the 32 x 32 button, so this release ends the press without a click.
    // The later release, sent without a position, does count.
    sendRelease(button, QPoint(40, 40));
    EXPECT_DOUBLE_EQ(button->layer()->scale(), 1.1);
    EXPECT_EQ(clicks, 0);
    sendPress(button);
    sendRelease(button);
    EXPECT_EQ(clicks, 1);

    // A name without an icon still makes a usable button, just one with no picture.
    auto *unknown = new IconButton("no.such.symbol", 16, &host.window);
    EXPECT_TRUE(unknown->iconView()->pixmap().isNull());

    // The image stays centred through resizes.
    for (const QSize size : {QSize(40, 40), QSize(24, 24), QSize(48, 32)}) {
        button->resize(size);
        const QRect image = button->iconView()->geometry();
        EXPECT_EQ(image.size(), QSize(16, 16)) << size.width();
        EXPECT_EQ(doubledCentreX(button->iconView()), size.width());
        EXPECT_EQ(doubledCentreY(button->iconView()), size.height());
        // The radius follows the width, not the height: 48 x 32 gives 24.
        EXPECT_DOUBLE_EQ(button->layer()->cornerRadius(), size.width() / 2.0);
    }
}

TEST(FocusTextField, BorderFollowsFocusOnlyWithALayer)
{
    ScopedDefaults defaults;
    // Must come before the field is created, as its focus border colour is compared with this
    // accent.
    defaults.mem.setString("pref_accentColor", "Orange");
    HostWindow host;
    auto *field = new FocusTextField(&host.window);
    auto *other = new QLineEdit(&host.window);
    field->show();
    other->show();
    EXPECT_EQ(field->focusBorderColor, DesignColors::orange());

    field->setFocus();
    EXPECT_EQ(Layer::of(field), nullptr);  // no layer: nothing changes

    Layer *layer = Layer::ensure(field);
    // The field already had the focus when the layer was added, so the focus goes away and back to
    // deliver a new focus-in with the layer in place.
    other->setFocus();
    field->setFocus();
    // Without real focus the border checks below would say nothing about the field.
    ASSERT_TRUE(field->hasFocus());
    EXPECT_EQ(layer->borderColor(), DesignColors::orange());
    EXPECT_EQ(layer->borderWidth(), 2);
    EXPECT_DOUBLE_EQ(layer->lastAnimation(Layer::BorderWidth)->duration, 0.2);
    // Losing the focus puts back the thin grey border, not the absence of one.
    other->setFocus();
    EXPECT_EQ(layer->borderColor(), QColor::fromRgbF(0.85f, 0.85f, 0.85f));
    EXPECT_EQ(layer->borderWidth(), 1);
}

TEST(Shake, KeyframesOnLayerBackedViewsOnly)
{
    QWidget plain;
    // Shaking a view without a layer does nothing, and must not create a layer as a side effect.
    shake(&plain);
    EXPECT_EQ(Layer::of(&plain), nullptr);

    QWidget view;
    Layer *layer = Layer::ensure(&view);
    shake(&view);
    QVariantAnimation *anim = layer->animation("shake");
    // The pointer is used below, so a missing animation has to end the test here.
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->duration(), 400);
    const auto keys = anim->keyValues();
    QList<qreal> values;
    for (const auto &kv : keys)
        values << kv.second.toReal();
    // The swings shrink in pairs from 8 to 2 and end at 0, which leaves the view where it started.
    EXPECT_EQ(values, (QList<qreal>{-8, 8, -6, 6, -4, 4, -2, 2, 0}));
    // Setting the time by hand applies the first keyframe without an event loop: the presentation
    // shows -8 while the model stays at 0.
    anim->setCurrentTime(0);
    EXPECT_DOUBLE_EQ(layer->presentation().translationX, -8);
    EXPECT_DOUBLE_EQ(layer->translationX(), 0);  // the model never moves

    shake(&view);  // replaces the running one
    EXPECT_NE(layer->animation("shake"), nullptr);
    // Finishing also removes the animation from the layer, so the presentation falls back to the
    // model's 0.
    layer->finishAnimations();
    EXPECT_EQ(layer->animation("shake"), nullptr);
    EXPECT_DOUBLE_EQ(layer->presentation().translationX, 0);
}
