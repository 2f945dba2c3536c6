/*
 * Adds 52 entries and checks that the newest 50 remain, newest first, with one change reported per
 * add.
 */
#include "notes/DictationHistory.h"
#include "support/FakeScheduler.h"

#include <gtest/gtest.h>

TEST(DictationHistory, NewestFirstAndAtMostFifty)
{
    FakeScheduler clock;
    DictationHistory history;
    int changes = 0;
    history.onChange = [&] { ++changes; };
    for (int i = 0; i < 52; ++i) {
        history.addHistoryEntry("dictation", QString::number(i), "out", "TextEdit");
        // Separates the timestamps, which the strict comparison below needs.
        clock.advance(1);
    }
    // Inputs run from 0 to 51, so 0 and 1 were dropped.
    ASSERT_EQ(history.entries().size(), 50);
    EXPECT_EQ(history.entries().first().input, "51");
    EXPECT_EQ(history.entries().last().input, "2");
    EXPECT_GT(history.entries().first().timestamp, history.entries().last().timestamp);
    EXPECT_NE(history.entries()[0].id, history.entries()[1].id);
    EXPECT_EQ(changes, 52);
}
