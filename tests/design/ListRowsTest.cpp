/*
 * Feeds synthetic enter, leave and press events to list rows, then reads back layer colours,
 * symbol tints and click counts; one case checks only where a flipped scroll document starts. The
 * rows are children of a shown HostWindow and get their layer, and where needed an expand button,
 * before the events arrive. Expected accents come from DesignColors, which some cases steer by
 * writing pref_accentColor into ScopedDefaults.
 */
#include "design/CalendarEventRowView.h"
#include "design/DesignColors.h"
#include "design/FlippedView.h"
#include "design/HistoryEntryView.h"
#include "design/Layer.h"
#include "design/NoteRowView.h"
#include "design/Symbols.h"
#include "DesignTestSupport.h"
#include "PointerEvents.h"

#include <QPushButton>
#include <QScrollArea>
#include <gtest/gtest.h>

namespace {
// The colour comes in by value, so the caller's copy keeps its own alpha.
QColor withAlpha(QColor c, float a)
{
    c.setAlphaF(a);
    return c;
}

// A row as the pages set it up: white, rounded, one-point stroke border.
Layer *pageLook(QWidget *row)
{
    Layer *l = Layer::ensure(row);
    l->setBackgroundColor(Qt::white);
    l->setCornerRadius(10);
    l->setBorderWidth(1);
    l->setBorderColor(DesignColors::stroke());
    return l;
}
}

TEST(FlippedView, SubviewAtZeroShowsAtTheTop)
{
    QScrollArea scroll;
    scroll.resize(200, 100);
    auto *doc = new FlippedView;
    EXPECT_TRUE(doc->isFlipped());
    // At 400 high the document is taller than the 100 high scroll area, so its top and its bottom
    // cannot both be in view.
    doc->resize(180, 400);
    auto *first = new QWidget(doc);
    first->setGeometry(0, 0, 180, 20);
    scroll.setWidget(doc);
    scroll.show();
    // Mapping into the viewport includes the scroll offset, so 0 means the document's top edge
    // sits at the top of the view.
    EXPECT_EQ(first->mapTo(scroll.viewport(), QPoint(0, 0)).y(), 0);
}

TEST(NoteRowView, HoverLooksFollowTheExpandState)
{
    ScopedDefaults defaults;
    HostWindow host;
    // The host window owns the row and deletes it, and being declared after ScopedDefaults it goes
    // first, while the settings are still in place.
    auto *row = new NoteRowView(&host.window);
    row->noteId = "n1";
    Layer *layer = pageLook(row);
    auto *button = new QPushButton(row);
    Layer *buttonLayer = Layer::ensure(button);
    row->expandButton = button;

    struct Case { const char *symbol; QColor exitButtonBg; };
    // Only the symbol differs between the cases, so it alone decides the button's background after
    // the pointer leaves: a primary tint for "chevron.up", transparent for "chevron.down".
    const Case cases[] = {
        {"chevron.up", withAlpha(DesignColors::primary(), 0.1f)},
        {"chevron.down", QColor(Qt::transparent)},
    };
    for (const auto &c : cases) {
        // The same row serves both passes, so the second one starts from the look that the first
        // leave restored.
        Symbols::apply(button, c.symbol, 12);
        sendEnter(row);
        EXPECT_TRUE(row->isHovered());
        // No event loop runs after the enter, so backgroundColor() has to give the target colour
        // at once, not a value partway through the animation.
        EXPECT_EQ(layer->backgroundColor(), QColor::fromRgbF(0.97f, 0.97f, 0.97f));
        EXPECT_EQ(layer->borderColor(), withAlpha(DesignColors::primary(), 0.3f));
        EXPECT_EQ(layer->borderWidth(), 1);  // width stays the page's
        EXPECT_EQ(buttonLayer->backgroundColor(), DesignColors::stroke()) << c.symbol;
        EXPECT_DOUBLE_EQ(layer->lastAnimation(Layer::BackgroundColor)->duration, 0.15);
        sendLeave(row);
        EXPECT_EQ(layer->backgroundColor(), QColor(Qt::white));
        EXPECT_EQ(layer->borderColor(), DesignColors::stroke());
        EXPECT_EQ(buttonLayer->backgroundColor(), c.exitButtonBg) << c.symbol;
    }
}

