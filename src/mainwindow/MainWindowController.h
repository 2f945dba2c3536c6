#pragma once

#include "core/HistoryEntry.h"
#include "core/Scheduler.h"
#include "core/UserStats.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QAbstractAnimation>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class AudioRecorder;
class QAbstractAnimation;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QScrollArea;
class QWidget;

// The one object behind the main window: the window shell (sidebar, tabs, status line) and the
// state of every tab. Each tab area keeps its operations in its own source file
// (MainWindowController<Area>.cpp); this header declares them all.
class MainWindowController : public QObject {
    Q_OBJECT

public:
    enum class CalendarViewMode { day, week };
    enum class GoogleAuthOperation { none, connecting, disconnecting };

    MainWindowController();
    ~MainWindowController() override;

    // --- Window shell and lifecycle (MainWindowController.cpp) ---
    void setup();
    // Brings the window to the front as the active window.
    void showWindow();
    void setCompactMode(bool compact);
    void setSidebarVisible(bool visible);
    // Callable from any thread; the work runs later on the main queue.
    void updateAuthUI();
    void refreshAllData();
    void updateWelcomeMessage();
    void authButtonClicked();
    void userMenuSignOut();

    // --- Sidebar (MainWindowControllerSidebar.cpp) ---
    void setupSidebar(QWidget *root);
    QWidget *createNavItem(const QString &icon, const QString &title, bool isActive, double y, double width);
    // The click action of every sidebar row; a view that is not a row is ignored.
    void navItemClicked(QWidget *view);
    void showUserMenu();
    void userMenuSettings();
    void userMenuModes();
    void userMenuPreferences();
    void setupHeaderDateLabel();
    void setupTopLeftLogo();
    void goHomeFromLogo();

    // --- Tab switching (MainWindowControllerTabs.cpp) ---
    void switchToView(const QString &name);
    void ensureViewLoaded(const QString &name);
    // Callable from any thread: a spoken tab name ("notes", "calendar", ...).
    void navigateToTab(const QString &spoken);
    // The research the agent started in the background becomes the one this window follows.
    void followBackgroundResearch(const QString &researchId);
    void setupModesView();
    // The view of a tab title, or nullptr when it does not exist (yet) or the title is no tab.
    QWidget *viewForTab(const QString &title) const;

    // --- Status line and mode badge (MainWindowControllerStatus.cpp) ---
    // Callable from any thread; calls take effect on the main queue in call order.
    void updateStatus(const QString &text, const QColor &color);
    void updateDetectedMode(const QString &mode);
    void resetDetectedMode();
    void setButtonTitle(QAbstractButton *button, const QString &title, const QColor &color);
    QString statusText() const;
    QString statusSymbol() const;

    // --- Tab areas. Each starts as a placeholder page until its area builds the real one. ---
    // Home (MainWindowControllerHome.cpp)
    virtual void setupHomeView();
    virtual void refreshHomeView();
    virtual void refreshHomeOnShow();
    virtual void startAllBackgroundCaches();
    // Rellumo (MainWindowControllerRellumo.cpp)
    virtual void setupRellumoView();
    // Research (MainWindowControllerResearch.cpp)
    virtual void setupResearchView();
    virtual void reloadResearchHistory();
    // Calls (MainWindowControllerCalls.cpp)
    virtual void setupCallsView();
    virtual void reloadCallHistory();
    // Calendar (MainWindowControllerCalendar.cpp)
    virtual void setupCalendarView();
    virtual void refreshCalendarEvents();
    // Notes (MainWindowControllerNotes.cpp)
    virtual void setupNotesView();
    virtual void refreshNotes();
    virtual void updateNotesView();
    // History and statistics (MainWindowControllerHistory.cpp)
    virtual void setupHistoryView();
    virtual void fetchHistoryFromServer();
    virtual void updateHistoryView();
    virtual void refreshStats();
    virtual void updateStatsDisplay();
    // Personality and modes (MainWindowControllerPersonality.cpp)
    virtual void setupPersonalityView();
    virtual void refreshPersonalityView();
    virtual void fetchAndDisplayArchetype();
    virtual QWidget *createModesView();
    // Settings, preferences and the account (MainWindowControllerSettings.cpp)
    virtual void setupSettingsView();
    virtual void refreshSettingsView();
    virtual void updateQuovellAccountUI();
    virtual void linkQuovellAccountToDevice();
    virtual QWidget *createPreferencesView();
    // The signed-in account of the identity service: its e-mail, or nothing when signed out.
    virtual std::optional<QString> signedInEmail() const;
    // Developer tabs (MainWindowControllerDiagnostics.cpp)
    virtual QWidget *createTerminalView();
    virtual QWidget *createLogsView();
    virtual void focusTerminal();
    virtual void refreshLogs();

