/*
 * Hands a LogLineAssembler chunks of bytes cut at awkward places and compares the lines that come
 * out. feed() returns the lines a chunk completes and carries the rest over to the next call;
 * flush() delivers the unfinished tail and leaves nothing pending.
 */
#include "CoreTestPrinters.h"
#include "core/LogLineAssembler.h"

#include <gtest/gtest.h>

TEST(LogLineAssembler, CarriesUnfinishedLinesAndCharactersToTheNextRead)
{
    struct Case {
        const char *name;
        QList<QByteArray> reads;
        QStringList lines;   // delivered while reading
        QStringList flushed; // delivered by flush()
    };
    const Case cases[] = {
        {"whole lines", {"one\ntwo\n"}, {"one", "two"}, {}},
        {"line cut by a read", {"hal", "f line\n"}, {"half line"}, {}},
        {"character cut by a read", {"caf\xC3", "\xA9 au lait\n"}, {QString::fromUtf8("café au lait")}, {}},
        {"emoji cut twice", {"ok \xF0\x9F", "\x91", "\x8B\n"}, {QString::fromUtf8("ok 👋")}, {}},
        {"unfinished last line", {"done\ntail"}, {"done"}, {"tail"}},
        {"carriage returns and unicode separators", {QByteArray("a\r\nb\rc\xE2\x80\xA8") + "d\n"}, {"a", "b", "c", "d"}, {}},
        {"invalid line dropped, others kept", {"good\n\xFF\xFE bad\nfine\n"}, {"good", "fine"}, {}},
        {"blank lines vanish", {"\n\n\nx\n\n"}, {"x"}, {}},
    };
    for (const Case &c : cases) {
        LogLineAssembler a;
        QStringList got;
        // For the emoji case the first two reads add nothing; the third brings the last byte and
        // the line end, and the whole line appears.
        for (const QByteArray &r : c.reads)
            got += a.feed(r);
        EXPECT_EQ(got, c.lines) << c.name;
        EXPECT_EQ(a.flush(), c.flushed) << c.name;
        EXPECT_EQ(a.pendingBytes(), 0) << c.name;
    }
}

TEST(LogLineAssembler, EndlessLineIsPassedOnInPiecesAtCharacterBoundaries)
{
    LogLineAssembler a;
    const QByteArray e = "\xC3\xA9"; // é
    QByteArray big;
    // Just past the limit, so feed() must pass on one piece although no line end came.
    while (big.size() < LogLineAssembler::maxCarry + 10)
        big += e;
    const QStringList pieces = a.feed(big);
    ASSERT_EQ(pieces.size(), 1);
    EXPECT_FALSE(pieces[0].contains(QChar::ReplacementCharacter));
    const QString rest = a.flush().join(QString());
    // An é is two bytes but one UTF-16 unit, so half the byte count proves that no character was
    // lost or doubled.
    EXPECT_EQ(pieces[0].size() + rest.size(), big.size() / 2);
}
