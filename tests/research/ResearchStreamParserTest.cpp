/*
 * Checks how research replies are read, both piece by piece with ResearchStreamParser and as a
 * whole body with ResearchReply. One deliberately untidy stream is fed in many chunk sizes, and
 * each must give the events, summary and sources of a single feed. The whole-body reader must
 * agree on the same content, but it is stricter about the status code and about bytes that are not
 * UTF-8. Events are returned by feed and finish, while summary and sources build up inside the
 * parser, so they are final only after finish.
 */
#include "research/ResearchReply.h"
#include "research/ResearchStreamParser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {
// Makes one stream line. Compact JSON holds no line feeds, which matters because the parser ends a
// line at each one; indented JSON would be torn into several lines.
QByteArray data(const QJsonObject &o)
{
    return "data: " + QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n";
}

// A stream with everything the reader must skip: other fields, comments, blank lines, a non-JSON
// data line, a non-object JSON line, a line that is not UTF-8, a CRLF line, and multi-byte text
// where chunks may split it.
QByteArray noisyStream(bool withInvalidUtf8 = true)
{
    QByteArray s;
    s += ": keep-alive\n\n";
    s += "event: step\nid: 1\n";
    s += data({{"step_type", "searching"}, {"title", "Suche nach Grüßen 🔎"}, {"detail", "naïve café"}});
    s += "\n";
    // This is valid JSON but not an object, so it gives no event.
    s += "data: [1, 2]\n";
    if (withInvalidUtf8) {
        s += "data: \xff\xfe{\"summary\": \"bad bytes\"}\n";
        // The byte C3 opens a two-byte character, but 28 is a plain bracket and cannot continue
        // it. The line must be dropped whole, not kept with a replacement character in its text.
        s += "data: {\"summary\": \"bad \xc3\x28 inside\"}\n";
    }
    // This line gives no event either: the blank after the colon is part of the prefix the parser
    // looks for. The event count and positions checked below rest on that.
    s += "data:{\"summary\": \"no blank after colon\"}\n";
    s += data({{"step_type", "reading"}, {"title", "Reading"}, {"url", "https://ex.example/ü"},
               {"sources", QJsonArray{QJsonObject{{"title", "A"}, {"url", "https://a.example"}}}}});
    s += "data: {\"step_type\": \"analyzing\", \"title\": \"CRLF line\"}\r\n";
    s += data({{"step_type", "summarizing"}, {"title", "Writing"}, {"summary", "Erste Fassung"}});
    s += data({{"summary", "Endgültige Zusammenfassung — 完成 ✅"},
               {"sources", QJsonArray{QJsonObject{{"title", "B"}, {"url", "https://b.example"}, {"snippet", "sn"}},
                                      QJsonObject{{"title", "C"}}}}});
    // A summary that is not text still counts as an event but leaves the earlier summary in place.
    s += data({{"summary", 5}});
    s += "data: [DONE]\n\n";
    return s;
}

struct Outcome {
    QList<QJsonObject> events;
    QString summary;
    QList<ResearchSession::ResearchSource> sources;
};

// The size is in bytes and must be above zero, or the loop would not advance. Summary and sources
// are read after finish, because an unterminated last line is taken in only there.
Outcome feedInChunks(const QByteArray &stream, int size)
{
    ResearchStreamParser parser;
    Outcome out;
    for (qsizetype at = 0; at < stream.size(); at += size)
        out.events += parser.feed(stream.mid(at, size));
    out.events += parser.finish();
    out.summary = parser.summary();
    out.sources = parser.sources();
    return out;
}
} // namespace

