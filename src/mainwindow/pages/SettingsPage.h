#pragma once

#include "core/UserStats.h"
#include "mainwindow/pages/TabPage.h"

#include <QHash>
#include <QPointer>
#include <QString>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QScrollArea;

// The Settings tab: the account link, the Google account, the user's name and the usage
// statistics with their histogram.
class SettingsPage : public TabPage {
    Q_OBJECT

public:
    enum class GoogleAuthOperation { none, connecting, disconnecting };

    explicit SettingsPage(PageContext &context);

    virtual void setupSettingsView();
    virtual void refreshSettingsView();
    virtual void updateQuovellAccountUI();
    virtual void linkQuovellAccountToDevice();
    // Asks the statistics service for the device's usage figures and keeps them.
    virtual void refreshStats();
    // Writes the kept figures into the statistics labels that exist (on the main queue).
    virtual void updateStatsDisplay();
    // Fetches the last 100 history items and draws the most used modes and applications.
    void fetchModeHistogram(const QString &userId);
    void drawModeHistogram(const QHash<QString, qint64> &modeCounts, const QHash<QString, qint64> &appCounts);
    void settingsNameChanged();
    void refreshOnShow() override;

    QPointer<QLabel> quovellAccountStatusLabel;
    QPointer<QAbstractButton> quovellAccountButton;
    QPointer<QWidget> googleAccountCard;
    QPointer<QLabel> googleAccountStatusLabel;
    QPointer<QLabel> googleAccountEmailLabel;
    QPointer<QAbstractButton> googleAccountButton;
    QHash<QString, QPointer<QAbstractButton>> googleScopeCheckboxes;
    GoogleAuthOperation googleAuthOperation = GoogleAuthOperation::none;
    UserStats currentStats;
    QPointer<QLabel> archetypeLabel;
    QPointer<QScrollArea> settingsScrollView;
    QPointer<QWidget> settingsScrollContainer;
    QPointer<QLineEdit> settingsNameField;
    QPointer<QLabel> settingsStreakCard;
    QPointer<QLabel> settingsWordsCard;
    QPointer<QLabel> settingsWPMCard;
    QPointer<QLabel> settingsSessionsCard;
    QPointer<QWidget> settingsModeHistogramView;
    // Optional outlets for the kept figures; no view creates them yet.
    QPointer<QLabel> streakLabel;
    QPointer<QLabel> wordsLabel;
    QPointer<QLabel> wpmLabel;
    QPointer<QLabel> welcomeLabel;
    QPointer<QLabel> settingsPersonalityStatusLabel;

protected:
    void build() override;
};
