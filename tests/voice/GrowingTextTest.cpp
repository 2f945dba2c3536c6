#include "core/GraphemeText.h"
#include "voice/GrowingText.h"

#include <gtest/gtest.h>

namespace {
const QString zwj = QString(QChar(0x200D));
const QString flagFr = QStringLiteral("\U0001F1EB\U0001F1F7");
const QString thumb = QStringLiteral("\U0001F44D");
const QString skinTone = QStringLiteral("\U0001F3FD");
} // namespace

// Whatever the seams, the text, its length, its character count and its tail are those of the
// same text held in one piece.
TEST(GrowingText, PiecesGiveTheTextAndCountsOfTheWhole)
{
    struct Case {
        const char *name;
        QStringList pieces;
    } cases[] = {
        {"nothing", {}},
        {"one piece", {QStringLiteral("Hello")}},
        {"empty pieces are skipped", {QString(), QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {"carriage return, line feed across a seam", {QStringLiteral("line\r"), QStringLiteral("\nnext")}},
        {"accent after its letter", {QStringLiteral("cafe"), QStringLiteral("\u0301 au lait")}},
        {"flag cut between its halves", {flagFr.left(2), flagFr.mid(2)}},
        {"surrogate pair cut", {thumb.left(1), thumb.mid(1) + skinTone}},
        {"skin tone in a piece of its own", {thumb, skinTone, QStringLiteral("!")}},
        {"joiner sequence one unit at a time",
         {QStringLiteral("\U0001F468").left(1), QStringLiteral("\U0001F468").mid(1), zwj, QStringLiteral("\U0001F469"),
          zwj, QStringLiteral("\U0001F467")}},
        {"many short pieces", QStringLiteral("a b c d e f g h i j k l m n o p q r s t u v w x y z").split(u' ')},
    };
    for (const Case &c : cases) {
        GrowingText text;
        for (const QString &piece : c.pieces)
            text.append(piece);
        const QString whole = c.pieces.join(QString());
        EXPECT_EQ(text.text(), whole) << c.name;
        EXPECT_EQ(text.size(), whole.size()) << c.name;
        EXPECT_EQ(text.isEmpty(), whole.isEmpty()) << c.name;
        EXPECT_EQ(text.characters(), GraphemeText::count(whole)) << c.name;
        for (qsizetype n : {0, 1, 2, 3, 5, 64, 1000})
            EXPECT_EQ(text.tail(n), whole.right(n)) << c.name << " tail " << n;
    }
}

TEST(GrowingText, AGivenPieceCountIsUsedAndClearStartsAfresh)
{
    GrowingText text;
    text.append(QStringLiteral("ab"), 2);
    text.append(QStringLiteral("\u0301c"), 2); // the accent joins b: one character less
    EXPECT_EQ(text.characters(), 3);
    text.clear();
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(text.characters(), 0);
    EXPECT_EQ(text.text(), QString());
    text.append(QStringLiteral("\u0301x"));
    EXPECT_EQ(text.text(), QStringLiteral("\u0301x"));
    EXPECT_EQ(text.characters(), GraphemeText::count(QStringLiteral("\u0301x")));
}

// A text of megabytes is joined by another road than a short one; it must give the same.
TEST(GrowingText, AJoinOfMegabytesKeepsEveryPieceInOrder)
{
    GrowingText text;
    QString expected;
    const QString emoji = QStringLiteral("\U0001F600");
    qsizetype size = 1;
    for (int i = 0; expected.size() < 5'000'000; ++i) {
        // Pieces of growing, uneven sizes; a surrogate pair cut across some of the seams.
        QString piece(size, QChar(u'a' + i % 26));
        if (i % 3 == 0)
            piece = emoji.right(1) + piece + emoji.left(1);
        text.append(piece);
        expected += piece;
        size = size * 3 / 2 + 7;
    }
    EXPECT_EQ(text.size(), expected.size());
    EXPECT_TRUE(text.text() == expected);
    EXPECT_EQ(text.characters(), GraphemeText::count(expected));
}
