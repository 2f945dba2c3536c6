/*
 * Runs the terminal's logs command on typed lines and compares the printed text and colours. Most
 * tests put their own records into the terminal's log copy with a Buffer, run a line through run()
 * and read the messages back with messagesShown(). The last two write to Logger and use
 * TerminalLogFeed::catchUp() to bring the entries into that copy. The log copy is static and so
 * outlives a TerminalView, which is why a Buffer has to restore it when a test ends.
 */
#include "TerminalTestUtil.h"

#include "core/DeviceIdManager.h"
#include "core/Logger.h"
#include "core/UserDefaults.h"
#include "core/UserPreferences.h"
#include "diagnostics/TerminalLogFeed.h"
#include "support/FakeScheduler.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <gtest/gtest.h>

using Theme = TerminalView::Theme;
using Record = TerminalView::LogRecord;

namespace {

// A fixed UTC time lets the JSON test compare a literal timestamp. The compact form shows local
// time, so its expected text is derived from this value.
const QDateTime t0(QDate(2026, 3, 4), QTime(10, 20, 30), Qt::UTC);

// Replaces the terminal's log copy for one test.
struct Buffer {
    // Initialised before the constructor body overwrites the buffer, so it holds the old records.
    // The destructor puts them back, also when an ASSERT leaves the test early.
    QList<Record> saved = TerminalView::logBuffer();
    explicit Buffer(QList<Record> records) { TerminalView::logBuffer() = std::move(records); }
    ~Buffer() { TerminalView::logBuffer() = saved; }
};

// Record i is i seconds after t0 and says "message i", oldest first, so the number in a message
// tells its position in the buffer.
QList<Record> numbered(int n)
{
    QList<Record> r;
    for (int i = 1; i <= n; ++i)
        r.append({t0.addSecs(i), "INFO", "App", QString("message %1").arg(i)});
    return r;
}

// The output is read straight after the command, with no wait on the event loop, so this suits
// commands that print before processCommand() returns.
QString run(TerminalView &t, const QString &line)
{
    clearOutput(t);
    t.processCommand(line);
    return outputOf(t);
}

// Keeps the text after the last "] " of lines that begin with a bracket: "[10:20:30] [INFO ] [App
// ] message 1" gives "message 1". A test message that itself holds "] " would be cut, so none
// does.
QStringList messagesShown(const QString &out)
{
    QStringList shown;
    for (const QString &line : out.split('\n'))
        if (line.startsWith('['))
            shown << line.mid(line.lastIndexOf("] ") + 2);
    return shown;
}

} // namespace

TEST(TerminalLogsCommand, CategoriesAndTheMessageFilter)
{
    Buffer b({
        {t0, "INFO", "AgentClient", "agent says"},
        {t0, "INFO", "LocalLLM", "model ready"},
        {t0, "DEBUG", "ResearchService", "digging"},
        {t0, "INFO", "Transcription", "heard you"},
        {t0, "INFO", "ASRClient", "asr up"},
        {t0, "WARN", "SpeechOut", "voice slow"},
        {t0, "INFO", "tts", "speaking"},
        {t0, "ERROR", "App", "broke agent"},
        {t0, "error", "App", "lower case level"},
    });
    TerminalView t(nullptr, testSettings());
    struct Case {
        QString line;
        QStringList messages;
    };
    // The named categories agent, research, asr and tts choose by source, so "agent" leaves out
    // "broke agent", which came from App. The error category compares the level exactly and leaves
    // out the lower-case "error". An unknown word such as "whatever" narrows nothing. The filter
    // ignores case and looks at the message.
    const Case cases[] = {
        {"logs agent -n 50", {"agent says", "model ready"}},
        {"logs research -n 50", {"digging"}},
        {"logs asr -n 50", {"heard you", "asr up"}},
        {"logs TTS -n 50", {"voice slow", "speaking"}},
        {"logs error -n 50", {"broke agent"}},
        {"logs -n 50 --filter AGENT", {"agent says", "broke agent"}},
        // The source holds the text, the message does not: dropped.
        {"logs --filter client", {}},
        {"logs whatever --filter LEVEL -n 5", {"lower case level"}},
    };
    for (const Case &c : cases) {
        const QString out = run(t, c.line);
        if (c.messages.isEmpty())
            EXPECT_TRUE(out.contains("No logs found")) << c.line.toStdString();
        else
            EXPECT_EQ(messagesShown(out), c.messages) << c.line.toStdString() << out.toStdString();
    }
    EXPECT_TRUE(run(t, "logs whatever").startsWith("\n📋 APPLICATION LOGS (filter: whatever)\n"));
    EXPECT_TRUE(run(t, "logs -v").startsWith("\n📋 APPLICATION LOGS [verbose]\n"));
    // colourOf() looks at what the terminal shows now, so this depends on "logs -v" being the last
    // line run.
    EXPECT_EQ(colourOf(t, " [verbose]"), Theme::accentYellow());
}

