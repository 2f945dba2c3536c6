#include "platform/AtspiAccessibility.h"

#include <gtest/gtest.h>

// Toolkits that count code points and callers that count UTF-16 units meet in these two helpers.
TEST(AtspiAccessibilityTest, OffsetConversionBetweenCodePointsAndUtf16)
{
    const QString text = QString::fromUtf8("a😀b€c");
    struct Case {
        int codePoints;
        int utf16;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 4}, {4, 5}, {5, 6}};
    for (const Case &c : cases) {
        EXPECT_EQ(AtspiAccessibility::codePointsToUtf16(text, c.codePoints), c.utf16) << c.codePoints;
        EXPECT_EQ(AtspiAccessibility::utf16ToCodePoints(text, c.utf16), c.codePoints) << c.utf16;
    }
    // Offsets past the end keep their distance; an offset inside a surrogate pair rounds up.
    EXPECT_EQ(AtspiAccessibility::codePointsToUtf16(text, 7), 8);
    EXPECT_EQ(AtspiAccessibility::utf16ToCodePoints(text, 2), 2);
    EXPECT_EQ(AtspiAccessibility::codePointsToUtf16(QString(), 0), 0);
}