    // --- Fields ---
    // Window shell
    QPointer<QWidget> window;
    QPointer<QWidget> rootContentView;
    std::function<void()> onLoginClicked;
    std::function<void()> onLogoutClicked;
    QString currentView = QStringLiteral("Home");
    QList<QPair<QPointer<QWidget>, QString>> navItems;
    QPointer<QWidget> mainContent;
    QPointer<QWidget> sidebarView;
    const double sidebarWidth = 180;
    std::optional<QSize> nonCompactContentSize;
    QPointer<QWidget> topLeftLogoView;
    QPointer<QWidget> briefingView;
    bool showingBriefing = false;

    // Tab views, created on first use
    QPointer<QWidget> homeContentView;
    QPointer<QWidget> settingsContentView;
    QPointer<QWidget> personalityContentView;
    QPointer<QWidget> notesContentView;
    QPointer<QWidget> calendarContentView;
    QPointer<QWidget> modesContentView;
    QPointer<QWidget> callsContentView;
    QPointer<QWidget> historyContentView;
    QPointer<QWidget> researchContentView;
    QPointer<QWidget> terminalContentView;
    QPointer<QWidget> logsContentView;
    QPointer<QWidget> rellumoContentView;
    QPointer<QWidget> preferencesContentView;

    // Calls
    QPointer<QWidget> videoCallOverlay;
    QPointer<QWidget> embeddedVideoCallView;
    std::optional<QString> currentCallRoomName;
    std::optional<QString> currentCallCallerName;

    // Calendar tab (its event list joins when the calendar records land)
    QPointer<QScrollArea> calendarScrollView;
    QPointer<QWidget> calendarContainer;
    QPointer<QLabel> calendarDateLabel;
    QDateTime selectedCalendarDate;
    QSet<QString> expandedCalendarEventIds;
    CalendarViewMode calendarViewMode = CalendarViewMode::day;
    QPointer<QWidget> calendarViewControl;
    QPointer<QWidget> calendarWeekView;
    QPointer<QWidget> calendarGridView;
    QPointer<QWidget> calendarPopover;

    // Notes tab (the note list joins when the notes records land)
    QPointer<QScrollArea> notesScrollView;
    QPointer<QWidget> notesContainer;
    QPointer<QAbstractButton> noteRecordButton;
    QPointer<QWidget> noteRecordingIndicator;
    bool isRecordingNote = false;
    std::unique_ptr<AudioRecorder> noteAudioRecorder;
    QSet<QString> expandedNoteIds;
    QPointer<QWidget> activeEditNoteSheet;

    // Personality tab
    QPointer<QWidget> personalityTestView;
    QPointer<QWidget> personalityResultView;
    bool isShowingTest = false;

    // Home header, statistics, status line and account labels
    QPointer<QLabel> welcomeLabel;
    QPointer<QLabel> streakLabel;
    QPointer<QLabel> wordsLabel;
    QPointer<QLabel> wpmLabel;
    QPointer<QLabel> statusIcon;
    QPointer<QLabel> statusLabel;
    QPointer<QWidget> modeBadge;
    QPointer<QLabel> detectedModeLabel;
    QPointer<QAbstractButton> authButton;
    QPointer<QLabel> userLabel;

