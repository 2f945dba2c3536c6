// The developer tabs: Terminal and Logs.
#include "mainwindow/MainWindowController.h"

#include "diagnostics/LogsView.h"
#include "diagnostics/TerminalView.h"

QWidget *MainWindowController::createTerminalView()
{
    // Made without a parent, so the caller has to place it.
    return new TerminalView;
}

QWidget *MainWindowController::createLogsView()
{
    return new LogsView;
}

void MainWindowController::focusTerminal()
{
    // The cast yields null for a missing view or one of another type, and the call then does
    // nothing.
    if (auto *terminal = qobject_cast<TerminalView *>(terminalContentView))
        terminal->focus();
}

void MainWindowController::refreshLogs()
{
    if (auto *logs = qobject_cast<LogsView *>(logsContentView))
        logs->refreshLogs();
}
