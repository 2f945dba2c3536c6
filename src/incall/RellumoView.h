#pragma once

#include "core/Scheduler.h"
#include "incall/RLAttachedFile.h"
#include "incall/RLAudioEngineDelegate.h"
#include "incall/RLAudioNotices.h"
#include "incall/RLContextPanelDelegate.h"
#include "incall/RLRellumoUseCase.h"
#include "incall/RLSessionManagerDelegate.h"
#include "incall/RLTranscriberDelegate.h"
#include "incall/RellumoChatViewDelegate.h"

#include <QColor>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class ElidingLabel;
class QLabel;
class QPushButton;
class QCheckBox;
class QVBoxLayout;
class RLCompanionPanel;
class RLFeedbackWidget;
class RellumoAudioEngine;
class RellumoChatView;
class RellumoDocumentCache;
class RellumoSessionManager;
class RellumoTranscriber;
class RellumoPromptEditor;
class RellumoSessionFiles;
class RellumoSessionHistory;
struct NetworkResult;

// The in-call assistant screen (the Rellumo tab): starts and stops the capture of both sides of a
// conversation, keeps the backend session, shows the call as a chat, runs the live-context cycle
// every 3 s and hosts the companion column (context panel) above the behavioural profile card.
class RellumoView : public QWidget,
                    public RLAudioEngineDelegate,
                    public RLTranscriberDelegate,
                    public RLSessionManagerDelegate,
                    public RellumoChatViewDelegate,
                    public RLContextPanelDelegate {
    Q_OBJECT

public:
    static inline const QString enabledKey = QStringLiteral("RL_RellumoEnabled");
    static inline const QString useCaseKey = QStringLiteral("RL_UseCase");
    static constexpr double refreshInterval = 3.0;
    static constexpr double firstRefreshDelay = 2.0;
    static constexpr double liveContextTimeout = 30.0;
    // Stop waits this long at most for transcriptions already handed out before ending the session;
    // longer than the speech service's time-out.
    static constexpr double lastWordsWait = 35.0;
    static constexpr int transcriptWindow = 12;

    // engine: a capture engine of the caller's (tests); a new one when null.
    explicit RellumoView(std::shared_ptr<RellumoAudioEngine> engine = nullptr, QWidget *parent = nullptr);
    ~RellumoView() override;

    // The companion column (context panel) and the profile card are placed by the application.
    QWidget *companionColumn() const { return m_companionColumn; }
    void setCompanionContent(QWidget *content);
    QWidget *profileCard() const { return m_profileCard; }
    void setProfileCardContent(QWidget *content);
    // The panel and the floating widget the screen drives; held weakly. The screen becomes the
    // panel's delegate until it goes or another panel is set.
    void setContextPanel(std::weak_ptr<RLCompanionPanel> panel);
    void setFeedbackWidget(std::weak_ptr<RLFeedbackWidget> widget);
    // Shown when no sound server is reachable; capture stays off.
    void showSystemAudioUnavailable();

    // Actions.
    void startCapture();
    void stopCapture();
    void newSessionClicked();
    void rellumoToggled(bool on);
    void editPromptClicked();
    void openSessionFiles();
    void showSessionHistory();

    // The live-context cycle.
    void refreshLiveContext();
    QString transcriptWindowText() const;
    void fetchContactContext(const QString &email, const QString &name);

    // Context panel callbacks.
    void contextPanelDidSelectContact(const QString &email, const QString &name);
    void contextPanelDidUpdateContextFilters(const QMap<QString, bool> &filters);
    void contextPanelDidClearContact() {}
    void contextPanelDidSelectContact(RellumoContextPanel &, const QString &email, const QString &name) override
    {
        contextPanelDidSelectContact(email, name);
    }
    void contextPanelDidUpdateContextFilters(RellumoContextPanel &, const QMap<QString, bool> &filters) override
    {
        contextPanelDidUpdateContextFilters(filters);
    }
    void contextPanelDidClearContact(RellumoContextPanel &) override { contextPanelDidClearContact(); }

    // Engine, transcriber, session manager and chat callbacks.
    void audioEngineDidSegmentAudio(RellumoAudioEngine *, const QByteArray &segment, RLAudioChannel channel) override;
    void audioEngineDidStartCapture(RellumoAudioEngine *, RLAudioChannel channel) override;
    void audioEngineDidLoseSystemAudio(RellumoAudioEngine *, const QString &reason) override;
    void audioEngineDidLoseMicrophone(RellumoAudioEngine *, const QString &reason) override;
    void transcriberDidTranscribe(RellumoTranscriber *, const QString &text, RLAudioChannel channel,
                                  const RLTranscriptionMetadata &metadata) override;
    void transcriberDidFail(RellumoTranscriber *, RLAudioChannel channel, const QString &error) override;
    void sessionManagerDidLoadTranscripts(RellumoSessionManager *, const QJsonArray &transcripts,
                                          const QString &sessionId) override;
    void sessionManagerDidUpdateFiles(RellumoSessionManager *, const QList<RLAttachedFile> &files) override;
    void sessionManagerDidLoadHistory(RellumoSessionManager *, const QJsonArray &sessions) override;
    void sessionManagerDidFailToLoadHistory(RellumoSessionManager *, const QString &reason) override;
    void sessionManagerDidStartSession(RellumoSessionManager *, const QString &sessionId) override;
    void sessionManagerIsWaitingToStartSession(RellumoSessionManager *, const QString &reason) override;
    void sessionManagerDidFailToStartSession(RellumoSessionManager *, const QString &reason) override;
    void sessionManagerDidDropTranscripts(RellumoSessionManager *, const QString &what) override;
    void chatViewDidRequestPin(RellumoChatView *, const RLChatMessage &message) override;
    void chatViewDidCopyMessage(RellumoChatView *, const RLChatMessage &message) override;

    // State, read by tests and the other parts of the screen.
    bool isCapturing() const { return m_isCapturing; }
    bool isStarting() const { return m_isStarting; }
    bool isRellumoEnabled() const { return m_isRellumoEnabled; }
    RLRellumoUseCase rellumoUseCase() const { return m_rellumoUseCase; }
    void setRellumoUseCase(RLRellumoUseCase useCase);
    // A use case saved in the prompt editor becomes the active one ("📝 <name>", "Mode: <name>").
    void applySavedUseCase(RLRellumoUseCase useCase);
    // Builds and shows one prompt editor window.
    RellumoPromptEditor *showPromptEditor();
    RellumoPromptEditor *lastPromptEditor() const;
    const QMap<QString, bool> &contextFilters() const { return m_contextFilters; }
    bool isFeedbackRequestInFlight() const { return m_isFeedbackRequestInFlight; }
    size_t lastTranscriptHash() const { return m_lastTranscriptHash; }
    bool hasRefreshTimer() const { return m_contextRefreshTimer && m_contextRefreshTimer->isValid(); }
    bool isSessionEndPending() const { return m_sessionEndPending; }
    QString statusText() const;
    QColor statusColor() const { return m_statusColor; }
    void setStatus(const QString &text, const QColor &color);
    RellumoChatView *chatView() const { return m_chatView; }
    RellumoSessionManager &sessionManager() const { return *m_sessionManager; }
    RellumoAudioEngine &audioEngine() const { return *m_audioEngine; }
    RellumoTranscriber &transcriber() const { return *m_transcriber; }
    RellumoDocumentCache &documentCache() const { return *m_documentCache; }
    QPushButton *startButton() const { return m_startButton; }
    QPushButton *stopButton() const { return m_stopButton; }
    QPushButton *modeSelectorButton() const { return m_modeSelectorButton; }
    QPushButton *filesButton() const { return m_filesButton; }
    QPushButton *sessionsButton() const { return m_sessionsButton; }
    QCheckBox *rellumoToggle() const { return m_rellumoToggle; }
    QLabel *attachedFilesLabel() const { return m_attachedFilesLabel; }
    // The lasting line that says the other side cannot be heard; hidden while it can.
    QLabel *audioNoticeLabel() const { return m_audioNoticeLabel; }
    // Clears the live-context bookkeeping and both document caches (new or restored session).
    void resetLiveContextState();
    // The snapshot body sent when a session ends: {"sessionId", "feedbackSnapshot"}.
    QJsonObject feedbackSnapshot() const;
    void refreshAttachedFilesLabel();
    RellumoSessionFiles &sessionFiles() const { return *m_sessionFiles; }
    RellumoSessionHistory &sessionHistory() const { return *m_sessionHistory; }
    // Local files the user just attached: recorded for the current session (or the next one).
    void noteLocalFilesAttached();
    // Restoring a past session: the screen's session state is cleared, then the parts applied.
    void clearForRestore();
    void showRestoredUseCase(RLRellumoUseCase useCase);
    void restoreContact(const QString &email, const QString &name);
    void restoreFeedback(const QJsonObject &feedback);
    // The recorded language-model key provider (tests replace it).
    std::function<QString()> apiKeyProvider;

    QPushButton *createButton(const QString &title, const QColor &color);

private:
    void loadRellumoPreferences();
    void persistRellumoPreferences();
    void wireUpDelegates();
    void setupHeader(QVBoxLayout *layout);
    void setupControls(QVBoxLayout *layout);
    void setupMainContent(QVBoxLayout *layout);
    void saveSessionFeedbackSnapshot();
    void forgetConversationInService();
    void scheduleRefreshTimer();
    void stopRefreshTimer();
    void setCaptureButtons(bool capturing);
    void setModeButtonEnabled(bool enabled);
    void updateModeButtonTitle();
    void finishDeferredEnd();
    void checkDeferredEnd();
    void handleLiveContextReply(const NetworkResult &result, const QJsonArray &documents, const QJsonObject &filters,
                                quint64 conversation);
    QJsonArray pinnedItemsArray() const;

    std::shared_ptr<RellumoAudioEngine> m_audioEngine;
    std::shared_ptr<RellumoTranscriber> m_transcriber;
    std::shared_ptr<RellumoSessionManager> m_sessionManager;
    bool m_sessionWasWaiting = false; // the current session's start had to wait for the backend
    std::unique_ptr<RellumoDocumentCache> m_documentCache;
    std::unique_ptr<RellumoSessionFiles> m_sessionFiles;
    std::unique_ptr<RellumoSessionHistory> m_sessionHistory;
    std::shared_ptr<RellumoView> m_self; // non-owning; delegates and closures hold it weakly
    std::weak_ptr<RLCompanionPanel> m_panel;
    std::weak_ptr<RLFeedbackWidget> m_feedbackWidget;

    RellumoChatView *m_chatView = nullptr;
    QWidget *m_companionColumn = nullptr;
    QWidget *m_profileCard = nullptr;
    QWidget *m_controlsContainer = nullptr;
    QLabel *m_noticeLabel = nullptr;
    QLabel *m_audioNoticeLabel = nullptr;
    // What the notice line says of each side; each stays until that side is back or Stop.
    RLAudioNotices m_audioNotices;
    void sideHeardAgain(RLAudioChannel channel);
    // The running capture's status line; while its session waits for the backend it says nothing is saved yet.
    void showCapturing();
    // The floating widget's waiting line: "Can't hear either side" while neither side is heard.
    void tellWidgetWhatIsHeard();
    bool m_widgetNotHearing = false;
    QPushButton *m_startButton = nullptr;
    QPushButton *m_stopButton = nullptr;
    QPushButton *m_newSessionButton = nullptr;
    QPushButton *m_filesButton = nullptr;
    QPushButton *m_sessionsButton = nullptr;
    QPushButton *m_modeSelectorButton = nullptr;
    QCheckBox *m_rellumoToggle = nullptr;
    ElidingLabel *m_statusLabel = nullptr;
    QLabel *m_attachedFilesLabel = nullptr;
    QPointer<RellumoPromptEditor> m_lastPromptEditor;
    QColor m_statusColor;

    bool m_isCapturing = false;
    bool m_isStarting = false;
    bool m_isRellumoEnabled = true;
    RLRellumoUseCase m_rellumoUseCase = RLRellumoUseCase::salesCall;
    QMap<QString, bool> m_contextFilters;
    Timer m_contextRefreshTimer;
    Timer m_firstRefreshTimer;
    std::optional<double> m_lastFeedbackRequestAt; // uptime
    bool m_isFeedbackRequestInFlight = false;
    size_t m_lastTranscriptHash = 0;
    // Counts the conversations and captures the screen has let go of; a reply shows only in the one
    // it was asked in.
    quint64 m_conversationGeneration = 0;
    // The other side has been heard since its capture last (re)started or was lost.
    bool m_systemHeard = false;

    int m_pendingTranscriptions = 0;
    bool m_sessionEndPending = false;
    double m_stopAt = 0;
    Timer m_deferredEndTimer;
    QString m_lastSummary;
    QStringList m_lastSuggestions;
    QStringList m_lastKeywords;
};
