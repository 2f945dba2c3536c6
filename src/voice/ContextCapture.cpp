/*
 * Collects what can be learned about the application the user was working in: its name and title,
 * whether it takes text, the browser address, the text around the caret and content particular to
 * the kind of application. captureCurrentContext passes one CapturedContext through the steps in a
 * fixed order, because later steps choose their work by the appName and windowTitle that the first
 * one sets. The optional target holds the focus recorded earlier and replaces a fresh query when
 * its application is in front or was covered. A step whose source gives no answer leaves its
 * fields as they were.
 */
#include "voice/ContextCapture.h"

#include "platform/Accessibility.h"
#include "platform/SystemAutomation.h"
#include "platform/WindowSystem.h"
#include "voice/CursorContext.h"
#include "core/GraphemeText.h"

#include <QFileInfo>
#include <QHash>
#include <QStringList>

namespace {

// This list and the next are compared with the whole name, case included; the keyword lists below
// are searched for inside lower-cased names, so their entries have to be lower case.
const QStringList kNeverInput{"Finder", "Desktop", "Dock"};
const QStringList kAlwaysInput{"Cursor", "Code",  "Visual Studio Code", "Electron", "WhatsApp",
                               "Telegram", "Signal", "Viber",          "LINE",     "Skype"};
const QStringList kEditorKeywords{"cursor",   "code",    "xcode",   "visual studio", "intellij", "webstorm",
                                  "pycharm",  "sublime", "atom",    "nova",          "bbedit"};
const QStringList kBrowserKeywords{"safari", "chrome", "firefox", "arc", "brave", "edge", "opera", "vivaldi", "chromium"};
const QStringList kTextRoles{AXRole::textField, AXRole::textArea, AXRole::comboBox, AXRole::searchField};
// The blanks belong to the separators, so a hyphen inside a name such as "my-app.py" does not
// split it.
const QString kEmDashSeparator = QStringLiteral(" \u2014 ");
const QString kHyphenSeparator = QStringLiteral(" - ");

bool containsAny(const QString &text, const QStringList &words)
{
    for (const QString &w : words) {
        if (text.contains(w))
            return true;
    }
    return false;
}

// The last n characters as the user sees them.
QString lastCharacters(const QString &text, int n)
{
    // Counting clusters rather than code units keeps an emoji or an accented letter made of
    // several units from being cut in half.
    const QStringList clusters = GraphemeText::clusters(text);
    if (clusters.size() <= n)
        return text;
    return clusters.mid(clusters.size() - n).join(QString());
}

// A file name in the first part of a title, when it looks like one.
std::optional<QString> fileNameFromTitle(const QString &title, const QString &separator)
{
    // "main.cpp - Project" gives "main.cpp", while "Welcome - Project" gives nothing because its
    // first part has no dot. A title without the separator is tested whole. The "http" test keeps
    // a web address from passing for a file name.
    const QString first = title.split(separator).first().trimmed();
    if (first.contains(u'.') && !first.contains(u"http"))
        return first;
    return std::nullopt;
}

} // namespace

namespace {
// The target's focused element when the target is the application in front.
bool targetIsFront(const CursorContext *target, qint64 frontPid)
{
    // This also holds for a covered target, because pressedApplication then returns the target's
    // own process; callers that need the difference ask targetCovered as well.
    return target && target->processId == frontPid;
}

bool targetCovered(const CursorContext *target)
{
    return target && target->coveredAtCapture;
}

// The application the key went down in: the target's when this program had brought another
// window over it by the capture, else the one in front.
std::optional<RunningApplication> pressedApplication(const CursorContext *target)
{
    if (!targetCovered(target))
        return WindowSystem::shared().frontmostApplication();
    // Without a process id the covered application is unknown, and no answer is better than naming
    // the one whose window now lies over it.
    if (!target->processId)
        return std::nullopt;
    return RunningApplication{target->processId, target->bundleId.value_or(QString()), target->appName};
}
} // namespace

ContextCapture::ContextCapture(SystemAutomation &automation, Accessibility &accessibility)
    : m_automation(automation)
    , m_accessibility(accessibility)
{
}

CapturedContext ContextCapture::captureCurrentContext(const CursorContext *target)
{
    CapturedContext context;
    context.hasActiveTextInput = true; // a capture that cannot tell assumes a text input
    // The order matters: this step sets the name and title the others read, and the application
    // lists come after it because they overrule its finding about text input.
    captureFrontApplication(context, target);
    applyApplicationLists(context);
    captureBrowserAddress(context);
    enrichWithAccessibilityText(context, target);
    enrichWithAppSpecificContext(context, target);
    return context;
}

