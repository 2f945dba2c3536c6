#include "mainwindow/pages/HistoryPage.h"

#include "mainwindow/PlaceholderPage.h"

HistoryPage::HistoryPage(PageContext &context) : TabPage(context, "History") {}

void HistoryPage::build()
{
    setupHistoryView();
}

void HistoryPage::setupHistoryView()
{
    setBody(new PlaceholderPage("History"));
}

void HistoryPage::fetchHistoryFromServer()
{
    // The History page loads the server's entries here.
}

void HistoryPage::updateHistoryView()
{
    // The History page redraws its filtered, grouped list here.
}

void HistoryPage::refreshOnShow()
{
    fetchHistoryFromServer();
}
