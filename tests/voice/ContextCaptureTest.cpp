/*
 * Builds a fake desktop with one front application, captures its context and checks which fields
 * are filled. The window system supplies the names and titles, accessibility supplies the focused
 * text, selection and caret, and automation adds details for browsers, chat, mail and notes. The
 * kind of application decides which of these are asked. A capture can also be given a target taken
 * at key-down, which then decides the application described. The remaining tests cover the static
 * helpers for the caret window, editor titles and languages, and the length limits.
 */
#include "voice/ContextCapture.h"

#include "support/FakeAccessibility.h"
#include "support/FakeScheduler.h"
#include "support/FakeSyntheticInput.h"
#include "support/FakeSystemAutomation.h"
#include "support/FakeWindowSystem.h"
#include "support/FakeWorkspace.h"
#include "voice/ContextTestPrinters.h"
#include "voice/CursorContext.h"

#include <gtest/gtest.h>

namespace {

// Inserted into the surrounding text at the caret, so expected strings show both the text and the
// position.
const QString M = ContextCapture::cursorMarker;
// The value itself does not matter, but the application, its window and its focused element must
// share it to belong together.
constexpr qint64 kPid = 4242;

// One front application with a window and, when given, a focused text element.
struct FrontApp {
    QString name;
    QString bundleId;
    QString windowTitle;
    QString role = AXRole::textArea;
    // Without a value no focused element is registered at all, and the role above is then not
    // used.
    std::optional<QString> value;
    // Start and length of the selection; a length of 0 is a plain caret. Without it the range
    // counts as unreadable.
    std::optional<AXTextRange> selection;
};

// ContextCapture is given only the automation and accessibility fakes; the front application and
// its window come from the window system fake.
struct Desk {
    FakeWindowSystem windows;
    FakeAccessibility ax;
    FakeSystemAutomation automation;