TEST(NoteRowView, PressAnywhereClicksTheExpandButton)
{
    HostWindow host;
    auto *row = new NoteRowView(&host.window);
    row->resize(300, 60);
    sendPress(row, QPoint(100, 30));  // no button: nothing happens

    auto *button = new QPushButton(row);
    // The button covers x 270 to 289 and y 5 to 24. Both (100, 30) and (10, 10) miss it, so the
    // clicks counted here come from the row passing its press on.
    button->setGeometry(270, 5, 20, 20);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    row->expandButton = button;
    sendPress(row, QPoint(100, 30));
    EXPECT_EQ(clicks, 1);

    // Without a layer there is no hover look, but the press still works.
    sendEnter(row);
    // Hovering must not create a layer: the row had none before the enter and still has none after
    // it.
    EXPECT_EQ(Layer::of(row), nullptr);
    sendPress(row, QPoint(10, 10));
    EXPECT_EQ(clicks, 2);
}

TEST(HistoryEntryView, PressRoutesOnlyInsideTheButtonFrame)
{
    HostWindow host;
    auto *row = new HistoryEntryView(&host.window);
    row->resize(400, 50);
    row->entryId = QUuid::createUuid();
    auto *button = new QPushButton(row);
    // The frame covers x 360 to 387 and y 10 to 37, both ends included.
    button->setGeometry(360, 10, 28, 28);
    row->expandButton = button;
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });

    struct Case { QPoint at; int clicksAfter; };
    // The expected counts are running totals, so the order matters. (359, 20) is one pixel left of
    // the frame, (387, 37) is its last pixel and (388, 38) is just past the corner, which leaves
    // the total at 2.
    const Case cases[] = {{{10, 10}, 0}, {{359, 20}, 0}, {{365, 20}, 1}, {{387, 37}, 2}, {{388, 38}, 2}};
    for (const auto &c : cases) {
        sendPress(row, c.at);
        EXPECT_EQ(clicks, c.clicksAfter) << c.at.x() << "," << c.at.y();
    }
}

TEST(HistoryEntryView, HoverTintsTheExpandButton)
{
    ScopedDefaults defaults;
    defaults.mem.setString("pref_accentColor", "Purple");
    HostWindow host;
    auto *row = new HistoryEntryView(&host.window);
    Layer *layer = Layer::ensure(row);
    auto *button = new QPushButton(row);
    // The muted tint given here is the one expected back after the leave.
    Symbols::apply(button, "chevron.down", 12, DesignColors::textMuted());
    Layer *buttonLayer = Layer::ensure(button);
    row->expandButton = button;

    sendEnter(row);
    EXPECT_EQ(layer->backgroundColor(), QColor::fromRgbF(0.96f, 0.96f, 0.96f));
    EXPECT_EQ(buttonLayer->backgroundColor(), withAlpha(DesignColors::purple(), 0.1f));
    EXPECT_EQ(Symbols::symbolTint(button), DesignColors::purple());
    EXPECT_EQ(Symbols::symbolName(button), "chevron.down");
    sendLeave(row);
    // The test never gave this layer a colour, so 0.98 grey is the row's own resting colour and
    // not a restored one.
    EXPECT_EQ(layer->backgroundColor(), QColor::fromRgbF(0.98f, 0.98f, 0.98f));
    EXPECT_EQ(buttonLayer->backgroundColor(), QColor(Qt::transparent));
    EXPECT_EQ(Symbols::symbolTint(button), DesignColors::textMuted());
}

TEST(CalendarEventRowView, HoverBorderKeepsTheAccentOfItsCreation)
{
    ScopedDefaults defaults;
    defaults.mem.setString("pref_accentColor", "Orange");
    HostWindow host;
    auto *row = new CalendarEventRowView(&host.window);
    row->eventId = "e1";
    Layer *layer = pageLook(row);
    // The accent changes after the row is built but before the hover. The border must still come
    // out orange, so the row may not look the accent up again on enter.
    defaults.mem.setString("pref_accentColor", "Blue");

    sendEnter(row);
    EXPECT_EQ(layer->backgroundColor(), QColor::fromRgbF(0.98f, 0.98f, 0.98f));
    EXPECT_EQ(layer->borderColor(), withAlpha(DesignColors::orange(), 0.4f));
    sendLeave(row);
    EXPECT_EQ(layer->backgroundColor(), QColor(Qt::white));
    EXPECT_EQ(layer->borderColor(), DesignColors::stroke());

    // Presses go on to the parent.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // A new QMouseEvent starts out accepted, so a false flag afterwards means the press was
    // ignored on delivery. sendPress keeps its event local, hence the one built by hand.
    QCoreApplication::sendEvent(row, &press);
    EXPECT_FALSE(press.isAccepted());
}
