#include "mainwindow/pages/SettingsPage.h"

#include "mainwindow/PlaceholderPage.h"

SettingsPage::SettingsPage(PageContext &context) : TabPage(context, "Settings") {}

void SettingsPage::build()
{
    setupSettingsView();
}

void SettingsPage::setupSettingsView()
{
    setBody(new PlaceholderPage("Settings"));
}

void SettingsPage::refreshSettingsView()
{
    // The Settings page refreshes its statistics cards and usage histogram here.
}

void SettingsPage::updateQuovellAccountUI()
{
    // The Settings page shows whether the device is linked to the account here.
}

void SettingsPage::linkQuovellAccountToDevice()
{
    // The device is linked to the signed-in account here.
}

void SettingsPage::refreshStats()
{
    // The statistics service is asked for the device's usage figures here.
}

void SettingsPage::updateStatsDisplay()
{
    // The statistics labels are written here.
}

void SettingsPage::refreshOnShow()
{
    refreshSettingsView();
}
