/*
 * Drives TerminalView directly and compares the text and colours it leaves in its output view.
 * Commands enter in two ways: through the input field and executeCommand, which echoes the line
 * and records it in the history, or through processCommand, which does neither. Most tests empty
 * the output first, so that whole strings and prefixes can be compared without the welcome box in
 * front. Tests that need stored values install their own UserDefaults before making a view. The
 * layout tests show the view and measure its text lines or look for layout faults, and save
 * pictures when a directory is named in the environment.
 */
#include "TerminalTestUtil.h"

#include "core/DeviceIdManager.h"
#include "core/GraphemeText.h"
#include "core/UserDefaults.h"
#include "core/UserPreferences.h"
#include "support/LayoutCheck.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <functional>
#include <gtest/gtest.h>

using Theme = TerminalView::Theme;

namespace {

// Makes its own UserDefaults the standard one for as long as it lives, and takes the pointer back
// out before that object dies. Declare it ahead of any TerminalView in a test: locals are
// destroyed in reverse order, so the view then goes first and cannot outlive the defaults it
// reads.
struct Defaults {
    UserDefaults defaults{QString()};
    Defaults() { UserDefaults::setStandard(&defaults); }
    ~Defaults() { UserDefaults::setStandard(nullptr); }
};

// Keeps empty parts, so text that ends with a line end yields one more, empty, entry. The row
// count in the help test includes that entry.
QStringList lines(const QString &text)
{
    return text.split('\n');
}

} // namespace

// The parser never fails: a word it cannot use as a number becomes an ordinary argument, and the
// limit stays at 10 unless a valid number follows the flag.
TEST(TerminalFlags, ParsesTheFlagTable)
{
    struct Case {
        QStringList words;
        qint64 limit;
        // Empty when no filter was given, which differs from a filter that was given as text.
        std::optional<QString> filter;
        bool verbose;
        QStringList positional;
    };
    // "-n abc" keeps 10 and hands "abc" on as positional, and so does a number one above the
    // largest 64-bit value, or " 5" with its leading blank. A sign is accepted, so "-5" is a limit
    // and not a flag. When a flag is repeated the last value wins. "--filter" takes whatever word
    // comes next, even "-v", which then does not switch on verbose; as the last word it sets
    // nothing. The unknown "-x" is dropped and does not reach the positional words.
    const Case cases[] = {
        {{}, 10, std::nullopt, false, {}},
        {{"-n", "abc"}, 10, std::nullopt, false, {"abc"}},
        {{"-n"}, 10, std::nullopt, false, {}},
        {{"-n", "-5"}, -5, std::nullopt, false, {}},
        {{"--limit", "+7"}, 7, std::nullopt, false, {}},
        {{"-n", "9223372036854775807"}, 9223372036854775807LL, std::nullopt, false, {}},
        {{"-n", "9223372036854775808"}, 10, std::nullopt, false, {"9223372036854775808"}},
        {{"-n", "5", "-n", "3"}, 3, std::nullopt, false, {}},
        {{"-n", " 5"}, 10, std::nullopt, false, {" 5"}},
        {{"--filter"}, 10, std::nullopt, false, {}},
        {{"--filter", "-v"}, 10, QString("-v"), false, {}},
        {{"--filter", "Abc", "--filter", "x"}, 10, QString("x"), false, {}},
        {{"-x", "--verbose", "error", "more"}, 10, std::nullopt, true, {"error", "more"}},
    };
    for (const Case &c : cases) {
        const TerminalView::ParsedFlags f = TerminalView::parseFlags(c.words);
        // Names the failing row by its words, since the checks below are the same for each row.
        SCOPED_TRACE(c.words.join(' ').toStdString());
        EXPECT_EQ(f.limit, c.limit);
        EXPECT_EQ(f.filter, c.filter);
        EXPECT_EQ(f.verbose, c.verbose);
        EXPECT_EQ(f.positionalArgs, c.positional);
    }
    // Each short form sets its own flag. "-v" is not among them, so verbose must stay off.
    const TerminalView::ParsedFlags all = TerminalView::parseFlags({"-j", "-a", "-e", "-t", "-f", "-r"});
    EXPECT_TRUE(all.json && all.all && all.exportFlag && all.tail && all.follow && all.raw);
    EXPECT_FALSE(all.verbose);
    const TerminalView::ParsedFlags longs = TerminalView::parseFlags({"--json", "--all", "--export", "--tail", "--follow", "--raw"});
    EXPECT_TRUE(longs.json && longs.all && longs.exportFlag && longs.tail && longs.follow && longs.raw);
}

