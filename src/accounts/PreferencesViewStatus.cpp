// The status rows and maintenance actions of the preferences page.
#include "accounts/PreferencesView.h"

#include "accounts/PreferencesCatalogue.h"
#include "accounts/PreferencesFormat.h"
#include "accounts/PreferencesStorage.h"
#include "core/Config.h"
#include "core/DeviceIdManager.h"
#include "core/Dispatch.h"
#include "core/LogFileRedirector.h"
#include "core/NetworkSession.h"
#include "core/NotificationCenter.h"
#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "platform/Alerts.h"
#include "platform/FilePicker.h"
#include "platform/LaunchAtLogin.h"
#include "platform/Permissions.h"
#include "platform/SettingsPaneOpener.h"
#include "platform/Workspace.h"

#include <QAbstractButton>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QSaveFile>
#include <QVBoxLayout>

#include <cstdio>

namespace {

void print(const QString &line)
{
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// The C locale keeps the format the same on every desktop, and SI units count in thousands:
// 1500000 gives "1.5 MB".
QString sizeText(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

// Accepts a null label, so callers need not know whether the panel holding it has been built.
// Without a colour only the text changes and the present style stays.
void setLabel(QLabel *label, const QString &text, const std::optional<QColor> &color = std::nullopt)
{
    if (!label)
        return;
    label->setText(text);
    if (color)
        PreferencesView::styleText(label, 13, *color);
}

// Upper limit for a log taken into an export, 33554432 bytes. A larger log is left out as a whole,
// not shortened.
constexpr qint64 maxLogBytes = 32 * 1024 * 1024;

} // namespace

// Works in three steps: the paths are collected here, the sizes are measured in a job given to
// Dispatch::waiting, and the labels are set back on the main thread, the only one that may touch
// widgets. The history figure is the folder plus its separate cache file.
void PreferencesView::updateStorageInfo()
{
    // Becomes null when the view is destroyed, so a measurement that finishes late is dropped. It
    // is tested only on the main thread, where the view lives.
    QPointer<PreferencesView> weak(this);
    const QString history = PreferencesStorage::historyFolder();
    const QString historyFile = PreferencesStorage::historyCacheFile();
    const QString cache = PreferencesStorage::cacheFolder();
    Dispatch::waiting([weak, history, historyFile, cache] {
        const qint64 historyBytes =
            PreferencesStorage::calculateDirectorySize(history) + PreferencesStorage::fileSize(historyFile);
        const qint64 cacheBytes = PreferencesStorage::calculateDirectorySize(cache);
        Dispatch::main([weak, historyBytes, cacheBytes] {
            if (!weak)
                return;
            setLabel(weak->historyStorageLabel, sizeText(historyBytes));
            setLabel(weak->cacheStorageLabel, sizeText(cacheBytes));
        });
    });
}

// The microphone has several states to show, while the other two permissions are only known as
// granted or not. A row whose label does not exist is skipped.
void PreferencesView::updatePermissionStatus()
{
    Permissions &permissions = Permissions::shared();
    if (micPermissionLabel) {
        switch (permissions.status(PermissionKind::microphone)) {
        case PermissionStatus::authorized:
            setLabel(micPermissionLabel, QStringLiteral("Granted ✓"), Theme::success());
            break;
        case PermissionStatus::notDetermined:
            setLabel(micPermissionLabel, QStringLiteral("Not requested"), Theme::warning());
            break;
        // Both states read "Denied", so the row does not tell a refusal by the user from a
        // restriction.
        case PermissionStatus::denied:
        case PermissionStatus::restricted:
            setLabel(micPermissionLabel, QStringLiteral("Denied ✗"), Theme::systemRed());
            break;
        default:
            setLabel(micPermissionLabel, QStringLiteral("Unknown"));
        }
    }
    const auto granted = [&](QLabel *label, PermissionKind kind) {
        if (!label)
            return;
        if (permissions.isGranted(kind))
            setLabel(label, QStringLiteral("Granted ✓"), Theme::success());
        else
            setLabel(label, QStringLiteral("Not granted"), Theme::warning());
    };
    granted(screenPermissionLabel, PermissionKind::screenRecording);
    granted(accessibilityPermissionLabel, PermissionKind::accessibility);
}

// Walks down to user.email and lets a wrong shape at any level become an undefined value. Broken
// JSON, a missing user, or an email that is empty or not a string all end in "Not connected";
// {"user":{}} is one such case.
QString PreferencesView::integrationStatusText(const QByteArray &body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    const QJsonValue user = doc.isObject() ? doc.object().value("user") : QJsonValue();
    const QJsonValue email = user.isObject() ? user.toObject().value("email") : QJsonValue();
    if (email.isString() && !email.toString().isEmpty())
        return "Connected as " + email.toString();
    return QStringLiteral("Not connected");
}

void PreferencesView::updateIntegrationStatus()
{
    const QUrl url = Config::join(Config::backendURL(), "/user/profile/" + DeviceIdManager::shared().deviceId());
    // Without a usable host no request is sent and the label keeps its text; the sync date below
    // is still refreshed.
    if (url.isValid() && !url.host().isEmpty()) {
        QPointer<PreferencesView> weak(this);
        m_session.get(url, [weak](const NetworkResult &result) {
            // The body is taken out here because the job for the main thread runs later and should
            // not depend on the result reference.
            const QByteArray body = result.response.body;
            Dispatch::main([weak, body] {
                // The label is tested as well as the view, since a reset sets it to null while a
                // reply may still be on its way.
                if (weak && weak->googleStatusLabel)
                    weak->googleStatusLabel->setText(integrationStatusText(body));
            });
        });
    }
    const QDateTime last = m_defaults.dateForKey(QStringLiteral("lastSyncTime"));
    if (lastSyncedLabel)
        lastSyncedLabel->setText(last.isValid() ? PreferencesFormat::relativeDate(last, Scheduler::shared().now())
                                                : QStringLiteral("Never"));
}

void PreferencesView::openSystemPrefs()
{
    SettingsPaneOpener::shared().open(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy"));
}

void PreferencesView::showClearFailed(const QString &reason)
{
    AlertRequest failed;
    failed.title = QStringLiteral("Clear Failed");
    failed.text = reason;
    failed.style = AlertRequest::Style::warning;
    Alerts::shared().runModal(failed);
}

// Deletes without asking; the confirmation belongs to clearHistoryClicked. The steps stop at the
// first failure, so false can also mean that the folder is already empty and only the cache file
// remains. The callback runs only when both are gone.
bool PreferencesView::clearHistory(QString *error)
{
    const QString root = PreferencesStorage::dataRoot();
    if (!PreferencesStorage::clearFolder(root, QStringLiteral("Quovell/History"), error))
        return false;
    if (!PreferencesStorage::removeFile(root, QStringLiteral("Quovell/Cache/history.json"), error))
        return false;
    if (onHistoryCleared)
        onHistoryCleared();
    return true;
}

void PreferencesView::clearHistoryClicked()
{
    AlertRequest confirm;
    confirm.title = QStringLiteral("Clear All History?");
    confirm.text = QStringLiteral(
        "This will permanently delete the transcription history stored on this device. This action cannot be undone.");
    confirm.buttons = {QStringLiteral("Clear"), QStringLiteral("Cancel")};
    confirm.style = AlertRequest::Style::warning;
    // The result is the index of the chosen button. "Clear" is first and so is 0; any other result
    // leaves the history alone. Reordering the buttons would turn this test around.
    if (Alerts::shared().runModal(confirm) != 0)
        return;
    QString error;
    const bool cleared = clearHistory(&error);
    // Refreshed before the outcome is examined, because a failed attempt may still have deleted
    // part of the data.
    updateStorageInfo();
    if (!cleared) {
        showClearFailed(error);
        return;
    }
    AlertRequest done;
    done.title = QStringLiteral("History Cleared");
    done.text = QStringLiteral("The transcription history stored on this device has been deleted.");
    Alerts::shared().runModal(done);
}

// Unlike clearing the history, this starts without a confirmation. The sizes are refreshed on
// failure too.
void PreferencesView::clearCacheClicked()
{
    QString error;
    const bool cleared = PreferencesStorage::clearFolder(PreferencesStorage::cacheRoot(), QStringLiteral("Quovell"), &error);
    updateStorageInfo();
    if (!cleared) {
        showClearFailed(error);
        return;
    }
    AlertRequest done;
    done.title = QStringLiteral("Cache Cleared");
    done.text = QStringLiteral("Application cache has been cleared.");
    Alerts::shared().runModal(done);
}

void PreferencesView::manageIntegration(QAbstractButton *button)
{
    if (!button || button->objectName().isEmpty())
        return;
    // The integration is what follows the first colon of the object name: "manage:calendar" gives
    // "calendar", and a name with no colon gives an empty string.
    NotificationCenter::defaultCenter().post(QStringLiteral("NavigateToSettings"),
        {{"integration", button->objectName().section(u':', 1)}});
}

void PreferencesView::syncNowClicked()
{
    // No sync service exists, so nothing is recorded as synced; the button is built disabled.
}

// The file is chosen by the local calendar day of the given time. With no log directory the path
// is empty, opening it fails, and the export goes on with an empty log.
QString PreferencesView::getLogFilePath(const QDateTime &now)
{
    const QString dir = LogFileRedirector::logDirectory();
    return dir.isEmpty() ? QString() : dir + "/" + LogFileRedirector::dailyFileName(now.toLocalTime());
}

void PreferencesView::exportLogsClicked()
{
    // Taken once before the picker opens, so the suggested name and the log file refer to the same
    // moment even if midnight passes while the user is choosing.
    const QDateTime now = Scheduler::shared().now();
    FilePickerRequest request;
    request.title = QStringLiteral("Export Debug Logs");
    request.suggestedName = PreferencesFormat::exportFileName(now);
    request.nameFilters = {QStringLiteral("Text files (*.txt)")};
    QPointer<PreferencesView> weak(this);
    FilePicker::shared().save(request, [weak, now](const QString &path) {
        // An empty path means there is nowhere to write, and a null view means the preferences can
        // no longer be read; both end the export quietly.
        if (path.isEmpty() || !weak)
            return;
        QString log;
        QFile logFile(getLogFilePath(now));
        // A log that is missing, unreadable or over the limit leaves the text empty, and the
        // preferences are still exported.
        if (logFile.open(QIODevice::ReadOnly) && logFile.size() <= maxLogBytes)
            log = QString::fromUtf8(logFile.readAll());
        QList<QPair<QString, QVariant>> prefs;
        QStringList keys = weak->m_defaults.keys();
        // Adds the registered defaults that are not already listed, so the export also shows
        // settings the user has never changed. The check prevents duplicates.
        for (const QString &key : PreferencesCatalogue::registeredDefaults().keys())
            if (!keys.contains(key))
                keys << key;
        keys.sort();
        // Only preference entries are exported, and the API key entry is skipped so that its value
        // does not end up in a file meant to be passed on.
        for (const QString &key : keys)
            if (key.startsWith(u"pref_") && key != u"pref_geminiApiKey")
                prefs << qMakePair(key, weak->m_defaults.object(key));
        const QString text = PreferencesFormat::exportText(Scheduler::shared().now(), appVersion, log, prefs);
        // QSaveFile writes to a temporary file and replaces the target only in commit(). If a step
        // fails, a file already at that path keeps its content.
        QSaveFile file(path);
        // The chain stops at the first step that fails, so errorString() below describes that
        // step.
        const bool written = file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0 && file.commit();
        if (!written) {
            const QString reason = file.errorString();
            print("❌ Failed to export debug logs: " + reason);
            AlertRequest failed;
            failed.title = QStringLiteral("Export Failed");
            failed.text = reason;
            failed.style = AlertRequest::Style::warning;
            Alerts::shared().runModal(failed);
            return;
        }
        Workspace::shared().revealFile(path);
    });
}

// After the confirmation the order matters: stored values go first, then the panels are rebuilt
// from what is left, and only then are the status rows refilled and the change announced.
void PreferencesView::resetDefaultsClicked()
{
    AlertRequest confirm;
    confirm.title = QStringLiteral("Reset All Preferences?");
    confirm.text = QStringLiteral("This will reset all preferences to their default values. This action cannot be undone.");
    confirm.buttons = {QStringLiteral("Reset"), QStringLiteral("Cancel")};
    confirm.style = AlertRequest::Style::warning;
    if (Alerts::shared().runModal(confirm) != 0)
        return;
    // Only keys beginning with pref_ are removed; other entries such as lastSyncTime survive the
    // reset.
    for (const QString &key : m_defaults.keys())
        if (key.startsWith(u"pref_"))
            m_defaults.removeObject(key);
    QString error;
    // The login setting lives in the system as well as in the defaults, so removing the key would
    // not switch it off. A failure is printed and the reset continues.
    if (!LaunchAtLogin::shared().setEnabled(false, &error))
        print("❌ Failed to set launch at login: " + error);
    loadSavedPreferences();

    // Rebuild the panels from the defaults; the header and category list stay.
    settingsPanels.clear();
    // takeAt hands over the layout item but not the widget inside it, so each is disposed of
    // separately. The widgets use deleteLater because this method may be running from a click on a
    // button in one of them.
    while (QLayoutItem *item = m_contentLayout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    // These pointed into the panels just discarded. They must be null before any late reply
    // arrives, or it would write to a deleted label.
    historyStorageLabel = cacheStorageLabel = nullptr;
    micPermissionLabel = screenPermissionLabel = accessibilityPermissionLabel = nullptr;
    lastSyncedLabel = googleStatusLabel = nullptr;
    buildPanels();
    showCategory(QStringLiteral("General"));
    // The rebuilt panels have new labels, so all three status updates have to run again after
    // buildPanels.
    updateStorageInfo();
    updatePermissionStatus();
    updateIntegrationStatus();
    // Everything the applier drives (window level, opacity, appearance, sidebar, compact, audio)
    // goes back to the defaults.
    NotificationCenter::defaultCenter().post(QStringLiteral("PreferencesChanged"), {});

    AlertRequest done;
    done.title = QStringLiteral("Preferences Reset");
    done.text = QStringLiteral("All preferences have been reset to their default values.");
    Alerts::shared().runModal(done);
}

// The link in the reply is used only if it is a string holding a valid https address with a host.
// Anything else, such as a plain http link or a missing field, opens the configured download page.
void PreferencesView::openUpdatePage(const QJsonObject &reply)
{
    const QUrl offered(reply.value("downloadUrl").toString());
    const bool safe = reply.value("downloadUrl").isString() && offered.isValid()
        && offered.scheme().compare(u"https", Qt::CaseInsensitive) == 0 && !offered.host().isEmpty();
    const QUrl url = safe ? offered : Config::downloadPageURL();
    if (url.isValid())
        Workspace::shared().openURL(url);
}

void PreferencesView::checkUpdatesClicked()
{
    QPointer<PreferencesView> weak(this);
    m_session.get(Config::join(Config::backendURL(), QStringLiteral("/app/version")), [weak](const NetworkResult &result) {
        const QByteArray body = result.response.body;
        // The rest runs on the main thread because it shows modal alerts, and it is dropped if the
        // view has gone in the meantime.
        Dispatch::main([weak, body] {
            if (!weak)
                return;
            const QJsonDocument doc = QJsonDocument::fromJson(body);
            const QJsonObject reply = doc.object();
            AlertRequest alert;
            if (!doc.isObject() || !reply.value("version").isString()) {
                alert.title = QStringLiteral("You're Up to Date");
                alert.text = "You're running version " + appVersion + ".";
                Alerts::shared().runModal(alert);
                return;
            }
            const QString version = reply.value("version").toString();
            // Only a strictly newer version is offered. An equal or older one falls through to the
            // message that the app is current.
            if (PreferencesFormat::compareVersions(version, appVersion) > 0) {
                alert.title = QStringLiteral("Update Available");
                alert.text = "Version " + version + " is available. You are running version " + appVersion + ".";
                alert.buttons = {QStringLiteral("Download"), QStringLiteral("Later")};
                // Index 0 is "Download", the first button; any other result closes the alert
                // without opening a page.
                if (Alerts::shared().runModal(alert) == 0)
                    weak->openUpdatePage(reply);
                return;
            }
            alert.title = QStringLiteral("You're Up to Date");
            alert.text = "You're running the latest version of Quovell (" + appVersion + ").";
            Alerts::shared().runModal(alert);
        });
    });
}
