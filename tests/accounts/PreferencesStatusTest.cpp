/*
 * Checks the parts of the preferences page that report on state: relative dates, version order,
 * folder sizes, status labels, and the buttons that check for updates, export logs, clear data and
 * reset. The formatting tests call plain functions with tables of cases. The page tests first put
 * stored values, files and fake replies in place, then build the page through the rig, press a
 * button and read back labels, alerts and files. Building lets the page's background work finish
 * and empties the recorded notifications, so what the first display needs goes in before it and
 * what a test counts comes after it.
 */
#include "accounts/PreferencesFormat.h"
#include "accounts/PreferencesStorage.h"
#include "accounts/PreferencesTestRig.h"
#include "core/LogFileRedirector.h"
#include "notes/DictationHistory.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>

namespace {

// Makes the parent folders first, because QFile does not create them, and fills the file with
// exactly the given number of bytes, so that sizes can be worked out by hand. A failed open leaves
// only this helper, since ASSERT_TRUE returns from the function it stands in; the calling test
// goes on with the failure recorded.
void writeFile(const QString &path, qint64 bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(bytes, 'x'));
}

// GoogleTest makes a new fixture object for each test, so the rig's constructor and destructor run
// around each one and clear the shared folders before and after it.
class PreferencesStatusTest : public ::testing::Test {
protected:
    PreferencesTestRig rig;
};

} // namespace

TEST(PreferencesFormatTest, RelativeDates)
{
    // The reference time is passed in and fixed in UTC, so the texts depend neither on the real
    // clock nor on the local time zone.
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);
    // Seconds count back from now, so a positive number lies in the past and -180 lies three
    // minutes ahead. Fractions of the larger unit are dropped: 400 days reads as one year, with
    // the other 35 days left out.
    const struct {
        qint64 secondsAgo;
        const char *text;
    } cases[] = {{0, "now"}, {1, "1 second ago"}, {59, "59 seconds ago"}, {120, "2 minutes ago"},
        {3600, "1 hour ago"}, {86400 * 2, "2 days ago"}, {86400 * 14, "2 weeks ago"}, {86400 * 400, "1 year ago"},
        {-180, "in 3 minutes"}};
    for (const auto &c : cases)
        EXPECT_EQ(PreferencesFormat::relativeDate(now.addSecs(-c.secondsAgo), now), c.text) << c.secondsAgo;
}