void ContextCapture::captureFrontApplication(CapturedContext &context, const CursorContext *target)
{
    WindowSystem &windows = WindowSystem::shared();
    const auto app = pressedApplication(target);
    // With no application the name stays empty and the text input flag keeps its assumed true.
    if (!app)
        return;
    context.appName = app->name.trimmed();
    // The focused window is now the covering one, so the title has to come from the target.
    if (targetCovered(target))
        context.windowTitle = target->windowTitle.trimmed();
    else if (const quint64 window = windows.focusedWindow())
        context.windowTitle = windows.windowTitle(window).trimmed();
    Accessibility &ax = m_accessibility;
    // A text role, or an element that takes text whatever its role (a word processor's paragraph,
    // a terminal).
    const auto takesText = [&](const AXElement &element, const QString &role) {
        return kTextRoles.contains(role) || ax.takesText(element) == true;
    };
    if (targetIsFront(target, app->pid)) {
        // A covered window's application no longer shows its focus: as a capture that cannot tell.
        if (!targetCovered(target))
            context.hasActiveTextInput = target->focusedElement && takesText(target->focusedElement, target->elementRole);
        return;
    }
    bool hasTextInput = false;
    int error = AXError::success;
    // Here the target is absent or belongs to another process, so the focus is asked for afresh.
    // An error or a missing element counts as no text input, unlike the case of no application at
    // all.
    const AXElement focused = ax.focusedElement(ax.applicationElement(app->pid), &error);
    if (focused && error == AXError::success)
        hasTextInput = takesText(focused, ax.role(focused).value_or(QString()));
    context.hasActiveTextInput = hasTextInput;
}

void ContextCapture::applyApplicationLists(CapturedContext &context)
{
    // Whole names are compared, so "Code" is forced to true while "Code - Insiders" keeps what was
    // detected.
    if (kNeverInput.contains(context.appName))
        context.hasActiveTextInput = false;
    if (kAlwaysInput.contains(context.appName))
        context.hasActiveTextInput = true;
}

namespace {
// The browser an application name stands for, by the first name part it contains; Chromium is
// read as Google Chrome is. Empty for other applications.
QString browserForApp(const QString &appName)
{
    const QString appLower = appName.toLower();
    if (appLower.contains(u"safari"))
        return QStringLiteral("Safari");
    if (appLower.contains(u"chrome") || appLower.contains(u"chromium"))
        return QStringLiteral("Google Chrome");
    if (appLower.contains(u"firefox"))
        return QStringLiteral("Firefox");
    if (appLower.contains(u"arc"))
        return QStringLiteral("Arc");
    return {};
}
} // namespace

void ContextCapture::captureBrowserAddress(CapturedContext &context)
{
    const QString browser = browserForApp(context.appName);
    if (browser.isEmpty())
        return;
    // Address and title are asked for separately, so one can be filled in when the other gets no
    // answer.
    if (const auto url = getBrowserURL(browser))
        context.browserURL = *url;
    if (const auto title = getBrowserTabTitle(browser))
        context.browserTabTitle = *title;
}

namespace {
// Firefox shows its address and page through its accessibility tree, as the others through scripts.
bool isScriptableBrowser(const QString &browser)
{
    return browser == u"Safari" || browser == u"Google Chrome" || browser == u"Arc" || browser == u"Firefox";
}
} // namespace

std::optional<QString> ContextCapture::getBrowserURL(const QString &browser)
{
    if (!isScriptableBrowser(browser))
        return std::nullopt;
    return m_automation.browserTabURL(browser);
}

std::optional<QString> ContextCapture::getBrowserTabTitle(const QString &browser)
{
    if (!isScriptableBrowser(browser))
        return std::nullopt;
    return m_automation.browserTabTitle(browser);
}

QString ContextCapture::surroundingText(const QString &value, int caret)
{
    const int length = int(value.size());
    // A caret outside the text is moved to its nearest end. For 1200 code units and a caret at 700
    // the window runs from 200 to 1200; for a caret at 100 it runs from 0 to 600.
    const int at = std::clamp(caret, 0, length);
    int start = std::max(at - 500, 0);
    int end = std::min(at + 500, length);
    // Keep surrogate pairs whole at the edges of the window.
    if (start > 0 && value.at(start).isLowSurrogate())
        ++start;
    if (end < length && end > 0 && value.at(end - 1).isHighSurrogate())
        --end;
    const QString before = value.mid(start, std::max(at - start, 0));
    const QString after = value.mid(at, std::max(end - at, 0));
    return before + cursorMarker + after;
}

