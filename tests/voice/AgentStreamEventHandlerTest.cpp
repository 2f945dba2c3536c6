#include "core/GraphemeText.h"
#include "core/Logger.h"
#include "core/NotificationCenter.h"
#include "support/TestUtil.h"
#include "voice/AgentStreamEventHandler.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// Collects everything one handler hands out, in order.
struct Recorder {
    QStringList chunks;
    QList<QByteArray> audio;
    QList<Notification> posted;
    QList<NotificationCenter::Token> tokens;

    Recorder()
    {
        for (const QString &name : {AgentStreamEventHandler::backgroundResearchStarted,
                                    AgentStreamEventHandler::outputRouteReceived, QStringLiteral("ExecuteAction")})
            tokens << NotificationCenter::defaultCenter().addObserver(name, [this](const Notification &n) { posted << n; });
    }
    ~Recorder()
    {
        for (auto t : tokens)
            NotificationCenter::defaultCenter().removeObserver(t);
    }
    AgentStreamEventHandler handler(const QString &mode = QStringLiteral("auto"))
    {
        AgentStreamEventHandler h(mode, [this](const QString &c) { chunks << c; });
        h.setAudioSink([this](const QByteArray &a) { audio << a; });
        return h;
    }
};

QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

bool logged(const QString &text)
{
    for (const LogEntry &e : Logger::shared().getEntries(text))
        if (e.message == text && e.source == QStringLiteral("Transcription"))
            return true;
    return false;
}

} // namespace

TEST(AgentStreamEventHandler, ChunksAreCleanedKeptAndCutForTheRestOfTheRequest)
{
    Recorder r;
    auto h = r.handler();
    const QList<QByteArray> payloads{
        json({{"chunk", "Hello"}}),
        json({{"chunk", "<|eot_id|>"}, {"mode", "command"}}), // empty chunk: the mode is not looked at
        json({{"chunk", " world\nSent from my phone"}}),
        json({{"chunk", "dropped"}}),
        json({{"mode", "email"}, {"auto_detected", true}}), // no chunk: still handled
        json({{"chunk", "also dropped"}, {"mode", "chat"}}), // suppressed chunk ends the event
        QByteArray("not json"),
        QByteArray("[1,2]"),
        QByteArray("42"),
    };
    for (const QByteArray &p : payloads)
        h.handle(p);
    EXPECT_EQ(r.chunks, (QStringList{QStringLiteral("Hello"), QStringLiteral(" world\n")}));
    EXPECT_EQ(h.state().keptText.text(), QStringLiteral("Hello world\n"));
    EXPECT_TRUE(h.state().suppressed);
    EXPECT_EQ(h.state().detectedMode, QStringLiteral("email"));
    EXPECT_TRUE(h.state().autoDetected);
}

