/*
 * Checks what the terminal's modes and personality commands print for settings in a local store.
 * Both suites are aliases of one fixture, which makes its own UserDefaults the standard store for
 * the length of a test. A test writes settings through UserPreferences, ArchetypeService or the
 * raw keys, then types a line with run() and compares the text. Colour checks look at the output
 * of the latest run(), so they have to follow the line they belong to.
 */
#include "TerminalTestUtil.h"

#include "core/UserDefaults.h"
#include "core/UserPreferences.h"
#include "personalisation/ArchetypeService.h"

#include <QRegularExpression>

using Theme = TerminalView::Theme;

namespace {

// The local stores in memory for one test.
class TerminalLocalState : public ::testing::Test {
protected:
    // The terminal member is built before SetUp() runs, so the commands have to look settings up
    // when they are typed, not when the terminal is created.
    void SetUp() override { UserDefaults::setStandard(&defaults); }
    // Runs before the members are destroyed, so the standard store does not go on pointing at a
    // dead object.
    void TearDown() override { UserDefaults::setStandard(nullptr); }

    QString run(const QString &line)
    {
        clearOutput(terminal);
        terminal.processCommand(line);
        return outputOf(terminal);
    }

    // The name is padded to 12 characters after a two space indent, so "Email" gets seven spaces.
    // The closing newline makes a match fail if anything follows on the row.
    static QString row(const QString &name, const QString &rest)
    {
        return "  " + name.leftJustified(12) + rest + "\n";
    }

    // Declared before the terminal, so the store is destroyed after it.
    UserDefaults defaults;
    TerminalView terminal{nullptr, testSettings()};
};

using TerminalModesCommand = TerminalLocalState;
using TerminalPersonalityCommand = TerminalLocalState;

// Four traits, because the summary stops after three and the detailed form lists them all.
Archetype archetype(double confidence, const QString &stylePrompt = "Be brief. Use lists. Skip filler.")
{
    Archetype a;
    a.archetypeId = "direct_driver";
    a.name = "Direct Driver";
    a.emoji = "🎯";
    a.confidence = confidence;
    a.traits = {"decisive", "brief", "clear", "bold"};
    a.stylePrompt = stylePrompt;
    return a;
}

} // namespace

TEST_F(TerminalModesCommand, NothingStoredListsEightDefaultRowsOrBoxes)
{
    QString out = run("modes");
    const QString rows = row("Email", "Default") + row("Chat", "Default") + row("Compose", "Default")
        + row("Notes", "Default") + row("Dictation", "Default") + row("Search", "Default") + row("Command", "Default")
        + row("Draw", "Default");
    // Comparing the whole output also fixes the order of the rows and shows that nothing else is
    // printed.
    EXPECT_EQ(out, "\n⚡ MODE SETTINGS\n" + terminalRule + "\n\n" + rows
                       + "\n💡 Use '-v' to see prompt details, 'modes <name>' for specific mode\n\n");
    EXPECT_EQ(colourOf(terminal, "  Email"), Theme::accentGreen());
    EXPECT_EQ(colourOf(terminal, "Default"), Theme::textMuted());

    const struct {
        const char *mode;
        const char *temperature;
    } defaultsByMode[] = {{"Email", "0.3"}, {"Chat", "0.7"}, {"Compose", "0.8"}, {"Notes", "0.3"},
        {"Dictation", "0.0"}, {"Search", "0.0"}, {"Command", "0.0"}, {"Draw", "0.9"}};
    // -v and -a print the same boxes; they differ in the heading, where -a adds no tag.
    for (const char *line : {"modes -v", "modes -a"}) {
        SCOPED_TRACE(line);
        out = run(line);
        EXPECT_EQ(out.count("┌─ "), 8);
        for (const auto &d : defaultsByMode)
            EXPECT_TRUE(out.contains(QString("┌─ %1\n│ Status:      Default\n│ Temperature: %2 (default)\n"
                                             "│ Prompt:      Default system prompt\n")
                                         .arg(d.mode, d.temperature)
                                     + terminalBoxClosing))
                << d.mode << "\n" << out.toStdString();
        EXPECT_FALSE(out.contains("💡"));
    }
    EXPECT_TRUE(run("modes -v").contains(" [verbose]\n"));
    EXPECT_FALSE(run("modes -a").contains(" [verbose]"));
}

