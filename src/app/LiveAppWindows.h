#pragma once

#include "app/AppWindows.h"

#include <memory>

class CalendarService;
class LoginWindowController;
class MainWindowController;
class SetupWindowController;

// The windows of the running application: forwards to the main window controller, the login and
// setup windows, the preferences applier and the dictation history.
class LiveAppWindows : public AppWindows {
public:
    // The calendar service is handed to the windows that show or ask for calendars.
    explicit LiveAppWindows(CalendarService &calendar);
    ~LiveAppWindows() override;

    MainWindowController &mainWindow() const { return *m_mainWindow; }

    // The longest the main window's account-bound content waits for the saved account's restore.
    static constexpr double accountRestoreWait = 3.0;

    void setupMainWindow() override;
    QWidget *mainWindowContentView() override;
    void showMainWindow() override;
    void hideMainWindow() override;
    void startPreferencesApplier() override;
    void setMainWindowAuthCallbacks(std::function<void()> onLoginClicked,
                                    std::function<void()> onLogoutClicked) override;
    void updateAuthUI() override;
    void createLoginWindow(std::function<void()> onLoginSuccess) override;
    void showLoginWindow() override;
    void createSetupWindow(std::function<void()> onSetupComplete) override;
    void showSetupWindow() override;
    void signOut() override;
    void quit() override;
    void updateStatus(const QString &text, const QColor &color) override;
    void beginStatusJob(const QString &job, const QString &text, const QColor &color) override;
    void endStatusJob(const QString &job) override;
    void updateDetectedMode(const QString &mode) override;
    void resetDetectedMode() override;
    void navigateToTab(const QString &tab) override;
    void addHistoryEntry(const QString &mode, const QString &input, const QString &output,
                         const QString &appContext) override;
    void followBackgroundResearch(const QString &researchId) override;
    void activateApplication() override;

    // The setup window, opened when needed, pointing at a permission's row.
    void showSetupWindowAt(const QString &topic);

private:
    CalendarService &m_calendar;
    std::unique_ptr<MainWindowController> m_mainWindow;
    std::unique_ptr<LoginWindowController> m_loginWindow;
    std::unique_ptr<SetupWindowController> m_setupWindow;
    std::function<void()> m_onLoginSuccess;
    std::function<void()> m_onSetupComplete;
};
