#pragma once

#include <QColor>
#include <QString>

#include <functional>

class QWidget;

// What the application delegate asks of its windows: the main window with its status line, mode
// badge, tabs and history, the login and setup windows, and the application's own quit.
class AppWindows {
public:
    virtual ~AppWindows() = default;

    virtual void setupMainWindow() = 0;
    // The main window's content, under which the loading overlay is laid; nullptr before setup.
    virtual QWidget *mainWindowContentView() = 0;
    virtual void showMainWindow() = 0;
    virtual void hideMainWindow() = 0;
    virtual void startPreferencesApplier() = 0;
    virtual void setMainWindowAuthCallbacks(std::function<void()> onLoginClicked,
                                            std::function<void()> onLogoutClicked) = 0;
    virtual void updateAuthUI() = 0;
    virtual void createLoginWindow(std::function<void()> onLoginSuccess) = 0;
    virtual void showLoginWindow() = 0;
    virtual void createSetupWindow(std::function<void()> onSetupComplete) = 0;
    virtual void showSetupWindow() = 0;
    virtual void signOut() = 0;
    virtual void quit() = 0;

    virtual void updateStatus(const QString &text, const QColor &color) = 0;
    // A condition the status line keeps showing in place of "Ready" lines until endStatusJob.
    virtual void beginStatusJob(const QString &job, const QString &text, const QColor &color) = 0;
    virtual void endStatusJob(const QString &job) = 0;
    virtual void updateDetectedMode(const QString &mode) = 0;
    virtual void resetDetectedMode() = 0;
    virtual void navigateToTab(const QString &tab) = 0;
    virtual void addHistoryEntry(const QString &mode, const QString &input, const QString &output,
                                 const QString &appContext) = 0;
    // The research the agent started in the background, for the main window to follow.
    virtual void followBackgroundResearch(const QString &researchId) = 0;
    // Brings the application's main window to the front.
    virtual void activateApplication() = 0;
};
