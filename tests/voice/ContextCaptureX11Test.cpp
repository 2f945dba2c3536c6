#include "voice/ContextCapture.h"

#include "core/Dispatch.h"
#include "core/GraphemeText.h"
#include "platform/AtspiAccessibility.h"
#include "platform/LinuxSystemAutomation.h"
#include "platform/WindowSystem.h"
#include "support/TestUtil.h"
#include "voice/ContextTargetProcess.h"
#include "voice/ContextTestPrinters.h"
#include "voice/CursorContext.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <atomic>

namespace {

// The window that stands in for a browser, in its own process, ended with the test.
class WebPageProcess {
public:
    explicit WebPageProcess(const QStringList &arguments)
    {
        m_process.start(QStringLiteral(QUOVELL_WEBPAGE_APP), arguments);
        m_process.waitForStarted(5000);
    }
    ~WebPageProcess()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool waitUntilFront() const
    {
        return waitUntil([&] {
            const auto front = WindowSystem::shared().frontmostApplication();
            return front && front->pid == m_process.processId();
        }, 30000);
    }

private:
    QProcess m_process;
};

// The page the stand-in shows, as a reader goes through it.
const QString shownPage = QStringLiteral(
    "Release notes\nVersion 2 adds offline mode and fixes a crash.\nÉmoji 😀 stays whole.\nInside a frame");

template <typename T>
std::optional<T> inBackground(const std::function<std::optional<T>()> &read)
{
    std::optional<T> out;
    std::atomic<bool> done{false};
    Dispatch::global([&] {
        out = read();
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done.load(); }, 15000));
    return out;
}

// Captures on a pool thread, as the recording trigger does, while the main loop keeps running.
CapturedContext captureInBackground()
{
    LinuxSystemAutomation automation;
    AtspiAccessibility accessibility;
    ContextCapture capture(automation, accessibility);
    CapturedContext ctx;
    std::atomic<bool> done{false};
    Dispatch::global([&] {
        ctx = capture.captureCurrentContext();
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done.load(); }, 15000));
    return ctx;
}

TEST(ContextCaptureX11, ReadsTheFocusedTextFieldOfAnotherApplication)
{
    // "brave" is selected; the emoji before it takes two UTF-16 units.
    const QString text = QStringLiteral("Hello 😀 brave new world");
    ContextTargetProcess target("Context Target", text, 9, 14);
    ASSERT_TRUE(target.waitUntilFront());

    CapturedContext ctx;
    // The application shows up on the accessibility bus a moment after its window.
    ASSERT_TRUE(waitUntil([&] {
        ctx = captureInBackground();
        return ctx.hasActiveTextInput && !ctx.selectedText.isEmpty();
    }, 15000));

    const auto front = WindowSystem::shared().frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(ctx.appName, front->name);
    EXPECT_FALSE(ctx.appName.isEmpty());
    EXPECT_EQ(ctx.windowTitle, "Context Target");
    EXPECT_TRUE(ctx.hasActiveTextInput);
    EXPECT_EQ(ctx.selectedText, "brave");
    EXPECT_EQ(ctx.cursorPosition, 9);
    EXPECT_EQ(ctx.surroundingText, QStringLiteral("Hello 😀 ") + ContextCapture::cursorMarker + "brave new world");
    EXPECT_EQ(ctx.browserURL, "");
    EXPECT_EQ(ctx.documentContent, "");
}

TEST(ContextCaptureX11, ReadsTheAddressAndTextOfThePageTheBrowserShows)
{
    // A window of Firefox's class; in the tree, a page of another tab comes before the shown one.
    WebPageProcess browser({"--target-name", "firefox-esr", "--target-title", "Release notes — Mozilla Firefox",
                            "--url", "https://docs.example.com/notes?v=2"});
    ASSERT_TRUE(browser.waitUntilFront());

    CapturedContext ctx;
    ASSERT_TRUE(waitUntil([&] {
        ctx = captureInBackground();
        return !ctx.browserURL.isEmpty();
    }, 20000)) << ctx.appName.toStdString();

    EXPECT_TRUE(ctx.appName.contains("firefox", Qt::CaseInsensitive)) << ctx.appName.toStdString();
    EXPECT_EQ(ctx.browserURL, "https://docs.example.com/notes?v=2");
    EXPECT_EQ(ctx.browserTabTitle, "Release notes");
    EXPECT_EQ(ctx.browserPageContent, shownPage);
    // As the agent's request carries them.
    const QJsonObject sent = QJsonDocument::fromJson(ctx.toJSON().toUtf8()).object();
    EXPECT_EQ(sent.value("browser_url").toString(), "https://docs.example.com/notes?v=2");
    EXPECT_EQ(sent.value("browser_page_content").toString(), shownPage);
}

TEST(ContextCaptureX11, ReadsAtMostTheLengthOfAPageScriptsCut)
{
    WebPageProcess browser({"--target-name", "chromium", "--target-title", "Release notes - Chromium", "--long", "6000"});
    ASSERT_TRUE(browser.waitUntilFront());

    LinuxSystemAutomation automation;
    std::optional<QString> text;
    ASSERT_TRUE(waitUntil([&] {
        text = inBackground<QString>([&] { return automation.browserPageText("Google Chrome"); });
        return text.has_value();
    }, 20000));
    QString whole = shownPage + u'\n';
    while (whole.size() < 6000 + shownPage.size())
        whole += QStringLiteral("word ");
    EXPECT_EQ(*text, whole.left(LinuxSystemAutomation::pageTextLength).trimmed());
    // The capture keeps its own shorter cut of it.
    const CapturedContext ctx = captureInBackground();
    EXPECT_EQ(ctx.browserPageContent, GraphemeText::prefix(whole, 1500));
    EXPECT_EQ(ctx.browserURL, "https://docs.example.com/notes?v=2");
}

TEST(ContextCaptureX11, NamesTheFrontApplicationAsItsDesktopEntryDoes)
{
    ContextTargetProcess target("Naming Target", "text", 0, 0, "QuovellNamingTarget");
    ASSERT_TRUE(target.waitUntilFront());
    const auto unnamed = WindowSystem::shared().frontmostApplication();
    ASSERT_TRUE(unnamed);
    // No installed entry is its: the window class names it.
    EXPECT_EQ(unnamed->name, unnamed->bundleId);

    // Its entry, installed now in the user's applications folder, found by the window class.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString entry = folder + "/org.example.NamingTarget.desktop";
    struct Remove {
        QString path;
        ~Remove() { QFile::remove(path); }
    } remove{entry};
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\nName=Naming Target Deluxe\nExec=naming-target\nStartupWMClass="
               + unnamed->bundleId.toUtf8() + "\n");
    file.close();

    // As the request names it to the agent, and as the pill and status lines name the target.
    EXPECT_EQ(captureInBackground().appName, "Naming Target Deluxe");
    AtspiAccessibility accessibility;
    const auto targetName =
        inBackground<QString>([&] { return std::optional(CursorContext::capture(accessibility)->appName); });
    EXPECT_EQ(targetName.value_or(QString()), "Naming Target Deluxe");
}

} // namespace