TEST(TerminalView, RunsTheInputLineAndBrowsesHistory)
{
    TerminalView t(nullptr, testSettings());
    // Goes through the input field, because the echo, the trimming, the history entry and the
    // emptied field belong to executeCommand and not to processCommand.
    auto run = [&](const QString &line) {
        t.inputField()->setText(line);
        t.executeCommand();
    };
    // Spaces only: nothing happens and the field keeps them.
    clearOutput(t);
    run("   ");
    EXPECT_EQ(outputOf(t), QString());
    EXPECT_TRUE(t.commandHistory().isEmpty());
    EXPECT_EQ(t.inputField()->text(), "   ");

    // The outer blanks are trimmed before the line is echoed and stored, but its capitals are
    // kept; only the lookup of the command ignores case.
    run("  HELP  ");
    EXPECT_EQ(t.commandHistory(), QStringList{"HELP"});
    EXPECT_TRUE(outputOf(t).startsWith("quovell> HELP\n\n📚 AVAILABLE COMMANDS"));
    EXPECT_EQ(t.inputField()->text(), QString());
    // A line equal to the newest entry is not stored again.
    run("HELP");
    EXPECT_EQ(t.commandHistory().size(), 1);

    // a, b, a: three entries.
    TerminalView h(nullptr, testSettings());
    // Only the newest entry is compared: the second "a" follows "b", so it is stored although "a"
    // is already in the list.
    for (const char *line : {"a", "b", "a"}) {
        h.inputField()->setText(line);
        h.executeCommand();
    }
    EXPECT_EQ(h.commandHistory(), (QStringList{"a", "b", "a"}));

    // With a, b, c: the Up and Down rules.
    TerminalView b(nullptr, testSettings());
    using D = TerminalView::HistoryDirection;
    // Index -1 means that no entry is being browsed, and Up on an empty history must leave it so.
    b.navigateHistory(D::up); // empty history
    EXPECT_EQ(b.historyIndex(), -1);
    EXPECT_EQ(b.inputField()->text(), QString());
    for (const char *line : {"a", "b", "c"}) {
        b.inputField()->setText(line);
        b.executeCommand();
    }
    // Up walks from the newest entry to the oldest: c, b, a, and then stays at a. Down walks back
    // through b and c, then empties the field, and one more Down changes nothing.
    const std::pair<D, QString> steps[] = {{D::up, "c"}, {D::up, "b"}, {D::up, "a"}, {D::up, "a"}, {D::down, "b"},
        {D::down, "c"}, {D::down, ""}, {D::down, ""}};
    for (const auto &[direction, shown] : steps) {
        b.navigateHistory(direction);
        EXPECT_EQ(b.inputField()->text(), shown);
    }
    EXPECT_EQ(b.historyIndex(), -1);
    // Running a command ends the browsing.
    b.navigateHistory(D::up);
    // Index 0 is the newest entry, here "c".
    EXPECT_EQ(b.historyIndex(), 0);
    // The field holds "c" from the browsing, so this runs a line equal to the newest entry; the
    // index must go back to -1 all the same.
    b.executeCommand();
    EXPECT_EQ(b.historyIndex(), -1);
}

