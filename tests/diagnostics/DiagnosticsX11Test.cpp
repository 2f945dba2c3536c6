// The developer pages as the running window shows them: Terminal and Logs in developer mode.
#include "diagnostics/LogsView.h"
#include "diagnostics/TerminalView.h"
#include "mainwindow/MainWindowController.h"
#include "mainwindow/pages/LogsPage.h"
#include "mainwindow/pages/TerminalPage.h"

#include "core/Logger.h"
#include "core/UserDefaults.h"
#include "calendar/CalendarService.h"
#include "support/FakeAgent.h"
#include "support/FakeBackend.h"
#include "support/FakeCalendarStore.h"
#include "support/FakeDocker.h"
#include "support/FakeSpeechService.h"
#include "support/TestUtil.h"
#include "support/WindowPictures.h"

#include <QJsonArray>
#include <QLineEdit>
#include <QTest>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

// Runs both pages inside a real MainWindowController: commands are typed into the terminal, with
// FakeDocker answering for docker, and then the Logs page is opened. The inner block destroys the
// window before the standard defaults and the docker override are taken back.
TEST(DiagnosticsX11, TerminalAndLogsAnswerInDeveloperMode)
{
    UserDefaults defaults;
    // The standard defaults now point at a local object, so they have to be reset before this
    // function returns.
    UserDefaults::setStandard(&defaults);
    // Goes in before the window is built, because the two pages belong to developer mode.
    defaults.setBool("pref_debugMode", true);
    FakeDocker docker;
    docker.script("ps", FakeDocker::Reply().stdOut("quovell-unified: Up 3 minutes\n"));
    qputenv("QUOVELL_DOCKER", docker.path().toLocal8Bit());
    // Logged ahead of the window, so that both the logs command and the Logs page have entries to
    // show.
    Logger::shared().log("Agent", LogLevel::info, "request sent for mode email");
    Logger::shared().log("App", LogLevel::error, "could not reach the backend");

    {
        // Declared before the window, which is given its service, so that it is destroyed after
        // it.
        FakeCalendar calendar;
        MainWindowController window{calendar.service};
        window.setup();
        window.window->resize(1200, 800);
        window.window->show();
        window.switchToView("Terminal");
        // The view is tested for null first, since this may be polled before the tab has one.
        ASSERT_TRUE(waitUntil([&] { return window.viewForTab("Terminal") && window.viewForTab("Terminal")->isVisible(); }));
        auto *terminal = qobject_cast<TerminalView *>(window.page<TerminalPage>()->terminalContentView.data());
        ASSERT_TRUE(terminal);
        // Choosing the item puts the keyboard in the command field.
        ASSERT_TRUE(waitUntil([&] { return terminal->inputField()->hasFocus(); }));

        for (const char *line : {"help", "shell echo hi", "docker", "logs agent -n 5"}) {
            QTest::keyClicks(terminal->inputField(), line);
            QTest::keyClick(terminal->inputField(), Qt::Key_Return);
            // Each command has to finish before the next is typed, which keeps the answers in
            // order; the drain then lets posted output reach the text view.
            ASSERT_TRUE(waitUntil([&] { return terminal->runningCommands() == 0; }));
            drainMainQueue();
        }
        const QString out = terminal->outputTextView()->toPlainText();
        EXPECT_TRUE(out.contains("📚 AVAILABLE COMMANDS"));
        // Pins the whole block: the prompt with the echoed command, an empty line, then what the
        // shell printed.
        EXPECT_TRUE(out.contains("quovell> shell echo hi\n\nhi\n"));
        EXPECT_TRUE(out.contains("quovell-unified: Up 3 minutes\n"));
        // The entry was logged under Agent and asked for as agent, so the source is matched
        // without regard to case. The bracket closes the part in front of the message.
        EXPECT_TRUE(out.contains("] request sent for mode email\n")) << out.toStdString();
        screenshot(window.window, "diagnostics-terminal");

        window.switchToView("Logs");
        ASSERT_TRUE(waitUntil([&] { return window.viewForTab("Logs") && window.viewForTab("Logs")->isVisible(); }));
        auto *logs = qobject_cast<LogsView *>(window.page<LogsPage>()->logsContentView.data());
        ASSERT_TRUE(logs);
        // At least 2 and not exactly 2, because the log is not cleared here and may hold other
        // entries than the two above.
        ASSERT_TRUE(waitUntil([&] { return logs->filteredEntries().size() >= 2 && logs->pendingRefreshes() == 0; }));
        // The page transition has ended.
        ASSERT_TRUE(waitUntil([&] { return !terminal->isVisible(); }));
        drainMainQueue();
        const QImage picture = screenshot(window.window, "diagnostics-logs");
        EXPECT_FALSE(picture.isNull());
    }
    // The environment belongs to the process, so a later test would otherwise inherit the path of
    // this fake.
    qunsetenv("QUOVELL_DOCKER");
    UserDefaults::setStandard(nullptr);
}

