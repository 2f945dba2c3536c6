/*
 * Checks that text too long for its space is cut at a whole letter and ends with an ellipsis,
 * while text that fits stays untouched. The first test drives a live label through changes of
 * width, font and text; the second calls the static elidedLines(), which needs no widget.
 */
#include "design/DesignTypography.h"
#include "design/ElidingLabel.h"

#include <QFontMetrics>
#include <QTextBoundaryFinder>
#include <gtest/gtest.h>

namespace {
// True when `prefix` ends on a grapheme boundary of `text`.
bool endsOnBoundary(const QString &text, int prefix)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(prefix);
    return finder.isAtBoundary();
}
}

TEST(ElidingLabel, CutsWholeLettersAndEndsWithAnEllipsis)
{
    // The emoji takes two UTF-16 units, so a cut that counted QChars could split it.
    const QString text = QStringLiteral("🔴 Recording… the agent is still answering your last question about the weather");
    ElidingLabel label(text);
    label.setFont(DesignTypography::systemFont(13));
    label.show();
    // Holds the metrics of the label's first font, so it is valid only up to the setFont() call
    // further down.
    const QFontMetrics fm(label.font());
    for (const int width : {40, 90, 160, 260}) {
        SCOPED_TRACE(width);
        label.resize(width, 20);
        const QString shown = label.shownText();
        EXPECT_EQ(label.text(), text);
        ASSERT_TRUE(shown.endsWith(QStringLiteral("…")));
        EXPECT_LE(fm.horizontalAdvance(shown), width);
        // The ellipsis is a single QChar, so this leaves just the part taken from the text.
        const QString kept = shown.chopped(1);
        EXPECT_TRUE(text.startsWith(kept));
        EXPECT_TRUE(endsOnBoundary(text, int(kept.size())));
        EXPECT_EQ(label.toolTip(), text);
    }
    // With a few pixels to spare nothing is cut, and the tooltip, which held the full text, must
    // be empty again.
    label.resize(fm.horizontalAdvance(text) + 4, 20);
    EXPECT_EQ(label.shownText(), text);
    EXPECT_TRUE(label.toolTip().isEmpty());

    // A larger font on the same width cuts again.
    label.setFont(DesignTypography::systemFont(20));
    EXPECT_TRUE(label.shownText().endsWith(QStringLiteral("…")));
    label.setText(QStringLiteral("Ready"));
    EXPECT_EQ(label.shownText(), "Ready");
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
}

TEST(ElidingLabel, LinesBeyondTheLastAreCutWithAnEllipsis)
{
    const QFont font = DesignTypography::systemFont(12);
    const QFontMetrics fm(font);
    const int width = 160;
    const QString sentence = QStringLiteral("They went through the plan line by line and agreed to meet again.");
    const struct {
        const char *name;
        QString text;
        int maxLines;
        bool cut;
    } cases[] = {
        {"one short line", "Hello", 2, false},
        {"two paragraphs in two lines", "Hello\nthere", 2, false},
        {"three paragraphs in two lines", "one\ntwo\nthree", 2, true},
        {"a long paragraph", sentence + " " + sentence, 3, true},
        {"a long paragraph in one line", sentence, 1, true},
        {"a long paragraph, then a short one", sentence + "\nbye", 3, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = ElidingLabel::elidedLines(c.text, font, width, c.maxLines);
        if (!c.cut) {
            EXPECT_EQ(shown, c.text);
            continue;
        }
        const QStringList lines = shown.split('\n');
        // Text that is cut must fill exactly the permitted number of lines, not fewer.
        EXPECT_EQ(lines.size(), c.maxLines) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
        for (const QString &line : lines)
            EXPECT_LE(fm.horizontalAdvance(line), width) << line.toStdString();
        // What is shown is the text's beginning, word for word.
        QString words = c.text.simplified();
        // simplified() turns line breaks into spaces on both sides, so wrapping does not matter.
        // The last word is dropped because the cut may fall inside it: "They went thr…" becomes
        // "They went thr", then "They went".
        EXPECT_TRUE(words.startsWith(shown.simplified().chopped(1).section(' ', 0, -2))) << shown.toStdString();
    }
}
