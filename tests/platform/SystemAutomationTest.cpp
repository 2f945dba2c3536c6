/*
 * Checks the helpers behind system automation and the web address filter as plain functions,
 * comparing fixed inputs with exact results and reading no volume, window or browser. The string
 * helpers are called without an instance; the one automation object made here is asked only for
 * things expected to come back empty. The tests share no state, so they can run in any order.
 */
#include "platform/LinuxSystemAutomation.h"
#include "platform/SystemAutomation.h"
#include "platform/Workspace.h"

#include <gtest/gtest.h>

namespace {

TEST(SystemAutomation, EscapesStringLiterals)
{
    EXPECT_EQ(SystemAutomation::escapeStringLiteral("plain"), "plain");
    EXPECT_EQ(SystemAutomation::escapeStringLiteral("a\"b"), "a\\\"b");
    EXPECT_EQ(SystemAutomation::escapeStringLiteral("C:\\x"), "C:\\\\x");
    // The input ends in a backslash followed by a quote, which must become four characters: the
    // backslash doubled, then the quote with its own backslash. Escaping quotes before backslashes
    // would double the backslashes just added.
    EXPECT_EQ(SystemAutomation::escapeStringLiteral("\" & quit \\\""), "\\\" & quit \\\\\\\"");
}

TEST(SystemAutomation, ReadsThePercentOfPactl)
{
    EXPECT_EQ(LinuxSystemAutomation::parseVolumePercent(
                  "Volume: front-left: 32768 /  50% / -18.06 dB,   front-right: 32768 /  50% / -18.06 dB\n"),
              50);
    EXPECT_EQ(LinuxSystemAutomation::parseVolumePercent("Volume: mono: 65536 / 100% / 0.00 dB"), 100);
    // Text without a percentage gives no value rather than 0, which would read as a real volume.
    EXPECT_EQ(LinuxSystemAutomation::parseVolumePercent("No sink"), std::nullopt);
}

TEST(SystemAutomation, BrowserTabTitleFromTheWindowTitle)
{
    EXPECT_EQ(LinuxSystemAutomation::tabTitleFromWindowTitle("Inbox - Google Chrome"), "Inbox");
    // Only the last part, the browser's name, is cut: a separator inside the page title stays.
    EXPECT_EQ(LinuxSystemAutomation::tabTitleFromWindowTitle("A - B - Chromium"), "A - B");
    EXPECT_EQ(LinuxSystemAutomation::tabTitleFromWindowTitle("Docs — Mozilla Firefox"), "Docs");
    EXPECT_EQ(LinuxSystemAutomation::tabTitleFromWindowTitle("Plain"), "Plain");
    EXPECT_TRUE(LinuxSystemAutomation::browserWindowClasses("Firefox").contains("firefox-esr"));
    EXPECT_TRUE(LinuxSystemAutomation::browserWindowClasses("Safari").isEmpty());
    EXPECT_TRUE(LinuxSystemAutomation::browserWindowClasses("Google Chrome").contains("google-chrome"));
}

TEST(SystemAutomation, ScriptedApplicationsHaveNoCounterpart)
{
    LinuxSystemAutomation automation;
    EXPECT_FALSE(automation.selectedNote());
    EXPECT_FALSE(automation.selectedMailMessage());
    EXPECT_FALSE(automation.recentChatMessages(5));
    EXPECT_FALSE(automation.browserTabTitle("Safari"));
}

TEST(Workspace, AllowsOnlyWebAndMailAddresses)
{
    for (const char *ok : {"https://example.com", "http://example.com/a?b#c", "mailto:a@example.com"})
        EXPECT_TRUE(Workspace::isAllowedWebURL(QUrl(ok))) << ok;
    // Besides foreign schemes, this list holds addresses with an allowed scheme and nothing after
    // it, and a bare host with no scheme.
    for (const char *bad : {"file:///etc/passwd", "javascript:alert(1)", "data:text/html,x", "ftp://example.com",
                            "https://", "mailto:", "example.com", "smb://host/share", "vscode://file/x"})
        EXPECT_FALSE(Workspace::isAllowedWebURL(QUrl(bad))) << bad;
}

} // namespace
