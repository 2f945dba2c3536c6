/*
 * Checks when a field's reported text counts as holding what was sent to it, although line endings
 * and invisible characters may differ between the two. Each Case goes through ReportedText::holds
 * as a test of its own. The plain tests cover comparable, which gives the form used for comparing,
 * and originalLength, which turns a length in that form back into one in the original text.
 */
#include "voice/ReportedText.h"

#include <gtest/gtest.h>

#include <cctype>

namespace {

// The two texts are not interchangeable: the field may have more in front of what was sent, as
// "prompt$ last line" holds "last line", but a field that stops early does not hold the longer
// text.
struct Case {
    const char *name;
    QString field;
    QString sent;
    bool holds;
};

class ReportedTextHolds : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(ReportedTextHolds, ComparesAsApplicationsReportText)
{
    const Case &c = GetParam();
    EXPECT_EQ(ReportedText::holds(c.field, c.sent), c.holds) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Fields, ReportedTextHolds,
    ::testing::Values(
        Case{"a byte-order mark after an emoji", QString::fromUtf8("an emoji 🙂\uFEFF at the end"),
            QString::fromUtf8("an emoji 🙂 at the end"), true},
        Case{"zero-width space and soft hyphen in the field", QString::fromUtf8("co\u00ADoperate\u200B now"),
            QStringLiteral("cooperate now"), true},
        Case{"an embedded object", QString::fromUtf8("before \uFFFCafter"), QStringLiteral("before after"), true},
        Case{"carriage returns in the field", QStringLiteral("one\r\ntwo\rthree"), QStringLiteral("one\ntwo\nthree"), true},
        Case{"carriage returns sent", QStringLiteral("one\ntwo"), QStringLiteral("one\r\ntwo"), true},
        Case{"paragraph separators", QString::fromUtf8("one\u2029two"), QStringLiteral("one\ntwo"), true},
        Case{"a final newline the editor dropped", QStringLiteral("prompt$ last line"), QStringLiteral("last line\n\n"), true},
        Case{"a final newline the editor added", QStringLiteral("x last line\n"), QStringLiteral("last line"), true},
        Case{"a character missing", QStringLiteral("Meet me at the staton"), QStringLiteral("Meet me at the station"), false},
        Case{"cut after an emoji", QString::fromUtf8("an emoji 🙂"), QString::fromUtf8("an emoji 🙂 at the end"), false},
        Case{"a joiner sequence kept whole", QString::fromUtf8("family 👨‍👩‍👧 here"), QString::fromUtf8("👨‍👩‍👧 here"), true},
        Case{"an empty answer", QStringLiteral("anything"), QString(), true}),
    [](const auto &info) {
        std::string n = info.param.name;
        // GoogleTest takes only letters, digits and underscores here, and names must stay unique,
        // so two descriptions differing only in punctuation would collide. The cast matters
        // because isalnum is undefined for negative char values.
        for (char &ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST(ReportedText, PlainTextIsSharedNotCopied)
{
    const QString plain = QStringLiteral("nothing to change here, ü é 😀");
    const QString out = ReportedText::comparable(plain);
    EXPECT_EQ(out, plain);
    // Equal text would also pass for a copy; equal pointers show that both strings share one
    // buffer. constData never detaches, so asking does not itself cause a copy.
    EXPECT_EQ(out.constData(), plain.constData());
}

TEST(ReportedText, OriginalLengthCountsWhatWasLeftOut)
{
    // Nine UTF-16 units become seven: the carriage return and the mark go, and the emoji counts as
    // two in both.
    const QString text = QString::fromUtf8("a\r\nb\uFEFFc😀d");
    // Comparable: "a\nbc😀d"
    EXPECT_EQ(ReportedText::comparable(text), QString::fromUtf8("a\nbc😀d"));
    EXPECT_EQ(ReportedText::originalLength(text, 0), 0);
    EXPECT_EQ(ReportedText::originalLength(text, 1), 1);
    EXPECT_EQ(ReportedText::originalLength(text, 2), 3);  // the line ending is two units
    EXPECT_EQ(ReportedText::originalLength(text, 3), 5);  // the mark after b goes with it
    EXPECT_EQ(ReportedText::originalLength(text, 6), 8);
    EXPECT_EQ(ReportedText::originalLength(text, 7), text.size());
    EXPECT_EQ(ReportedText::originalLength(text, 100), text.size());
}
