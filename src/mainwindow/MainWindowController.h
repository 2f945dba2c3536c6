#pragma once

#include "calendar/CalendarEvent.h"
#include "core/Scheduler.h"
#include "design/ElidingLabel.h"
#include "design/UserMenu.h"
#include "mainwindow/TabSpec.h"
#include "mainwindow/pages/TabPage.h"
#include "notes/VoiceNote.h"

#include <QAbstractAnimation>
#include <QColor>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CalendarService;
class QAbstractButton;
class QLabel;
class DynamicPanelSlot;
class QWidget;
class ShellPageContext;
class StatusLineRule;
class TabPage;

// The main window's shell: window, sidebar, tab switching, status line and mode badge, compact
// mode, the account look, the results-panel slot and the few fields several tabs share. Each tab
// is a page (src/mainwindow/pages/) listed in the tab table; the shell creates every page at
// set-up, builds one on its first show and refreshes it on every show. A page's own members live
// on the page: reach them through page<T>().
//
// Members other subsystems call (application, preferences applier, voice): setup, showWindow,
// window, rootContentView, mainContent, sidebarView, sidebarWidth, onLoginClicked,
// onLogoutClicked, updateAuthUI, updateStatus, updateDetectedMode, resetDetectedMode,
// navigateToTab, currentView, switchToView, setCompactMode, setSidebarVisible and the shared
// field activeResearchJobId. All are the shell's own; none of them moved to a page. The one
// member kept here that forwards to a page is updateWelcomeMessage (HomePage), which the shell's
// refreshAllData runs.
class MainWindowController : public QObject {
    Q_OBJECT

public:
    // The standard tab table unless a test gives its own. The calendar service is the pages'
    // (through their context) and must outlive the window.
    explicit MainWindowController(CalendarService &calendar);
    MainWindowController(CalendarService &calendar, QList<TabSpec> tabs);
    ~MainWindowController() override;

    CalendarService &calendar() const { return m_calendar; }

    // --- Window shell and lifecycle (MainWindowController.cpp) ---
    void setup();
    // Given, setup() builds Home and Rellumo and starts the first fetches only when the hook calls
    // back (once the signed-in account is known); unset, at once.
    std::function<void(std::function<void()> ready)> waitForAccount;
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
    // The signed-in account's e-mail as every view shows it (AccountState), or nothing for a guest.
    virtual std::optional<QString> signedInEmail() const;

    // --- Sidebar (MainWindowControllerSidebar.cpp) ---
    void setupSidebar(QWidget *root);
    QWidget *createNavItem(const QString &icon, const QString &title, bool isActive, double y, double width);
    // The click action of every sidebar row; a view that is not a row is ignored.
    void navItemClicked(QWidget *view);
    void showUserMenu();
    // The user row's menu once it has been shown.
    UserMenu *userMenu() const { return m_userMenu; }
    void userMenuSettings();
    void userMenuModes();
    void userMenuPreferences();
    void setupHeaderDateLabel();
    void setupTopLeftLogo();
    // The user row shows the stored name, else the signed-in account's e-mail, else Guest, and its
    // initial; true when that changed it. Runs on every change of the account state.
    bool updateUserRow();
    void goHomeFromLogo();

    // --- Tab switching (MainWindowControllerTabs.cpp) ---
    void switchToView(const QString &name);
    void ensureViewLoaded(const QString &name);
    // Callable from any thread: a spoken tab name ("notes", "calendar", ...).
    void navigateToTab(const QString &spoken);
    // The research the agent started in the background becomes the one this window follows.
    void followBackgroundResearch(const QString &researchId);
    // The page of a tab title once it has been built, or nullptr when it is not built (yet) or
    // the title is no tab.
    QWidget *viewForTab(const QString &title) const;
    // The page of a tab title, built or not; nullptr before setup() or for no tab.
    TabPage *pageForTab(const QString &title) const;
    // The page of a type; nullptr before setup() or when the table has no such tab.
    template <class Page>
    Page *page() const
    {
        for (const auto &p : m_pages) {
            if (auto *typed = qobject_cast<Page *>(p.data()))
                return typed;
        }
        return nullptr;
    }
    const QList<TabSpec> &tabs() const { return m_tabs; }

