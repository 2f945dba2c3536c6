/*
 * Sends made-up enter, leave, press and release events to one row in a shown window, then reads
 * the outcome from the row's layer, its cursor and a click count. The fixture makes a fresh row
 * without an action for each test; a test that wants one installs it itself, and whether that
 * happens before or after the pointer enters changes the result. The window must be active for
 * hovering to take effect, so the fixture activates it and checks that first.
 */
#include "mainwindow/ClickableRowView.h"

#include "design/DesignColors.h"
#include "design/Layer.h"

#include <QApplication>
#include <QEnterEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class ClickableRowViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        top.resize(400, 200);
        row = new ClickableRowView(&top);
        row->setGeometry(10, 10, 300, 60);
        top.show();
        QApplication::setActiveWindow(&top);
        ASSERT_TRUE(top.isActiveWindow());
    }

    void enter()
    {
        // The row sits at (10, 10) in the window, so the row's own (5, 5) is (15, 15) there.
        // Sending the event directly keeps the real pointer out of the test.
        QEnterEvent e(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
        QApplication::sendEvent(row, &e);
    }
    void leave()
    {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(row, &e);
    }
    Layer *layer() const { return Layer::of(row); }

    QWidget top;
    // Owned by top as its child, so it is not deleted here.
    ClickableRowView *row = nullptr;
    int clicks = 0;
};

TEST_F(ClickableRowViewTest, RowWithActionHoversLiftsPressesAndClicks)
{
    row->action = [this] { ++clicks; };
    enter();
    EXPECT_TRUE(row->isHovered());
    EXPECT_EQ(row->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(layer()->backgroundColor(), row->hoverBgColor);
    EXPECT_DOUBLE_EQ(layer()->shadowOpacity(), 0.08);
    EXPECT_DOUBLE_EQ(layer()->shadowRadius(), 6);

    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(layer()->backgroundColor(), row->pressedBgColor);
    EXPECT_DOUBLE_EQ(layer()->scale(), 0.98);
    // The action waits for the release; the press alone changes the look.
    EXPECT_EQ(clicks, 0);
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(layer()->backgroundColor(), row->hoverBgColor);
    EXPECT_DOUBLE_EQ(layer()->scale(), 1.0);

    leave();
    EXPECT_FALSE(row->isHovered());
    EXPECT_EQ(row->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(layer()->backgroundColor(), DesignColors::bgSoft());
    EXPECT_DOUBLE_EQ(layer()->shadowOpacity(), 0);
}

TEST_F(ClickableRowViewTest, ReleaseOutsideRunsNothing)
{
    row->action = [this] { ++clicks; };
    enter();
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(20, 20));
    // The row is 300 wide, so x = 400 lies outside; the row still gets the release because QTest
    // sends it to the widget it is given.
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(400, 20));
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(layer()->backgroundColor(), row->hoverBgColor);  // still counts as hovered

    leave();
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(20, -5));
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(layer()->backgroundColor(), row->normalBgColor);
}

TEST_F(ClickableRowViewTest, RowWithoutActionOnlyChangesItsBackground)
{
    enter();
    EXPECT_EQ(layer()->backgroundColor(), row->hoverBgColor);
    EXPECT_NE(row->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_DOUBLE_EQ(layer()->shadowOpacity(), 0);
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(layer()->backgroundColor(), row->hoverBgColor);
    EXPECT_DOUBLE_EQ(layer()->scale(), 1.0);
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(clicks, 0);
}

TEST_F(ClickableRowViewTest, ActionSetAfterEnteringGivesNoShadowUntilTheNextEntry)
{
    enter();
    // Entry decides the shadow, so an action set while hovered has to wait for a leave and a new
    // enter.
    row->action = [this] { ++clicks; };
    EXPECT_DOUBLE_EQ(layer()->shadowOpacity(), 0);
    leave();
    enter();
    EXPECT_DOUBLE_EQ(layer()->shadowOpacity(), 0.08);
}

TEST_F(ClickableRowViewTest, HoverNeedsTheActiveWindowButPressesDoNot)
{
    row->action = [this] { ++clicks; };
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_FALSE(top.isActiveWindow());
    enter();
    EXPECT_FALSE(row->isHovered());
    EXPECT_FALSE(layer()->backgroundColor().isValid());  // no background until its creator paints one
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(clicks, 1);
    // The row was not hovered during the click, so the release leaves the normal colour, not the
    // hover one.
    EXPECT_EQ(layer()->backgroundColor(), row->normalBgColor);
}

TEST_F(ClickableRowViewTest, ColoursAreFixed)
{
    EXPECT_EQ(row->normalBgColor, DesignColors::bgSoft());
    EXPECT_EQ(row->hoverBgColor, QColor::fromRgbF(0.9, 0.9, 0.9));
    EXPECT_EQ(row->pressedBgColor, QColor::fromRgbF(0.86, 0.86, 0.86));
    EXPECT_FALSE(layer()->masksToBounds());
}

} // namespace
