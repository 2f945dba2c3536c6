// Renders each control, the logo and the charts to PNG files for a visual check.
#include "design/DesignColors.h"
#include "design/FocusTextField.h"
#include "design/HoverButton.h"
#include "design/HoverCardView.h"
#include "design/HoverRowView.h"
#include "design/IconButton.h"
#include "design/Layer.h"
#include "design/PillButton.h"
#include "design/SidebarItemView.h"
#include "DesignTestSupport.h"
#include "PointerEvents.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace {
// ASSERT_TRUE returns from the function it stands in, so this helper must return void. A failed
// write fails the test, but the caller still goes on to its ink check.
void save(const QImage &img, const QString &name)
{
    const QString path = renderDir() + "/" + name + ".png";
    ASSERT_TRUE(img.save(path)) << path.toStdString();
}

// Fraction of pixels that differ from the background colour.
double inkRatio(const QImage &img, const QColor &bg = Qt::white)
{
    // A fixed, unpremultiplied format matches bg.rgba() whatever format the caller's image has.
    // The comparison below is exact, so a pixel one step off the background already counts as ink.
    const QImage i = img.convertToFormat(QImage::Format_ARGB32);
    int ink = 0;
    for (int y = 0; y < i.height(); ++y)
        for (int x = 0; x < i.width(); ++x)
            if (i.pixel(x, y) != bg.rgba())
                ++ink;
    // Counts device pixels: a 560 by 300 sheet rendered at double size has 1120 * 600 = 672000, so
    // a ratio of 0.05 takes 33600 inked pixels. An empty image gives 0.0 / 0, which is NaN and
    // fails EXPECT_GT.
    return double(ink) / (i.width() * i.height());
}
}

TEST(DesignRender, Controls)
{
    // Declared first so that the in-memory preferences outlive the widgets below.
    ScopedDefaults defaults;
    HostWindow host;
    // A stack object with a parent: it must be declared after host, so that it is destroyed first
    // and leaves the window's children. The other way round, the window would try to delete it.
    QWidget sheet(&host.window);
    sheet.resize(560, 300);
    sheet.show();

    auto *button = new HoverButton("Hover button", &sheet);
    button->setFlat(true);
    button->setGeometry(20, 20, 140, 32);
    button->normalBackgroundColor = DesignColors::bgSoft();
    button->hoverBackgroundColor = DesignColors::stroke();
    button->layer()->setBackgroundColor(button->normalBackgroundColor);
    button->layer()->setCornerRadius(8);
    auto *hovered = new HoverButton("Hovered", &sheet);
    hovered->setFlat(true);
    hovered->setGeometry(180, 20, 140, 32);
    hovered->hoverBackgroundColor = DesignColors::stroke();
    hovered->layer()->setCornerRadius(8);
    // A child added to a visible parent stays hidden until it is shown. Controls that get an enter
    // event are shown just before it; the others wait for the loop near the end.
    hovered->show();
    sendEnter(hovered);

    auto *card = new HoverCardView(&sheet);
    card->setGeometry(20, 80, 200, 90);
    auto *cardLabel = new QLabel("Card at rest", card);
    cardLabel->move(16, 16);
    auto *lifted = new HoverCardView(&sheet);
    lifted->setGeometry(240, 80, 200, 90);
    new QLabel("Lifted card", lifted);
    lifted->show();
    sendEnter(lifted);

    // A hover button inside a card: nested layers.
    auto *inner = new HoverButton("Call", lifted);
    inner->setFlat(true);
    // Relative to the card: 240 + 110 and 80 + 46 put the button at (350, 126) on the sheet.
    inner->setGeometry(110, 46, 70, 28);
    inner->layer()->setBackgroundColor(DesignColors::green());
    inner->layer()->setCornerRadius(14);
    QPalette innerPalette = inner->palette();
    innerPalette.setColor(QPalette::ButtonText, Qt::white);
    inner->setPalette(innerPalette);

    auto *row = new HoverRowView(&sheet);
    row->setGeometry(20, 190, 200, 36);
    row->onClick = [] {};
    new QLabel("  Hovered row", row);
    row->show();
    sendEnter(row);

    auto *item = new SidebarItemView("🏠", "Home", &sheet);
    item->setGeometry(240, 190, 160, 40);
    item->setSelected(true);

    auto *pill = new PillButton("Summarise", "✨", &sheet);
    pill->setGeometry(20, 246, 130, 32);
    auto *icon = new IconButton("gearshape", 16, &sheet);
    icon->setGeometry(170, 246, 32, 32);
    auto *iconHover = new IconButton("mic.fill", 16, &sheet);
    iconHover->setGeometry(220, 246, 32, 32);
    iconHover->show();
    sendEnter(iconHover);

    auto *field = new FocusTextField(&sheet);
    field->setFrame(false);
    field->setTextMargins(8, 0, 8, 0);
    field->setPlaceholderText("Focused field");
    field->setGeometry(280, 246, 200, 30);
    Layer *fieldLayer = Layer::ensure(field);
    fieldLayer->setCornerRadius(8);
    fieldLayer->setBorderWidth(1);
    // Set before setFocus() below, because setting it later would overwrite any border colour the
    // field takes on when it gains the focus.
    fieldLayer->setBorderColor(field->normalBorderColor);
    // The search goes down through all levels, so it also reaches the labels and the button inside
    // the cards.
    for (QWidget *w : sheet.findChildren<QWidget *>())
        w->show();
    field->setFocus();

    // Brings running transitions to their end, so that the picture does not depend on how far they
    // got.
    for (Layer *l : sheet.findChildren<Layer *>())
        l->finishAnimations();
    const QImage img = renderWidget(&sheet, 0);
    save(img, "controls");
    EXPECT_GT(inkRatio(img), 0.05);
}

