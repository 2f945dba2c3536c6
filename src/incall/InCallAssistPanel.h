#pragma once

#include "core/Scheduler.h"
#include "design/ElidingLabel.h"
#include "incall/RLAudioChannel.h"
#include "incall/RLAudioNotices.h"
#include "incall/RellumoServiceDelegate.h"

#include <memory>

#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class BehavioralProfileManager;
class LiveFeedbackWindow;
class QAction;
class QLabel;
class QMenu;
#include <QPropertyAnimation>
class QToolButton;
class QVBoxLayout;
class RellumoService;

// The floating panel that follows a call between users from the bottom-right corner: caller, age
// of the last feedback, both moods, the last transcript lines and the in-call service's summary,
// suggestions and memories. Stays above other windows, on every desktop, and never takes the focus.
// Everything it is handed while it is not active is dropped.
class InCallAssistPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int panelWidth = 340;
    static constexpr int panelMinHeight = 60;
    static constexpr int maxSnippetLines = 3;

    static InCallAssistPanel &shared();
    InCallAssistPanel(RellumoService &service, BehavioralProfileManager &profiles, LiveFeedbackWindow &feedbackWindow);
    ~InCallAssistPanel() override;

    using QWidget::show;
    void show(const QString &callerName);
    void dismissPanel();
    void addTranscriptLine(const QString &label, const QString &text);
    // A lasting notice under the header that a side of the call cannot be heard, one line per
    // side; a side's line goes when it is cleared (the side is back), all when the panel is shown
    // for the next call.
    void showAudioNotice(RLAudioChannel channel, const QString &text);
    void clearAudioNotice(RLAudioChannel channel);
    // Whether the call's sound is captured for a live transcript. The waiting line says "◐ Listening
    // to your call…" only while it is and a side can be heard; else why not. Belongs to the call,
    // so a new show() keeps it.
    void setCapturing(bool capturing);
    bool isCapturing() const { return m_capturing; }
    void refreshBehavioralProfile();
    void rellumoServiceDidReceiveFeedback(RellumoService &service, const QVariantMap &feedback);
    void rellumoServiceDidEncounterError(RellumoService &service, const QString &error);
    // Whether the service hands its replies to this panel now.
    bool receivesServiceFeedback() const;

    bool isActive() const { return m_isActive; }
    QString callerName() const { return m_callerName; }

    ElidingLabel *titleLabel() const { return m_titleLabel; }
    QLabel *timestampLabel() const { return m_timestampLabel; }
    QLabel *summaryLabel() const { return m_summaryLabel; }
    QLabel *thinkingLabel() const { return m_thinkingLabel; }
    QLabel *transcriptSnippetLabel() const { return m_transcriptSnippetLabel; }
    QLabel *audioNoticeLabel() const { return m_audioNoticeLabel; }
    QLabel *moodBadgeLabel() const { return m_moodBadgeLabel; }
    QLabel *memoriesHeader() const { return m_memoriesHeader; }
    QMenu *contextMenu() const { return m_contextMenu; }
    QToolButton *contextButton() const { return m_contextButton; }
    QToolButton *closeButton() const { return m_closeButton; }
    QStringList recentTranscriptLines() const { return m_recentTranscriptLines; }
    QStringList suggestionTexts() const;
    QStringList memoryTexts() const;
    std::optional<QDateTime> lastUpdateTime() const { return m_lastUpdateTime; }
    // Where the panel rests at its current height: 16 points in from the screen's bottom right.
    QPoint restingOrigin() const;

    void showContextMenu();
    void toggleContextSource(QAction *item);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    // Registered with the service while shown; forwards to this panel while it lives.
    std::shared_ptr<RellumoServiceDelegate> m_serviceDelegate;
    void setupUI();
    void buildContextMenu();
    // Moves the panel up when it reaches past the bottom of the screen's available area.
    void keepOnScreen();
    void resizeToFit();
    void setTitle(const QString &title);
    void startTimestampTimer();
    void refreshTimestamp();
    void clearRows(QVBoxLayout *layout);
    void log(const QString &message);

    RellumoService &m_service;
    BehavioralProfileManager &m_profiles;
    LiveFeedbackWindow &m_feedbackWindow;

    QWidget *m_headerBar = nullptr;
    ElidingLabel *m_titleLabel = nullptr;
    QLabel *m_timestampLabel = nullptr;
    QToolButton *m_closeButton = nullptr;
    QToolButton *m_contextButton = nullptr;
    QWidget *m_feedbackStack = nullptr;
    QVBoxLayout *m_feedbackLayout = nullptr;
    QLabel *m_summaryLabel = nullptr;
    QVBoxLayout *m_suggestionsLayout = nullptr;
    QVBoxLayout *m_memoriesLayout = nullptr;
    QLabel *m_memoriesHeader = nullptr;
    QLabel *m_thinkingLabel = nullptr;
    QLabel *m_transcriptSnippetLabel = nullptr;
    QLabel *m_audioNoticeLabel = nullptr;
    RLAudioNotices m_audioNotices;
    bool m_capturing = false;
    // "◐ Listening to your call…" only while something of the call can be heard.
    void refreshThinkingLabel();
    QLabel *m_moodBadgeLabel = nullptr;
    QMenu *m_contextMenu = nullptr;
    QStringList m_recentTranscriptLines;
    bool m_isActive = false;
    QString m_callerName;
    Timer m_timestampTimer;
    Timer m_reshow;
    Timer m_fadeDone;
    QPointer<QPropertyAnimation> m_fade;
    QPointer<QPropertyAnimation> m_slide;
    std::optional<QDateTime> m_lastUpdateTime;
    quint64 m_generation = 0;
    // Asks the window manager for every desktop once the window is mapped (it drops the state
    // whenever the window is withdrawn).
};
