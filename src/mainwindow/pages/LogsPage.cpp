/*
 * Shows the log viewer as the tab's body; refreshing does nothing before the view is built or if
 * createLogsView supplies another kind of widget.
 */
#include "mainwindow/pages/LogsPage.h"

#include "diagnostics/LogsView.h"

LogsPage::LogsPage(PageContext &context) : TabPage(context, "Logs") {}

void LogsPage::build()
{
    QWidget *view = createLogsView();
    logsContentView = view;
    setBody(view);
}

QWidget *LogsPage::createLogsView()
{
    return new LogsView;
}

void LogsPage::refreshLogs()
{
    if (auto *logs = qobject_cast<LogsView *>(logsContentView.data()))
        logs->refreshLogs();
}

void LogsPage::transitionFinished()
{
    refreshLogs();
}
