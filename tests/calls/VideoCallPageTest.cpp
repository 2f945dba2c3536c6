/*
 * Checks the parts of VideoCallPage that need no web view: the navigation decision, the escaping
 * of values, the generated HTML, the control scripts and the reading of failure messages. All of
 * it is plain text or a returned value, compared directly. The escaping test goes through
 * literal(), which cuts a string constant out of the page's script in its raw, still escaped form,
 * so that it can be held against the result of escapeForScript.
 */
#include "calls/VideoCallPage.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

// The text between the quotes of `const name = '…';` in the page's script.
QString literal(const QString &html, const QString &name)
{
    const QString start = "const " + name + " = '";
    const qsizetype from = html.indexOf(start);
    // Gives a null string when the declaration is absent. QString treats null and empty as equal,
    // so a caller has to expect a non-empty value to notice the absence.
    if (from < 0)
        return {};
    const qsizetype begin = from + start.size();
    qsizetype i = begin;
    // A backslash takes the next character with it, so an escaped quote does not end the literal.
    // In it\'s the scan jumps from the backslash past the quote to the s.
    while (i < html.size() && html.at(i) != '\'') {
        if (html.at(i) == '\\')
            ++i;
        ++i;
    }
    // mid() clamps its range, so a literal that is never closed yields the rest of the page and
    // fails the comparison.
    return html.mid(begin, i - begin);
}

// The call views load their own HTML (a typed data: address in the main frame) and the base
// address; whatever the page starts itself goes nowhere.
TEST(VideoCallPage, NavigationPolicy)
{
    using Type = WebView::NavigationType;
    struct Case {
        const char *name;
        QUrl url;
        Type type;
        bool mainFrame;
        bool allowed;
    };
    // One address serves four cases, so only the navigation type and the frame can make their
    // outcomes differ: it is allowed when typed in the main frame and refused otherwise.
    const QUrl page("data:text/html;charset=UTF-8,%3Chtml%3E");
    const QList<Case> cases{
        {"own page", page, Type::typed, true, true},
        {"own blank page", QUrl("about:blank"), Type::other, true, true},
        {"base address", VideoCallPage::baseURL, Type::typed, true, true},
        {"data: page by link", page, Type::link, true, false},
        {"data: page by script", page, Type::other, true, false},
        {"data: frame", page, Type::typed, false, false},
        {"another page of the base host", QUrl("https://localhost/other"), Type::other, true, false},
        {"elsewhere typed", QUrl("https://example.org/"), Type::typed, true, false},
        {"elsewhere by link", QUrl("https://example.org/"), Type::link, true, false},
        {"form to elsewhere", QUrl("http://127.0.0.1:9/x?"), Type::formSubmitted, true, false},
        {"redirect", QUrl("https://example.org/r"), Type::redirect, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto decision = VideoCallPage::navigationDecision({c.url, c.type, c.mainFrame});
        EXPECT_EQ(decision == WebView::NavigationDecision::allow, c.allowed);
    }
}

} // namespace

TEST(VideoCallPage, ValuesAreEscapedForTheirStringLiteral)
{
    // The right side is the page's source text, with C++ escaping on top: "a\\\\b" stands for a,
    // two backslashes, b. Text between percent signs has to pass unchanged.
    const std::pair<QString, QString> cases[] = {
        {"a\\b", "a\\\\b"},
        {"it's", "it\\'s"},
        {"line\nbreak", "line\\nbreak"},
        {"cr\rhere", "cr\\rhere"},
        {QString("ls") + QChar(0x2028), "ls\\u2028"},
        {QString("ps") + QChar(0x2029), "ps\\u2029"},
        {"a<b", "a\\u003Cb"},
        {"</script><script>alert(1)</script>", "\\u003C/script>\\u003Cscript>alert(1)\\u003C/script>"},
        {"%ROOM%", "%ROOM%"},
    };
    for (const auto &[value, escaped] : cases) {
        EXPECT_EQ(VideoCallPage::escapeForScript(value), escaped) << value.toStdString();
        // The same value goes in as token and as room name, so both places in both pages must
        // apply the escaping.
        for (const QString &html : {VideoCallPage::createVideoHTML(value, value, false),
                 VideoCallPage::createCompactVideoHTML(value, value)}) {
            EXPECT_EQ(literal(html, "token"), escaped);
            EXPECT_EQ(literal(html, "roomName"), escaped);
            // Nothing in a value can close the script element.
            EXPECT_EQ(html.count("</script>"), 2) << value.toStdString();
        }
    }
}

TEST(VideoCallPage, AudioOnlyHidesTheLocalVideoAndWaitsWithAMicrophone)
{
    const QString audio = VideoCallPage::createVideoHTML("t", "r", true);
    EXPECT_TRUE(audio.contains("const audioOnly = true;"));
    EXPECT_TRUE(audio.contains("<div id=\"local-video\" style=\"display:none\"></div>"));
    EXPECT_TRUE(audio.contains("<div class=\"emoji\">🎙</div>"));
    const QString video = VideoCallPage::createVideoHTML("t", "r", false);
    EXPECT_TRUE(video.contains("const audioOnly = false;"));
    EXPECT_TRUE(video.contains("<div id=\"local-video\"></div>"));
    EXPECT_TRUE(video.contains("<div class=\"emoji\">📞</div>"));
    for (const QString &html : {audio, video, VideoCallPage::createCompactVideoHTML("t", "r")})
        EXPECT_TRUE(html.contains("<script src=\"https://sdk.twilio.com/js/video/releases/2.28.1/twilio-video.min.js\">"));
}

TEST(VideoCallPage, Scripts)
{
    // Compared whole because of its guard: without the test of window.currentRoom, leaving before
    // the join has finished would raise a script error.
    EXPECT_EQ(VideoCallPage::leaveScript(), "if(window.currentRoom) window.currentRoom.disconnect();");
    EXPECT_TRUE(VideoCallPage::microphoneScript(false).contains("localParticipant.audioTracks"));
    EXPECT_TRUE(VideoCallPage::microphoneScript(false).contains("enable(false)"));
    EXPECT_TRUE(VideoCallPage::cameraScript(true).contains("localParticipant.videoTracks"));
    EXPECT_TRUE(VideoCallPage::cameraScript(true).contains("enable(true)"));
}

TEST(VideoCallPage, JoinFailureMessages)
{
    // The prefix is matched with its case, the rest is trimmed, and an empty rest gets a general
    // reason. Only the prefix's colon separates: "Room not found: 53118" keeps its own. No value
    // means the message is not a join failure at all.
    const struct {
        QString message;
        std::optional<QString> reason;
    } cases[] = {
        {"join-failed:Room not found: 53118", QString("Room not found: 53118")},
        {"join-failed: Twilio is not defined ", QString("Twilio is not defined")},
        {"join-failed:", QString("the call could not be joined")},
        {"joined", std::nullopt},
        {"JOIN-FAILED:x", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VideoCallPage::joinFailure(c.message), c.reason) << c.message.toStdString();
}