TEST(PreferencesFormatTest, NumericVersionComparison)
{
    // Parts compare as numbers, so 1.0.10 is above 1.0.9 although it sorts below it as text, and
    // 1.01 equals 1.1. When one version runs out of parts, the shorter one is lower, hence 1.0
    // below 1.0.0. A suffix also raises the order: 1.0.0-beta counts as above 1.0.0.
    const struct {
        const char *a, *b;
        int order;
    } cases[] = {{"1.0.10", "1.0.9", 1}, {"1.0", "1.0.0", -1}, {"1.0.0", "1.0.0", 0}, {"0.9", "1.0.0", -1},
        {"1.0.1", "1.0.0", 1}, {"2", "10", -1}, {"1.01", "1.1", 0}, {"1.0.0-beta", "1.0.0", 1}};
    for (const auto &c : cases) {
        EXPECT_EQ(PreferencesFormat::compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
        // Swapping the arguments must negate the result, so a comparison that is right in one
        // direction only fails here.
        EXPECT_EQ(PreferencesFormat::compareVersions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
}

TEST_F(PreferencesStatusTest, FolderSizesCountFilesAndFoldersAndMissingIsZero)
{
    const QString root = rig.home.path() + "/tree";
    writeFile(root + "/a.txt", 1000);
    writeFile(root + "/sub/.hidden", 500);
    writeFile(root + "/sub/deeper/b.bin", 2500);
    // A folder entry has a size of its own that depends on the file system, so it is read and not
    // written as a number. The expected total is 1000 + 500 + 2500 = 4000 plus the two subfolders;
    // the root's own entry is not counted, and the dot file is.
    const qint64 folders = QFileInfo(root + "/sub").size() + QFileInfo(root + "/sub/deeper").size();
    EXPECT_EQ(PreferencesStorage::calculateDirectorySize(root), 4000 + folders);
    EXPECT_EQ(PreferencesStorage::calculateDirectorySize(root + "/missing"), 0);

    // Both files must exist before the build, as the labels are read straight after it. The second
    // lies in a folder named Cache but belongs to the history figure, not to the cache figure.
    writeFile(rig.dataPath("Quovell/History/one.json"), 1500);
    writeFile(rig.dataPath("Quovell/Cache/history.json"), 500);
    PreferencesView &view = rig.build();
    // The folder's 1500 bytes and the 500 of history.json give 2000, formatted with one decimal in
    // SI units. The C locale keeps the text the same whatever language the machine uses.
    const qint64 history = PreferencesStorage::calculateDirectorySize(rig.dataPath("Quovell/History")) + 500;
    EXPECT_EQ(view.historyStorageLabel->text(), QLocale::c().formattedDataSize(history, 1, QLocale::DataSizeSIFormat));
    // The rig removed the cache folder when it was constructed, and a missing folder measures
    // zero.
    EXPECT_EQ(view.cacheStorageLabel->text(), "0 bytes");
}

TEST_F(PreferencesStatusTest, PermissionLabels)
{
    // Denied and restricted share one label. A number that matches none of the other rows, here 7,
    // falls back to "Unknown".
    const struct {
        int mic;
        const char *text;
    } cases[] = {{PermissionStatus::authorized, "Granted ✓"}, {PermissionStatus::notDetermined, "Not requested"},
        {PermissionStatus::denied, "Denied ✗"}, {PermissionStatus::restricted, "Denied ✗"}, {7, "Unknown"}};
    PreferencesView &view = rig.build();
    for (const auto &c : cases) {
        rig.permissions.set(PermissionKind::microphone, c.mic);
        // The status changes after the page is built, so the category is shown again to bring the
        // label up to date.
        view.showCategory("Privacy");
        EXPECT_EQ(view.micPermissionLabel->text(), c.text);
    }
    rig.permissions.set(PermissionKind::screenRecording, PermissionStatus::authorized);
    rig.permissions.set(PermissionKind::accessibility, PermissionStatus::denied);
    view.showCategory("Privacy");
    EXPECT_EQ(view.screenPermissionLabel->text(), "Granted ✓");
    // Accessibility has its own wording: the same denied status reads "Not granted" here and not
    // "Denied ✗".
    EXPECT_EQ(view.accessibilityPermissionLabel->text(), "Not granted");
    view.button("Open Settings")->click();
    EXPECT_EQ(rig.paneOpener.opened.size(), 1);
}

TEST_F(PreferencesStatusTest, IntegrationRowsFollowTheProfileReply)
{
    // The body decides, not the HTTP code: the 404 that carries an address still counts as
    // connected. An empty address, a missing user, a user that is text instead of an object, and
    // an HTML page all end as "Not connected".
    const struct {
        FakeReply reply;
        const char *status;
    } cases[] = {
        {FakeReply::json({{"user", QJsonObject{{"email", "x"}}}}), "Connected as x"},
        {FakeReply::json({{"user", QJsonObject{{"email", ""}}}}), "Not connected"},
        {FakeReply::json({{"success", true}}), "Not connected"},
        {FakeReply::json({{"user", "x@y"}}), "Not connected"},
        {FakeReply::json({{"user", QJsonObject{{"email", "a@b.c"}}}}, 404), "Connected as a@b.c"},
        {FakeBackend::htmlErrorPage(502), "Not connected"},
    };
    rig.defaults.setBool("hasGmailAccess", true);
    PreferencesView &view = rig.build();
    for (const auto &c : cases) {
        rig.backend.userProfileReply(c.reply);
        // The build has already caused an exchange on this path, so the count is taken just before
        // the category is shown. Waiting for one more than that waits for this case's request and
        // not for an older one.
        const int asked = rig.backend.peer().endedExchanges(rig.profilePath());
        view.showCategory("Integrations");
        ASSERT_TRUE(rig.backend.peer().waitForExchanges(asked + 1, rig.profilePath()));
        EXPECT_EQ(view.googleStatusLabel->text(), c.status);
    }
    // Gmail follows the hasGmailAccess flag stored before the build, so it stays enabled although
    // the last reply left the Google account unconnected. Nothing is stored for the calendar,
    // which reads "Not connected".
    EXPECT_EQ(view.findChild<QLabel *>("Gmail_status")->text(), "Enabled ✓");
    EXPECT_EQ(view.findChild<QLabel *>("Google Calendar_status")->text(), "Not connected");
    EXPECT_EQ(view.lastSyncedLabel->text(), "Never");
    EXPECT_FALSE(view.button("Sync")->isEnabled());

    // The time is set against the rig's clock, 120 seconds back, which the date formatter words as
    // "2 minutes ago".
    rig.defaults.set("lastSyncTime", rig.clock.now().addSecs(-120));
    view.showCategory("Integrations");
    EXPECT_EQ(view.lastSyncedLabel->text(), "2 minutes ago");

    view.findChild<QAbstractButton *>("manage:Gmail")->click();
    ASSERT_FALSE(rig.posted.isEmpty());
    EXPECT_EQ(rig.posted.last().name, "NavigateToSettings");
    EXPECT_EQ(rig.posted.last().userInfo, (QVariantMap{{"integration", "Gmail"}}));
}

TEST_F(PreferencesStatusTest, UpdateCheckAlertsAndOpensOnlySafeAddresses)
{
    // Replies are compared with the running version, 1.0.0. The https address is opened as given,
    // while the http one and the missing one give way to the fixed download page. A version that
    // is a number instead of text, and an error page, give no usable version: the alert then names
    // only the running one and does not call it the latest. A null address means that nothing may
    // be opened.
    const struct {
        FakeReply reply;
        const char *title;
        const char *text;
        const char *opened;
    } cases[] = {
        {FakeReply::json({{"version", "1.0.1"}, {"downloadUrl", "https://get.example/q"}}), "Update Available",
            "Version 1.0.1 is available. You are running version 1.0.0.", "openURL(https://get.example/q)"},
        {FakeReply::json({{"version", "1.0.10"}, {"downloadUrl", "http://get.example/q"}}), "Update Available",
            "Version 1.0.10 is available. You are running version 1.0.0.", "openURL(https://quovell.app/download)"},
        {FakeReply::json({{"version", "2.0"}}), "Update Available",
            "Version 2.0 is available. You are running version 1.0.0.", "openURL(https://quovell.app/download)"},
        {FakeReply::json({{"version", "1.0.0"}}), "You're Up to Date",
            "You're running the latest version of Quovell (1.0.0).", nullptr},
        {FakeReply::json({{"version", "0.9"}}), "You're Up to Date",
            "You're running the latest version of Quovell (1.0.0).", nullptr},
        {FakeReply::json({{"version", 2}}), "You're Up to Date", "You're running version 1.0.0.", nullptr},
        {FakeBackend::htmlErrorPage(500), "You're Up to Date", "You're running version 1.0.0.", nullptr},
    };
    PreferencesView &view = rig.build();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        rig.backend.appVersionReply(c.reply);
        // The wait below ends as soon as an alert is recorded, so one left from the previous case
        // would end it before this reply has been handled.
        rig.alerts.shown.clear();
        rig.workspace.calls.clear();
        view.button("Check Now")->click();
        // Draining inside the condition lets work handed to the main queue run during the wait; an
        // alert raised from there would otherwise not appear.
        ASSERT_TRUE(waitUntil([&] {
            drainMainQueue();
            return !rig.alerts.shown.isEmpty();
        }));
        EXPECT_EQ(rig.alerts.shown[0].title, c.title);
        EXPECT_EQ(rig.alerts.shown[0].text, c.text);
        EXPECT_EQ(rig.workspace.calls, c.opened ? QStringList{c.opened} : QStringList{});
    }
}

TEST_F(PreferencesStatusTest, ExportWritesTheExactFileWithTodaysLogAndRevealsIt)
{
    const QString logDir = LogFileRedirector::logDirectory();
    ASSERT_FALSE(logDir.isEmpty());
    const QString logPath = PreferencesView::getLogFilePath(rig.clock.now());
    // This is the path the page itself uses for the day on the rig's clock, so a log may already
    // be there. Its contents are kept in memory and written back at the end; if there was none,
    // the file made here is removed.
    QFile log(logPath);
    const bool hadLog = log.exists();
    QByteArray previous;
    if (hadLog && log.open(QIODevice::ReadOnly)) {
        previous = log.readAll();
        log.close();
    }
    // Truncating leaves exactly the two lines below in the file. They end without a line break, so
    // the export has to add the blank line before its next heading.
    ASSERT_TRUE(log.open(QIODevice::WriteOnly | QIODevice::Truncate));
    log.write("line one\nline two");
    log.close();

    rig.defaults.setBool("pref_compactMode", true);
    // This key lacks the pref_ prefix, so it must not appear in the exported text.
    rig.defaults.setString("other", "ignored");
    PreferencesView &view = rig.build();
    const QString target = rig.home.path() + "/export.txt";
    // The fake picker takes its answer from this list, so the path has to be queued before the
    // click.
    rig.filePicker.answers << target;
    view.button("Export")->click();
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return QFile::exists(target);
    }));
    QFile out(target);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(out.readAll());
    // The time is the rig's clock in UTC, which is why the offset is a plain +0000. Preferences
    // are sorted by key, booleans are written as 1 or 0, and a whole double loses its decimals, so
    // 4000.0 reads 4000. The list has 28 lines: the 27 registered defaults and pref_compactMode,
    // which is there only because it was stored above.
    const QString expected = "Quovell Debug Logs\nGenerated: "
        + rig.clock.now().toUTC().toString("yyyy-MM-dd HH:mm:ss") + " +0000\nVersion: 1.0.0\n\nline one\nline two"
        "\n\n=== Preferences ===\n"
        "pref_accentColor: Green\npref_appearance: 0\npref_autoDetectEnd: 1\npref_autoPunctuate: 1\n"
        "pref_compactMode: 1\npref_contextWindow: 4000\npref_dateFormat: MM/DD/YYYY\npref_fontSize: Medium\n"
        "pref_inputSensitivity: 50\npref_modelQuality: Balanced\npref_noiseCancellation: 1\n"
        "pref_playSounds: 1\npref_primaryLanguage: English\npref_saveHistory: 1\npref_sendCrashReports: 1\n"
        "pref_showDockIcon: 1\npref_showEmoji: 1\npref_showInMenuBar: 1\npref_showLiveTranscription: 1\n"
        "pref_showSidebar: 1\npref_speechRate: 1\npref_timeFormat: 12-hour\npref_useLocalASR: 1\n"
        "pref_useLocalLLM: 0\npref_useSystemFont: 1\npref_voiceStyle: Default\npref_voiceVolume: 80\n"
        "pref_windowOpacity: 100\n";
    EXPECT_EQ(text, expected);
    ASSERT_EQ(rig.filePicker.shown.size(), 1);
    EXPECT_TRUE(rig.filePicker.shown[0].request.suggestedName.startsWith("quovell_debug_logs_"));
    EXPECT_TRUE(rig.filePicker.shown[0].request.suggestedName.endsWith(".txt"));
    EXPECT_EQ(rig.workspace.calls, QStringList{"revealFile(" + target + ")"});

    // A target that cannot be written is reported and nothing is revealed.
    rig.workspace.calls.clear();
    // The parent folders do not exist, so the file cannot be opened for writing.
    rig.filePicker.answers << rig.home.path() + "/no/such/folder/export.txt";
    ::testing::internal::CaptureStdout();
    // The failure is reported twice, as an alert and as a printed line, so stdout is captured
    // around the call.
    view.exportLogsClicked();
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return !rig.alerts.shown.isEmpty();
    }));
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(rig.alerts.shown.last().title, "Export Failed");
    EXPECT_FALSE(rig.alerts.shown.last().text.isEmpty());
    EXPECT_NE(printed.find("❌ Failed to export debug logs: "), std::string::npos);
    EXPECT_TRUE(rig.workspace.calls.isEmpty());

    if (hadLog && log.open(QIODevice::WriteOnly | QIODevice::Truncate))
        log.write(previous);
    else if (!hadLog)
        QFile::remove(logPath);
}