TEST(TerminalView, DispatchPrintsItsSegmentsInTheirColours)
{
    TerminalView t(nullptr, testSettings());
    clearOutput(t);
    // Sent without the input field, so the output starts with the answer and not with an echoed
    // prompt.
    t.processCommand("foo bar");
    EXPECT_EQ(outputOf(t), "Unknown command: foo\nType 'help' for available commands\n\n");
    // One printed line can consist of several coloured runs: the label is red while the word the
    // user typed has the primary text colour.
    EXPECT_EQ(colourOf(t, "Unknown command: "), Theme::accentRed());
    EXPECT_EQ(colourOf(t, "foo"), Theme::textPrimary());
    EXPECT_EQ(colourOf(t, "Type 'help'"), Theme::textMuted());

    clearOutput(t);
    // The command word is lower-cased before the lookup, so the message shows "foo" and not the
    // word as typed.
    t.processCommand("FOO");
    EXPECT_TRUE(outputOf(t).startsWith("Unknown command: foo\n"));

    clearOutput(t);
    // Without an argument no process is started; only the usage line appears.
    t.processCommand("shell");
    EXPECT_EQ(outputOf(t), "Usage: shell <command>\n\n");
    EXPECT_EQ(colourOf(t, "Usage"), Theme::accentYellow());

    // "clear" leaves one empty line; the button brings the welcome box back without an echo.
    t.processCommand("help");
    t.processCommand("clear");
    EXPECT_EQ(outputOf(t), "\n");
    t.clearButton()->click();
    EXPECT_TRUE(outputOf(t).startsWith("╔"));
    EXPECT_FALSE(outputOf(t).contains("quovell>"));
    // None of the commands above went through executeCommand, and the button does not record
    // anything either.
    EXPECT_TRUE(t.commandHistory().isEmpty());

    // Runs of spaces separate words.
    clearOutput(t);
    t.processCommand("logs    -n     0");
    // How many log entries exist depends on what this process has logged so far, so both answers
    // are accepted. Either one shows that the words were split and that "logs" was recognised.
    EXPECT_TRUE(outputOf(t).contains("Showing 0 of") || outputOf(t).contains("No logs found"));
}

