/*
 * Feeds byte chunks to SSEParser and checks the payloads it hands to a callback. The run() helper
 * separates what came out during feed() from what came only with finish(), because an event
 * without its closing blank line is held back until the end. The table covers the framing rules;
 * the two tests after it vary where the chunks are cut.
 */
#include "CoreTestPrinters.h"
#include "core/SSEParser.h"
#include "support/TestUtil.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {
struct Fed {
    QStringList beforeFinish; // payloads delivered while feeding
    QStringList all;          // after finish()
    bool roomAfterEach = true; // every payload had readAhead bytes allocated after its end
};

Fed run(const QList<QByteArray> &chunks)
{
    SSEParser parser;
    Fed fed;
    auto deliver = [&](const QByteArray &p) {
        fed.all.append(QString::fromUtf8(p));
        // Has to be measured inside the callback, as the spare room belongs to the byte array and
        // is lost in the copy to a string.
        fed.roomAfterEach &= p.capacity() - p.size() >= SSEParser::readAhead;
    };
    for (const QByteArray &c : chunks)
        parser.feed(c, deliver);
    // Copied before finish(), which goes through the same callback and adds to "all".
    fed.beforeFinish = fed.all;
    parser.finish(deliver);
    return fed;
}
} // namespace

struct ParserCase {
    const char *name;
    QList<QByteArray> chunks;
    QStringList whileStreaming;
    // Everything delivered, including the payloads already listed in whileStreaming.
    QStringList atEnd;
};

class SSEParserCases : public ::testing::TestWithParam<ParserCase> {};

TEST_P(SSEParserCases, DeliversPayloads)
{
    const ParserCase &c = GetParam();
    const Fed fed = run(c.chunks);
    EXPECT_EQ(fed.beforeFinish, c.whileStreaming);
    EXPECT_EQ(fed.all, c.atEnd);
    EXPECT_TRUE(fed.roomAfterEach);
}

// An event ends at two line feeds in a row. With CR LF framing these never occur, so nothing comes
// out until finish(), and the payloads keep their carriage return. The prefix is "data: " with one
// space: without it the line is ignored, and a second space belongs to the payload.
INSTANTIATE_TEST_SUITE_P(Framing, SSEParserCases,
    ::testing::Values(
        ParserCase{"TwoEventsInOneChunk", {"data: one\n\ndata: two\n\n"}, {"one", "two"}, {"one", "two"}},
        ParserCase{"EventOverThreeChunks", {"da", "ta: whole", "\n\n"}, {"whole"}, {"whole"}},
        ParserCase{"BlankLineSplitBetweenChunks", {"data: x\n", "\ndata: y\n", "\n"}, {"x", "y"}, {"x", "y"}},
        ParserCase{"TwoDataLinesAreTwoPayloads", {"data: a\ndata: b\n\n"}, {"a", "b"}, {"a", "b"}},
        ParserCase{"NoSpaceAfterColonIgnored", {"data:tight\n\n"}, {}, {}},
        ParserCase{"EmptyPayload", {"data: \n\n"}, {""}, {""}},
        ParserCase{"DoneSkippedStreamGoesOn", {"data: a\n\ndata: [DONE]\n\ndata: b\n\n"}, {"a", "b"}, {"a", "b"}},
        ParserCase{"OtherFieldsIgnored", {": ping\nevent: chunk\nid: 7\nretry: 10\ndata: x\n\n"}, {"x"}, {"x"}},
        ParserCase{"LastEventWithoutBlankLine", {"data: a\n\ndata: tail"}, {"a"}, {"a", "tail"}},
        ParserCase{"LastEventWithSingleLineFeed", {"data: tail\n"}, {}, {"tail"}},
        ParserCase{"CarriageReturnFramingOnlyAtEnd", {"data: a\r\n\r\ndata: b\r\n\r\n"}, {}, {"a\r", "b\r"}},
        ParserCase{"NothingAtAll", {}, {}, {}},
        ParserCase{"PayloadKeepsInnerColonsAndSpaces", {"data:  {\"k\": \"v\"} \n\n"}, {" {\"k\": \"v\"} "},
            {" {\"k\": \"v\"} "}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SSEParser, CharacterSplitAtAnyByteComesOutWhole)
{
    const QString text = QString::fromUtf8("héllo wörld 👋 – 日本");
    const QByteArray stream = "data: " + text.toUtf8() + "\n\ndata: " + text.toUtf8() + "\n\n";
    for (qsizetype i = 1; i < stream.size(); ++i) {
        // The first cut falls at every byte and the second moves on in steps of five. When both
        // are equal the middle chunk is empty, which must do no harm.
        for (qsizetype j = i; j < stream.size(); j += 5) {
            const Fed fed = run({stream.left(i), stream.mid(i, j - i), stream.mid(j)});
            // Both events are complete, so they must be out before finish().
            ASSERT_EQ(fed.beforeFinish, (QStringList{text, text})) << "split at " << i << "," << j;
        }
    }
}

TEST(SSEParser, ManySmallChunksDeliverEachEventOnce)
{
    QByteArray stream;
    QStringList expected;
    for (int i = 0; i < 200; ++i) {
        stream += "data: {\"chunk\":\"" + QByteArray::number(i) + "\"}\n\n";
        expected.append(QStringLiteral("{\"chunk\":\"%1\"}").arg(i));
    }
    SSEParser parser;
    QStringList got;
    // Events 0 to 9 are 21 bytes long and line up with the chunks of three; from 10 on they are 22
    // or 23, so the cuts drift through the event. finish() is not called, so feed() alone must
    // deliver all 200.
    for (qsizetype at = 0; at < stream.size(); at += 3)
        parser.feed(stream.mid(at, 3), [&](const QByteArray &p) { got.append(QString::fromUtf8(p)); });
    EXPECT_EQ(got, expected);
}
