#pragma once

#include "platform/AudioDevices.h"

#include <QColor>
#include <QDateTime>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

class HoverRowView;
class NetworkSession;
class QAbstractButton;
class QJsonObject;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class UserDefaults;

// The Preferences page: every "pref_" setting in six categories, each stored in the user defaults
// and announced with "PreferencesChanged", plus storage, permission and account status and the
// maintenance actions (clear, export, reset, update check). Main thread only, except the folder
// measurement.
class PreferencesView : public QWidget {
    Q_OBJECT

public:
    static inline const QString appVersion = QStringLiteral("1.0.0");
    static inline const QString sampleSentence =
        QStringLiteral("Hello! This is a test of the voice settings. The quick brown fox jumps over the lazy dog.");

    struct Theme {
        static QColor bgPrimary() { return QColor::fromRgbF(0.98f, 0.98f, 0.99f); }
        static QColor bgCard() { return Qt::white; }
        static QColor textPrimary() { return QColor::fromRgbF(0.15f, 0.15f, 0.15f); }
        static QColor textSecondary() { return QColor::fromRgbF(0.45f, 0.45f, 0.45f); }
        static QColor textMuted() { return QColor::fromRgbF(0.6f, 0.6f, 0.6f); }
        static QColor accent() { return QColor::fromRgbF(0.2f, 0.7f, 0.45f); }
        static QColor border() { return QColor::fromRgbF(0.9f, 0.9f, 0.9f); }
        static QColor success() { return QColor::fromRgbF(0.2f, 0.7f, 0.3f); }
        static QColor warning() { return QColor::fromRgbF(0.95f, 0.6f, 0.1f); }
        static QColor systemRed() { return QColor::fromRgbF(1.0f, 0.23f, 0.19f); }
        static QColor systemBlue() { return QColor::fromRgbF(0.0f, 0.48f, 1.0f); }
    };

    PreferencesView(UserDefaults &defaults, NetworkSession &session, QWidget *parent = nullptr);
    ~PreferencesView() override;

    // Text of the page: pixel size, colour and weight (400 regular … 700 bold).
    static void styleText(QWidget *widget, int pixelSize, const QColor &color, int weight = 400);
    // The application's appearance for a segment index (0 light, 1 dark, other: the desktop's).
    // Set by the application; until then only the announcement carries the change.
    static void setAppearanceApplier(std::function<void(int)> applier);
    // Run after "Clear All" removed the stored history: the window empties the history it shows.
    std::function<void()> onHistoryCleared;
    // Waits for the language-model key writes handed to the key store (tests).
    static void waitForKeyStoreWrites();

    void loadSavedPreferences();
    void showCategory(const QString &title);
    void categoryClicked(QAbstractButton *button);

    // Change handlers; each reads the key from the sender's object name.
    void toggleChanged(QAbstractButton *sender);
    void dropdownChanged(QWidget *sender);
    void sliderChanged(QWidget *sender);
    void segmentChanged(QWidget *sender);
    void controlTextDidChange(QLineEdit *field);
    void controlTextDidEndEditing(QLineEdit *field);
    void launchAtLoginChanged(QAbstractButton *sender);
    void dockIconChanged(QAbstractButton *sender);
    void alwaysOnTopChanged(QAbstractButton *sender);
    void windowOpacityChanged(QWidget *sender);
    void appearanceChanged(QWidget *sender);
    void debugModeChanged(QAbstractButton *sender);
    void testVoiceClicked();

    // Status and maintenance.
    void updateStorageInfo();
    void updatePermissionStatus();
    void updateIntegrationStatus();
    void openSystemPrefs();
    void clearHistoryClicked();
    void clearCacheClicked();
    void manageIntegration(QAbstractButton *button);
    void syncNowClicked();
    void exportLogsClicked();
    static QString getLogFilePath(const QDateTime &now);
    void resetDefaultsClicked();
    void checkUpdatesClicked();

