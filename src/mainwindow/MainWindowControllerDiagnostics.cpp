// The developer tabs: Terminal and Logs.
#include "mainwindow/MainWindowController.h"

#include "mainwindow/PlaceholderPage.h"

QWidget *MainWindowController::createTerminalView()
{
    return new PlaceholderPage("Terminal");
}

QWidget *MainWindowController::createLogsView()
{
    return new PlaceholderPage("Logs");
}

void MainWindowController::focusTerminal()
{
    // The terminal's input field takes the keyboard focus here.
}

void MainWindowController::refreshLogs()
{
    // The log view re-reads the logger's entries here.
}