TEST_F(PreferencesStatusTest, ClearAllEmptiesTheRealHistoryAndMeasuresZero)
{
    writeFile(rig.dataPath("Quovell/History/old.json"), 4000);
    writeFile(rig.dataPath("Quovell/Cache/history.json"), 800);
    // This file shares a folder with history.json and must survive, which shows that the clearing
    // picks out one file and does not empty the folder.
    writeFile(rig.dataPath("Quovell/Cache/notes.json"), 300);
    DictationHistory::shared().addHistoryEntry("dictation", "hello", "Hello.", "Editor");
    PreferencesView &view = rig.build();
    // The page reports the clearing through this callback. The test uses it to empty the shared
    // in-memory history, which is checked below together with the files.
    view.onHistoryCleared = [] { DictationHistory::shared().clear(); };

    rig.alerts.answers << 1; // Cancel
    view.button("Clear All")->click();
    EXPECT_TRUE(QFile::exists(rig.dataPath("Quovell/Cache/history.json")));
    EXPECT_EQ(rig.alerts.shown.size(), 1);

    // An answer is the position of a button in the alert's list: 0 is Clear and 1 is Cancel.
    rig.alerts.answers << 0;
    view.button("Clear All")->click();
    rig.settle();
    // The three are the cancelled question, the confirmed question and the result, so the checks
    // on the question use index 1 and those on the result index 2.
    ASSERT_EQ(rig.alerts.shown.size(), 3);
    EXPECT_EQ(rig.alerts.shown[1].title, "Clear All History?");
    EXPECT_EQ(rig.alerts.shown[1].text,
        "This will permanently delete the transcription history stored on this device. This action cannot be undone.");
    EXPECT_EQ(rig.alerts.shown[1].buttons, (QStringList{"Clear", "Cancel"}));
    EXPECT_EQ(rig.alerts.shown[2].title, "History Cleared");
    EXPECT_EQ(rig.alerts.shown[2].text, "The transcription history stored on this device has been deleted.");
    EXPECT_FALSE(QFile::exists(rig.dataPath("Quovell/Cache/history.json")));
    EXPECT_TRUE(QFile::exists(rig.dataPath("Quovell/Cache/notes.json")));
    EXPECT_TRUE(QDir(rig.dataPath("Quovell/History")).isEmpty());
    EXPECT_TRUE(DictationHistory::shared().entries().isEmpty());
    EXPECT_EQ(view.historyStorageLabel->text(),
        QLocale::c().formattedDataSize(PreferencesStorage::calculateDirectorySize(rig.dataPath("Quovell/History")), 1,
            QLocale::DataSizeSIFormat));
    EXPECT_EQ(PreferencesStorage::calculateDirectorySize(rig.dataPath("Quovell/History")), 0);
}