    // Registers the application before its window and text, all under kPid.
    void show(const FrontApp &app)
    {
        windows.addApplication({kPid, app.bundleId, app.name});
        windows.addWindow(kPid, app.windowTitle);
        if (app.value)
            ax.addFocusedText(kPid, app.role, *app.value, app.selection);
    }
};

struct KindCase {
    const char *name;
    FrontApp app;
    // Sets what automation will answer; null leaves the fake's defaults in place.
    std::function<void(FakeSystemAutomation &)> arrange;
    // Compared whole and in order, so an empty list states that this kind of application asks
    // automation nothing.
    QStringList automationCalls;
    std::function<void(const CapturedContext &)> check;
};

class CaptureByKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(CaptureByKind, FillsTheRecord)
{
    const KindCase &c = GetParam();
    Desk desk;
    desk.show(c.app);
    if (c.arrange)
        c.arrange(desk.automation);
    const CapturedContext ctx = ContextCapture(desk.automation, desk.ax).captureCurrentContext();
    // The context keeps the name as the window system gives it, such as "Google-chrome", even
    // where automation is asked under a different name.
    EXPECT_EQ(ctx.appName, c.app.name);
    EXPECT_EQ(ctx.windowTitle, c.app.windowTitle);
    EXPECT_EQ(desk.automation.calls(), c.automationCalls);
    c.check(ctx);
}

// The application is recognised by its names, and the recognition must not be too loose: "Gmail"
// contains "mail" but makes no mail query. Browsers are queried under a fixed name, so "Firefox
// ESR" is asked as "Firefox" and "Chromium Web Browser" as "Google Chrome". For text input there
// are exceptions in both directions: Telegram counts as taking text with no focused element, while
// Finder does not even with a focused text field.
INSTANTIATE_TEST_SUITE_P(
    ApplicationKinds, CaptureByKind,
    ::testing::Values(
        KindCase{"ChromeBrowser",
                 {"Google-chrome", "Google-chrome", "Docs - Google Chrome", AXRole::textField, "query", AXTextRange{5, 0}},
                 [](FakeSystemAutomation &a) {
                     a.tabURL = "https://docs.example.com/";
                     a.tabTitle = "Docs";
                     // Blanks around the page text are there to show that they are trimmed off.
                     a.pageText = "  Page body text \n";
                 },
                 {"browserTabURL(Google Chrome)", "browserTabTitle(Google Chrome)", "browserPageText(Google Chrome)"},
                 [](const CapturedContext &ctx) {
                     EXPECT_EQ(ctx.browserURL, "https://docs.example.com/");
                     EXPECT_EQ(ctx.browserTabTitle, "Docs");
                     EXPECT_EQ(ctx.browserPageContent, "Page body text");
                     EXPECT_TRUE(ctx.hasActiveTextInput);
                     // The caret is at 5, the length of "query", so the marker comes last.
                     EXPECT_EQ(ctx.surroundingText, "query" + M);
                     EXPECT_EQ(ctx.cursorPosition, 5);
                 }},
        KindCase{"FirefoxBrowser",
                 {"Firefox ESR", "firefox-esr", "Docs — Mozilla Firefox", AXRole::group, std::nullopt, std::nullopt},
                 [](FakeSystemAutomation &a) {
                     a.tabURL = "https://x.example";
                     a.tabTitle = "Docs";
                     a.pageText = "text";
                 },
                 {"browserTabURL(Firefox)", "browserTabTitle(Firefox)", "browserPageText(Firefox)"},
                 [](const CapturedContext &ctx) {
                     EXPECT_EQ(ctx.browserURL, "https://x.example");
                     EXPECT_EQ(ctx.browserTabTitle, "Docs");
                     EXPECT_EQ(ctx.browserPageContent, "text");
                     // This case has no focused text element, and a browser does not get input
                     // assumed.
                     EXPECT_FALSE(ctx.hasActiveTextInput);
                 }},
        KindCase{"ChromiumIsReadAsChrome",
                 {"Chromium Web Browser", "Chromium", "Docs - Chromium", AXRole::group, std::nullopt, std::nullopt},
                 [](FakeSystemAutomation &a) { a.tabURL = "https://c.example"; a.pageText = "page"; },
                 {"browserTabURL(Google Chrome)", "browserTabTitle(Google Chrome)", "browserPageText(Google Chrome)"},
                 [](const CapturedContext &ctx) {
                     EXPECT_EQ(ctx.browserURL, "https://c.example");
                     EXPECT_EQ(ctx.browserPageContent, "page");
                 }},
        KindCase{"CodeEditor",
                 {"Code", "code", "index.ts \u2014 MyProject", AXRole::textArea, "let a = 1;\nlet b", AXTextRange{11, 0}},
                 nullptr, {},
                 [](const CapturedContext &ctx) {
                     // The file name is the part of the title before the dash; the project name
                     // after it is dropped.
                     EXPECT_EQ(ctx.activeFileName, "index.ts");
                     EXPECT_EQ(ctx.fileLanguage, "TypeScript");
                     // "let a = 1;" has 10 units and the line break is the eleventh, so caret 11
                     // is the start of the second line.
                     EXPECT_EQ(ctx.surroundingText, "let a = 1;\n" + M + "let b");
                     EXPECT_EQ(ctx.cursorPosition, 11);
                     EXPECT_TRUE(ctx.hasActiveTextInput);
                 }},
        KindCase{"EditorHyphenTitle", {"Sublime_text", "sublime_text", "app.py - Project", AXRole::group, {}, {}}, nullptr, {},
                 [](const CapturedContext &ctx) {
                     EXPECT_EQ(ctx.activeFileName, "app.py");
                     EXPECT_EQ(ctx.fileLanguage, "Python");
                     EXPECT_FALSE(ctx.hasActiveTextInput); // no focused text element
                 }},
        KindCase{"Terminal",
                 {"XTerm", "XTerm", "user@host: ~/src", AXRole::textArea, "$ ls\n$ ", AXTextRange{7, 0}},
                 nullptr, {},
                 [](const CapturedContext &ctx) {
                     EXPECT_TRUE(ctx.hasActiveTextInput);
                     // The first line with its break takes 5 units and the prompt 2, so caret 7 is
                     // the end of the text.
                     EXPECT_EQ(ctx.surroundingText, "$ ls\n$ " + M);
                     EXPECT_EQ(ctx.activeFileName, "");
                     EXPECT_EQ(ctx.documentContent, "");
                 }},
        KindCase{"WordProcessorParagraph",
                 {"Soffice", "libreoffice-writer", "Report.odt - LibreOffice Writer", QStringLiteral("paragraph"),
                     "Dear Sam,", AXTextRange{9, 0}},
                 nullptr, {},
                 [](const CapturedContext &ctx) {
                     EXPECT_TRUE(ctx.hasActiveTextInput); // takes text whatever its role
                     EXPECT_EQ(ctx.surroundingText, "Dear Sam," + M);
                 }},
        KindCase{"TelegramChat",
                 {"Telegram", "TelegramDesktop", "Alice", AXRole::group, std::nullopt, std::nullopt},
                 nullptr, {},
                 [](const CapturedContext &ctx) {
                     EXPECT_TRUE(ctx.hasActiveTextInput); // always-input application
                     // The window title is taken as the name of the chat partner.
                     EXPECT_EQ(ctx.documentContent, "Chat with: Alice");
                 }},
        KindCase{"SlackChatAddsNothing", {"Slack", "Slack", "general", AXRole::textArea, "hi", AXTextRange{0, 2}}, nullptr, {},
                 [](const CapturedContext &ctx) {
                     EXPECT_EQ(ctx.documentContent, "");
                     EXPECT_EQ(ctx.selectedText, "hi");
                     // With a selection the caret is its start, so the marker goes before the
                     // selected text and the position is 0.
                     EXPECT_EQ(ctx.surroundingText, M + "hi");
                     EXPECT_EQ(ctx.cursorPosition, 0);
                 }},
        KindCase{"Messages",
                 {"Messages", "messages", "Bob", AXRole::textField, std::nullopt, std::nullopt},
                 [](FakeSystemAutomation &a) { a.chatMessages = QStringList{"hey", "lunch?"}; },
                 {"recentChatMessages(5)"},
                 [](const CapturedContext &ctx) { EXPECT_EQ(ctx.documentContent, "Recent messages:\nhey\nlunch?\n"); }},
        KindCase{"MessagesWithoutAnswerKeepsTheDefault", {"Messages", "messages", "Bob", AXRole::textField, {}, {}},
                 nullptr, {"recentChatMessages(5)"},
                 [](const CapturedContext &ctx) { EXPECT_EQ(ctx.documentContent, ""); }},
        KindCase{"Mail",
                 {"Mail", "mail", "Inbox", AXRole::group, std::nullopt, std::nullopt},
                 [](FakeSystemAutomation &a) { a.mail = MailSelection{" Hello ", "a@example.com ", "\nBody\n"}; },
                 {"selectedMailMessage()"},
                 [](const CapturedContext &ctx) {
                     // Subject, sender and body are each trimmed before they are put together.
                     EXPECT_EQ(ctx.documentContent, "Subject: Hello\nFrom: a@example.com\n\nBody");
                 }},
        KindCase{"GmailTabIsNoMailApp", {"Gmail", "gmail", "Inbox", AXRole::group, {}, {}}, nullptr, {},
                 [](const CapturedContext &ctx) { EXPECT_EQ(ctx.documentContent, ""); }},
        KindCase{"Notes",
                 {"Notes", "notes", "Notes", AXRole::textArea, std::nullopt, std::nullopt},
                 [](FakeSystemAutomation &a) { a.note = NoteSelection{" Groceries ", " milk, eggs "}; },
                 {"selectedNote()"},
                 [](const CapturedContext &ctx) {
                     // The note's title is stored as the file name and its text as the document.
                     EXPECT_EQ(ctx.activeFileName, "Groceries");
                     EXPECT_EQ(ctx.documentContent, "milk, eggs");
                 }},
        KindCase{"DocumentEditor", {"AbiWord", "abiword", "Report.abw - AbiWord",
                                    AXRole::textArea, {}, {}},
                 nullptr, {},
                 [](const CapturedContext &ctx) { EXPECT_EQ(ctx.activeFileName, "Report.abw"); }},
        KindCase{"FileManagerNeverHasInput", {"Finder", "finder", "Home", AXRole::textField, "name", AXTextRange{4, 0}},
                 nullptr, {},
                 [](const CapturedContext &ctx) { EXPECT_FALSE(ctx.hasActiveTextInput); }},
        KindCase{"UnknownApplication", {"Gimp", "Gimp", "Untitled", AXRole::group, {}, {}}, nullptr, {},
                 [](const CapturedContext &ctx) {
                     EXPECT_FALSE(ctx.hasActiveTextInput);
                     EXPECT_EQ(ctx.surroundingText, "");
                     // -1 means that no caret is known, as distinct from 0, the start of a text.
                     EXPECT_EQ(ctx.cursorPosition, -1);
                     EXPECT_EQ(ctx.activeFileName, "");
                     EXPECT_EQ(ctx.documentContent, "");
                     EXPECT_EQ(ctx.browserPageContent, "");
                 }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ContextCapture, WithoutAFrontApplicationOnlyTheBundleCanChooseAnEnrichment)
{
    Desk desk;
    // No front application at all: names stay empty and the input is assumed.
    CapturedContext ctx = ContextCapture(desk.automation, desk.ax).captureCurrentContext();
    EXPECT_EQ(ctx.appName, "");
    EXPECT_EQ(ctx.windowTitle, "");
    EXPECT_TRUE(ctx.hasActiveTextInput);
    EXPECT_TRUE(desk.automation.calls().isEmpty());

    // An application whose name reads nothing but whose bundle id is a notes application.
    desk.automation.note = NoteSelection{"Plan", "Step one"};
    // The name is empty, so only the bundle id can lead to the notes query.
    desk.windows.addApplication({kPid, "com.apple.Notes", ""});
    desk.windows.addWindow(kPid, "");
    ctx = ContextCapture(desk.automation, desk.ax).captureCurrentContext();
    // The call list was empty after the first capture, so this single call belongs to the second
    // one.
    EXPECT_EQ(desk.automation.calls(), QStringList{"selectedNote()"});
    EXPECT_EQ(ctx.documentContent, "Step one");
}

// This program brought another application's window over the one the key went down in (an earlier
// answer's paste) before the capture: the context describes the application the key went down in,
// and nothing of the one in front (its text, its focused field) is read into it.
TEST(ContextCapture, ACoveredTargetIsDescribedNotTheApplicationInFront)
{
    FakeScheduler clock;
    FakeSyntheticInput input;
    FakeWorkspace workspace;
    Desk desk;
    // 18 is the length of the text, so the caret stands at its end.
    desk.show({"Writer", "org.example.Writer", "Letter to Ann", AXRole::textArea, "Dear Ann, the plan", AXTextRange{18, 0}});
    constexpr qint64 editorPid = 77;
    desk.windows.addApplication({editorPid, "org.example.Editor", "Editor"});
    desk.windows.addWindow(editorPid, "Draft");
    // Read while Editor is in front and before Writer is raised. This order is what makes Editor
    // the target; taken after the next line, the time would point to Writer.
    const quint32 keyDown = desk.windows.serverTime();
    desk.windows.activateApplication(kPid);
    const auto target = CursorContext::capture(desk.ax, keyDown);
    ASSERT_TRUE(target->coveredAtCapture);
    // Taking the target may itself ask accessibility, so the record is cleared to count only what
    // the context capture does.
    desk.ax.clearCalls();

    const CapturedContext ctx = ContextCapture(desk.automation, desk.ax).captureCurrentContext(target.get());
    EXPECT_EQ(ctx.appName, "Editor");
    EXPECT_EQ(ctx.windowTitle, "Draft");
    // Its application no longer shows its focus: as a capture that cannot tell.
    EXPECT_TRUE(ctx.hasActiveTextInput);
    EXPECT_EQ(ctx.surroundingText, "");
    EXPECT_EQ(ctx.selectedText, "");
    // An empty text alone would not show this: the focus must not even be asked for, as it would
    // belong to Writer.
    EXPECT_EQ(desk.ax.callCount("focusedElement"), 0) << desk.ax.calls().join(", ").toStdString();

    // Not covered: the same capture reads the application in front.
    const auto front = CursorContext::capture(desk.ax, desk.windows.serverTime());
    ASSERT_FALSE(front->coveredAtCapture);
    EXPECT_EQ(ContextCapture(desk.automation, desk.ax).captureCurrentContext(front.get()).surroundingText,
        "Dear Ann, the plan" + M);
}

TEST(ContextCapture, CaretWindowIs500UnitsEitherSide)
{
    struct Case {
        QString value;
        int caret;
        QString expected;
    };
    // 3000 letters are long enough for the window to be cut on both sides, and the changing
    // letters make a shifted window show up.
    QString big;
    for (int i = 0; i < 3000; ++i)
        big += QChar(u'a' + i % 26);
    // A caret beyond the end is moved to it, so 99 in "Hello" acts as 5. In the long text, caret
    // 1000 keeps units 500 to 1500. Near an edge the window is shorter on that side and is not
    // widened on the other: caret 200 keeps 0 to 700, caret 2900 keeps 2400 to 3000.
    for (const Case &c : {Case{"Hello", 0, M + "Hello"}, Case{"Hello", 5, "Hello" + M}, Case{"Hello", 2, "He" + M + "llo"},
                          Case{"Hello", 99, "Hello" + M},
                          Case{big, 1000, big.mid(500, 500) + M + big.mid(1000, 500)},
                          Case{big, 200, big.left(200) + M + big.mid(200, 500)},
                          Case{big, 2900, big.mid(2400, 500) + M + big.mid(2900)}})
        EXPECT_EQ(ContextCapture::surroundingText(c.value, c.caret), c.expected) << c.caret;

    // An emoji straddling the edge of the window is left out whole, never halved.
    const QString emoji = QStringLiteral("😀");
    // The emoji takes units 499 and 500, and the window ends after unit 499, between its two
    // halves. So only the 499 letters remain.
    const QString edge = QString(499, u'x') + emoji + "tail";
    const QString around = ContextCapture::surroundingText(edge, 0);
    EXPECT_EQ(around, M + QString(499, u'x'));
    // The mirror case: with the caret at 501 the window starts at unit 1, the second half of the
    // emoji.
    const QString before = emoji + QString(499, u'y');
    EXPECT_EQ(ContextCapture::surroundingText(before, 501), QString(499, u'y') + M);
}

TEST(ContextCapture, AccessibilityText)
{
    Desk desk;
    QString long800(800, u's');
    QString value;
    for (int i = 0; i < 1500; ++i)
        value += QChar(u'0' + i % 10);

    // All 800 characters are selected, more than the 500 that are kept.
    desk.show({"Gedit", "gedit", "doc", AXRole::textArea, long800, AXTextRange{0, 800}});
    CapturedContext ctx;
    ContextCapture(desk.automation, desk.ax).enrichWithAccessibilityText(ctx);
    EXPECT_EQ(ctx.selectedText, QString(500, u's'));

    // A value without a readable range: its last 1000 characters, no caret.
    desk.ax.addFocusedText(kPid, AXRole::textArea, value, std::nullopt);
    // A new record each time, so values from the step before cannot satisfy the checks.
    ctx = {};
    ContextCapture(desk.automation, desk.ax).enrichWithAccessibilityText(ctx);
    // With no caret to centre on, the end of the text is used and no marker is put in.
    EXPECT_EQ(ctx.surroundingText, value.right(1000));
    EXPECT_EQ(ctx.cursorPosition, -1);

    // A negative caret counts as 0.
    desk.ax.addFocusedText(kPid, AXRole::textArea, "abc", AXTextRange{-4, 0});
    ctx = {};
    ContextCapture(desk.automation, desk.ax).enrichWithAccessibilityText(ctx);
    EXPECT_EQ(ctx.cursorPosition, 0);
    EXPECT_EQ(ctx.surroundingText, M + "abc");

    // No accessibility: nothing changes.
    desk.ax.trusted = false;
    ctx = {};
    ContextCapture(desk.automation, desk.ax).enrichWithAccessibilityText(ctx);
    EXPECT_EQ(ctx.surroundingText, "");
    EXPECT_EQ(ctx.selectedText, "");
}

TEST(ContextCapture, EditorTitles)
{
    // An empty file means that the title is not taken as a file name.
    struct Case {
        QString title;
        QString file;
        QString language;
    };
    for (const Case &c : {Case{"index.ts \u2014 MyProject", "index.ts", "TypeScript"}, Case{"README \u2014 MyProject", "", ""},
                          Case{"https://example.com \u2014 Preview", "", ""}, Case{"app.py - Project", "app.py", "Python"},
                          Case{"notes.txt", "notes.txt", ""}, Case{"main.CPP - x", "main.CPP", "C++"}}) {
        CapturedContext ctx;
        ctx.windowTitle = c.title;
        // Works from the window title alone. "README" has no extension and is not accepted, and an
        // address is refused although it contains a dot. A title without a separator is used
        // whole, as with "notes.txt", which keeps its name even though its extension has no
        // language. "main.CPP" keeps its spelling while its extension is matched in any case.
        ContextCapture::enrichIDEContext(ctx);
        EXPECT_EQ(ctx.activeFileName, c.file) << c.title.toStdString();
        EXPECT_EQ(ctx.fileLanguage, c.language) << c.title.toStdString();
    }
}

TEST(ContextCapture, LanguageTable)
{
    EXPECT_EQ(ContextCapture::languageFromExtension("a.swift"), "Swift");
    EXPECT_EQ(ContextCapture::languageFromExtension("a.tsx"), "TypeScript React");
    // Only the part after the last dot counts, so this is "yml" and not "tar.yml".
    EXPECT_EQ(ContextCapture::languageFromExtension("x.tar.yml"), "YAML");
    EXPECT_EQ(ContextCapture::languageFromExtension("lib.H"), "C/C++ Header");
    // No dot, or an extension that is not in the table, gives an empty language and no guess.
    EXPECT_EQ(ContextCapture::languageFromExtension("Makefile"), "");
    EXPECT_EQ(ContextCapture::languageFromExtension("a.txt"), "");
}

TEST(ContextCapture, LongTextsAreCutInWholeCharacters)
{
    Desk desk;
    // 2100 characters of two units each make 4200 units, which is over the limit.
    QString body;
    for (int i = 0; i < 2100; ++i)
        body += QStringLiteral("e\u0301"); // two units, one character
    desk.automation.mail = MailSelection{"S", "F", body};
    desk.show({"Mail", "mail", "Inbox", AXRole::group, {}, {}});
    const CapturedContext ctx = ContextCapture(desk.automation, desk.ax).captureCurrentContext();
    // The body is cut to 4000 units, here exactly 2000 whole characters with their accents. The
    // subject and sender lines come on top and do not count towards the limit.
    EXPECT_EQ(ctx.documentContent, "Subject: S\nFrom: F\n\n" + body.left(4000));
}

} // namespace
