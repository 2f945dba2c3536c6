/*
 * Checks that a HoverRowView shows its state through its Layer's background: transparent at rest,
 * one colour under the pointer, another while pressed. The expected hover and press colours are
 * read from the row's own fields, so the tests hold whatever the defaults are.
 */
#include "design/HoverRowView.h"
#include "design/Layer.h"
#include "PointerEvents.h"

#include <gtest/gtest.h>

TEST(HoverRowView, BackgroundsFollowPointerAndPress)
{
    HostWindow host;
    auto *row = new HoverRowView(&host.window);
    row->resize(300, 40);
    int clicks = 0;
    row->onClick = [&] { ++clicks; };
    Layer *layer = row->layer();
    EXPECT_EQ(layer->backgroundColor(), QColor(Qt::transparent));

    sendEnter(row);
    EXPECT_EQ(row->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(layer->backgroundColor(), row->hoverBackgroundColor);
    EXPECT_DOUBLE_EQ(layer->lastAnimation(Layer::BackgroundColor)->duration, 0.12);
    sendPress(row);
    EXPECT_EQ(layer->backgroundColor(), row->pressedBackgroundColor);
    EXPECT_DOUBLE_EQ(layer->lastAnimation(Layer::BackgroundColor)->duration, 0.06);
    sendRelease(row);
    EXPECT_EQ(layer->backgroundColor(), row->hoverBackgroundColor);
    EXPECT_EQ(clicks, 1);

    // Dragged out and released outside: no click; the row shows its current hover state.
    sendPress(row);
    // The point (-5, 50) is outside the 300 by 40 row. No leave has been sent, so the row still
    // counts as hovered.
    sendRelease(row, QPoint(-5, 50));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(layer->backgroundColor(), row->hoverBackgroundColor);
    sendLeave(row);
    EXPECT_EQ(layer->backgroundColor(), QColor(Qt::transparent));
}

TEST(HoverRowView, WithoutOnClickKeepsArrowAndIgnoresPresses)
{
    HostWindow host;
    auto *row = new HoverRowView(&host.window);
    row->resize(300, 40);
    sendEnter(row);
    EXPECT_NE(row->cursor().shape(), Qt::PointingHandCursor);
    sendPress(row);
    // The hover colour appears even without an action; only the press is ignored.
    EXPECT_EQ(row->layer()->backgroundColor(), row->hoverBackgroundColor);
}