TEST(TerminalView, WelcomeBoxIsSixtyOneColumnsWide)
{
    TerminalView t(nullptr, testSettings());
    // Wide enough that the box should not wrap. The checks below read the laid-out lines, so the
    // view is sized and shown before them.
    t.resize(900, 600);
    t.show();
    // Pictures are written only on request; the checks do not depend on them.
    if (const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR"); !dir.isEmpty())
        t.grab().save(dir + "/terminal-welcome.png");
    const QStringList box = lines(outputOf(t));
    ASSERT_GE(box.size(), 7);
    // The box is six lines high, indexes 0 to 5, and an empty line follows it.
    EXPECT_EQ(box.at(6), QString());
    // As laid out on the screen, every line of the box ends where 61 columns of the font end:
    // the emoji line too, whose emoji is not one column wide.
    QTextDocument *doc = t.outputTextView()->document();
    const QFontMetricsF font(t.outputTextView()->font());
    const qreal column = font.horizontalAdvance(' ');
    ASSERT_GT(column, 0);
    // If the emoji were exactly one column wide, counting characters would give the right width
    // too, and the test would prove nothing about measuring it.
    ASSERT_NE(font.horizontalAdvance(QString::fromUtf8("🔧")), column) << "the emoji is as wide as a column here";
    QTextBlock block = doc->firstBlock();
    for (int i = 0; i < 6; ++i, block = block.next()) {
        ASSERT_TRUE(block.isValid());
        // Guards against the document's blocks and the split text getting out of step, which would
        // put the measurements on the wrong lines.
        ASSERT_TRUE(block.text().endsWith(box.at(i).right(1))) << block.text().toStdString();
        QTextLayout *layout = block.layout();
        // A wrapped line would have its end on a second layout line, and lineAt(0) would then
        // measure only a part of it.
        ASSERT_TRUE(layout && layout->lineCount() == 1) << box.at(i).toStdString() << " wraps";
        const QTextLine line = layout->lineAt(0);
        // A block's length counts its closing separator, so length minus one is the cursor
        // position after the last character. The distance from position 0 to there must be 61
        // blanks wide, give or take half a pixel.
        EXPECT_NEAR(line.cursorToX(int(block.length()) - 1) - line.cursorToX(0), 61 * column, 0.5)
            << box.at(i).toStdString();
    }
    EXPECT_EQ(colourOf(t, "╔"), Theme::accentPurple());
    EXPECT_EQ(colourOf(t, "Quovell Diagnostic Terminal"), Theme::accentCyan());
    EXPECT_EQ(colourOf(t, "Access application logs"), Theme::textSecondary());
}

// In fonts that draw the box's "═" wider or narrower than a blank, as Japanese fonts do, every
// right frame still stands under the top line's "╗".
TEST(TerminalView, WelcomeBoxClosesWhereItsTopLineEndsInEveryFont)
{
    // IPAGothic is the Japanese desktop's fixed font: its "═" is two columns wide.
    ASSERT_TRUE(QFontDatabase::hasFamily(QStringLiteral("IPAGothic"))) << "fonts-ipafont-gothic is not installed";
    // The proportional families and IPAGothic draw the rule at another width than a blank, so a
    // box padded by counting characters would not close. The empty name stands for the fixed font,
    // for which no such difference is required.
    for (const QString &family : {QString(), QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Serif"),
             QStringLiteral("IPAGothic")}) {
        TerminalView::Settings settings = testSettings();
        settings.fontFamily = family;
        TerminalView t(nullptr, settings);
        t.resize(1100, 600);
        t.show();
        const QFontMetricsF font(t.outputTextView()->font());
        // For a named family the premise is checked first: with equal widths the case would pass
        // without testing the padding.
        if (!family.isEmpty()) {
            ASSERT_NE(font.horizontalAdvance(QChar(0x2550)), font.horizontalAdvance(' '))
                << family.toStdString() << " draws the rule as wide as a blank";
        }
        QTextBlock block = t.outputTextView()->document()->firstBlock();
        const auto lastCharacterAt = [](const QTextBlock &b) {
            QTextLayout *layout = b.layout();
            const QTextLine line = layout->lineAt(0);
            // Two less than the block's length is the position before the last character, as the
            // length includes the separator. A line of 10 characters has length 11, and position 9
            // is the left edge of its frame character.
            return line.cursorToX(int(b.length()) - 2);
        };
        ASSERT_TRUE(block.text().endsWith(QChar(0x2557))) << block.text().toStdString();
        // The top line sets the reference, because its width follows from the font's own rule
        // character and is not a fixed number of columns.
        const qreal corner = lastCharacterAt(block);
        for (int i = 1; i < 6; ++i) {
            block = block.next();
            ASSERT_TRUE(block.isValid());
            ASSERT_EQ(block.layout()->lineCount(), 1) << block.text().toStdString() << " wraps";
            EXPECT_NEAR(lastCharacterAt(block), corner, 0.5)
                << (family.isEmpty() ? "fixed font" : family.toStdString()) << ": " << block.text().toStdString();
        }
    }
}

TEST(TerminalView, HelpPadsRowsAndKeepsLongOnesWhole)
{
    TerminalView t(nullptr, testSettings());
    clearOutput(t);
    t.showHelp();
    const QStringList out = lines(outputOf(t));
    // The output begins with a line end, so entry 0 is empty and the title is entry 1. The rule is
    // entry 2, entry 3 is blank, and the rows start at entry 4.
    ASSERT_EQ(out.at(1), "📚 AVAILABLE COMMANDS");
    EXPECT_EQ(out.at(2), QString(53, QChar(0x2500)));
    // 72 rows after the header, the rule and its blank line, then the final line end.
    EXPECT_EQ(out.size(), 4 + 72 + 1);
    EXPECT_EQ(out.at(4), "LOGS & DIAGNOSTICS");
    // Descriptions start at column 20 when the left part is shorter than that. "  logs [filter]
    // [flags]" already has 23 characters, so it is kept whole and followed by a single blank.
    EXPECT_EQ(out.at(5), "  logs [filter] [flags] Show app logs");
    EXPECT_EQ(out.at(6), "    Filters:        agent, research, asr, tts, error, all");
    // Indexes are written as 4 plus the row number, so the second number is the position in the
    // table of rows. Adding or removing a help row shifts every later one.
    EXPECT_EQ(out.at(4 + 16), "  research [cmd] [flags] Deep research sessions");
    EXPECT_EQ(out.at(4 + 22), "  notes [cmd] [flags] Voice notes");
    EXPECT_EQ(out.at(4 + 37), "  personality [flags] Show personality profile");
    EXPECT_EQ(out.at(4 + 56), "  docker [cmd] [flags] Docker services");
    EXPECT_EQ(out.at(4 + 71), "  help              Show this help");
    EXPECT_EQ(colourOf(t, "LOGS & DIAGNOSTICS"), Theme::accentOrange());
    EXPECT_EQ(colourOf(t, "Show app logs"), Theme::textSecondary());
    EXPECT_EQ(colourOf(t, "Output as JSON"), Theme::textMuted());
    // The blanks that pad the command belong to the same green run as its name.
    EXPECT_EQ(colourOf(t, "  help   "), Theme::accentGreen());
}

TEST(TerminalView, JsonListOutput)
{
    TerminalView t(nullptr, testSettings());
    clearOutput(t);
    // An empty list still prints both brackets, each on its own line.
    t.outputJSONList({});
    EXPECT_EQ(outputOf(t), "[\n]\n");

    clearOutput(t);
    // "url" is put in before "list" but is printed after it, because QJsonObject keeps its keys
    // sorted. The other values cover nesting, booleans, null, a fraction and characters that need
    // escaping.
    QJsonObject nested{{"a", QJsonObject{{"url", "http://x/y"}, {"list", QJsonArray{1, true, QJsonValue()}}}},
        {"n", 2.5}, {"q", "say \"hi\"\n"}};
    // Text with a lone surrogate is not valid Unicode: the object is skipped, the commas stay by position.
    QJsonObject broken{{"bad", QString(QChar(0xD800))}};
    t.outputJSONList({nested, QJsonObject{{"k", 1}}, broken});
    // The layout differs from the indented form of QJsonDocument: two blanks for each level, a
    // blank on both sides of the colon, and slashes written as "\/".
    const QString expected = "[\n"
                             "  {\n"
                             "    \"a\" : {\n"
                             "      \"list\" : [\n"
                             "        1,\n"
                             "        true,\n"
                             "        null\n"
                             "      ],\n"
                             "      \"url\" : \"http:\\/\\/x\\/y\"\n"
                             "    },\n"
                             "    \"n\" : 2.5,\n"
                             "    \"q\" : \"say \\\"hi\\\"\\n\"\n"
                             "  },\n"
                             "  {\n"
                             "    \"k\" : 1\n"
                             "  },\n"
                             "]\n";
    EXPECT_EQ(outputOf(t), expected);
    // The brackets and the objects between them are separate runs with their own colours.
    EXPECT_EQ(colourOf(t, "["), Theme::accentGreen());
    EXPECT_EQ(colourOf(t, "\"k\" : 1"), Theme::textSecondary());

    // Empty containers open and close on separate lines with a blank line between them, and a
    // nested one closes at its own indentation.
    EXPECT_EQ(TerminalView::prettyJSON(QJsonObject{}), QString("{\n\n}"));
    EXPECT_EQ(TerminalView::prettyJSON(QJsonObject{{"e", QJsonArray{}}}), QString("{\n  \"e\" : [\n\n  ]\n}"));
}

TEST(TerminalView, StatsBars)
{
    Defaults d;
    struct Case {
        const char *key;
        qint64 count;
        QString label;
        // Filled cells out of the 20 that make up a bar.
        int filled;
    };
    // The scale depends on the counter: 12 voice commands fill 2 cells, while 9 notes fill 4. A
    // bar stops at 20 cells, so 100 and 1000 voice commands look alike, and a negative count draws
    // an empty bar. The number beside the bar is never clamped: 1000 and -7 are printed as stored.
    const Case cases[] = {
        {"totalVoiceCommands", 0, "  Voice Commands:   ", 0},
        {"totalVoiceCommands", 12, "  Voice Commands:   ", 2},
        {"totalVoiceCommands", 100, "  Voice Commands:   ", 20},
        {"totalVoiceCommands", 1000, "  Voice Commands:   ", 20},
        {"totalNotes", 9, "  Notes Created:    ", 4},
        {"totalResearchSessions", 3, "  Research:         ", 3},
        {"totalCalls", 25, "  Calls:            ", 20},
        {"totalCalls", -7, "  Calls:            ", 0},
    };
    for (const Case &c : cases) {
        // Stored before the command runs, since the command reads the counters from the standard
        // defaults.
        d.defaults.setInteger(c.key, c.count);
        TerminalView t(nullptr, testSettings());
        clearOutput(t);
        t.processCommand("stats");
        // Filled and empty cells add up to 20 whatever the count, so the numbers after the bars
        // line up.
        const QString line = c.label + QString(c.filled, QChar(0x2588)) + QString(20 - c.filled, QChar(0x2591)) + ' '
            + QString::number(c.count);
        EXPECT_TRUE(lines(outputOf(t)).contains(line)) << line.toStdString() << "\n" << outputOf(t).toStdString();
        // Leaves no counter behind for the next row or for the short form below, which looks for a
        // completely empty bar.
        d.defaults.removeObject(c.key);
    }

    TerminalView t(nullptr, testSettings());
    clearOutput(t);
    t.processCommand("stats");
    const QString brief = outputOf(t);
    EXPECT_TRUE(brief.startsWith("\n📊 APP STATISTICS\n"));
    EXPECT_FALSE(brief.contains("Memory"));
    EXPECT_EQ(colourOf(t, QString(20, QChar(0x2591))), Theme::accentGreen());
    EXPECT_EQ(colourOf(t, "  Calls:"), Theme::textMuted());

    // The three modes check order and omission: email with 4 comes before command with 2, against
    // the alphabet, and chat with 0 is left out.
    d.defaults.setInteger("modeUsage_email", 4);
    d.defaults.setInteger("modeUsage_chat", 0);
    d.defaults.setInteger("modeUsage_command", 2);
    // Sent through the input field so that the history holds exactly one entry, which the memory
    // section then reports. The earlier "stats" went through processCommand and was not recorded.
    t.inputField()->setText("stats -a");
    t.executeCommand();
    QString full = outputOf(t);
    // "-a" adds the sections but not the mark in the title; that mark belongs to the verbose flag.
    EXPECT_FALSE(full.contains("[detailed]"));
    EXPECT_TRUE(full.contains("\n🧠 Memory\n  Log Buffer:       "));
    EXPECT_TRUE(full.contains("  Command History:  1 entries\n"));
    EXPECT_TRUE(full.contains("  Started:          " + TerminalView::mediumDateShortTime(TerminalView::processStartTime())));
    EXPECT_TRUE(full.endsWith("\n📊 By Mode\n  Email       4\n  Command     2\n\n"));

    clearOutput(t);
    // The capital letter shows that flags are matched without regard to case.
    t.processCommand("stats -V");
    EXPECT_TRUE(outputOf(t).startsWith("\n📊 APP STATISTICS [detailed]\n"));
    EXPECT_EQ(colourOf(t, " [detailed]"), Theme::accentYellow());
}

TEST(TerminalView, ConfigShowsTheAddressesInUse)
{
    Defaults d;
    struct Case {
        QString agent, asr; // empty: not set
        QString shown;
    };
    const Case cases[] = {
        {"", "", "  Agent URL:        http://localhost:8765/process\n  Agent Port:       8765\n  ASR Port:         8001\n"},
        {"http://127.0.0.1:41234", "http://127.0.0.1:41235/",
            "  Agent URL:        http://127.0.0.1:41234/process\n  Agent Port:       41234\n  ASR Port:         41235\n"},
        {"https://agent.example/base/", "http://speech.example",
            "  Agent URL:        https://agent.example/base/process\n  Agent Port:       443\n  ASR Port:         80\n"},
    };
    TerminalView t(nullptr, testSettings());
    for (const Case &c : cases) {
        // The same view serves all rows while the environment changes under it, so the addresses
        // must be read each time the command runs and not once at construction.
        qputenv("QUOVELL_AGENT_URL", c.agent.toUtf8());
        qputenv("QUOVELL_ASR_URL", c.asr.toUtf8());
        clearOutput(t);
        t.processCommand("config");
        EXPECT_TRUE(outputOf(t).contains(c.shown)) << outputOf(t).toStdString();
    }
    // The environment belongs to the whole process: values left here would hide the stored address
    // tested next and reach later tests.
    qunsetenv("QUOVELL_AGENT_URL");
    qunsetenv("QUOVELL_ASR_URL");
    // Set in the stored settings instead of the environment.
    d.defaults.setString("config_agentURL", "http://127.0.0.1:5000");
    clearOutput(t);
    t.processCommand("config");
    EXPECT_TRUE(outputOf(t).contains("  Agent URL:        http://127.0.0.1:5000/process\n  Agent Port:       5000\n"));
}

TEST(TerminalView, ConfigForms)
{
    Defaults d;
    // The path is there to be dropped: the network section shows only scheme, host and port.
    qputenv("QUOVELL_BACKEND_URL", "https://backend.example:8443/api/v1/");
    TerminalView t(nullptr, testSettings());
    clearOutput(t);
    t.processCommand("config");
    const QString brief = outputOf(t);
    EXPECT_TRUE(brief.startsWith("\n⚙️ APP CONFIGURATION\n" + QString(53, QChar(0x2500)) + "\n"));
    EXPECT_TRUE(brief.contains("\n📦 Application\n  Version:          1.0.0\n  Build:            " + TerminalView::buildNumber() + "\n"));
    // The build's own number: the project version, and where in the history a checkout stood.
    const QString build = TerminalView::buildNumber();
    EXPECT_TRUE(build.startsWith(QStringLiteral(QUOVELL_PROJECT_VERSION))) << build.toStdString();
    // Only a checkout has a history to take a position from. The expected form is then the
    // version, a blank and one word in round brackets; elsewhere only the leading version is
    // checked.
    if (QFileInfo::exists(qEnvironmentVariable("QUOVELL_SOURCE_DIR") + "/.git")) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9.]+ \\(\\S+\\)$")).match(build).hasMatch()) << build.toStdString();
    }
    EXPECT_TRUE(brief.contains("\n🌐 Network\n  Backend URL:      https://backend.example:8443\n"
                               "  Agent URL:        http://localhost:8765/process\n"
                               "  Agent Port:       8765\n  ASR Port:         8001\n"));
    EXPECT_TRUE(brief.endsWith("\n💡 Use '-a' or '-v' for full configuration\n\n"));
    EXPECT_FALSE(brief.contains("Limits"));
    EXPECT_EQ(colourOf(t, "1.0.0"), Theme::accentGreen());
    qunsetenv("QUOVELL_BACKEND_URL");

    // Either flag, in either case, or both together give the same full form.
    for (const char *line : {"config -a", "config -v", "config -A -v"}) {
        clearOutput(t);
        t.processCommand(line);
        const QString full = outputOf(t);
        EXPECT_TRUE(full.startsWith("\n⚙️ APP CONFIGURATION [full]\n")) << line;
        EXPECT_FALSE(full.contains("💡"));
        // The number of buffered log entries is read at this moment because it depends on what the
        // process has logged; only the capacity of 500 is fixed.
        EXPECT_TRUE(full.contains(QString("\n📊 Limits\n  Max History:      50\n  Log Buffer:       %1/500\n")
                                      .arg(TerminalView::logBuffer().size())));
        EXPECT_TRUE(full.contains("\n🔐 Auth Status\n  Firebase:         Not authenticated\n  Google:           Not connected\n"));
    }
    EXPECT_EQ(colourOf(t, "Not connected"), Theme::accentRed());

    // The linked Google account, which the application writes, counts; the unused token key does not.
    d.defaults.setString("googleAccessToken", "tok");
    clearOutput(t);
    t.processCommand("config -a");
    EXPECT_TRUE(outputOf(t).contains("Google:           Not connected"));
    d.defaults.setString("linkedGoogleAccount", "me@example.com");
    clearOutput(t);
    t.processCommand("config -a");
    EXPECT_TRUE(outputOf(t).contains("Google:           Connected ✓\n"));
    // The section says that an account is linked but must not print which one.
    EXPECT_FALSE(outputOf(t).contains("me@example.com"));

    // The dots are added whatever the length: 25 characters stay whole and still get them. The
    // second text has 60 characters and is cut after the first 40, so no "c" is left. Without a
    // path the word "Unknown" takes its place.
    EXPECT_EQ(TerminalView::documentsLine(QString(25, 'a')), QString(25, 'a') + "...\n");
    EXPECT_EQ(TerminalView::documentsLine(QString(40, 'b') + QString(20, 'c')), QString(40, 'b') + "...\n");
    EXPECT_EQ(TerminalView::documentsLine(QString()), "Unknown...\n");
}

