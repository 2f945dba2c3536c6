#pragma once

#include "calls/CallOutbox.h"
#include "calls/CallRecord.h"
#include "calls/CallStatus.h"
#include "calls/IncomingCall.h"
#include "calls/OnlineUser.h"
#include "core/Scheduler.h"
#include "design/ElidingLabel.h"
#include "incall/RLAudioEngineDelegate.h"
#include "incall/RLTranscriberDelegate.h"

#include <QDateTime>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class CallService;
class FlippedView;
class HoverButton;
class PresenceService;
class QPushButton;
class RellumoAudioEngine;
class RellumoTranscriber;
class WebView;

// The Calls tab: a call card with contact search, the online users and the call history, a
// full-tab call area with its web page, duration and round buttons, and a banner for incoming
// calls. Main thread only; replies and timers hold the view weakly.
class CallsView : public QWidget, public RLAudioEngineDelegate, public RLTranscriberDelegate {
    Q_OBJECT
public:
    static constexpr double noAnswerTimeout = 30.0;
    static constexpr int contactRowHeight = 44;
    static constexpr int maxContactRows = 8;
    static constexpr int maxDropdownHeight = 200;

    explicit CallsView(QWidget *parent = nullptr);
    // Tests: other services than the shared ones.
    CallsView(CallService &calls, PresenceService &presence, QWidget *parent = nullptr);
    ~CallsView() override;

    // "01:05" below an hour, "1:02:05" from an hour on.
    static QString formatDuration(qint64 seconds);

    // Card and banner actions.
    void audioCallClicked();
    void videoCallClicked();
    void startCall();
    void handleCallTimeout();
    void endCallClicked();
    void showIncomingCall(const IncomingCall &call);
    void answerCallClicked();
    void declineCallClicked();
    void joinVideoRoom(const QString &roomName);
    void leaveVideoRoom();
    void resetCallUI();
    void updateCallTimer();
    void toggleMute();
    void toggleCamera();
    void handleCallStatusChange(CallStatus status);
    // The page reported that it could not join its room: the call ends here, the page stays with
    // its error and offers Leave.
    void callJoinFailed(const QString &reason);
    void copyDeviceId();
    void refreshOnlineUsers();
    void refreshHistory();

    // Lists.
    struct HistoryGroup {
        QString title;
        QList<CallRecord> records;
    };
    struct StatusBadge {
        QString text;
        QColor color;
    };
    void showOnlineUsersShimmer();
    void showHistoryShimmer();
    void updateOnlineUsers(const QList<OnlineUser> &users);
    void quickAudioCall(int index);
    void quickVideoCall(int index);
    void updateHistory(const QList<CallRecord> &records);
    void toggleCallExpansion(const QString &callId);
    // The identifier is "cb_" and the number to call.
    void callBackClicked(const QString &identifier);
    // TODAY, YESTERDAY, THIS WEEK, EARLIER in local time as of `now`; empty groups left out.
    static QList<HistoryGroup> groupCallsByDate(const QList<CallRecord> &records, const QDateTime &now);
    static QString emojiForEmotion(const std::optional<QString> &emotion);
    static StatusBadge callStatusBadge(const QString &status);
    static int historyCardHeight(const CallRecord &call, bool isExpanded);
    // The number a call-back dials: the other party's identifier.
    static QString callBackTarget(const CallRecord &call);

    // Contact search.
    void recipientTextChanged();
    void showContactDropdown(const QList<QJsonObject> &contacts);
    void hideContactDropdown();

    // Widgets, for the page and for tests.
    QLabel *headerLabel = nullptr;
    ElidingLabel *statusLabel = nullptr;
    QWidget *callCard = nullptr;
    QLineEdit *recipientField = nullptr;
    QScrollArea *contactSearchResults = nullptr;
    FlippedView *contactSearchContent = nullptr;
    HoverButton *videoCallButton = nullptr;
    HoverButton *audioCallButton = nullptr;
    HoverButton *endCallButton = nullptr;
    QWidget *incomingBanner = nullptr;
    ElidingLabel *incomingLabel = nullptr;
    QPushButton *incomingAnswerButton = nullptr;
    QPushButton *incomingDeclineButton = nullptr;
    QWidget *videoContainer = nullptr;
    QWidget *videoArea = nullptr; // holds the web view's widget
    QLabel *callTimerLabel = nullptr;
    QWidget *callControlsBar = nullptr;
    QPushButton *muteButton = nullptr;
    QPushButton *cameraButton = nullptr;
    QPushButton *endCallOverlayBtn = nullptr;
    // Shown instead of the call controls when the page could not join its room.
    QPushButton *leaveButton = nullptr;
    QWidget *rellumoBadge = nullptr;
    QWidget *mainContent = nullptr;
    QWidget *onlineSection = nullptr;
    QScrollArea *onlineUsersScroll = nullptr;
    FlippedView *onlineUsersContent = nullptr;
    QLabel *noUsersLabel = nullptr;
    QWidget *historySection = nullptr;
    QScrollArea *historyScroll = nullptr;
    FlippedView *historyContainer = nullptr;
    QLabel *historyEmptyView = nullptr;

    // State.
    QList<CallRecord> callHistory;
    bool isInCall = false;
    bool isAudioOnly = false;
    std::optional<IncomingCall> currentIncomingCall;
    QList<OnlineUser> onlineUsers;
    QSet<QString> expandedCallIds;
    QList<QJsonObject> cachedContacts;
    bool isMuted = false;
    bool isCameraOff = false;
    std::optional<QDateTime> callStartTime;