TEST(ResearchStreamParser, EveryChunkingGivesTheSameEventsAndResult)
{
    const QByteArray stream = noisyStream();
    const Outcome whole = feedInChunks(stream, int(stream.size()));
    // Seven JSON objects sit on readable lines, and the one without a blank after its colon is
    // dropped, which leaves six: searching, reading, CRLF line, summarizing, the final summary and
    // the numeric summary.
    ASSERT_EQ(whole.events.size(), 6);
    EXPECT_EQ(whole.events[0].value("title").toString(), QStringLiteral("Suche nach Grüßen 🔎"));
    EXPECT_EQ(whole.events[2].value("title").toString(), QStringLiteral("CRLF line"));
    // A step and a summary in one event: both kept.
    EXPECT_EQ(whole.events[3].value("step_type").toString(), QStringLiteral("summarizing"));
    EXPECT_EQ(whole.summary, QStringLiteral("Endgültige Zusammenfassung — 完成 ✅"));
    // The final list replaces A from the reading step, and its item C has no url and is dropped,
    // so B alone remains.
    ASSERT_EQ(whole.sources.size(), 1);
    EXPECT_EQ(whole.sources[0], (ResearchSession::ResearchSource{"B", "https://b.example", "sn"}));
    // Sizes 1 to 3 are sure to split the four-byte emoji, while 4096 is longer than the stream and
    // arrives in one feed.
    for (int size : {1, 2, 3, 5, 7, 16, 64, 4096}) {
        const Outcome o = feedInChunks(stream, size);
        EXPECT_EQ(o.events, whole.events) << "chunk size " << size;
        EXPECT_EQ(o.summary, whole.summary) << "chunk size " << size;
        EXPECT_EQ(o.sources, whole.sources) << "chunk size " << size;
    }
    // The panel's whole-body reading agrees with the stream reader (its body must be UTF-8 as a
    // whole, so the lines with broken bytes stay out).
    EXPECT_EQ(feedInChunks(noisyStream(false), 1).events, whole.events);
    NetworkResult result;
    result.response.statusCode = 200;
    result.response.body = noisyStream(false);
    const ResearchReply reply = ResearchReply::read(result);
    EXPECT_EQ(reply.kind, ResearchReply::Kind::events);
    EXPECT_EQ(reply.events, whole.events);
    EXPECT_EQ(reply.summary, whole.summary);
    EXPECT_EQ(reply.sources, whole.sources);
}

TEST(ResearchStreamParser, LinesWaitForTheirLineFeedAndOverlongLinesAreDropped)
{
    ResearchStreamParser parser;
    EXPECT_TRUE(parser.feed("data: {\"summary\": \"par").isEmpty());
    EXPECT_TRUE(parser.summary().isEmpty());
    // This feed completes the first line and begins a second. One event comes back, and the second
    // line waits although its JSON is already whole.
    EXPECT_EQ(parser.feed("tial\"}\ndata: {\"x\":1}").size(), 1);
    EXPECT_EQ(parser.summary(), QStringLiteral("partial"));
    EXPECT_EQ(parser.finish().size(), 1); // the unterminated last line counts at the end

    ResearchStreamParser big;
    // The text around the filler adds 21 bytes, so the line passes the limit by that much. No line
    // feed is in it, so no piece may give an event.
    const QByteArray huge = "data: {\"summary\": \"" + QByteArray(ResearchStreamParser::maxLineBytes, 'a') + "\"}";
    for (qsizetype at = 0; at < huge.size(); at += 65536)
        EXPECT_TRUE(big.feed(huge.mid(at, 65536)).isEmpty());
    // The leading line feed ends the dropped line. What came in beyond the limit must not be read
    // as a line of its own, and the next line is read normally again.
    const auto after = big.feed("\ndata: {\"summary\": \"small\"}\n");
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(big.summary(), QStringLiteral("small"));
}

