#include "mainwindow/pages/PersonalityPage.h"

#include "mainwindow/PlaceholderPage.h"

PersonalityPage::PersonalityPage(PageContext &context) : TabPage(context, "Personality") {}

void PersonalityPage::build()
{
    setupPersonalityView();
}

void PersonalityPage::setupPersonalityView()
{
    setBody(new PlaceholderPage("Personality"));
}

void PersonalityPage::refreshPersonalityView()
{
    // The Personality page shows its result or its intro here.
}

void PersonalityPage::fetchAndDisplayArchetype()
{
    // The archetype of the device's user is loaded and shown here.
}

void PersonalityPage::refreshOnShow()
{
    refreshPersonalityView();
}
