/*
 * Checks the sidebar's row list with and without the debug rows: 13 or 10 rows, exactly one active
 * and that one the first, and every row that is not a separator titled with a known tab name.
 */
#include "mainwindow/SidebarItem.h"

#include "mainwindow/TabNames.h"

#include <gtest/gtest.h>

TEST(SidebarItemTest, OnlyHomeStartsSelectedAndEveryRowIsATabOrASeparator)
{
    for (bool debug : {false, true}) {
        const QList<SidebarItem> rows = SidebarItem::rows(debug);
        EXPECT_EQ(rows.size(), debug ? 13 : 10);
        int active = 0;
        for (const SidebarItem &row : rows) {
            active += row.isActive;
            if (row.isSeparator())
                EXPECT_TRUE(row.icon.isEmpty());
            else
                EXPECT_TRUE(TabNames::isTab(row.title)) << row.title.toStdString();
        }
        EXPECT_EQ(active, 1);
        EXPECT_EQ(rows.first().title, "Home");
        EXPECT_TRUE(rows.first().isActive);
    }
}
