/*
 * Checks that a spoken name finds its tab whatever its capitals, and that other words give an
 * empty string.
 */
#include "mainwindow/TabNames.h"

#include <gtest/gtest.h>

TEST(TabNamesTest, SpokenNames)
{
    // The name must match as a whole: the blank in front of " notes" is not trimmed, so it finds
    // nothing.
    const QList<std::pair<QString, QString>> cases = {
        {"notes", "Notes"},         {"calendar", "Calendar"},       {"calls", "Calls"},
        {"home", "Home"},           {"settings", "Settings"},       {"personality", "Personality"},
        {"modes", "Modes"},         {"preferences", "Preferences"}, {"NoTeS", "Notes"},
        {"research", ""},           {"history", ""},                {"terminal", ""},
        {"logs", ""},               {"rellumo", ""},                {"", ""},
        {" notes", ""},
    };
    for (const auto &[spoken, tab] : cases)
        EXPECT_EQ(TabNames::tabForSpokenName(spoken), tab) << spoken.toStdString();
}

TEST(TabNamesTest, EverySpokenNameNamesATab)
{
    // Catches a spoken name that leads to a title missing from the tab list.
    for (const QString spoken : {"notes", "calendar", "calls", "home", "settings", "personality", "modes",
                                  "preferences"})
        EXPECT_TRUE(TabNames::isTab(TabNames::tabForSpokenName(spoken))) << spoken.toStdString();
    EXPECT_EQ(TabNames::all().size(), 13);
    EXPECT_FALSE(TabNames::isTab("---"));
}