    // --- Status line and mode badge (MainWindowControllerStatus.cpp) ---
    // Callable from any thread; calls take effect on the main queue in call order, under the
    // status line's rule (StatusLineRule).
    void updateStatus(const QString &text, const QColor &color);
    // A long-running job's line, kept while the job runs; callable from any thread.
    void beginStatusJob(const QString &job, const QString &text, const QColor &color);
    void endStatusJob(const QString &job);
    void updateDetectedMode(const QString &mode);
    void resetDetectedMode();
    void setButtonTitle(QAbstractButton *button, const QString &title, const QColor &color);
    QString statusText() const;
    QString statusSymbol() const;

    // --- Fields: the shell ---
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
    Timer homeClockTimer;
    QPointer<QLabel> headerDateLabel;
    // Status line: built by the shell, laid into the Home column by the Home page.
    QPointer<QWidget> statusRow;
    QPointer<QLabel> statusIcon;
    // Cuts a long text with "…"; text() is the whole text.
    QPointer<ElidingLabel> statusLabel;
    QPointer<QWidget> modeBadge;
    QPointer<QLabel> detectedModeLabel;
    // Account look: kept for the account hooks but never placed in a view.
    QPointer<QAbstractButton> authButton;
    QPointer<QLabel> userLabel;
    QPointer<QWidget> connectionStatusView;

    // --- Fields several tabs share ---
    // The results panel: Home lays it out under its cards, the call flow and spoken commands fill
    // it whichever tab is on screen.
    DynamicPanelSlot &resultsPanelSlot() { return *m_resultsPanelSlot; }
    // The events the Calendar tab loaded last (read by trigger polling).
    QList<CalendarEvent> calendarEvents;
    // The device's notes, newest first (filled by the Notes tab, read by Home).
    QList<VoiceNote> notes;
    // The background research being followed: written by the application, polled by Home.
    std::optional<QString> activeResearchJobId;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutRootContent();
    void layoutMainContent();
    // The content area below the date line's strip, where the tab pages lie.
    QRect pageBounds() const;
    void layoutSidebar();
    void layoutNavItem(QWidget *row);
    void layoutStatusRow();
    void setupStatusLine();
    void showStatusLine(const QString &text, const QColor &color);
    void createPages();
    // Builds Home and Rellumo and starts the fetches that ask for the signed-in account's data.
    void loadAccountContent();
    void restyleNavItems(const QString &selectedTitle);
    void finishSwitch(const QString &name, const QList<QPointer<QWidget>> &tabViews);
    // Gives the page just shown the keyboard focus, so that nothing typed reaches the page left.
    void focusShownPage(QWidget *shown, QWidget *left);
    // The page chosen in the user menu shown, or given the keys when it is shown already.
    void openFromUserMenu(const QString &name);
    void removeSwitchCover();

    CalendarService &m_calendar;
    QList<TabSpec> m_tabs;
    std::unique_ptr<DynamicPanelSlot> m_resultsPanelSlot;
    std::unique_ptr<StatusLineRule> m_statusRule;
    std::unique_ptr<ShellPageContext> m_context;
    QHash<QString, QPointer<TabPage>> m_pages;
    QPointer<QWidget> m_userRow;
    QPointer<QWidget> m_navContainer;
    QPointer<UserMenu> m_userMenu;
    QPointer<QAbstractAnimation> m_switchAnimation;
    // The picture of the tab being left while it fades out.
    QPointer<QWidget> m_switchCover;
    // Counts switches, so that only the latest one settles the tab views.
    quint64 m_switchGeneration = 0;
};