TEST_F(PreferencesStatusTest, ClearingRefusesFoldersOutsideItsOwnAndAnUnsetHome)
{
    // The history folder is a link to somewhere else.
    const QString elsewhere = rig.home.path() + "/precious";
    writeFile(elsewhere + "/keep.txt", 10);
    QDir().mkpath(rig.dataPath("Quovell"));
    // The link needs a free place, which it has because the rig removed any History folder when it
    // was constructed.
    ASSERT_TRUE(QFile::link(elsewhere, rig.dataPath("Quovell/History")));
    PreferencesView &view = rig.build();
    rig.alerts.answers << 0;
    view.button("Clear All")->click();
    // The path looks like the application's own folder while its target is elsewhere. The refusal
    // has to come before anything is deleted, as deleting through the link would empty the other
    // folder.
    EXPECT_TRUE(QFile::exists(elsewhere + "/keep.txt"));
    ASSERT_EQ(rig.alerts.shown.size(), 2);
    EXPECT_EQ(rig.alerts.shown[1].title, "Clear Failed");
    EXPECT_TRUE(rig.alerts.shown[1].text.contains("not inside the application's own folders"));

    // No HOME and no XDG variables: nothing is resolved, nothing removed.
    const QByteArray home = qgetenv("HOME");
    // QDir::homePath() falls back to the root directory when HOME is unset, so a cache path built
    // on it would point outside the user's folders. HOME is put back before the first check, so a
    // failed assertion cannot leave it unset for later tests.
    qunsetenv("HOME");
    qunsetenv("XDG_CACHE_HOME");
    rig.alerts.shown.clear();
    view.button("Clear Cache")->click();
    qputenv("HOME", home);
    // There is just one alert because clearing the cache asks no question first.
    ASSERT_EQ(rig.alerts.shown.size(), 1);
    EXPECT_EQ(rig.alerts.shown[0].title, "Clear Failed");
}