TEST(TerminalLogsCommand, LimitsAndTail)
{
    Buffer b(numbered(25));
    TerminalView t(nullptr, testSettings());
    struct Case {
        QString line;
        QString announce;
        int first;
        int count;
    };
    // Without -t the oldest entries are taken; with it the newest, so 10 of 25 start at 25 - 10 +
    // 1 = 16. -a overrides -n, and a negative -n counts as 0. Where count is 0, first is not used.
    const Case cases[] = {
        {"logs", "Showing 10 of 25 log entries", 1, 10},
        {"logs -t", "Showing 10 of 25 log entries", 16, 10},
        {"logs -n 3 --tail", "Showing 3 of 25 log entries", 23, 3},
        {"logs -a -n 2", "Showing 25 of 25 log entries", 1, 25},
        {"logs -n 0", "Showing 0 of 25 log entries", 0, 0},
        {"logs -n -5", "Showing 0 of 25 log entries", 0, 0},
        {"logs -n 100", "Showing 25 of 25 log entries", 1, 25},
    };
    for (const Case &c : cases) {
        const QString out = run(t, c.line);
        EXPECT_TRUE(out.contains("\n" + c.announce + "\n\n")) << c.line.toStdString();
        QStringList expected;
        for (int i = 0; i < c.count; ++i)
            expected << QString("message %1").arg(c.first + i);
        EXPECT_EQ(messagesShown(out), expected) << c.line.toStdString();
    }
    // -a takes up to 100.
    Buffer many(numbered(130));
    // The second Buffer saved the 25 records and is destroyed first, so b still puts back the
    // original records last.
    EXPECT_TRUE(run(t, "logs -a").contains("Showing 100 of 130 log entries"));
}

TEST(TerminalLogsCommand, CompactAndVerboseForms)
{
    // The messages sit on both sides of the 60 character cut: 61 x's lose one and gain dots, 60
    // y's stay whole.
    Buffer b({
        {t0, "INFO", "A source of twenty c", QString(61, 'x')},
        {t0, "DEBUG", "s", QString(60, 'y')},
        {t0, "WARNING", "s", "z"},
    });
    TerminalView t(nullptr, testSettings());
    const QString out = run(t, "logs");
    // Formatted in the local zone as the command does; a literal "10:20:30" would fail on a
    // machine outside UTC.
    const QString time = t0.toLocalTime().toString("HH:mm:ss");
    // Levels are padded or cut to 5 characters and sources to 10, which keeps the columns aligned:
    // "WARNING" becomes "WARNI" and "s" gets nine spaces.
    EXPECT_TRUE(out.contains("[" + time + "] [INFO ] [A source o] " + QString(60, 'x') + "...\n"));
    EXPECT_TRUE(out.contains("[DEBUG] [s         ] " + QString(60, 'y') + "\n"));
    EXPECT_TRUE(out.contains("[WARNI] [s         ] z\n"));
    EXPECT_EQ(colourOf(t, "[INFO ] "), Theme::accentGreen());
    EXPECT_EQ(colourOf(t, "[DEBUG] "), Theme::textMuted());
    EXPECT_EQ(colourOf(t, "[A source o] "), Theme::accentBlue());

    // -n 1 without a tail takes the first record. The verbose form cuts neither the source nor the
    // 61 character message.
    const QString verbose = run(t, "logs -v -n 1");
    EXPECT_TRUE(verbose.endsWith("┌─ " + TerminalView::mediumDateShortTime(t0) + "\n│ Level: INFO Source: A source of twenty c\n│ "
                                 + QString(61, 'x') + "\n└" + QString(40, QChar(0x2500)) + "\n\n"));
}