TEST_F(TerminalModesCommand, ShowsWhatTheModesPageSaved)
{
    UserPreferences &prefs = UserPreferences::shared();
    // The map is read, changed and written back whole, so entries for other modes are kept.
    QMap<QString, QString> prompts = prefs.customPrompts();
    // Five lines that meet each limit: 51 x's are cut to 50 with dots, 50 y's just fit, and the
    // last two lines fall beyond the three that are shown.
    prompts["email"] = "Line one\n" + QString(51, u'x') + "\n" + QString(50, u'y') + "\nfour\nfive";
    // A stored empty prompt still counts as custom, unlike a mode with no entry.
    prompts["draw"] = "";
    prefs.setCustomPrompts(prompts);
    QMap<QString, double> temperatures = prefs.modeTemperatures();
    temperatures["chat"] = 0.85;
    temperatures["email"] = 0.3; // the built-in value: not custom
    temperatures["dictation"] = 0.2;
    prefs.setModeTemperatures(temperatures);

    QString out = run("modes");
    // The email temperature equals the built-in 0.3, so the prompt mark stands alone. A mark ends
    // with a space, and the newline added by row() shows that no second mark follows.
    EXPECT_TRUE(out.contains(row("Email", "📝 Custom ")));
    // Rows have one decimal. The double nearest to 0.85 lies just below it, so it rounds to 0.8;
    // the verbose box prints 0.85 in full.
    EXPECT_TRUE(out.contains(row("Chat", "🌡️ 0.8 ")));
    EXPECT_TRUE(out.contains(row("Dictation", "🌡️ 0.2 ")));
    EXPECT_TRUE(out.contains(row("Draw", "📝 Custom ")));
    EXPECT_TRUE(out.contains(row("Compose", "Default")));
    EXPECT_EQ(colourOf(terminal, "📝 Custom"), Theme::accentYellow());
    EXPECT_EQ(colourOf(terminal, "🌡️ 0.8"), Theme::accentOrange());

    out = run("modes -v");
    // The custom prompt alone makes the status "Customized", while the temperature is still marked
    // as default. Three of five prompt lines are shown, which leaves 2.
    EXPECT_TRUE(out.contains("┌─ Email\n│ Status:      Customized ✓\n│ Temperature: 0.3 (default)\n│ Prompt:      Custom\n"
                             "│   Line one\n│   " + QString(50, u'x') + "...\n│   " + QString(50, u'y')
                             + "\n│   ... (2 more lines)\n" + terminalBoxClosing))
        << out.toStdString();
    EXPECT_TRUE(out.contains("┌─ Chat\n│ Status:      Customized ✓\n│ Temperature: 0.85\n"
                             "│ Prompt:      Default system prompt\n" + terminalBoxClosing));
    // An empty custom prompt prints one blank prompt line instead of the default text.
    EXPECT_TRUE(out.contains("┌─ Draw\n│ Status:      Customized ✓\n│ Temperature: 0.9 (default)\n│ Prompt:      Custom\n│   \n"
                             + terminalBoxClosing));
    EXPECT_EQ(colourOf(terminal, "Customized ✓"), Theme::accentYellow());
    EXPECT_EQ(colourOf(terminal, "0.85"), Theme::accentOrange());
    EXPECT_EQ(colourOf(terminal, "(2 more lines)"), Theme::textMuted());
}

