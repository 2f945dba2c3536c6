/*
 * Checks the cleaning of streamed text chunks and the counting and cutting of text by whole
 * visible characters. A chunk goes through StreamChunkCleaner::clean, which returns the text to
 * keep and a flag that is set when a marker cut the chunk. The GraphemeText tests cover count and
 * prefix, then compare count with Qt's own segmentation. The tests share only the constants below,
 * which are never changed.
 */
#include "core/GraphemeText.h"
#include "voice/StreamChunkCleaner.h"

#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

namespace {
// These characters print nothing, so they are built from their code points; pasted into a literal
// they could not be told from an empty string.
const QString zwsp = QString(QChar(0x200B));
const QString zwnj = QString(QChar(0x200C));
const QString zwj = QString(QChar(0x200D));
const QString bom = QString(QChar(0xFEFF));
// man, zero width joiner, woman, zero width joiner, girl
const QString family = QStringLiteral("\U0001F468") + zwj + QStringLiteral("\U0001F469") + zwj + QStringLiteral("\U0001F467");
} // namespace

// Removal has to come before the marker search: "\n-<|end|>--" holds no marker until the token is
// gone, and then it is cut to nothing. Among tokens the longer form goes first, so "||eot_id||"
// leaves "|"; taking "|eot_id|" out first would leave "||". Among markers the choice does not
// follow position: "---\nintro\n---tail" is cut at the later "\n---", although "---\n" stands at
// the very start and does cut "a---\nb".
TEST(StreamChunkCleaner, CleansChunks)
{
    struct Case {
        const char *name;
        QString in;
        QString out;
        // Empty output does not imply this flag: a chunk that is only a token gives empty text
        // with false, while "\n---" gives empty text with true.
        bool suppress;
    } cases[] = {
        {"plain", QStringLiteral("Hello there"), QStringLiteral("Hello there"), false},
        {"only eot", QStringLiteral("<|eot_id|>"), QString(), false},
        {"eot inside", QStringLiteral("Hi<|eot_id|> you<|end|>"), QStringLiteral("Hi you"), false},
        {"all tokens", QStringLiteral("a<|end_of_text|>b||ot_id|c|eot_id|d|ot_id|e"), QStringLiteral("abcde"), false},
        {"token 4 before 6", QStringLiteral("||eot_id||"), QStringLiteral("|"), false},
        {"token 5 before 7", QStringLiteral("x||ot_id||y"), QStringLiteral("x|y"), false},
        {"zero width space", QStringLiteral("a") + zwsp + QStringLiteral("b"), QStringLiteral("ab"), false},
        {"byte order mark", bom + QStringLiteral("hello"), QStringLiteral("hello"), false},
        {"lone joiner at start", zwj + QStringLiteral("x"), QStringLiteral("x"), false},
        {"lone non-joiner after line feed", QStringLiteral("a\n") + zwnj, QStringLiteral("a\n"), false},
        {"joiner inside emoji stays", QStringLiteral("hi ") + family, QStringLiteral("hi ") + family, false},
        {"joiner attached to a letter stays", QStringLiteral("a") + zwj + QStringLiteral("b"),
         QStringLiteral("a") + zwj + QStringLiteral("b"), false},
        {"signature with capital S", QStringLiteral("Thanks!\nSent from my iPhone"), QStringLiteral("Thanks!\n"), true},
        {"this email follows", QStringLiteral("Sure. THIS EMAIL FOLLOWS up"), QStringLiteral("Sure. "), true},
        {"marker 1 before marker 3", QStringLiteral("---\nintro\n---tail"), QStringLiteral("---\nintro"), true},
        {"double hyphen separator", QStringLiteral("Bye\n--\nBob"), QStringLiteral("Bye"), true},
        {"hyphens then line feed", QStringLiteral("a---\nb"), QStringLiteral("a"), true},
        {"marker at start", QStringLiteral("\n---"), QString(), true},
        {"sent from without space", QStringLiteral("sent from myself"), QStringLiteral("sent from myself"), false},
        {"token hides marker", QStringLiteral("\n-<|end|>--"), QString(), true},
        {"nul inside", QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QStringLiteral("ab"), false},
        {"only nuls", QString(3, QChar(0)), QString(), false},
        {"controls dropped, tab and line feed kept", QStringLiteral("a\r\n\tb\x1b[1mc\x7fd\x01"),
         QStringLiteral("a\n\tb[1mc\x7fd"), false},
        {"invisible hides marker", QStringLiteral("ok\n") + zwsp + QStringLiteral("---"), QStringLiteral("ok"), true},
    };
    for (const Case &c : cases) {
        const auto r = StreamChunkCleaner::clean(c.in);
        EXPECT_EQ(r.text, c.out) << c.name;
        EXPECT_EQ(r.suppress, c.suppress) << c.name;
    }
}

TEST(GraphemeText, CountsAndCutsWholeCharacters)
{
    EXPECT_EQ(GraphemeText::count(QString()), 0);
    EXPECT_EQ(GraphemeText::count(QStringLiteral("abc")), 3);
    // The family is three emoji and two joiners, eight UTF-16 units in all, yet it counts as one
    // character; the x makes two.
    EXPECT_EQ(GraphemeText::count(family + QStringLiteral("x")), 2);
    EXPECT_EQ(GraphemeText::count(QStringLiteral("e\u0301")), 1);
    // The limit is in whole characters. Cutting after two UTF-16 units instead would leave only
    // the first person of the family.
    EXPECT_EQ(GraphemeText::prefix(family + QStringLiteral("xyz"), 2), family + QStringLiteral("x"));
    EXPECT_EQ(GraphemeText::prefix(QStringLiteral("ab"), 60), QStringLiteral("ab"));
    // A limit of zero gives an empty string, and one beyond the end, as above, gives the text
    // unchanged.
    EXPECT_EQ(GraphemeText::prefix(QStringLiteral("ab"), 0), QString());
}

// The count of plain text takes a shortcut; it must agree with a full segmentation.
TEST(GraphemeText, TheCountOfPlainTextAgreesWithSegmentation)
{
    // Long enough to put what follows it far from the start, so a count that judged the text by
    // its beginning alone would miss the accent.
    const QString many(5000, u'x');
    const QString cases[] = {
        QStringLiteral("a\r\nb"),
        QStringLiteral("\r\r\n\n\r"),
        QStringLiteral("ends with\r"),
        QStringLiteral("\n\r"),
        QStringLiteral("\r\n").repeated(3000),
        many + QStringLiteral("e\u0301"),                 // a combining accent past the first block
        many + QStringLiteral("\u02FF\r\n"),             // the highest unit that needs no segmentation
        QStringLiteral("caf\u00e9 \u00fc\u00df") + many, // Latin-1 letters
    };
    for (const QString &text : cases) {
        int clusters = 0;
        // The finder starts at position 0 and returns each following boundary, then -1, so every
        // successful step closes one cluster. For "a\r\nb" the boundaries are 1, 3 and 4: three
        // clusters, because a carriage return and its line feed stay together. In "\n\r" they do
        // not, which gives two.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        while (finder.toNextBoundary() != -1)
            ++clusters;
        EXPECT_EQ(GraphemeText::count(text), clusters) << text.left(20).toStdString() << " (" << text.size() << ")";
    }
}
