/*
 * Builds the tab around one view over the shared dictation history; showing the tab only asks that
 * history for a server fetch, while redraws go through updateHistoryView, which does nothing until
 * build has run.
 */
#include "mainwindow/pages/HistoryPage.h"

#include "notes/DictationHistory.h"
#include "notes/HistoryView.h"

HistoryPage::HistoryPage(PageContext &context) : TabPage(context, "History") {}

void HistoryPage::build()
{
    setupHistoryView();
}

void HistoryPage::setupHistoryView()
{
    historyContentView = new HistoryView(DictationHistory::shared());
    setBody(historyContentView);
    historyContentView->updateHistoryView();
}

void HistoryPage::fetchHistoryFromServer()
{
    DictationHistory::shared().fetchHistoryFromServer();
}

void HistoryPage::updateHistoryView()
{
    if (historyContentView)
        historyContentView->updateHistoryView();
}

void HistoryPage::refreshOnShow()
{
    fetchHistoryFromServer();
}
