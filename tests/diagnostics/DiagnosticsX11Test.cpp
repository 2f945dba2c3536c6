// The developer pages as the running window shows them: Terminal and Logs in developer mode.
#include "diagnostics/LogsView.h"
#include "diagnostics/TerminalView.h"
#include "mainwindow/MainWindowController.h"
#include "mainwindow/pages/LogsPage.h"
#include "mainwindow/pages/TerminalPage.h"

#include "core/Logger.h"
#include "core/UserDefaults.h"
#include "support/FakeDocker.h"
#include "support/TestUtil.h"
#include "support/WindowPictures.h"

#include <QLineEdit>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

TEST(DiagnosticsX11, TerminalAndLogsAnswerInDeveloperMode)
{
    UserDefaults defaults;
    UserDefaults::setStandard(&defaults);
    defaults.setBool("pref_debugMode", true);
    FakeDocker docker;
    docker.script("ps", FakeDocker::Reply().stdOut("quovell-unified: Up 3 minutes\n"));
    qputenv("QUOVELL_DOCKER", docker.path().toLocal8Bit());
    Logger::shared().log("Agent", LogLevel::info, "request sent for mode email");
    Logger::shared().log("App", LogLevel::error, "could not reach the backend");

    {
        MainWindowController window;
        window.setup();
        window.window->resize(1200, 800);
        window.window->show();
        window.switchToView("Terminal");
        ASSERT_TRUE(waitUntil([&] { return window.viewForTab("Terminal") && window.viewForTab("Terminal")->isVisible(); }));
        auto *terminal = qobject_cast<TerminalView *>(window.page<TerminalPage>()->terminalContentView.data());
        ASSERT_TRUE(terminal);
        // Choosing the item puts the keyboard in the command field.
        ASSERT_TRUE(waitUntil([&] { return terminal->inputField()->hasFocus(); }));

        for (const char *line : {"help", "shell echo hi", "docker", "logs agent -n 5"}) {
            QTest::keyClicks(terminal->inputField(), line);
            QTest::keyClick(terminal->inputField(), Qt::Key_Return);
            ASSERT_TRUE(waitUntil([&] { return terminal->runningCommands() == 0; }));
            drainMainQueue();
        }
        const QString out = terminal->outputTextView()->toPlainText();
        EXPECT_TRUE(out.contains("📚 AVAILABLE COMMANDS"));
        EXPECT_TRUE(out.contains("quovell> shell echo hi\n\nhi\n"));
        EXPECT_TRUE(out.contains("quovell-unified: Up 3 minutes\n"));
        EXPECT_TRUE(out.contains("] request sent for mode email\n")) << out.toStdString();
        screenshot(window.window, "diagnostics-terminal");

        window.switchToView("Logs");
        ASSERT_TRUE(waitUntil([&] { return window.viewForTab("Logs") && window.viewForTab("Logs")->isVisible(); }));
        auto *logs = qobject_cast<LogsView *>(window.page<LogsPage>()->logsContentView.data());
        ASSERT_TRUE(logs);
        ASSERT_TRUE(waitUntil([&] { return logs->filteredEntries().size() >= 2 && logs->pendingRefreshes() == 0; }));
        // The page transition has ended.
        ASSERT_TRUE(waitUntil([&] { return !terminal->isVisible(); }));
        drainMainQueue();
        const QImage picture = screenshot(window.window, "diagnostics-logs");
        EXPECT_FALSE(picture.isNull());
    }
    qunsetenv("QUOVELL_DOCKER");
    UserDefaults::setStandard(nullptr);
}
