#include "mainwindow/pages/LogsPage.h"

#include "mainwindow/PlaceholderPage.h"

LogsPage::LogsPage(PageContext &context) : TabPage(context, "Logs") {}

void LogsPage::build()
{
    setBody(createLogsView());
}

QWidget *LogsPage::createLogsView()
{
    return new PlaceholderPage("Logs");
}

void LogsPage::refreshLogs()
{
    // The log view re-reads the logger's entries here.
}

void LogsPage::transitionFinished()
{
    refreshLogs();
}
