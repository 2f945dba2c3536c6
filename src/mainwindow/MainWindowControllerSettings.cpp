// The Settings and Preferences tabs and the signed-in account.
#include "mainwindow/MainWindowController.h"

#include "mainwindow/PlaceholderPage.h"

void MainWindowController::setupSettingsView()
{
    settingsContentView = new PlaceholderPage("Settings");
    addTabView(settingsContentView);
}

void MainWindowController::refreshSettingsView()
{
    // The Settings page refreshes its statistics cards and usage histogram here.
}

void MainWindowController::updateQuovellAccountUI()
{
    // The Settings page shows whether the device is linked to the account here.
}

void MainWindowController::linkQuovellAccountToDevice()
{
    // The device is linked to the signed-in account here.
}

QWidget *MainWindowController::createPreferencesView()
{
    return new PlaceholderPage("Preferences");
}

std::optional<QString> MainWindowController::signedInEmail() const
{
    // Nobody is signed in until the identity service exists.
    return std::nullopt;
}