// An event holding only its text is read by a quicker path than one holding more: both read the
// same text, the same way, whatever its escapes.
TEST(AgentStreamEventHandler, AnEventHoldingOnlyItsTextReadsLikeAnyOther)
{
    const QStringList texts{
        QStringLiteral(R"("Hello")"),
        QStringLiteral(R"("line\nnext\ttab \"quoted\" back\\slash \/")"),
        QStringLiteral(R"("caf\u00e9 na\u00efve \ud83d\ude00 and \u200Bhidden\u200D")"),
        QStringLiteral(R"("lone \ud800 surrogate")"),
        QStringLiteral(R"("ends<|eot_id|> here")"),
        QStringLiteral(R"("Regards\nSent from my phone")"),
        QStringLiteral(R"("")"),
        QStringLiteral(R"(42)"),
        QStringLiteral(R"("cut short)"),
        QString::fromUtf8("\"raw \xc3\xa9 \xf0\x9f\x98\x80\""),
    };
    for (const QString &text : texts) {
        Recorder quick, full, inPlace;
        auto a = quick.handler();
        auto b = full.handler();
        auto c = inPlace.handler();
        const QByteArray event = QStringLiteral(R"({"chunk": %1})").arg(text).toUtf8();
        a.handle(QByteArray(event.constData(), event.size()));
        b.handle(QStringLiteral(R"({"chunk": %1, "unknown": 1})").arg(text).toUtf8());
        // With room after its end the event is read where it lies; the outcome is the same.
        QByteArray roomy;
        roomy.reserve(event.size() + 64);
        roomy.append(event);
        c.handle(roomy);
        EXPECT_EQ(quick.chunks, full.chunks) << text.toStdString();
        EXPECT_EQ(inPlace.chunks, quick.chunks) << text.toStdString();
        EXPECT_EQ(a.state().keptText.text(), b.state().keptText.text()) << text.toStdString();
        EXPECT_EQ(a.state().keptText.characters(), b.state().keptText.characters()) << text.toStdString();
        EXPECT_EQ(a.state().suppressed, b.state().suppressed) << text.toStdString();
        EXPECT_EQ(a.state().lastEventUnreadable, b.state().lastEventUnreadable) << text.toStdString();
    }
    Recorder r;
    auto h = r.handler();
    h.handle(QByteArray(R"({"chunk": "caf\u00e9 \ud83d\ude00"})"));
    EXPECT_EQ(r.chunks, QStringList{QString::fromUtf8("caf\xc3\xa9 \xf0\x9f\x98\x80")});
    h.handle(QByteArray(R"({"chunk": "cut short)"));
    EXPECT_TRUE(h.state().lastEventUnreadable);
}

// The kept text and its count are those of the whole answer however it was split: clusters that
// straddle pieces, pieces shorter and longer than what is looked at across a seam, a look at the
// state while the answer still comes.
TEST(AgentStreamEventHandler, TheKeptTextIsTheWholeAnswerHoweverItCameInPieces)
{
    const QString answer = "Dear Sam,\n" + QString(100, u'x') + QString::fromUtf8("🇫🇷👍🏽 é") + QChar(0x301) + " end";
    for (const int size : {1, 2, 3, 7, 63, 64, 65, 1000}) {
        Recorder r;
        auto h = r.handler();
        QString sent;
        int pieces = 0;
        for (qsizetype at = 0; at < answer.size();) {
            qsizetype end = std::min(answer.size(), at + size);
            if (end < answer.size() && answer.at(end).isLowSurrogate())
                ++end; // the agent's text holds whole code points
            h.handle(json({{"chunk", answer.mid(at, end - at)}}));
            sent += answer.mid(at, end - at);
            at = end;
            if (++pieces == 3) {
                // A look while the answer still comes.
                EXPECT_EQ(h.state().keptText.text(), sent) << size;
            }
        }
        EXPECT_EQ(h.state().keptText.text(), answer) << size;
        EXPECT_EQ(h.state().keptText.characters(), GraphemeText::count(answer)) << size;
        EXPECT_EQ(r.chunks.join(QString()), answer) << size;
    }
}

TEST(AgentStreamEventHandler, ModeFollowsTheLatestEvent)
{
    struct Case {
        QJsonObject event;
        QString mode;
        bool autoDetected;
    } cases[] = {
        {{{"mode", "email"}, {"auto_detected", true}}, "email", true},
        {{{"mode", "chat"}}, "chat", false},
        {{{"mode", "code"}, {"auto_detected", "true"}}, "code", false},
        {{{"mode", 3}, {"auto_detected", true}}, "auto", false},
        {{{"auto_detected", true}}, "auto", false},
    };
    for (const Case &c : cases) {
        Recorder r;
        auto h = r.handler();
        h.handle(json(c.event));
        EXPECT_EQ(h.state().detectedMode, c.mode) << json(c.event).toStdString();
        EXPECT_EQ(h.state().autoDetected, c.autoDetected) << json(c.event).toStdString();
    }
}

TEST(AgentStreamEventHandler, AudioIsPlayedOnlyWhenStrictBase64)
{
    struct Case {
        QString audio;
        bool played;
    } cases[] = {
        {QStringLiteral("UklGRg=="), true},
        {QStringLiteral("UklG\nRg=="), false},
        {QStringLiteral("UklGRg"), false},
        {QStringLiteral("Ukl GRg="), false},
        {QStringLiteral("Ukl*Rg=="), false},
        {QString(), true},
    };
    for (const Case &c : cases) {
        Recorder r;
        auto h = r.handler();
        h.handle(json({{"audio", c.audio}}));
        drainMainQueue();
        EXPECT_EQ(r.audio.size(), c.played ? 1 : 0) << c.audio.toStdString();
        if (c.played && !c.audio.isEmpty()) {
            EXPECT_EQ(r.audio.value(0), QByteArray("RIFF"));
        }
    }
    EXPECT_TRUE(logged(QStringLiteral("TTS audio received (4 bytes)")));
}

// Research and routing hints are posted on the main queue; actions go to the reply's request
// through the sink, as they are read, with the reply's id, and are never posted. Read without a
// request (no sink), an action is dropped.
TEST(AgentStreamEventHandler, ResearchAndRouteArePostedOnTheMainQueueActionsGoToTheRequest)
{
    Recorder r;
    auto h = r.handler();
    QList<std::pair<QVariantMap, QUuid>> sunk;
    h.setActionSink([&](const QVariantMap &action, const QUuid &reply) { sunk.append({action, reply}); });
    const QJsonObject action{{"type", "open_app"}, {"app_name", "Firefox"}, {"extra", QJsonObject{{"n", 1}}}};
    h.handle(json({{"research_started", false}, {"research_id", "r-1"}}));
    h.handle(json({{"research_started", true}}));
    h.handle(json({{"output_route", QJsonObject{{"suppress_paste", true}, {"show_in_panel", "yes"}}}}));
    h.handle(json({{"action", action}}));
    h.handle(json({{"action", QJsonObject{{"app", "x"}}}}));
    h.handle(json({{"action", "open"}}));
    // Not yet: everything posted goes through the main queue.
    EXPECT_TRUE(r.posted.isEmpty());
    drainMainQueue();
    ASSERT_EQ(r.posted.size(), 2);
    EXPECT_EQ(r.posted[0].name, QStringLiteral("BackgroundResearchStarted"));
    EXPECT_EQ(r.posted[0].userInfo, (QVariantMap{{"research_id", "r-1"}}));
    EXPECT_EQ(r.posted[1].name, QStringLiteral("OutputRouteReceived"));
    EXPECT_EQ(r.posted[1].userInfo, (QVariantMap{{"channel", "paste"},
                                                 {"suppress_paste", true},
                                                 {"auto_speak", false},
                                                 {"show_in_panel", false}}));
    ASSERT_EQ(sunk.size(), 2);
    EXPECT_EQ(sunk[0].first, action.toVariantMap());
    EXPECT_EQ(sunk[1].first, (QVariantMap{{"app", "x"}}));
    // Each action names the reply it came in, which counts them: the result tells that the reply
    // answered with actions.
    EXPECT_FALSE(h.state().replyId.isNull());
    EXPECT_EQ(sunk[0].second, h.state().replyId);
    EXPECT_EQ(sunk[1].second, h.state().replyId);
    EXPECT_EQ(h.state().actions, 2);
    EXPECT_NE(r.handler().state().replyId, h.state().replyId);
    EXPECT_TRUE(logged(QStringLiteral("🔬 Background research started: r-1")));
    EXPECT_TRUE(logged(QStringLiteral("📡 Output route: paste (suppress_paste: true, auto_speak: false)")));
    EXPECT_TRUE(logged(QStringLiteral("🎯 Action received: open_app")));
    EXPECT_TRUE(logged(QStringLiteral("🎯 Action received: unknown")));

    auto without = r.handler();
    without.handle(json({{"action", action}}));
    drainMainQueue();
    EXPECT_EQ(r.posted.size(), 2);
    EXPECT_EQ(without.state().actions, 1);
    EXPECT_TRUE(logged(QStringLiteral("An action of a reply read without a request is dropped")));
}

TEST(AgentStreamEventHandler, OneEventCanCarryEverything)
{
    Recorder r;
    auto h = r.handler();
    QList<QVariantMap> sunk;
    h.setActionSink([&](const QVariantMap &action, const QUuid &) { sunk << action; });
    h.handle(json({{"chunk", "Done."},
                   {"mode", "command"},
                   {"audio", "UklGRg=="},
                   {"research_started", true},
                   {"research_id", "r-9"},
                   {"output_route", QJsonObject{{"channel", "speak"}, {"auto_speak", true}}},
                   {"action", QJsonObject{{"type", "volume"}}}}));
    EXPECT_EQ(r.chunks, QStringList{QStringLiteral("Done.")});
    EXPECT_EQ(h.state().detectedMode, QStringLiteral("command"));
    drainMainQueue();
    EXPECT_EQ(r.audio.size(), 1);
    ASSERT_EQ(r.posted.size(), 2);
    EXPECT_EQ(r.posted[0].name, QStringLiteral("BackgroundResearchStarted"));
    EXPECT_EQ(r.posted[1].userInfo.value("channel"), QVariant(QStringLiteral("speak")));
    ASSERT_EQ(sunk.size(), 1);
    EXPECT_EQ(sunk[0].value("type"), "volume");
}

// With an action sink, each action is handed over as it is read, in its place among the text
// chunks and with its reply's id, and nothing is posted.
TEST(AgentStreamEventHandler, AnActionSinkTakesEachActionInItsPlaceAmongTheChunks)
{
    Recorder r;
    auto h = r.handler();
    QStringList order;
    QUuid sunk;
    h = AgentStreamEventHandler(QStringLiteral("auto"), [&](const QString &c) { order << "chunk " + c; });
    h.setActionSink([&](const QVariantMap &action, const QUuid &reply) {
        order << "action " + action.value("text").toString();
        sunk = reply;
    });
    h.handle(json({{"chunk", "C1 "}}));
    h.handle(json({{"action", QJsonObject{{"type", "type_text"}, {"text", "T2"}}}}));
    h.handle(json({{"chunk", "C3"}}));
    h.handle(json({{"action", QJsonObject{{"type", "type_text"}, {"text", "T4"}}}}));
    drainMainQueue();
    EXPECT_EQ(order, (QStringList{"chunk C1 ", "action T2", "chunk C3", "action T4"}));
    EXPECT_EQ(sunk, h.state().replyId);
    EXPECT_EQ(h.state().actions, 2);
    EXPECT_TRUE(r.posted.isEmpty());
}

// A command reply's "[ACTION:…]" tags and its ACTION:/TARGET: lines are carried out at its end and
// never typed into the document, however the stream cuts them; the rest of its text is typed, and
// the reply keeps the whole text for the actions. Text of another mode is typed whole.
TEST(AgentStreamEventHandler, ACommandRepliesTagsAndCommandLinesAreNotTyped)
{
    struct Case {
        const char *mode;
        QString text;
        QString typed;
    };
    const Case cases[] = {
        {"command", R"(Closing Notes. [ACTION:close_app app_name="Notes"] [ACTION:open_url url="https://example.com/a?b=1"])",
            "Closing Notes. "},
        {"command", "ACTION: OPEN_URL\nTARGET: example.com\n", ""},
        {"command", "Sure.\nACTION: OPEN_APP\ntarget: Safari\nOpened.", "Sure.\nOpened."},
        {"command", "[action:press_key key=\"return\"]\nNext line", "Next line"},
        {"command", "[ACTION:screenshot] done", "done"},
        // Not a tag nor a command line: typed as it came.
        {"command", "Use [brackets], [ACTION: spaced], [ACTION:] and [ACTION:a b\nc] here.\nActions: none\nA\nACT",
            "Use [brackets], [ACTION: spaced], [ACTION:] and [ACTION:a b\nc] here.\nActions: none\nA\nACT"},
        {"command", "Unfinished [ACTION:open_url url=\"x\"", "Unfinished [ACTION:open_url url=\"x\""},
        {"dictation", "Write [ACTION:close_app app_name=\"Notes\"]\nACTION: OPEN_URL",
            "Write [ACTION:close_app app_name=\"Notes\"]\nACTION: OPEN_URL"},
    };
    for (const Case &c : cases) {
        // Whole, cut in two at every place, and one character at a time.
        QList<QStringList> cuts{{c.text}};
        for (qsizetype at = 1; at < c.text.size(); ++at)
            cuts.append({c.text.left(at), c.text.mid(at)});
        QStringList characters;
        for (const QChar ch : c.text)
            characters << QString(ch);
        cuts.append(characters);
        for (const QStringList &pieces : cuts) {
            SCOPED_TRACE(c.text.toStdString() + " in pieces: " + pieces.join(u'|').toStdString());
            Recorder r;
            auto h = r.handler();
            h.handle(json({{"mode", c.mode}}));
            for (const QString &piece : pieces)
                h.handle(json({{"chunk", piece}}));
            h.finish();
            EXPECT_EQ(r.chunks.join(QString()), c.typed);
            EXPECT_EQ(h.state().keptText.text(), c.text);
        }
    }
}
