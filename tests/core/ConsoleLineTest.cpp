#include "core/ConsoleLine.h"

#include "support/StdoutCapture.h"

#include <gtest/gtest.h>

// Each line reaches standard output whole, as given, followed by one newline: text after a NUL,
// printf's own signs and characters outside Latin-1 included.
TEST(ConsoleLine, PrintLineWritesTheWholeLineAndOneNewline)
{
    const struct Case {
        const char *name;
        QString line;
    } cases[] = {
        {"plain", QStringLiteral("🎤 Recording started")},
        {"printf signs", QStringLiteral("100% done: %s %d %n")},
        {"empty", QString()},
        {"NUL inside", QStringLiteral("before") + QChar(u'\0') + QStringLiteral("after")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StdoutCapture out;
        printLine(c.line);
        EXPECT_EQ(out.text(), c.line + u'\n');
    }
}
