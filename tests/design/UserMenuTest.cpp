/*
 * Drives a UserMenu with synthetic pointer and key events and checks its item data, its geometry
 * and which item callback runs. Each test builds its own MenuRig, whose three items append their
 * titles to one list, so that list shows both what was chosen and in what order. Tests that need
 * the menu on screen call popUp first and read the highlight and the visibility between events.
 * Choosing an item or pressing Escape hides the menu, so popUp comes again before the next round.
 */
#include "design/DesignColors.h"
#include "design/UserMenu.h"
#include "DesignTestSupport.h"
#include "PointerEvents.h"

#include <QKeyEvent>
#include <gtest/gtest.h>

namespace {
struct MenuRig {
    // Members are built from top to bottom: host has to come before row, which is a child of its
    // window and is deleted by it.
    ScopedDefaults defaults;
    HostWindow host;
    QWidget *row = new QWidget(&host.window);
    UserMenu menu{QStringLiteral("User Menu")};
    QStringList chosen;

    MenuRig()
    {
        row->setGeometry(12, 220, 156, 52);
        row->show();
        // The callbacks capture this, so a rig must stay where it was built and not be copied or
        // moved.
        menu.addItem("Settings", ",", "gearshape", [this] { chosen << "Settings"; });
        menu.addItem("Modes", QString(), "square.stack.3d.up", [this] { chosen << "Modes"; });
        menu.addItem("Preferences", QString(), "slider.horizontal.3", [this] { chosen << "Preferences"; });
    }

    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString &text = {})
    {
        // sendEvent delivers at once, so the event can live on the stack and a callback has run by
        // the time key returns.
        QKeyEvent e(QEvent::KeyPress, k, mods, text);
        QCoreApplication::sendEvent(&menu, &e);
    }
};
}

TEST(UserMenu, ItemsInOrderWithTheirSymbolsAndKeyEquivalent)
{
    MenuRig rig;
    EXPECT_EQ(rig.menu.title(), "User Menu");
    ASSERT_EQ(rig.menu.count(), 3);
    const QStringList titles{rig.menu.itemTitle(0), rig.menu.itemTitle(1), rig.menu.itemTitle(2)};
    EXPECT_EQ(titles, (QStringList{"Settings", "Modes", "Preferences"}));
    EXPECT_EQ(rig.menu.itemSymbol(0), "gearshape");
    EXPECT_EQ(rig.menu.itemShortcutText(0), "Ctrl+,");
    EXPECT_TRUE(rig.menu.itemShortcutText(1).isEmpty());
    // Rows stack from the top inside the padding; the panel is rounded.
    EXPECT_EQ(rig.menu.itemRect(0).top(), UserMenu::padding);
    // QRect::bottom() is the last row of pixels inside the rectangle, so + 1 gives the edge below
    // it.
    EXPECT_EQ(rig.menu.itemRect(2).bottom() + 1 + UserMenu::padding, rig.menu.sizeHint().height());
    EXPECT_GE(rig.menu.sizeHint().width(), 180);
}

TEST(UserMenu, OpensJustAboveTheRowItWasAskedFor)
{
    MenuRig rig;
    // (4, row height + 4) with y upwards: 4 points right of and 4 above the row's top-left corner.
    rig.menu.popUp(rig.row, QPointF(4, rig.row->height() + 4));
    ASSERT_TRUE(rig.menu.isVisible());
    const QPoint rowTopLeft = rig.row->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(rig.menu.geometry().left(), rowTopLeft.x() + 4);
    EXPECT_EQ(rig.menu.geometry().bottom() + 1, rowTopLeft.y() - 4);
    EXPECT_FALSE(rig.menu.mask().isEmpty());
    EXPECT_FALSE(rig.menu.mask().contains(QPoint(0, 0)));  // a rounded corner, not a square one
    EXPECT_TRUE(rig.menu.mask().contains(rig.menu.rect().center()));
    rig.menu.close();
}

TEST(UserMenu, PointerAndKeysChooseAnItemAfterClosing)
{
    MenuRig rig;
    rig.menu.popUp(rig.row, QPointF(4, rig.row->height() + 4));
    const QPoint modes = rig.menu.itemRect(1).center();
    // No button is held, which makes this a hover: it moves the highlight and chooses nothing yet.
    QMouseEvent move(QEvent::MouseMove, modes, rig.menu.mapToGlobal(QPointF(modes)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&rig.menu, &move);
    EXPECT_EQ(rig.menu.highlighted(), 1);
    sendRelease(&rig.menu, modes);
    EXPECT_EQ(rig.chosen, QStringList{"Modes"});
    EXPECT_FALSE(rig.menu.isVisible());

    // A release on the padding chooses nothing.
    rig.menu.popUp(rig.row, QPointF(4, rig.row->height() + 4));
    sendRelease(&rig.menu, QPoint(2, 2));
    EXPECT_EQ(rig.chosen.size(), 1);

    rig.key(Qt::Key_Up);  // wraps to the last item
    EXPECT_EQ(rig.menu.highlighted(), 2);
    // Down from the last index, 2, wraps to 0, so Return then runs Settings.
    rig.key(Qt::Key_Down);
    EXPECT_EQ(rig.menu.highlighted(), 0);
    rig.key(Qt::Key_Return);
    EXPECT_EQ(rig.chosen, (QStringList{"Modes", "Settings"}));
    EXPECT_FALSE(rig.menu.isVisible());

    rig.menu.popUp(rig.row, QPointF(4, rig.row->height() + 4));
    EXPECT_EQ(rig.menu.highlighted(), -1);  // every opening starts without a highlight
    // The shortcut works with nothing highlighted.
    rig.key(Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(rig.chosen.last(), "Settings");

    rig.menu.popUp(rig.row, QPointF(4, rig.row->height() + 4));
    rig.key(Qt::Key_Escape);
    EXPECT_FALSE(rig.menu.isVisible());
    // Modes, Settings and Settings again; Escape added nothing.
    EXPECT_EQ(rig.chosen.size(), 3);
}
