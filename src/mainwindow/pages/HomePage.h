#pragma once

#include "calendar/CalendarEvent.h"
#include "calls/CallOutbox.h"
#include "core/Scheduler.h"
#include "design/WrappingLabel.h"
#include "accounts/ContactRecord.h"
#include "mainwindow/home/DynamicPanelItem.h"
#include "mainwindow/pages/TabPage.h"
#include "notes/VoiceNote.h"
#include "research/ResearchPanelDelegate.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QUrl>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class ClickableRowView;
class DynamicPanelSlot;
class EmbeddedVideoCallView;
class EmailComposeDialog;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QScrollArea;
class ResearchPanelView;

// The Home tab: greeting with the "Latest" button, the shell's status row, the calendar card and the
// quick-action chips, the results panel laid under the cards and the spoken answers of the local
// agent. Frames follow the Home column and are laid out again on every resize.
class HomePage : public TabPage, public ResearchPanelDelegate {
    Q_OBJECT

public:
    explicit HomePage(PageContext &context);
    ~HomePage() override;

    virtual void setupHomeView();
    virtual void refreshHomeView();
    virtual void refreshHomeOnShow();
    // Starts the dashboard's news, notes-summary, briefing, mail, trigger and weather jobs.
    virtual void startAllBackgroundCaches();
    // Writes the greeting: the user's name, else the account's e-mail before its "@", else Guest.
    void updateWelcomeMessage();
    void refreshOnShow() override;

    // The Home column: W = content width − 96 within [520, 900] (upper bound first), centred,
    // left edge at least 24. Only left and width are set.
    static QRect homeColumn(int contentWidth);

    // --- Dashboard ---
    struct QuickActionChip {
        QString icon;
        QString sfSymbol;
        QColor tint;
        QString label;
        QString query;
        // What a press gives, as a screen reader says it: the caption alone would be a sidebar row's.
        QString spokenName;
    };
    static QList<QuickActionChip> quickActionChips();
    // Chip i's frame in a quick-actions card of width C, bottom-left coordinates.
    static QRect chipFrame(int i, int cardWidth);
    // The date line in the user's locale, then three spaces and the weather line when there is one.
    static QString homeDateLine(const QDateTime &now, const std::optional<QString> &weatherOneliner);
    // Today's events of the list, earliest first (stable).
    static QList<CalendarEvent> todaysEvents(const QList<CalendarEvent> &events, const QDateTime &now);

    void setupQuickActionChips();
    void quickActionIconClicked(QAbstractButton *sender);
    void handleQuickAction(const QString &query);
    void showCalendarCardShimmer();
    void updateHomeCalendarCard(const QList<CalendarEvent> &events);
    QWidget *createHomeCard(const QString &title, const QString &icon, const QColor &color, const QRect &frame,
                            bool iconOnly);
    // A row of the calendar card: the time ("All day" for an all-day event) in a column timeWidth
    // wide, the title in the rest of the row.
    QWidget *createHomeEventRow(const CalendarEvent &event, int width = 300, int timeWidth = 70);
    void calendarCardClicked();
    // Stops and drops the shared player's last answer; pauses 0.05 s when there was one. True then.
    bool silenceSpokenAnswer();

    // --- Results panel (the shell's slot) ---
    void showRichDynamicPanel(const QString &title, const QList<DynamicPanelItem> &items);
    // The panel of a failure: its one row says why and tries again; no count badge.
    void showNoticePanel(const QString &title, const DynamicPanelItem &row);
    void showDynamicPanel(const QString &title, const QList<DynamicPanelContent> &content);
    void hideDynamicPanel();
    void closeDynamicPanel();
    ClickableRowView *createRichContentRow(const DynamicPanelItem &item, int width);
    DynamicPanelSlot &panelSlot() const;

    // --- Spoken answers (HomePageSpeech.cpp) ---
    // Plays the agent's speech of the text; completion(true) once playback has started.
    void speakText(const QString &text, std::function<void(bool)> completion = {});
    // The agent's speech of the text, not played; completion on the HTTP client's queue.
    void ttsToData(const QString &text, std::function<void(std::optional<QByteArray>)> completion);
    void playLatestBriefing();
    // Speaks a text composed here with the system voice (a new synthesizer, never awaited). The
    // speaking line, when given, shows while the speech plays; a voice that cannot speak says so
    // on the status line.
    void speakWithSystemVoice(const QString &text, const QString &speakingLine = {});

