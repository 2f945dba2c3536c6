#include "mainwindow/pages/ResearchPage.h"

#include "mainwindow/PlaceholderPage.h"

ResearchPage::ResearchPage(PageContext &context) : TabPage(context, "Research") {}

void ResearchPage::build()
{
    setupResearchView();
}

void ResearchPage::setupResearchView()
{
    setBody(new PlaceholderPage("Research"));
}

void ResearchPage::reloadResearchHistory()
{
    // The Research page reloads its saved sessions here.
}

void ResearchPage::refreshOnShow()
{
    reloadResearchHistory();
}