// Types nine commands into the terminal and looks for a piece of each answer. The fakes are loaded
// with their records before the window exists, and the window is gone before the standard defaults
// are reset.
TEST(DiagnosticsX11, TerminalAnswersTheRecordAndStateCommandsAgainstThePeers)
{
    UserDefaults defaults;
    UserDefaults::setStandard(&defaults);
    defaults.setBool("pref_debugMode", true);
    // The name that user -j has to print back as JSON.
    defaults.setString("vesk_user_name", "Ada");
    FakeBackend backend;
    FakeAgent agent;
    FakeSpeechService speech;
    FakeCalendar calendar;
    backend.historyItems(QJsonArray{QJsonObject{{"mode", "email"}, {"input", "write to Bob"}}});
    backend.notesList(QJsonArray{QJsonObject{{"id", "n1"}, {"title", "Groceries"}, {"content", "milk"}}});
    backend.researchHistoryReply(FakeReply::json({{"sessions", QJsonArray{QJsonObject{{"id", "r1"}, {"query", "solar panels"}}}}}));
    backend.callHistoryReply(FakeReply::json({{"calls", QJsonArray{QJsonObject{{"caller_name", "Bob"}, {"duration", 61}, {"status", "completed"}}}}}));
    // The two peers answer on different paths, the agent on /health and the speech service on the
    // root.
    agent.peer().route("GET", "/health", FakeReply::json({{"status", "healthy"}}));
    speech.peer().route("GET", "/", FakeReply::text("ok"));
    const QDateTime now = QDateTime::currentDateTime();
    // The event starts at the current moment, so the test does not depend on a fixed date.
    calendar.store.setEvents({FakeCalendarStore::event("e1", "Dentist", now, now.addSecs(60))});
    calendar.service.hasCalendarAccess = true;

    {
        MainWindowController window{calendar.service};
        window.setup();
        window.window->resize(1200, 800);
        window.window->show();
        window.switchToView("Terminal");
        ASSERT_TRUE(waitUntil([&] { return window.viewForTab("Terminal") && window.viewForTab("Terminal")->isVisible(); }));
        auto *terminal = qobject_cast<TerminalView *>(window.page<TerminalPage>()->terminalContentView.data());
        ASSERT_TRUE(terminal);
        ASSERT_TRUE(waitUntil([&] { return terminal->inputField()->hasFocus(); }));

        // The answers include the column layout: email is padded to eight characters inside its
        // brackets, and list numbers have two digits.
        const struct {
            const char *line;
            const char *answer;
        } commands[] = {
            {"history", "[email   ] write to Bob"},
            {"notes", "#01 Groceries"},
            {"research", "solar panels"},
            {"calls", "#01 Bob"},
            {"modes", "  Dictation   Default"},
            {"personality", "  Test Status:    Not completed"},
            {"calendar", "Dentist"},
            {"user -j", "\"name\": \"Ada\","},
            {"health", "Health check complete."},
        };
        for (const auto &c : commands) {
            QTest::keyClicks(terminal->inputField(), c.line);
            QTest::keyClick(terminal->inputField(), Qt::Key_Return);
            // The queue is drained inside the wait because answers may arrive at any time during
            // it. The search covers the whole transcript, so an expected text must not turn up in
            // the output of an earlier command. EXPECT lets the remaining commands run after a
            // failure.
            EXPECT_TRUE(waitUntil([&] {
                drainMainQueue();
                return terminal->outputTextView()->toPlainText().contains(c.answer);
            })) << c.line << "\n" << terminal->outputTextView()->toPlainText().toStdString();
        }
        // Checked once at the end, which covers the output of all the commands together.
        EXPECT_FALSE(terminal->outputTextView()->toPlainText().contains("Not available"));
        screenshot(window.window, "diagnostics-terminal-commands");
    }
    // Done after the inner block, so the window never sees the defaults change under it.
    UserDefaults::setStandard(nullptr);
}