    WebView *videoWebView() const { return m_webView.get(); }
    // In-call assistance while a call runs in the tab (CallsViewAssist.cpp): the floating panel, the
    // feedback loop and both sides captured and transcribed into it.
    void activateRellumoForCall();
    void startInCallAudioCapture();
    void stopInCallAudioCapture();
    void audioEngineDidSegmentAudio(RellumoAudioEngine *engine, const QByteArray &segment, RLAudioChannel channel) override;
    void audioEngineDidStartCapture(RellumoAudioEngine *engine, RLAudioChannel channel) override;
    void audioEngineDidLoseSystemAudio(RellumoAudioEngine *engine, const QString &reason) override;
    void audioEngineDidLoseMicrophone(RellumoAudioEngine *engine, const QString &reason) override;
    void transcriberDidTranscribe(RellumoTranscriber *transcriber, const QString &text, RLAudioChannel channel,
        const RLTranscriptionMetadata &metadata) override;
    void transcriberDidFail(RellumoTranscriber *transcriber, RLAudioChannel channel, const QString &error) override;
    // The call's transcript and moods to the backend for a summary, and the user told (CallsViewPostCall.cpp).
    static constexpr double postCallSummaryTimeout = 30.0;
    void requestPostCallSummary(qint64 duration);
    // callerId: the other party's identifier when known, for a call-back from the notification.
    void sendPostCallNotification(const QString &callerName, qint64 duration, const std::optional<QString> &summary,
        const QString &callerId = {});
    std::shared_ptr<RellumoAudioEngine> inCallAudioEngine;
    std::shared_ptr<RellumoTranscriber> inCallTranscriber;
    // Off: calls run without the in-call assistant and the post-call summary (tests of the flow alone).
    bool inCallAssistanceEnabled = true;
    // Who this installation is towards the backend.
    std::function<QString()> deviceIdProvider;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Lays the history's rows out again when its list is no longer as wide as they were laid for.
    void followHistoryWidth();
    void setupMainContent();
    void setupHeader(QWidget *parent);
    void setupCallCard(QWidget *parent);
    void setupOnlineUsersSection(QWidget *parent);
    void setupHistorySection(QWidget *parent);
    void setupVideoContainer();
    void setupIncomingBanner();
    void setupCallbacks();
    QWidget *createOnlineUserCard(const OnlineUser &user, int x, int width, int height, int index);
    QWidget *createCallHistoryCard(const CallRecord &call, int y, bool isExpanded);
    QWidget *createMoodChip(const QString &text, const QColor &color, const QColor &textColor, const QRect &frame, QWidget *parent);
    void fetchContacts();
    void searchContactsFromBackend(const QString &query);
    HoverButton *createCallBtn(const QString &title, const QColor &color, void (CallsView::*action)());
    QPushButton *createVideoControlBtn(const QString &icon, const QColor &color, const QString &name,
                                       void (CallsView::*action)());
    void updateCameraButtonUI();
    void drawRoundButton(QPushButton *button, const QString &symbol, const QColor &color);
    // What the status line shows: the tab at rest (showReady), a line of the moment that the call
    // records' next change replaces, or the progress of a call, which they leave alone.
    enum class Line { rest, moment, call };
    void setStatus(const QString &text, Line line = Line::moment);
    // A call failure stays on the status line until the user's next call action.
    void showCallFailure(const QString &text);
    // "Ready to make calls", unless a call failure is still to be read or call records wait on this
    // machine for the backend: the line then says so, as the outbox has it now.
    void showReady();
    // The outbox the call service keeps the call records in.
    CallOutbox &records() const;
    // The records kept changed: the line says so unless a call is under way.
    void recordsChanged(const std::optional<CallOutbox::Entry> &saved);
    // The history could not be loaded: a row that says why, with Retry.
    void showHistoryError(const QString &reason);
    void hideBanners();
    void layoutOverlays();
    WebView &webView();
    // Runs fn `seconds` later on the main queue while the view lives.
    Timer later(double seconds, std::function<void(CallsView &)> fn);

    CallService &m_calls;
    PresenceService &m_presence;
    std::unique_ptr<WebView> m_webView;
    Timer m_callTimer;
    Timer m_callTimeoutTimer;
    QList<Timer> m_delayed;
    quint64 m_searchGeneration = 0;
    bool m_historyShown = false; // a list, not the placeholders
    // The reason of the failed fetch the list shows, empty while it shows calls or placeholders.
    QString m_historyFailure;
    // The width the history's rows were laid out for: they are laid out again at another.
    int m_historyWidth = -1;
    bool m_relayingHistory = false;
    bool m_onlineShown = false;
    int m_dropdownHeight = 0;
    QList<quint64> m_observers;
    // The call being assisted, remembered at its start: the service forgets it when the call ends.
    struct AssistedCall {
        QString roomName;
        QString callerName;
        QString otherPartyId;
    };
    std::optional<AssistedCall> m_assistedCall;
    QString m_otherPartyId; // who the call being set up is with, when known
    std::optional<QString> m_callFailure; // shown until the next call action
    Line m_line = Line::rest;
    bool m_joinFailed = false; // the page could not join; the room is left with Leave
    quint64 m_assistGeneration = 0;
    quint64 m_startGeneration = 0; // counts starts; the outcome of one given up is not shown
    std::shared_ptr<CallsView> m_self; // non-owning; the engine and the transcriber hold it weakly
};