    // "Default" and the names of the devices with streams of the scope.
    static QStringList audioDeviceNames(const QList<AudioDeviceInfo> &devices, AudioDeviceScope scope);
    QStringList getAvailableVoices() const;

    // The "Connected as …" / "Not connected" text for a profile reply body.
    static QString integrationStatusText(const QByteArray &body);

    // Fields of the page (tests read them).
    QPointer<QScrollArea> scrollView;
    QPointer<QWidget> contentView;
    QString currentCategory = QStringLiteral("General");
    QList<QAbstractButton *> categoryButtons;
    QMap<QString, QWidget *> settingsPanels;
    QPointer<QLabel> historyStorageLabel, cacheStorageLabel;
    QPointer<QLabel> micPermissionLabel, screenPermissionLabel, accessibilityPermissionLabel;
    QPointer<QLabel> lastSyncedLabel;
    QPointer<QLabel> googleStatusLabel;

    // The control bound to a key, or the value label "<key>_label".
    QWidget *control(const QString &key) const;
    // The control's value as it would be stored.
    QVariant controlValue(const QString &key) const;
    // The button of a row without a key ("Clear All", "Sync", "Export" …).
    QAbstractButton *button(const QString &title) const;

private:
    static std::function<void(int)> &appearanceHook();
    void setupUI();
    QWidget *createHeader();
    QWidget *createSidebar();
    QAbstractButton *createCategoryButton(const QString &title, const QString &symbol);
    void buildPanels();
    QWidget *buildPanel(const QString &category);
    void addCategoryRows(QWidget *panel, const QString &category, const QString &section);

    QWidget *createSettingsPanel();
    void addSectionHeader(QWidget *panel, const QString &title);
    HoverRowView *createSettingRow(const QString &title, int height);
    void addToggleSetting(QWidget *panel, const QString &title, const QString &key, bool defaultValue,
        void (PreferencesView::*action)(QAbstractButton *) = nullptr);
    void addDropdownSetting(QWidget *panel, const QString &title, const QStringList &options, const QString &key);
    void addSliderSetting(QWidget *panel, const QString &title, double minimum, double maximum, const QString &key,
        double defaultValue, bool showValue, void (PreferencesView::*action)(QWidget *) = nullptr);
    void addSegmentedSetting(QWidget *panel, const QString &title, const QStringList &options, const QString &key,
        void (PreferencesView::*action)(QWidget *) = nullptr);
    void addShortcutSetting(QWidget *panel, const QString &title, const QString &shortcut);
    void addInfoRow(QWidget *panel, const QString &title, const QString &value);
    QLabel *addDynamicInfoRow(QWidget *panel, const QString &title, const QString &value);
    QAbstractButton *addButtonSetting(QWidget *panel, const QString &title, const QString &buttonTitle,
        void (PreferencesView::*action)(), bool destructive);
    void addTextFieldSetting(QWidget *panel, const QString &title, const QString &placeholder, const QString &key,
        bool secure);
    void addIntegrationRow(QWidget *panel, const QString &symbol, const QString &title, const QString &status,
        const QColor &color);
    QLabel *addDynamicIntegrationRow(QWidget *panel, const QString &symbol, const QString &title,
        const QString &status, const QColor &color);
    void addRow(QWidget *panel, QWidget *row);

    // Reads the devices on the waiting pool and fills both device menus on the main thread.
    void loadAudioDevices();
    void showAudioDevices(const QList<AudioDeviceInfo> &devices);
    void announce(const QString &key, const QVariant &value);
    void announceWithoutValue(const QString &key);
    void setSliderLabel(QWidget *slider, const QString &key, double value);
    void storeFieldText(QLineEdit *field);
    // Clears the history folder, the cached history reply and the in-memory list.
    bool clearHistory(QString *error);
    void showClearFailed(const QString &reason);
    void openUpdatePage(const QJsonObject &reply);

    UserDefaults &m_defaults;
    NetworkSession &m_session;
    QPointer<QVBoxLayout> m_contentLayout;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