    // --- Background caches and timers (HomePageCaches.cpp) ---
    void refreshNewsCache();
    void refreshNotesSummaryCache();
    void startLatestBriefingCacheTimer();
    // completion(spoken, one-liner) on the HTTP client's queue; both nothing on failure.
    void fetchWeatherCache(std::function<void(std::optional<QString>, std::optional<QString>)> completion);

    // --- Trigger polling (HomePageTriggers.cpp) ---
    void startTriggerPolling();

    // --- News panel (HomePageNews.cpp) ---
    void showNewsShimmerPanel();
    void showAppleNewsPanel(const QList<DynamicPanelItem> &items);

    // --- Quick actions (HomePageQuickActions.cpp) ---
    // The second chip handler: by a substring of the view's "identifier" property.
    void quickActionChipClicked(QObject *view);

    // --- Background research (HomePageResearch.cpp) ---
    // Asks the agent to start a research and follows the job it reports.
    void startBackgroundResearch(const QString &query);
    // Follows a job the agent has already started: its id, the status, a 5 s poll.
    void followBackgroundResearch(const QString &jobId);
    // <agent>/research/<id as one encoded segment>/status.
    static QUrl researchStatusURL(const QString &jobId);
    // Status requests sent and not yet answered.
    int researchStatusRequestsOut() const { return int(m_researchStatusInFlight.size()); }

    // --- Research side panel (HomePageResearchPanel.cpp) ---
    // Opens a new side panel centred over the Home content and starts its research.
    void showResearchPanel(const QString &query);
    // Fades the side panel out and lets go of it (the panel's close button).
    void hideResearchPanel() override;
    void researchPanelDidComplete(const ResearchSession &session) override;
    // Actions of an input panel held in researchInputPanel: its direct child whose "identifier" is
    // "researchQuery" is the query field.
    void closeResearchInput();
    void voiceResearchInput();
    void startDeepResearch();

    // --- A call answered from the banner, shown on Home (HomePageCall.cpp) ---
    // Frames of the compact call and its panel, bottom-left coordinates of a content area W wide
    // whose calendar card ends at cardBottom (none: no card).
    struct CallOverlayGeometry {
        double panelWidth = 0; // P, the Home column
        double left = 0;       // L
        QRectF video;
        double panelMaxWidth = 0;
    };
    static CallOverlayGeometry callOverlayGeometry(double contentWidth, std::optional<double> cardBottom);
    static QRectF callPanelFrame(double contentWidth, std::optional<double> cardBottom, int rowCount, double maxWidth);
    // The research side panel's frame (Qt coordinates) in a Home content area of that size.
    static QRect researchPanelFrame(const QSize &host);
    void showVideoCallOverlay(const QString &token, const QString &roomName, const QString &callerName);
    void showDynamicPanelWithWidth(const QString &title, const QList<DynamicPanelContent> &content, double maxWidth);
    void handleCallEnded(const std::optional<QString> &audioURL, double duration);
    // Takes the compact call down without ending it (the call service's hide request).
    void hideVideoCallOverlay();
    // The call view could not join: the panel says so and offers Leave.
    void showCallJoinFailed(const QString &reason);
    // A call answered from the banner could not be joined (no call view was placed): Home shows,
    // where the call would have run, the panel that says why, until the user dismisses it.
    void showCallAnswerFailed(const QString &callerName, const QString &reason);
    // Home's notice of the call records: a view of the outbox. It lists every write the outbox
    // keeps, by state and reason, with "Try again" for what waits for the user and "Let them go";
    // with `saved`, it says first that this one reached the backend. With nothing kept and nothing
    // saved it takes itself down. It does not cover a call on Home or its failure panel: it comes
    // back when those go.
    void showCallRecords(const std::optional<CallOutbox::Entry> &saved = std::nullopt);
    // A call's recording that could not be transcribed stays on this machine: the notice says where,
    // and why, beside the records (the next start tries it again).
    void showRecordingNotTranscribed(const QString &audioPath, const QString &callerName, const QString &reason);
    struct UntranscribedRecording {
        QString audioPath, callerName, reason;
    };
    QList<UntranscribedRecording> untranscribedRecordings;
    // Shows on Home, from now on, what the outbox keeps each time that changes for the user (saved
    // runs after a delivery), starting with what it keeps already; the notice reads and acts on
    // this outbox.
    void followCallRecords(CallOutbox &outbox, std::function<void()> saved = {});
    QPointer<CallOutbox> callOutbox; // the outbox followed; none: no notice
    QPointer<EmbeddedVideoCallView> embeddedVideoCallView;
    std::optional<QString> currentCallRoomName;
    std::optional<QString> currentCallCallerName;
    // The post-call road for a recording longer than 5 s; unset, the recording is only kept.
    std::function<void(const QString &audioPath, const QString &roomName, const QString &callerName, double duration)>
        transcribeCallRecording;

