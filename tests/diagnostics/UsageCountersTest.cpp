/*
 * Counts events into a test-owned UserDefaults and reads the stored numbers back by key.
 */
#include "core/UsageCounters.h"
#include "core/UserDefaults.h"
#include "research/ResearchService.h"

#include <gtest/gtest.h>

TEST(UsageCounters, IncrementsFromZeroAndMendsNegativeCounts)
{
    UserDefaults defaults{QString()};
    UserDefaults::setStandard(&defaults);
    UsageCounters::increment(UsageCounters::totalNotesKey);
    UsageCounters::increment(UsageCounters::totalNotesKey);
    EXPECT_EQ(defaults.integerForKey("totalNotes"), 2);
    // A negative count is taken as 0 before adding, so -4 becomes 1 and not -3.
    defaults.setInteger("totalCalls", -4);
    UsageCounters::increment(UsageCounters::totalCallsKey);
    EXPECT_EQ(defaults.integerForKey("totalCalls"), 1);
    // Each call raises two counters, the total and the one for the named mode.
    UsageCounters::countVoiceCommand("email");
    UsageCounters::countVoiceCommand("email");
    EXPECT_EQ(defaults.integerForKey("totalVoiceCommands"), 2);
    EXPECT_EQ(defaults.integerForKey("modeUsage_email"), 2);
    ResearchService::countCompletedResearch();
    EXPECT_EQ(defaults.integerForKey("totalResearchSessions"), 1);
    UserDefaults::setStandard(nullptr);
}