TEST(ResearchStreamParser, SourcesRule)
{
    using Source = ResearchSession::ResearchSource;
    // The list starts filled, so that "unchanged" and "cleared" give different results.
    const QList<Source> start{{"Old", "https://old.example", "o"}};
    const QJsonObject a{{"title", "A"}, {"url", "https://a.example"}, {"snippet", "sa"}};
    const QJsonObject noSnippet{{"title", "B"}, {"url", "https://b.example"}};
    const QJsonObject numericSnippet{{"title", "N"}, {"url", "https://n.example"}, {"snippet", 3}};
    const QJsonObject noUrl{{"title", "C"}, {"snippet", "sc"}};
    const QJsonObject numericTitle{{"title", 1}, {"url", "https://d.example"}};
    // The value is judged in two stages. Anything but an array of objects is refused whole, so
    // even the good item beside "x" is not taken. An accepted array always replaces the list, and
    // items without a text title and url are then dropped one by one, which can leave it empty.
    struct Case {
        const char *name;
        QJsonValue value;
        QList<Source> expected;
    } cases[] = {
        {"array replaces", QJsonArray{a}, {{"A", "https://a.example", "sa"}}},
        {"empty array clears", QJsonArray{}, {}},
        {"object leaves unchanged", a, start},
        {"text leaves unchanged", "x", start},
        {"null leaves unchanged", QJsonValue::Null, start},
        {"array with a non-object leaves unchanged", QJsonArray{a, "x"}, start},
        {"missing snippet is empty", QJsonArray{noSnippet}, {{"B", "https://b.example", ""}}},
        {"non-text snippet is empty", QJsonArray{numericSnippet}, {{"N", "https://n.example", ""}}},
        {"item without url dropped", QJsonArray{noUrl, a}, {{"A", "https://a.example", "sa"}}},
        {"item with numeric title dropped", QJsonArray{numericTitle}, {}},
    };
    for (const Case &c : cases) {
        QList<Source> sources = start;
        ResearchStreamParser::applySources(c.value, sources);
        EXPECT_EQ(sources, c.expected) << c.name;
    }
    // Two events: the second list replaces the first.
    ResearchStreamParser parser;
    parser.feed(data({{"sources", QJsonArray{a}}}) + data({{"sources", QJsonArray{noSnippet}}}));
    ASSERT_EQ(parser.sources().size(), 1);
    EXPECT_EQ(parser.sources()[0].title, QStringLiteral("B"));
}

TEST(ResearchReply, WholeReplyOutcomes)
{
    auto reply = [](int status, QByteArray body, std::optional<NetworkError> error = std::nullopt) {
        NetworkResult r;
        r.response.statusCode = status;
        r.response.body = std::move(body);
        r.error = std::move(error);
        return ResearchReply::read(r);
    };
    const QByteArray events = data({{"step_type", "searching"}, {"title", "S"}}) + data({{"summary", "done"}});
    using K = ResearchReply::Kind;

    const ResearchReply refused = reply(0, {}, NetworkError::transport(NetworkError::cannotConnectToHost, "Connection refused"));
    EXPECT_EQ(refused.kind, K::connectionFailure);
    EXPECT_EQ(refused.errorDescription, QStringLiteral("Connection refused"));

    // The body holds readable events, yet the status decides first and they are not returned. The
    // streaming reader differs here: it reads events from a 500 reply too.
    const ResearchReply server = reply(500, events, NetworkError::httpStatus(500, events));
    EXPECT_EQ(server.kind, K::serverError);
    EXPECT_EQ(server.statusCode, 500);
    EXPECT_TRUE(server.events.isEmpty());
    // A 201 without any network error is refused as well; success here means 200.
    EXPECT_EQ(reply(201, events).kind, K::serverError);

    EXPECT_EQ(reply(200, {}).kind, K::noResponse);
    // One bad byte makes the whole body unreadable, where the stream parser would skip just that
    // line.
    EXPECT_EQ(reply(200, "data: {\"summary\": \"\xff\"}\n").kind, K::noResponse);

    // Readable text without a single event is still of the events kind, with an empty list;
    // noResponse is for an empty or undecodable body.
    const ResearchReply none = reply(200, "event: x\n\ndata: [DONE]\n");
    EXPECT_EQ(none.kind, K::events);
    EXPECT_TRUE(none.events.isEmpty());

    const ResearchReply ok = reply(200, events);
    EXPECT_EQ(ok.events.size(), 2);
    EXPECT_EQ(ok.summary, QStringLiteral("done"));
}
