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
    const QString text = QStringLiteral("🔴 Recording… the agent is still answering your last question about the weather");
    ElidingLabel label(text);
    label.setFont(DesignTypography::systemFont(13));
    label.show();
    const QFontMetrics fm(label.font());
    for (const int width : {40, 90, 160, 260}) {
        SCOPED_TRACE(width);
        label.resize(width, 20);
        const QString shown = label.shownText();
        EXPECT_EQ(label.text(), text);
        ASSERT_TRUE(shown.endsWith(QStringLiteral("…")));
        EXPECT_LE(fm.horizontalAdvance(shown), width);
        const QString kept = shown.chopped(1);
        EXPECT_TRUE(text.startsWith(kept));
        EXPECT_TRUE(endsOnBoundary(text, int(kept.size())));
        EXPECT_EQ(label.toolTip(), text);
    }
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
