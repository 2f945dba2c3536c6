#include "mainwindow/pages/PreferencesPage.h"

#include "mainwindow/PlaceholderPage.h"

PreferencesPage::PreferencesPage(PageContext &context) : TabPage(context, "Preferences") {}

void PreferencesPage::build()
{
    setBody(createPreferencesView());
}

QWidget *PreferencesPage::createPreferencesView()
{
    return new PlaceholderPage("Preferences");
}