void ContextCapture::enrichWithAccessibilityText(CapturedContext &context, const CursorContext *target)
{
    const auto app = pressedApplication(target);
    if (!app)
        return;
    Accessibility &ax = m_accessibility;
    AXElement focused;
    if (targetIsFront(target, app->pid)) {
        // The recorded element is used as it is, which for a covered window also avoids asking for
        // a focus it no longer shows.
        focused = target->focusedElement;
    } else {
        int error = AXError::success;
        focused = ax.focusedElement(ax.applicationElement(app->pid), &error);
        if (error != AXError::success)
            focused.reset();
    }
    if (!focused)
        return;

    // One read of the text and one of the range; the selection is cut from them.
    const auto value = ax.value(focused);
    int rangeError = AXError::success;
    const auto range = ax.selectedTextRange(focused, &rangeError);
    if (value && range && rangeError == AXError::success) {
        // A bare caret has length 0 and gives an empty selection, so selectedText is left alone.
        // The lower bound on the length matters because mid takes a negative length as everything
        // up to the end.
        const QString selected = value->mid(std::max(0, range->location), std::max(0, range->length));
        if (!selected.isEmpty())
            context.selectedText = GraphemeText::prefix(selected, 500);
    }
    // The selection comes before this return, but an empty or unreadable value has no surroundings
    // to record.
    if (!value || value->isEmpty())
        return;

    if (range && rangeError == AXError::success) {
        const int caret = std::max(range->location, 0);
        context.cursorPosition = caret;
        context.surroundingText = surroundingText(*value, caret);
    }
    // Reached with nothing filled in when there was no usable range: the end of the text then
    // stands in, without a caret marker or a cursorPosition.
    if (context.surroundingText.isEmpty())
        context.surroundingText = lastCharacters(*value, 1000);
}

void ContextCapture::enrichWithAppSpecificContext(CapturedContext &context, const CursorContext *target)
{
    const QString appLower = context.appName.toLower();
    QString bundle;
    // Without an application the bundle stays empty, and the name alone decides below.
    if (const auto app = pressedApplication(target))
        bundle = app->bundleId.toLower();

    // The first match wins, so an application gets at most one kind of enrichment and the order of
    // the tests is part of the result. The name or the bundle identifier is enough for editors,
    // notes, mail and browsers; document editors and messengers are known by name only.
    if (isCodeEditor(appLower, bundle))
        enrichIDEContext(context);
    else if (appLower.contains(u"notes") || bundle.contains(u"com.apple.notes"))
        enrichNotesContext(context);
    else if ((appLower.contains(u"mail") && !appLower.contains(u"gmail")) || bundle.contains(u"com.apple.mail"))
        enrichMailContext(context);
    else if (appLower.contains(u"pages") || appLower.contains(u"word"))
        enrichDocumentEditorContext(context);
    else if (isBrowser(appLower, bundle))
        enrichBrowserContext(context);
    else if (containsAny(appLower, {"messages", "slack", "discord", "whatsapp", "telegram", "signal"}))
        enrichMessagingContext(context);
}

void ContextCapture::enrichIDEContext(CapturedContext &context)
{
    // The em dash form is tried only when the title has one: otherwise its "first part" would be
    // the whole title, and "app.py - Project" would pass for a file name.
    for (const QString &separator : {kEmDashSeparator, kHyphenSeparator}) {
        // Stops the hyphen pass once the em dash pass has found a name. "app.py - Project" has no
        // em dash, so the first pass is skipped and the second gives "app.py" and Python. The
        // hyphen pass has no such condition, so a title that is just "main.go" is taken whole.
        if (!context.activeFileName.isEmpty())
            break;
        if (separator == kEmDashSeparator && !context.windowTitle.contains(separator))
            continue;
        if (const auto name = fileNameFromTitle(context.windowTitle, separator)) {
            context.activeFileName = *name;
            context.fileLanguage = languageFromExtension(*name);
        }
    }
}

void ContextCapture::enrichNotesContext(CapturedContext &context)
{
    const auto note = m_automation.selectedNote();
    if (!note)
        return;
    context.documentContent = GraphemeText::prefix(note->body.trimmed(), 2000);
    if (context.activeFileName.isEmpty())
        context.activeFileName = note->name.trimmed();
}

void ContextCapture::enrichMailContext(CapturedContext &context)
{
    const auto mail = m_automation.selectedMailMessage();
    if (!mail)
        return;
    // The limit of 2000 characters applies to the body alone; subject and sender are added in
    // full.
    context.documentContent = "Subject: " + mail->subject.trimmed() + "\nFrom: " + mail->sender.trimmed()
                              + "\n\n" + GraphemeText::prefix(mail->content.trimmed(), 2000);
}