TEST_F(PreferencesStatusTest, ClearCacheEmptiesTheCacheFolder)
{
    // The file lies in a subfolder, so removing only the files on the first level would not be
    // enough.
    writeFile(rig.cachePath("Quovell/thumbs/a.png"), 2000);
    PreferencesView &view = rig.build();
    view.button("Clear Cache")->click();
    rig.settle();
    // QDir::isEmpty() is also true for a folder that does not exist, so existence is checked on
    // its own.
    EXPECT_TRUE(QDir(rig.cachePath("Quovell")).exists());
    EXPECT_TRUE(QDir(rig.cachePath("Quovell")).isEmpty());
    ASSERT_EQ(rig.alerts.shown.size(), 1);
    EXPECT_EQ(rig.alerts.shown[0].title, "Cache Cleared");
    EXPECT_EQ(rig.alerts.shown[0].text, "Application cache has been cleared.");
    EXPECT_EQ(view.cacheStorageLabel->text(), "0 bytes");
}

TEST_F(PreferencesStatusTest, ResetRemovesEveryPreferenceRebuildsAndReappliesEverything)
{
    rig.defaults.setString("pref_fontSize", "Large");
    rig.defaults.setBool("pref_alwaysOnTop", true);
    rig.defaults.setString("unrelated", "kept");
    PreferencesView &view = rig.build();
    // The switch is clicked and not merely stored, so the autostart entry is really on before the
    // reset. Only then does the later check show that the reset turns it off.
    static_cast<QCheckBox *>(view.control("pref_launchAtLogin"))->click();
    ASSERT_TRUE(rig.launchAtLogin.enabled);
    EXPECT_EQ(view.controlValue("pref_fontSize"), "Large");
    // Leaves the first category, so that finding "General" afterwards shows that the reset went
    // back to it.
    view.showCategory("Advanced");
    rig.posted.clear();

    rig.alerts.answers << 0;
    view.button("Reset All")->click();
    rig.settle();
    for (const QString &key : rig.defaults.keys())
        EXPECT_FALSE(key.startsWith("pref_")) << key.toStdString();
    EXPECT_EQ(rig.defaults.stringForKey("unrelated"), "kept");
    // With the stored keys gone, font size and model quality show their registered defaults. The
    // two switches have no registered default and read false.
    EXPECT_EQ(view.controlValue("pref_fontSize"), "Medium");
    EXPECT_EQ(view.controlValue("pref_modelQuality"), "Balanced");
    EXPECT_EQ(view.controlValue("pref_launchAtLogin"), false);
    EXPECT_EQ(view.controlValue("pref_alwaysOnTop"), false);
    EXPECT_FALSE(rig.launchAtLogin.enabled);
    EXPECT_EQ(view.currentCategory, "General");
    // The whole reset posts one notification with no key in it, whereas a single change names its
    // key. A listener has to take the missing key to mean that any preference may have changed.
    ASSERT_EQ(rig.changesPosted().size(), 1);
    EXPECT_TRUE(rig.changesPosted()[0].userInfo.isEmpty());
    ASSERT_EQ(rig.alerts.shown.size(), 2);
    EXPECT_EQ(rig.alerts.shown[0].title, "Reset All Preferences?");
    EXPECT_EQ(rig.alerts.shown[1].title, "Preferences Reset");
    EXPECT_EQ(rig.alerts.shown[1].text, "All preferences have been reset to their default values.");
    EXPECT_EQ(view.settingsPanels.size(), 6);
    EXPECT_TRUE(view.historyStorageLabel);
}