TEST_F(TerminalModesCommand, NamedAndUnknownModes)
{
    // Mode names ignore case and can come before a flag. With "foo bar" just the first word is
    // taken as the name and reported.
    const struct {
        const char *line;
        QString printed;
    } cases[] = {
        {"modes draw", "\n" + row("Draw", "Default") + "\n💡"},
        {"modes Email", "\n" + row("Email", "Default") + "\n💡"},
        {"modes draw -v", "\n┌─ Draw\n"},
        {"modes foo bar", "Unknown mode: foo\nAvailable modes: email, chat, compose, notes, dictation, search, command, draw\n\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const QString out = run(c.line);
        EXPECT_TRUE(out.contains(c.printed)) << out.toStdString();
        // The pattern finds compact rows, two spaces and then a capital at the start of a line.
        // Together with the box count it shows that a named mode prints itself alone and an
        // unknown one prints nothing of the kind.
        EXPECT_LE(out.count("┌─ ") + out.count(QRegularExpression("^  [A-Z]", QRegularExpression::MultilineOption)), 1);
    }
    EXPECT_FALSE(run("modes foo").contains("💡"));
    EXPECT_EQ(colourOf(terminal, "Unknown mode: "), Theme::accentRed());
    EXPECT_EQ(colourOf(terminal, "Available modes: "), Theme::textMuted());
}

TEST_F(TerminalPersonalityCommand, ConfidenceBars)
{
    // The bar has ten cells and drops fractions: 0.29 fills 2, not 3. The percentage is rounded,
    // since 0.29 * 100 is a little under 29 in floating point. Outside 0 to 1 the bar stops at
    // empty or full while the number is printed as it is, so 1.7 gives ten cells and 170%.
    const struct {
        double confidence;
        QString bar;
    } cases[] = {
        {0.3, "███░░░░░░░ 30%"},
        {1.0, "██████████ 100%"},
        {0.0, "░░░░░░░░░░ 0%"},
        {0.29, "██░░░░░░░░ 29%"},
        {1.7, "██████████ 170%"},
        {-0.2, "░░░░░░░░░░ -20%"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.confidence);
        ArchetypeService::setStoredArchetype(archetype(c.confidence));
        const QString out = run("personality");
        EXPECT_TRUE(out.contains("\n📊 Archetype Analysis\n  Name:           🎯 Direct Driver\n  Confidence:     " + c.bar
                                 + "\n  Traits:         decisive, brief, clear\n"))
            << out.toStdString();
    }
    // The last case, -0.2, is still on screen.
    EXPECT_EQ(colourOf(terminal, "░░░░░░░░░░ -20%"), Theme::accentGreen());
    EXPECT_EQ(colourOf(terminal, "🎯 Direct Driver"), Theme::accentPurple());
}

TEST_F(TerminalPersonalityCommand, SummaryTheFullArchetypeAndTheRawBlock)
{
    // Nothing stored.
    QString out = run("personality");
    EXPECT_EQ(out, "\n🧠 PERSONALITY PROFILE\n" + terminalRule + "\n\n  Test Status:    Not completed\n"
                       "\n💡 Complete the personality test in the Personality tab\n"
                       "\n  Archetype:      Not assigned\n\n  Personality:    Not set\n"
                       "\n💡 Use '-v' for full details, '-r' for raw data\n\n");
    EXPECT_EQ(colourOf(terminal, "Not completed"), Theme::accentRed());

    defaults.setBool(UserPreferences::personalityTestCompletedKey, true);
    // 49 letters and one emoji are 50 characters to a reader, but the emoji is two code points and
    // four UTF-16 units. The summary must stop after the whole emoji, dropping "tail" and the
    // second line.
    const QString personality = QString(49, u'a') + "👍🏽" + "tail\nsecond line";
    defaults.setString(UserPreferences::userPersonalityKey, personality);
    ArchetypeService::setStoredArchetype(archetype(0.8, "Be brief. Use lists. Skip filler. One. Two. Three."));
    out = run("personality");
    EXPECT_TRUE(out.contains("  Test Status:    Completed ✓\n\n📊 Archetype"));
    EXPECT_TRUE(out.contains("\n  Personality:    " + QString(49, u'a') + "👍🏽\n"));
    EXPECT_TRUE(out.contains("💡 Use '-v'"));

    // Verbose adds all four traits and the first five sentences of the style prompt, one to a
    // line, so the sixth, "Three.", is left out.
    const QString detail = "\n  All Traits:\n    • decisive\n    • brief\n    • clear\n    • bold\n"
                           "\n  Style Prompt:\n    Be brief.\n    Use lists.\n    Skip filler.\n    One.\n    Two.\n";
    out = run("personality -v");
    EXPECT_TRUE(out.contains("PROFILE [verbose]\n"));
    EXPECT_TRUE(out.contains(detail + "\n  Personality:")) << out.toStdString();
    EXPECT_FALSE(out.contains("Three"));
    EXPECT_FALSE(out.contains("💡"));

    QStringList ten;
    for (int i = 1; i <= 10; ++i)
        ten << QString("t%1").arg(i);
    defaults.setString(UserPreferences::userAboutMeTranscriptKey, ten.join('\n'));
    // Ten lines are the most the transcript shows, so this one fits exactly and no total is
    // printed.
    const QString tenLines = "    t1\n    t2\n    t3\n    t4\n    t5\n    t6\n    t7\n    t8\n    t9\n    t10\n";
    // The raw block prints the personality text uncut, with its own line break kept and indented.
    const QString raw = "\n📋 Raw Personality Data\n  Personality:    \n    " + QString(49, u'a') + "👍🏽tail\n"
                        "    second line\n\n  About Me Transcript:\n" + tenLines;
    out = run("personality -v -r");
    EXPECT_TRUE(out.contains("PROFILE [verbose] [raw]\n"));
    EXPECT_TRUE(out.contains(detail + raw + "\n")) << out.toStdString();
    EXPECT_FALSE(out.contains("chars total"));
    EXPECT_FALSE(out.contains("💡"));

    // The eleventh line is over the limit. The total counts characters: 21 in t1 to t10, 9 line
    // feeds between them, then one more and "é" make 32; in UTF-8 bytes it would be 33.
    defaults.setString(UserPreferences::userAboutMeTranscriptKey, ten.join('\n') + "\né");
    // -a turns on both the details and the raw block but puts neither tag in the heading.
    out = run("personality -a");
    EXPECT_TRUE(out.contains("\n🧠 PERSONALITY PROFILE\n"));
    EXPECT_TRUE(out.contains(detail));
    EXPECT_TRUE(out.contains(tenLines + "    ... (32 chars total)\n")) << out.toStdString();
    EXPECT_FALSE(out.contains("é"));
    EXPECT_EQ(colourOf(terminal, "chars total"), Theme::textMuted());

    // Both texts are removed rather than emptied, to reach the fallback words for values that are
    // not there.
    defaults.removeObject(UserPreferences::userPersonalityKey);
    defaults.removeObject(UserPreferences::userAboutMeTranscriptKey);
    ArchetypeService::setStoredArchetype(archetype(0.5, ""));
    out = run("personality -r");
    EXPECT_TRUE(out.contains("  Personality:    Not set\n\n  About Me Transcript:\n    Not recorded\n"));
    out = run("personality -v");
    EXPECT_TRUE(out.contains("\n  Style Prompt:\n    .\n\n"));
}
