/*
 * Checks the terminal's user command, which prints the stored profile, time zone and sign-in state
 * as text or, with -j, as JSON. The fixture swaps the application's standard defaults for an
 * in-memory object and pins the system time zone, then undoes both after the test. Tests put
 * values into those defaults, run a line and compare the output. The command answers before
 * processCommand returns, so there is no waiting here.
 */
#include "TerminalTestUtil.h"

#include "core/DeviceIdManager.h"
#include "core/UserDefaults.h"
#include "core/UserPreferences.h"
#include "personalisation/ArchetypeService.h"
#include "research/ResearchTestUtil.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <ctime>

using Theme = TerminalView::Theme;

namespace {

// In-memory defaults and a pinned system zone for one test.
class TerminalUserCommand : public ::testing::Test {
protected:
    // The terminal is a fixture member and so is built before this runs. The tests rely on the
    // command reading defaults and zone when it is run, not when the view is made. The tzset call
    // makes the C library take up the changed variable.
    void SetUp() override
    {
        m_previousTz = qgetenv("TZ");
        qputenv("TZ", "America/Chicago");
        tzset();
        UserDefaults::setStandard(&defaults);
    }
    void TearDown() override
    {
        // This has to happen before the fixture's members are destroyed, or the standard defaults
        // would go on pointing at a dead object.
        UserDefaults::setStandard(nullptr);
        // An unset variable reads as empty. Writing it back as an empty string would not be the
        // same as having none, so it is removed.
        if (m_previousTz.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_previousTz);
        tzset();
    }

    QString run(const QString &line)
    {
        clearOutput(terminal);
        terminal.processCommand(line);
        return outputOf(terminal);
    }

    // The JSON lines of a -j run, parsed.
    QJsonObject json(const QString &line)
    {
        const QString out = run(line);
        // The heading has no brace, so the first one opens the object. The checks do not end the
        // test: text that fails to parse yields an empty object, and the caller goes on with that.
        const qsizetype start = out.indexOf(u'{');
        EXPECT_GE(start, 0) << out.toStdString();
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(out.mid(start).toUtf8(), &error);
        // Only the trailing blank line of the dispatcher may follow the object.
        EXPECT_TRUE(out.endsWith("}\n\n")) << out.toStdString();
        EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << out.toStdString();
        return doc.object();
    }

    UserDefaults defaults;
    TerminalView terminal{nullptr, testSettings()};
    const QString deviceId = DeviceIdManager::shared().deviceId();

private:
    QByteArray m_previousTz;
};

} // namespace

TEST_F(TerminalUserCommand, TextFormWithNothingStored)
{
    const QString out = run("user");
    // Comparing the whole text also fixes the order of sections and the blank lines. With nothing
    // stored, the zone falls back to the pinned system zone, while name and location say "Not
    // set". The device id is cut to 16 characters.
    EXPECT_EQ(out, "\n👤 USER INFO\n" + terminalRule + "\n\n🪪 Identity\n  Name:             Not set\n"
                       "  Device ID:        " + deviceId.left(16) + "...\n"
                       "\n🌍 Location\n  Location:         Not set\n  Timezone:         America/Chicago\n"
                       "\n🔐 Authentication\n  Firebase:         Not logged in\n"
                       "\n💡 Use '-v' for full preferences\n\n");
    EXPECT_EQ(colourOf(terminal, "Not logged in"), Theme::accentRed());
    EXPECT_EQ(colourOf(terminal, "🪪 Identity"), Theme::accentOrange());
    EXPECT_EQ(colourOf(terminal, "Device ID:"), Theme::textMuted());
}