    // --- Mail and contacts (HomePageMail.cpp) ---
    // Tries the popup again every 2 s while the cache is empty, at most this many times.
    static constexpr int gmailPopupRetries = 15;
    static constexpr double gmailPopupRetryInterval = 2;
    void fetchRecentEmails();
    void openEmailInGmail(const QString &messageId);
    void connectGmailClicked();
    bool isGmailRetryRunning() const { return m_gmailRetryRunning; }
    // The card drawing: nothing while gmailContainer is empty.
    void showGmailShimmer();
    void showGmailConnectPrompt();
    void displayEmailCards(const QList<QVariantMap> &emails);
    QWidget *createEmailCard(const QVariantMap &email, int width, int height);
    void composeEmailClicked();
    // The sender's identifier "reply_<id>" names the cached message answered.
    void replyEmailClicked(QObject *sender);
    EmailComposeDialog *showComposeEmailPanel(const std::optional<QVariantMap> &replyTo);
    void cancelComposeClicked(QObject *sender);
    void sendEmailClicked(QObject *sender);
    // completion(sent) on the HTTP client's queue (at once when no address can be formed).
    void sendEmail(const QString &to, const QString &subject, const QString &body,
                   const std::optional<QString> &threadId, std::function<void(bool)> completion);
    void summarizeEmailsClicked();
    void fetchContactsForAutocomplete();
    void searchContacts(const QString &query);
    void showContactSuggestions(const QList<ContactRecord> &contacts);
    // The row's identifier (an e-mail) becomes the To text.
    void contactSuggestionClicked(QObject *row);
    // The To field's text changed: local matches, then a search from 2 characters on.
    void composeToTextChanged(QObject *field);

    // --- Hooks the other Home features fill ---
    virtual void refreshLatestBriefingCache(std::function<void()> completion);
    virtual void showLatestNews();
    virtual void showRecentNotes();
    virtual void showTodaySchedule();
    virtual void processQuickAction(const QString &query);
    virtual void checkGmailAccessAndLoadEmails();
    virtual void showGmailPopup();

    // Header and statistics
    QPointer<WrappingLabel> welcomeLabel;
    QPointer<QLabel> streakLabel;
    QPointer<QLabel> wordsLabel;
    QPointer<QLabel> wpmLabel;
    QPointer<QWidget> briefingView;
    bool showingBriefing = false;

    // Dashboard
    QPointer<QWidget> homeContentView;
    QPointer<QAbstractButton> latestButton;
    QPointer<QWidget> homeStatsContainer;
    // The shell's status row, laid into the Home column.
    QPointer<QWidget> homeStatusRow;
    QPointer<QWidget> homeCalendarCard;
    QPointer<QWidget> homeQuickActionsCard;
    QPointer<QWidget> homeCalendarEventsContainer;
    QPointer<QWidget> gmailContainer;
    QList<QPointer<QWidget>> gmailEmailCards;
    bool hasGmailAccess = false;
    QList<QVariantMap> cachedEmails;
    QList<ContactRecord> cachedContacts;
    QPointer<QScrollArea> contactSuggestionsView;
    QPointer<QWidget> contactSuggestionsStack;
    QPointer<QLineEdit> currentToField;
    // Never filled: the panel's scroll view and document live only in the view tree.
    QPointer<QScrollArea> dynamicContentScrollView;
    QPointer<QWidget> dynamicContentContainer;
    // The news rows shown last, kept for the news panel.
    QList<DynamicPanelItem> cachedNewsPanelItems;
    QPointer<ResearchPanelView> researchPanel;
    QPointer<QWidget> researchInputPanel;

