/*
 * Checks in one table-driven test how WrappingLabel splits a text at a width of 200, and that its
 * lines, tooltip, text and height agree with one another.
 */
#include "design/WrappingLabel.h"

#include <QFontMetrics>

#include <gtest/gtest.h>

namespace {

TEST(WrappingLabelTest, WrapsAtWordsBreaksLongWordsAndCutsPastItsLineLimit)
{
    // Sixty letters with no space are expected to need two lines or more, so the label has to
    // break inside the word.
    const QString word = QString(60, QChar('a'));
    struct Case {
        const char *name;
        QString text;
        int maxLines;
        int lines;          // at least this many lines shown at 200 points
        bool cut;           // the last one ends with "…" and the tooltip holds the text
    };
    const Case cases[] = {
        {"short", "one line", 0, 1, false},
        {"words", "short words that wrap well over two or three lines of this width", 0, 2, false},
        {"one long word", word, 0, 2, false},
        {"long word over the limit", word + " " + word, 2, 2, true},
        {"words within the limit", "two short lines of words wrap here", 2, 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WrappingLabel label(c.text);
        label.setMaximumLines(c.maxLines);
        label.resize(200, 100);
        label.show();
        const QStringList lines = label.linesForWidth(200);
        const QFontMetrics fm(label.font());
        for (const QString &line : lines)
            EXPECT_LE(fm.horizontalAdvance(line), 200) << line.toStdString();
        // Only a lower bound, because the exact number of lines depends on the font.
        EXPECT_GE(lines.size(), c.lines) << lines.join('|').toStdString();
        // A limit of 0 stands for no limit, so there is nothing to compare with.
        if (c.maxLines > 0) {
            EXPECT_LE(lines.size(), c.maxLines);
        }
        EXPECT_EQ(lines.last().endsWith(QChar(0x2026)), c.cut) << lines.join('|').toStdString();
        EXPECT_EQ(label.toolTip(), c.cut ? c.text : QString());
        EXPECT_EQ(label.text(), c.text);
        EXPECT_EQ(label.heightForWidth(200), int(lines.size()) * fm.lineSpacing());
        if (!c.cut) {
            // Spaces at a break may be dropped, so both sides are compared without them; a cut
            // text is left out because its end is missing.
            EXPECT_EQ(lines.join(QString()).remove(' '), QString(c.text).remove(' '));
        }
    }
}

} // namespace