#include "design/InteractiveLogo.h"
#include "design/RadarChartView.h"
#include "design/VoiceAnalyticsWheelView.h"
#include "support/FakeScheduler.h"

TEST(DesignRender, Logo)
{
    // Declared before the sheet so that it still exists while the logos are destroyed.
    FakeScheduler clock;
    QWidget sheet;
    sheet.resize(400, 170);
    auto *rest = new InteractiveLogo(InteractiveLogo::Size::medium, false, &sheet);
    rest->setGeometry(QRect(QPoint(20, 10), rest->sizeHint()));
    auto *hovered = new InteractiveLogo(InteractiveLogo::Size::large, false, &sheet);
    hovered->setGeometry(QRect(QPoint(200, 10), hovered->sizeHint()));
    hovered->show();
    sendEnter(hovered);
    auto *small = new InteractiveLogo(InteractiveLogo::Size::small, true, &sheet);
    small->setGeometry(QRect(QPoint(20, 100), small->sizeHint()));
    const QImage img = renderWidget(&sheet, 0);
    save(img, "logo");
    EXPECT_GT(inkRatio(img), 0.02);
}

TEST(DesignRender, Charts)
{
    ScopedDefaults defaults;
    QWidget sheet;
    sheet.resize(560, 300);
    auto *radar = new RadarChartView(&sheet);
    radar->setGeometry(10, 10, 260, 280);
    radar->axisLabels = {"Warmth", "Energy", "Clarity", "Pace", "Focus"};
    radar->datasets = {{{0.8, 0.6, 0.9, 0.4, 0.7}, DesignColors::blue(), "Profile"},
                       {{0.5, 0.9, 0.3, 0.6, 0.5}, DesignColors::orange(), "Average"}};
    auto *wheel = new VoiceAnalyticsWheelView(&sheet);
    wheel->setGeometry(290, 10, 240, 280);
    wheel->title = "Voice analytics";
    // The three lists of a ring have equal lengths, four here and three in the next one; keep them
    // in step when adding an entry.
    wheel->emotionRing = VoiceAnalyticsWheelView::WheelRing{
        {"joy", "calm", "anger", "sad"}, {"Joy", "Calm", "Anger", "Sad"}, {0.7, 1.0, 0.1, 0.3}};
    wheel->intentRing = VoiceAnalyticsWheelView::WheelRing{{"ask", "tell", "plan"}, {"Ask", "Tell", "Plan"}, {0.2, 0.5, 1.0}};
    wheel->tags = {"calm", "warm", "curious", "direct", "brief"};
    // The sheet has no parent and was not shown: renderWidget() shows it on its own canvas and
    // then makes it parentless again.
    const QImage img = renderWidget(&sheet, 0);
    save(img, "charts");
    EXPECT_GT(inkRatio(img), 0.05);
}