void ContextCapture::enrichDocumentEditorContext(CapturedContext &context)
{
    for (const QString &separator : {kEmDashSeparator, kHyphenSeparator}) {
        // The cut is at the first separator, with the em dash tried first: "Report - v2 — Pages"
        // gives "Report - v2". Unlike in a code editor's title, the name needs no dot, as document
        // titles often have no extension.
        const qsizetype at = context.windowTitle.indexOf(separator);
        if (at < 0)
            continue;
        const QString name = context.windowTitle.left(at).trimmed();
        // A title that starts with the separator leaves an empty name, so the next separator is
        // tried and then the whole title.
        if (!name.isEmpty()) {
            context.activeFileName = name;
            return;
        }
    }
    if (!context.windowTitle.isEmpty() && context.activeFileName.isEmpty())
        context.activeFileName = context.windowTitle;
}

void ContextCapture::enrichBrowserContext(CapturedContext &context)
{
    const QString browser = browserForApp(context.appName);
    // isBrowser knows more names than browserForApp: Edge or Opera gets this far, but
    // browserForApp gives an empty name and no page text is read.
    if (!isScriptableBrowser(browser))
        return;
    const auto text = m_automation.browserPageText(browser);
    if (!text)
        return;
    const QString trimmed = text->trimmed();
    // A page of nothing but blanks leaves the field untouched.
    if (!trimmed.isEmpty())
        context.browserPageContent = GraphemeText::prefix(trimmed, 1500);
}

void ContextCapture::enrichMessagingContext(CapturedContext &context)
{
    const QString appLower = context.appName.toLower();
    if (appLower.contains(u"messages")) {
        if (const auto messages = m_automation.recentChatMessages(5); messages && !messages->isEmpty()) {
            QString joined;
            for (const QString &m : *messages)
                joined += m + u'\n';
            // The limit covers all the messages together and keeps the beginning, so a long list
            // loses its later entries.
            context.documentContent = "Recent messages:\n" + GraphemeText::prefix(joined, 2000);
        }
    }
    // For these applications only the window title is used, as the name of the chat. Slack and
    // Discord match neither test and get nothing added.
    if (containsAny(appLower, {"whatsapp", "telegram", "signal"}) && !context.windowTitle.isEmpty())
        context.documentContent = "Chat with: " + context.windowTitle;
}

bool ContextCapture::isCodeEditor(const QString &appLower, const QString &bundleId)
{
    // The bundle identifier is lower-cased here, but appLower has to arrive in lower case.
    const QString bundle = bundleId.toLower();
    for (const QString &k : kEditorKeywords) {
        if (appLower.contains(k) || bundle.contains(k))
            return true;
    }
    return false;
}

bool ContextCapture::isBrowser(const QString &appLower, const QString &bundleId)
{
    const QString bundle = bundleId.toLower();
    for (const QString &k : kBrowserKeywords) {
        if (appLower.contains(k) || bundle.contains(k))
            return true;
    }
    return false;
}

QString ContextCapture::languageFromExtension(const QString &fileName)
{
    // Built on the first call and kept. The keys are lower case without the dot, to match the
    // lookup below.
    static const QHash<QString, QString> languages{
        {"swift", "Swift"},      {"py", "Python"},       {"js", "JavaScript"},    {"ts", "TypeScript"},
        {"tsx", "TypeScript React"}, {"jsx", "JavaScript React"}, {"rs", "Rust"}, {"go", "Go"},
        {"java", "Java"},        {"kt", "Kotlin"},       {"rb", "Ruby"},          {"php", "PHP"},
        {"cs", "C#"},            {"html", "HTML"},       {"css", "CSS"},          {"scss", "SCSS"},
        {"json", "JSON"},        {"yaml", "YAML"},       {"yml", "YAML"},         {"toml", "TOML"},
        {"md", "Markdown"},      {"sql", "SQL"},         {"c", "C"},              {"cpp", "C++"},
        {"sh", "Shell"},         {"bash", "Shell"},      {"r", "R"},              {"m", "Objective-C"},
        {"mm", "Objective-C++"}, {"dart", "Dart"},       {"lua", "Lua"},          {"ex", "Elixir"},
        {"exs", "Elixir"},       {"vue", "Vue"},         {"svelte", "Svelte"},    {"h", "C/C++ Header"},
    };
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // A slash after the last dot means the dot belongs to a folder: "src.d/Makefile" has no
    // extension.
    if (dot < 0 || fileName.indexOf(u'/', dot) >= 0)
        return {};
    // "View.SWIFT" gives "Swift"; an unknown extension, or a name ending in a dot, gives an empty
    // string.
    return languages.value(fileName.mid(dot + 1).toLower());
}