    // Background caches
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
    Timer researchPollTimer;
    Timer triggerPollTimer;

protected:
    void evaluateTriggers();
    // One trigger of the agent's reply: text keys, values of any type.
    void handleFiredTrigger(const QVariantMap &trigger);
    // One delayed check of the news cache for the chain whose placeholder had that slot generation.
    void pollForNewsCache(int attemptsRemaining, quint64 panelGeneration);
    // The closable panel a news chain leaves when no headlines came (with the refresh's failure
    // when it had one).
    void showNewsUnavailablePanel(const QString &reason);
    void pollResearchStatus();
    void onBackgroundResearchComplete(const QString &jobId, const QString &query);
    // The notes chip's answer: the notes, or why they could not be loaded (with the cached notes
    // when there are any).
    void presentRecentNotes(const QList<VoiceNote> &notes, const QString &failure);
    // A news refresh ended without headlines: a wait for them ends now with the reason.
    void newsRefreshFailed(const QString &reason);

    void build() override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void layoutColumn();
    // The compact call and a panel of a given width follow the column on resize (HomePageCall.cpp).
    void layoutCallOverlay();
    void layoutCallPanel(QWidget *panel);
    // The "Call Failed" panel with its rows and one button (Leave, Dismiss) that runs `act`.
    void showCallFailurePanel(const QList<DynamicPanelContent> &rows, double maxWidth, const QString &button,
                              std::function<void()> act);
    // The calendar card's bottom edge, bottom-left coordinates of the Home view; none without a card.
    std::optional<double> callCardBottom() const;
    // Height of the greeting at that width: one to two lines of its font, never under 50.
    static int greetingHeight(QLabel *label, int width);
    void layoutChips();
    int cardTop() const;
    void enterCard(QWidget *card, double delay);
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The Home column's frame (Qt coordinates) for a panel hung under the cards; empty without a view.
    QRect panelFrameUnderCards(int maxHeight);
    CallOutbox &records() { return callOutbox ? *callOutbox : CallOutbox::shared(); }
    // A call, or the panel of one that failed, holds Home's panel.
    bool callHoldsThePanel() const;
    // The live panel under the cards, the news placeholder's rows and the research side panel
    // follow the column and the cards.
    void layoutPanels();
    void layoutNewsPlaceholder(QWidget *panel);
    void layoutResearchPanel();
    // The calendar card's rows for its current width.
    void layoutCalendarCard();

    QList<Timer> m_entranceTimers;
    // Delayed first runs and news checks, dropped with the page.
    QList<Timer> m_delayedRuns;
    // Jobs whose status request is still out.
    QSet<QString> m_researchStatusInFlight;
    // Status polls of the followed job that failed in a row.
    int m_failedResearchPolls = 0;
    // The notes chip's latest fetch; an older one's answer is dropped.
    int m_recentNotesFetch = 0;
    // The news wait under way: the placeholder's slot generation and its next check.
    std::optional<quint64> m_newsWaitGeneration;
    Timer m_newsWaitCheck;
    // Mail popup retries and contact searches.
    void scheduleGmailRetry(int attempt);
    // The status line's count of the cached mails, where the popup said they were loading.
    void showEmailCount();
    Timer m_gmailRetryTimer;
    bool m_gmailRetryRunning = false;
    // The panel slot's generation when the running chain began.
    quint64 m_gmailChainPanelGeneration = 0;
    quint64 m_contactSearchGeneration = 0;
    // How far a two-line greeting pushes the rows under it.
    int m_greetingShift = 0;
    // The height cap of the last frame asked for under the cards.
    int m_askedPanelMaxHeight = 440;
    // The events the calendar card shows, laid out again when the card's width changes.
    QList<CalendarEvent> m_cardEvents;
    bool m_cardShowsEvents = false;
};