TEST(TerminalView, EveryStateFitsAtBothPageSizes)
{
    Defaults d;
    struct State {
        const char *name;
        std::function<void(TerminalView &)> enter;
    };
    // The states run in this order on one view and build on each other: the first empties it, the
    // second fills it, and the third starts a command that is still running when the layout is
    // checked.
    const QList<State> states = {
        {"empty", [](TerminalView &t) { t.clearTerminal(); }},
        {"long output and long lines",
         [](TerminalView &t) {
             t.processCommand("help");
             // 300 short lines make the output scroll, and one unbroken word of 400 characters is
             // wider than the view.
             t.processCommand("shell seq 1 300; printf '%s\\n' " + QString(400, 'x'));
             // The main queue is drained on every poll so that results waiting there can arrive. A
             // failed ASSERT leaves only this lambda, so the layout check after it still runs.
             ASSERT_TRUE(waitUntil([&] { drainMainQueue(); return t.runningCommands() == 0 && !t.outputPending(); }));
         }},
        {"running command",
         [](TerminalView &t) {
             // "exec" replaces the shell with sleep, so the command is one long-lived process. The
             // text put in the field afterwards is never run; it shows the field in use beside a
             // busy command.
             t.inputField()->setText("shell exec sleep 600");
             t.executeCommand();
             t.inputField()->setText("logs -n 20 --filter Research");
             ASSERT_EQ(t.runningCommands(), 1);
         }},
    };
    // Each size gets a new view, so nothing from the first round, its running command included,
    // carries over.
    for (const QSize size : {QSize(1020, 770), QSize(720, 620)}) {
        TerminalView t(nullptr, testSettings());
        t.resize(size);
        t.show();
        for (const State &state : states) {
            state.enter(t);
            // Work queued by the state could still change the widgets, so it is finished before
            // they are measured.
            drainMainQueue();
            const QStringList faults = LayoutCheck::faults(&t);
            EXPECT_TRUE(faults.isEmpty()) << state.name << " at " << size.width() << "×" << size.height() << ":\n"
                                          << faults.join('\n').toStdString();
            if (const QString dir = qEnvironmentVariable("QUOVELL_SCREENSHOT_DIR"); !dir.isEmpty())
                t.grab().save(QString("%1/terminal-%2-%3.png").arg(dir).arg(size.width()).arg(state.name));
        }
    }
}