TEST_F(TerminalUserCommand, FlagsPreferencesAndSignedIn)
{
    defaults.setString(UserPreferences::userNameKey, "Ada");
    defaults.setString(UserPreferences::userLocationKey, "Berlin, Germany");
    defaults.setString(UserPreferences::userTimezoneKey, "");
    // Expected as 12 characters: 7 before the emoji, 1 for it and 4 after. The thumb and its skin
    // tone are two code points and four UTF-16 units, so the string's own size would give 15.
    defaults.setString(UserPreferences::userAboutMeTranscriptKey, "I like 👍🏽 tea");
    SignedIn account("local-1");
    // The -v flag brings the full heading, the uncut device id and the preferences, while -a adds
    // the preferences alone.
    const struct {
        const char *line;
        bool full;
        bool preferences;
    } cases[] = {
        {"user", false, false},
        {"user -v", true, true},
        {"user -a", false, true},
        {"user --verbose --all", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const QString out = run(c.line);
        EXPECT_EQ(out.contains(" [full]\n"), c.full);
        EXPECT_TRUE(out.contains("  Name:             Ada\n"));
        EXPECT_TRUE(out.contains("  Device ID:        " + (c.full ? deviceId + "\n" : deviceId.left(16) + "...\n")));
        // A stored empty zone is shown as stored.
        EXPECT_TRUE(out.contains("  Location:         Berlin, Germany\n  Timezone:         \n"));
        EXPECT_TRUE(out.contains("  Firebase:         Logged in ✓\n"));
        EXPECT_EQ(out.contains("\n⚙️ Preferences\n  Personality Test: Not completed\n  About Me:         12 chars\n"),
            c.preferences)
            << out.toStdString();
        // The tip offers the preferences, so it must go once they are printed.
        EXPECT_EQ(out.contains("💡"), !c.preferences);
    }
    EXPECT_EQ(colourOf(terminal, "Logged in ✓"), Theme::accentGreen());

    defaults.setBool(UserPreferences::personalityTestCompletedKey, true);
    defaults.removeObject(UserPreferences::userAboutMeTranscriptKey);
    // With an archetype stored, its line stands between the test result and the transcript. In the
    // runs above those two lines were adjacent.
    ArchetypeService::setStoredArchetype(Archetype{"direct_driver", "Direct Driver", "🎯", 0.8, {"a"}, "s"});
    const QString out = run("user -a");
    EXPECT_TRUE(out.contains("  Personality Test: Completed ✓\n  Archetype:        🎯 Direct Driver\n"
                             "  About Me:         Not recorded\n"));
    EXPECT_EQ(colourOf(terminal, "🎯 Direct Driver"), Theme::accentPurple());
}

TEST_F(TerminalUserCommand, JsonFormEscapesAndKeepsItsEightLines)
{
    QJsonObject o = json("user -j");
    EXPECT_EQ(o.value("name").toString(), "");
    EXPECT_EQ(o.value("location").toString(), "");
    EXPECT_EQ(o.value("timezone").toString(), "America/Chicago");
    EXPECT_EQ(o.value("deviceId").toString(), deviceId);
    // Comparing with a JSON value also checks the type. A missing key or the string "false" would
    // fail here, whereas toBool would turn both into false.
    EXPECT_EQ(o.value("loggedIn"), QJsonValue(false));
    EXPECT_EQ(o.value("personalityTestCompleted"), QJsonValue(false));
    const QString out = outputOf(terminal);
    // The key order has to be checked on the raw text, because QJsonObject sorts its keys. The
    // device id is complete here even without -v.
    EXPECT_TRUE(out.startsWith("\n👤 USER INFO\n" + terminalRule + "\n{\n  \"name\": \"\",\n  \"deviceId\": \"" + deviceId
                               + "\",\n  \"location\": \"\",\n  \"timezone\": \"America/Chicago\",\n  \"loggedIn\": false,\n"
                                 "  \"personalityTestCompleted\": false\n}\n"));
    EXPECT_FALSE(out.contains("Identity"));
    EXPECT_EQ(colourOf(terminal, "{"), Theme::accentGreen());
    EXPECT_EQ(colourOf(terminal, "\"deviceId\""), Theme::textSecondary());

    // Covers a quote, a backslash, a control character without a short escape, a tab, a slash and
    // a non-ASCII letter. The first four must be escaped, and the last two stay as they are.
    const QString name = QString("Ada \"the\" \\ Count") + QChar(0x01) + "\t/é";
    defaults.setString(UserPreferences::userNameKey, name);
    defaults.setString(UserPreferences::userTimezoneKey, "Asia/Tokyo");
    defaults.setBool(UserPreferences::personalityTestCompletedKey, true);
    SignedIn account("local-1");
    o = json("user -j -v");
    // Parsing must give back the same name, which shows that the escapes are valid and lose
    // nothing.
    EXPECT_EQ(o.value("name").toString(), name);
    EXPECT_EQ(o.value("timezone").toString(), "Asia/Tokyo");
    EXPECT_EQ(o.value("loggedIn"), QJsonValue(true));
    EXPECT_EQ(o.value("personalityTestCompleted"), QJsonValue(true));
    EXPECT_TRUE(outputOf(terminal).contains("USER INFO [full]\n"));
    EXPECT_TRUE(outputOf(terminal).contains("\"name\": \"Ada \\\"the\\\" \\\\ Count\\u0001\\t/é\",\n"));
    // The location is still missing in this run; JSON gives it as an empty string instead of the
    // words used in the text form.
    EXPECT_FALSE(outputOf(terminal).contains("Not set"));
}