TEST(TerminalLogsCommand, JsonEscapesAndKeepsTheTail)
{
    Buffer b({
        {t0, "INFO", "App", "first"},
        {t0.addMSecs(1500), "ERROR", "Ne\"t", "say \"hi\"\nand \\ go"},
    });
    TerminalView t(nullptr, testSettings());
    // JSON takes the newest records without -t, unlike the compact form, so -n 1 gives the second
    // one.
    const QString out = run(t, "logs -j -n 1");
    EXPECT_TRUE(out.startsWith("\n📋 APPLICATION LOGS\n"));
    // The heading holds no square bracket, so the first '[' and the last ']' of the output enclose
    // the array.
    const QString json = out.mid(out.indexOf('['), out.lastIndexOf(']') - out.indexOf('[') + 1);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.toStdString();
    ASSERT_EQ(doc.array().size(), 1);
    const QJsonObject o = doc.array().at(0).toObject();
    // The record is 1.5 seconds after t0, 10:20:31.500, and the fraction is dropped rather than
    // rounded up.
    EXPECT_EQ(o.value("timestamp").toString(), "2026-03-04T10:20:31Z");
    EXPECT_EQ(o.value("source").toString(), "Ne\"t");
    EXPECT_EQ(o.value("message").toString(), "say \"hi\"\nand \\ go");
    // Parsing hides the layout, so the indentation and line ends are checked on the raw text.
    EXPECT_TRUE(json.contains("    \"level\": \"ERROR\",\n"));
    EXPECT_TRUE(json.endsWith("  }\n]"));

    const QString two = run(t, "logs -j");
    EXPECT_TRUE(two.contains("  },\n  {\n"));
    // With records in the buffer, a limit of 0 prints an empty array. Only an empty buffer brings
    // up the session facts tested below, even with -j.
    EXPECT_EQ(run(t, "logs -j -n 0"), "\n📋 APPLICATION LOGS\n" + QString(53, QChar(0x2500)) + "\n[\n]\n\n");
}

TEST(TerminalLogsCommand, EmptyTextShowsSessionFacts)
{
    UserDefaults defaults{QString()};
    UserDefaults::setStandard(&defaults);
    defaults.setString(UserPreferences::userNameKey, "Ada");
    Buffer b({});
    TerminalView t(nullptr, testSettings());
    for (const char *line : {"logs", "logs -v", "logs -j"}) {
        const QString out = run(t, line);
        EXPECT_TRUE(out.contains("No logs found - logs are captured during app usage\n\n📊 Current Session Info:\n"
                                 "  • App started: "
                                 + TerminalView::mediumDateShortTime(TerminalView::processStartTime()) + "\n  • User: Ada\n"
                                 "  • Device ID: " + DeviceIdManager::shared().deviceId().left(12) + "...\n"
                                 "\n💡 Tip: Use the app to generate logs, then run 'logs' again\n\n"))
            << out.toStdString();
    }
    EXPECT_EQ(colourOf(t, "Current Session Info"), Theme::accentYellow());
    // The standard store points at a local object and must be unset before that goes out of scope.
    // The checks above are EXPECTs, which do not return early, so this line is reached.
    UserDefaults::setStandard(nullptr);
}

TEST(TerminalLogsCommand, BufferFollowsTheApplicationLog)
{
    Buffer b({});
    Logger::shared().log("Feed", LogLevel::warning, "first line");
    TerminalLogFeed::catchUp();
    Logger::shared().log("Feed", LogLevel::info, "second line");
    TerminalView t(nullptr, testSettings());
    // The second entry was logged after catchUp(), so it shows only if the terminal catches up by
    // itself. The filter keeps other entries of the shared logger out, as "feed" is not a known
    // category.
    const QString out = run(t, "logs feed --filter line -n 50");
    EXPECT_TRUE(out.contains("[WARN ] [Feed      ] first line\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("[INFO ] [Feed      ] second line\n"));
    EXPECT_EQ(out.count("first line"), 1);

    // Only the last 500 are kept.
    for (int i = 0; i < 600; ++i)
        Logger::shared().log("Flood", LogLevel::debug, QString("n%1").arg(i));
    TerminalLogFeed::catchUp();
    // Of n0 to n599 the newest 500 stay, so the first one kept is n100.
    EXPECT_EQ(TerminalView::logBuffer().size(), TerminalView::logBufferCapacity);
    EXPECT_EQ(TerminalView::logBuffer().last().message, "n599");
    EXPECT_EQ(TerminalView::logBuffer().first().message, "n100");
}

TEST(TerminalLogsCommand, BufferKeepsEntriesBeforeOneEqualToTheLastTaken)
{
    FakeScheduler clock; // every entry gets the same timestamp
    Buffer b({});
    TerminalLogFeed::catchUp();
    // The first catchUp() takes whatever was logged before. Clearing the copy afterwards keeps the
    // feed's place, so just this test's entries arrive from here on.
    TerminalView::logBuffer().clear();
    // With one timestamp for every entry, the first and last "same" are equal in all fields. A
    // feed that searched from the newest entry for one equal to the last taken would stop at the
    // final "same" and lose the three new entries.
    const QStringList logged = {"same", "between one", "between two", "same"};
    Logger::shared().log("Feed", LogLevel::info, logged.first());
    TerminalLogFeed::catchUp();
    for (const QString &message : logged.mid(1))
        Logger::shared().log("Feed", LogLevel::info, message);
    TerminalLogFeed::catchUp();
    QStringList taken;
    for (const Record &r : TerminalView::logBuffer())
        taken << r.message;
    EXPECT_EQ(taken, logged);
    // Let the logger's pending batch fire on this clock before it goes.
    drainMainQueue();
    clock.advance(Logger::batchInterval);
}