    // History tab
    QList<HistoryEntry> historyEntries;
    QPointer<QScrollArea> historyScrollView;
    QPointer<QWidget> historyContainer;
    QString historySearchQuery;
    QSet<QUuid> expandedHistoryEntries;

    // Home dashboard
    QPointer<QWidget> homeStatsContainer;
    QPointer<QWidget> homeStatusRow;
    QPointer<QWidget> homeCalendarCard;
    QPointer<QWidget> homeQuickActionsCard;
    QPointer<QWidget> homeCalendarEventsContainer;
    QPointer<QWidget> gmailContainer;
    QList<QPointer<QWidget>> gmailEmailCards;
    bool hasGmailAccess = false;
    QList<QVariantMap> cachedEmails;
    QList<QVariantMap> cachedContacts;
    QPointer<QScrollArea> contactSuggestionsView;
    QPointer<QWidget> contactSuggestionsStack;
    QPointer<QLineEdit> currentToField;
    QPointer<QWidget> dynamicContentPanel;
    QPointer<QScrollArea> dynamicContentScrollView;
    QPointer<QWidget> dynamicContentContainer;
    QPointer<QLabel> dynamicContentTitle;
    QPointer<QAbstractButton> dynamicContentCloseButton;
    bool dynamicContentVisible = false;
    QPointer<QWidget> researchPanel;
    QPointer<QWidget> researchInputPanel;
    Timer homeClockTimer;
    QPointer<QLabel> headerDateLabel;
    std::optional<QString> cachedNewsSpeechText;
    std::optional<QByteArray> cachedNewsAudioData;
    Timer newsRefreshTimer;
    bool isNewsCacheLoading = false;
    std::optional<QString> cachedNotesSummary;
    std::optional<QByteArray> cachedNotesSummaryAudio;
    Timer notesSummaryRefreshTimer;
    std::optional<QString> cachedLatestBriefingText;
    std::optional<QByteArray> cachedLatestBriefingAudio;
    Timer latestBriefingRefreshTimer;
    bool isLatestBriefingLoading = false;
    std::optional<QString> cachedWeatherSpoken;
    std::optional<QString> cachedWeatherOneliner;
    Timer weatherRefreshTimer;
    std::optional<QString> activeResearchJobId;
    Timer researchPollTimer;
    Timer triggerPollTimer;

    // Settings tab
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
    QPointer<QLabel> personalityArchetypeLabel;
    QPointer<QScrollArea> settingsScrollView;
    QPointer<QWidget> settingsScrollContainer;
    QPointer<QLineEdit> settingsNameField;
    QPointer<QLabel> settingsStreakCard;
    QPointer<QLabel> settingsWordsCard;
    QPointer<QLabel> settingsWPMCard;
    QPointer<QLabel> settingsSessionsCard;
    QPointer<QWidget> settingsModeHistogramView;
    QPointer<QLabel> settingsPersonalityStatusLabel;

    // Modes and connection
    QPointer<QWidget> modesView;
    QPointer<QWidget> connectionStatusView;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutRootContent();
    void layoutMainContent();
    void layoutSidebar();
    void restyleNavItems(const QString &selectedTitle);
    void refreshTabOnShow(const QString &name);
    void finishSwitch(const QString &name, const QList<QPointer<QWidget>> &tabViews);
    // Adds a tab view to the content area, filling it and hidden.
    void addTabView(QWidget *view, bool hidden = true);
    QPointer<QWidget> *tabField(const QString &title);

    QPointer<QWidget> m_userRow;
    QPointer<QWidget> m_navContainer;
    QPointer<QAbstractAnimation> m_switchAnimation;
    // Counts switches, so that only the latest one settles the tab views.
    quint64 m_switchGeneration = 0;
};
