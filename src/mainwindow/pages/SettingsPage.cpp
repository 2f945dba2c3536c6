#include "mainwindow/pages/SettingsPage.h"

#include "core/DeviceIdManager.h"
#include "core/Dispatch.h"
#include "core/UserDefaults.h"
#include "core/UserPreferences.h"
#include "mainwindow/PageContext.h"
#include "mainwindow/PlaceholderPage.h"
#include "notes/DictationHistory.h"
#include "notes/StatsService.h"
#include "notes/UsageStatistics.h"

#include <QLabel>
#include <QLineEdit>

SettingsPage::SettingsPage(PageContext &context) : TabPage(context, "Settings")
{
    // A dictation refreshes the kept figures once the backend has counted it.
    connect(&DictationHistory::shared(), &DictationHistory::statisticsRefreshDue, this, &SettingsPage::refreshStats);
}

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
    if (settingsNameField)
        settingsNameField->setText(context().preferences().stringForKey(UserPreferences::userNameKey));
    const QString userId = DeviceIdManager::shared().deviceId();
    QPointer<SettingsPage> self(this);
    StatsService::shared().fetchStats(userId, [self](const UserStats &stats) {
        Dispatch::main([self, stats] {
            if (!self)
                return;
            if (self->settingsStreakCard)
                self->settingsStreakCard->setText(UsageStatistics::streakText(stats.streak));
            if (self->settingsWordsCard)
                self->settingsWordsCard->setText(UsageStatistics::wordsText(stats.totalWords));
            if (self->settingsWPMCard)
                self->settingsWPMCard->setText(QString::number(stats.averageWPM));
            if (self->settingsSessionsCard)
                self->settingsSessionsCard->setText(QString::number(stats.transcriptionCount));
        });
    });
    fetchModeHistogram(userId);
}

void SettingsPage::fetchModeHistogram(const QString &userId)
{
    QPointer<SettingsPage> self(this);
    StatsService::shared().fetchHistory(userId, 100, [self](const QList<QJsonObject> &items) {
        if (!self)
            return;
        const auto [modes, apps] = UsageStatistics::countItems(items);
        Dispatch::main([self, modes, apps] {
            if (self)
                self->drawModeHistogram(modes, apps);
        });
    });
}

void SettingsPage::drawModeHistogram(const QHash<QString, qint64> &modeCounts, const QHash<QString, qint64> &appCounts)
{
    UsageStatistics::drawModeHistogram(settingsModeHistogramView, modeCounts, appCounts);
}

void SettingsPage::settingsNameChanged()
{
    if (!settingsNameField)
        return;
    const QString name = settingsNameField->text();
    context().preferences().setString(UserPreferences::userNameKey, name);
    if (welcomeLabel)
        welcomeLabel->setText(name.isEmpty() ? QStringLiteral("Welcome back") : "Welcome back, " + name);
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
    QPointer<SettingsPage> self(this);
    StatsService::shared().fetchStats(DeviceIdManager::shared().deviceId(), [self](const UserStats &stats) {
        if (!self)
            return;
        self->currentStats = stats;
        self->updateStatsDisplay();
    });
}

void SettingsPage::updateStatsDisplay()
{
    QPointer<SettingsPage> self(this);
    Dispatch::main([self] {
        if (!self)
            return;
        const UserStats &s = self->currentStats;
        if (self->streakLabel)
            self->streakLabel->setText("🔥 " + UsageStatistics::streakText(s.streak));
        if (self->wordsLabel)
            self->wordsLabel->setText("🚀 " + UsageStatistics::wordsText(s.totalWords) + " words");
        if (self->wpmLabel)
            self->wpmLabel->setText("🏆 " + QString::number(s.averageWPM) + " WPM");
    });
}

void SettingsPage::refreshOnShow()
{
    refreshSettingsView();
}
