/*
 * Stands in for the application's windows by turning calls into data a test can read. Calls
 * reported by name go through one private helper to the function given at construction, with an
 * argument joined on as in "tab:history"; status lines and history entries land in lists instead.
 * The create and auth calls only store their callbacks, so a test plays the user by running them,
 * and must do so after the delegate has handed them over. No lock guards this state, so calls and
 * reads belong on one thread.
 */
#pragma once

#include "app/AppWindows.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QStringList>

#include <mutex>

// Windows that record what the delegate asks of them: the status line in `statuses`, the history
// in `history`, every other operation by name (with its argument) through `log`.
class FakeAppWindows : public AppWindows {
public:
    struct History {
        QString mode, input, output, appContext;
    };

    explicit FakeAppWindows(std::function<void(const QString &)> log = {}) : m_log(std::move(log)) {}

    // Answers.
    QWidget *contentView = nullptr;

    // What happened.
    QList<QPair<QString, QColor>> statuses;
    QList<History> history;
    // Empty until the delegate passes them in; calling an empty std::function throws, so a test
    // has to wait for the matching setter or create call.
    std::function<void()> onLoginClicked, onLogoutClicked, onLoginSuccess, onSetupComplete;

    void setupMainWindow() override { log("setupMainWindow"); }
    QWidget *mainWindowContentView() override { return contentView; }
    void showMainWindow() override { log("showMainWindow"); }
    void hideMainWindow() override { log("hideMainWindow"); }
    void startPreferencesApplier() override { log("startPreferencesApplier"); }
    void setMainWindowAuthCallbacks(std::function<void()> login, std::function<void()> logout) override
    {
        onLoginClicked = std::move(login);
        onLogoutClicked = std::move(logout);
    }
    void updateAuthUI() override { log("updateAuthUI"); }
    void createLoginWindow(std::function<void()> done) override { onLoginSuccess = std::move(done); }
    void showLoginWindow() override { log("showLoginWindow"); }
    void createSetupWindow(std::function<void()> done) override { onSetupComplete = std::move(done); }
    void showSetupWindow() override { log("showSetupWindow"); }
    void signOut() override { log("signOut"); }
    void quit() override { log("quit"); }
    // Appended, never replaced, so the list keeps the order of the updates and repeats of the same
    // text.
    void updateStatus(const QString &text, const QColor &color) override { statuses.append({text, color}); }
    // Running status jobs by name, with their lines.
    QMap<QString, QString> statusJobs;
    // Keyed by job name: beginning a running job again replaces its line, and a single end then
    // removes it. The colour is dropped.
    void beginStatusJob(const QString &job, const QString &text, const QColor &) override
    {
        statusJobs.insert(job, text);
        log("beginStatusJob:" + job);
    }
    void endStatusJob(const QString &job) override
    {
        statusJobs.remove(job);
        log("endStatusJob:" + job);
    }
    void updateDetectedMode(const QString &mode) override { log("mode:" + mode); }
    void resetDetectedMode() override { log("resetDetectedMode"); }
    void navigateToTab(const QString &tab) override { log("tab:" + tab); }
    void addHistoryEntry(const QString &mode, const QString &input, const QString &output,
                         const QString &appContext) override
    {
        history.append({mode, input, output, appContext});
    }
    void followBackgroundResearch(const QString &id) override { log("followResearch:" + id); }
    void activateApplication() override { log("activate"); }

private:
    void log(const QString &call)
    {
        // The log function is optional; without this test a fake built with no argument would
        // throw at its first logged call.
        if (m_log)
            m_log(call);
    }
    std::function<void(const QString &)> m_log;
};
