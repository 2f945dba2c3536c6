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
                                    AgentStreamEventHandler::outputRouteReceived, AgentStreamEventHandler::executeAction})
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

TEST(AgentStreamEventHandler, ResearchRouteAndActionArePostedOnTheMainQueue)
{
    Recorder r;
    auto h = r.handler();
    const QJsonObject action{{"type", "open_app"}, {"app_name", "Firefox"}, {"extra", QJsonObject{{"n", 1}}}};
    h.handle(json({{"research_started", false}, {"research_id", "r-1"}}));
    h.handle(json({{"research_started", true}}));
    h.handle(json({{"output_route", QJsonObject{{"suppress_paste", true}, {"show_in_panel", "yes"}}}}));
    h.handle(json({{"action", action}}));
    h.handle(json({{"action", QJsonObject{{"app", "x"}}}}));
    h.handle(json({{"action", "open"}}));
    // Not yet: everything goes through the main queue.
    EXPECT_TRUE(r.posted.isEmpty());
    drainMainQueue();
    ASSERT_EQ(r.posted.size(), 4);
    EXPECT_EQ(r.posted[0].name, QStringLiteral("BackgroundResearchStarted"));
    EXPECT_EQ(r.posted[0].userInfo, (QVariantMap{{"research_id", "r-1"}}));
    EXPECT_EQ(r.posted[1].name, QStringLiteral("OutputRouteReceived"));
    EXPECT_EQ(r.posted[1].userInfo, (QVariantMap{{"channel", "paste"},
                                                 {"suppress_paste", true},
                                                 {"auto_speak", false},
                                                 {"show_in_panel", false}}));
    EXPECT_EQ(r.posted[2].name, QStringLiteral("ExecuteAction"));
    EXPECT_EQ(r.posted[2].userInfo, action.toVariantMap());
    EXPECT_EQ(r.posted[3].userInfo, (QVariantMap{{"app", "x"}}));
    // Each action names the reply it came in, which counts them: the result tells that the reply
    // answered with actions.
    EXPECT_FALSE(h.state().replyId.isNull());
    EXPECT_EQ(r.posted[2].object.toUuid(), h.state().replyId);
    EXPECT_EQ(r.posted[3].object.toUuid(), h.state().replyId);
    EXPECT_EQ(h.state().actions, 2);
    EXPECT_NE(r.handler().state().replyId, h.state().replyId);
    EXPECT_TRUE(logged(QStringLiteral("🔬 Background research started: r-1")));
    EXPECT_TRUE(logged(QStringLiteral("📡 Output route: paste (suppress_paste: true, auto_speak: false)")));
    EXPECT_TRUE(logged(QStringLiteral("🎯 Action received: open_app")));
    EXPECT_TRUE(logged(QStringLiteral("🎯 Action received: unknown")));
}

TEST(AgentStreamEventHandler, OneEventCanCarryEverything)
{
    Recorder r;
    auto h = r.handler();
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
    ASSERT_EQ(r.posted.size(), 3);
    EXPECT_EQ(r.posted[0].name, QStringLiteral("BackgroundResearchStarted"));
    EXPECT_EQ(r.posted[1].userInfo.value("channel"), QVariant(QStringLiteral("speak")));
    EXPECT_EQ(r.posted[2].name, QStringLiteral("ExecuteAction"));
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
