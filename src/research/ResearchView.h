#pragma once

#include "research/ResearchSession.h"

#include <QAbstractButton>
#include <QColor>
#include <QDateTime>
#include <QJsonObject>
#include <QLineEdit>
#include <QScrollArea>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ResearchStreamDelegate;

// The Research tab: a sidebar with the new-research button and the saved sessions grouped by day,
// and a chat area that runs each question as a streamed research with live steps and ends it in a
// result card with sources or an error card. Frames are computed for a bottom-left origin and
// flipped once per view (design/Geometry.h); the two scrolled containers run from the top.
class ResearchView : public QWidget {
    Q_OBJECT
public:
    // The page's colours, each read from its hex text once, with its fallback.
    struct Theme {
        static const QColor &bgPrimary();
        static const QColor &bgSecondary();
        static const QColor &bgTertiary();
        static const QColor &bgCard();
        static const QColor &accentPrimary();
        static const QColor &accentSecondary();
        static const QColor &accentGlow();
        static const QColor &textPrimary();
        static const QColor &textSecondary();
        static const QColor &textMuted();
        static const QColor &successColor();
        static const QColor &borderSubtle();
        // Trimmed, every "#" removed, the leading hex number read ("0x" allowed); 8 characters are
        // RRGGBBAA, 6 are RRGGBB; anything else gives nothing.
        static std::optional<QColor> colorFromHex(const QString &hex);
        // The colour with its opacity set to the fraction.
        static QColor at(const QColor &color, qreal opacity);
    };

    struct ProgressStep {
        enum class StepType { starting, thinking, searching, reading, analyzing, summarizing };
        QString id;
        StepType type = StepType::starting;
        QString title;
        std::optional<QString> detail;
        std::optional<QString> url;
        bool isComplete = false;

        // Exact, case-sensitive; nothing for any other text.
        static std::optional<StepType> typeFromText(const QString &text);
        static QString symbolName(StepType type);
        bool operator==(const ProgressStep &) const = default;
    };

    struct ConversationMessage {
        enum class MessageType { user, progress, result, error };
        // How the run behind a progress card ended, when it did not complete.
        enum class RunEnd { none, stopped, failed };
        QString id;
        MessageType type = MessageType::user;
        QString content;
        std::optional<QList<ResearchSession::ResearchSource>> sources;
        std::optional<QList<ProgressStep>> progressSteps;
        RunEnd runEnd = RunEnd::none;

        static ConversationMessage user(const QString &question);
        static ConversationMessage progress(const QString &id, const QList<ProgressStep> &steps);
        static ConversationMessage result(const QString &summary, const QList<ResearchSession::ResearchSource> &sources);
        static ConversationMessage error(const QString &text);
    };

    struct HistoryGroup {
        QString title; // "Today", "Yesterday", "This Week", "Older"
        QList<ResearchSession> sessions;
    };

    struct Suggestion {
        QString emoji;
        QString title;
        QString subtitle;
    };
    static const QList<Suggestion> &suggestions();

    static constexpr int sidebarWidth = 300;
    static constexpr int maxTitleCharacters = 24;
    static constexpr int maxSourceRows = 5;
    static constexpr double copiedTitleSeconds = 1.5;

    explicit ResearchView(QWidget *parent = nullptr);
    ~ResearchView() override;

    // Pure helpers the page is made of.
    static QList<HistoryGroup> groupSessionsByDate(const QList<ResearchSession> &sessions, const QDateTime &now,
                                                   const QTimeZone &zone = QTimeZone::systemTimeZone());
    // The query cut to 24 user-perceived characters followed by "..." when longer.
    static QString historyTitle(const QString &query);
    // A saved session as the conversation: first question, the saved answer, then the later questions.
    static QList<ConversationMessage> messagesOfSession(const ResearchSession &session);
    // The result texts of the conversation, oldest first, joined with "\n\n".
    static QString contextOf(const QList<ConversationMessage> &messages);
    static QStringList userQueriesOf(const QList<ConversationMessage> &messages);
    // Host without "www."; the url text itself when it has no host.
    static QString domainOf(const QString &url);
    // http or https with a host.
    static bool isOpenableURL(const QString &url);
    static int bubbleHeight(const QString &question, int contentWidth);
    static int resultCardHeight(const ConversationMessage &message, int contentWidth);
    static int progressCardHeight(const QList<ProgressStep> &steps, bool expanded);

    // The history list.
    void loadResearchHistory();
    void renderHistory();
    QList<HistoryGroup> groupSessionsByDate() const;
    QWidget *createHistoryCard(const ResearchSession &session, int y, int width);
    void historyCardClicked(const QString &sessionId);
    void deleteHistoryItem(const QString &sessionId);
    // What a sidebar notice tells of: it goes when a later write of that kind works.
    enum class NoticeCause { save, deletion };
    void showSidebarNotice(const QString &text, NoticeCause cause);
    void hideSidebarNotice();
    void hideSidebarNotice(NoticeCause cause);
    void layoutSidebarList();
    void loadSession(const ResearchSession &session);
    void newChatClicked();
    void clearConversation();
    void showWelcomeState();

    // Running a research.
    void suggestionClicked(const QString &title);
    void submitQuery();
    void startResearch(const QString &query);
    void handleStreamEvent(const QJsonObject &event, const QString &progressMessageId);
    void markProgressComplete(const QString &messageId);
    void markProgressEnded(const QString &messageId, ConversationMessage::RunEnd end);
    void handleStreamingComplete(const QString &summary, const QList<ResearchSession::ResearchSource> &sources);
    void finishResearch(ConversationMessage::RunEnd end = ConversationMessage::RunEnd::none);
    void stopResearchClicked();
    void regenerateClicked();

    // The conversation's cards.
    void renderChat();
    void scrollToBottom();
    void toggleProgressExpand();
    void copyResult(QAbstractButton *sender, const QString &summary);
    void openURL(const QString &url);

    // Set by the window; the page itself calls neither.
    std::function<void()> onNewResearch;
    std::function<void(const ResearchSession &)> onResearchSelected;

    // State, read by the window and by tests.
    const QList<ResearchSession> &researchSessions() const { return m_researchSessions; }
    const QList<ConversationMessage> &conversationMessages() const { return m_conversationMessages; }
    const QList<ProgressStep> &progressSteps() const { return m_progressSteps; }
    std::optional<QString> currentSessionId() const { return m_currentSessionId; }
    bool isResearching() const { return m_isResearching; }
    bool progressStepsExpanded() const { return m_progressStepsExpanded; }

    QWidget *sidebarView() const { return m_sidebarView; }
    QWidget *chatAreaView() const { return m_chatAreaView; }
    QScrollArea *chatScrollView() const { return m_chatScrollView; }
    QWidget *chatContainer() const { return m_chatContainer; }
    QWidget *inputContainer() const { return m_inputContainer; }
    QLineEdit *inputField() const { return m_inputField; }
    QAbstractButton *sendButton() const { return m_sendButton; }
    QAbstractButton *stopButton() const { return m_stopButton; }
    QAbstractButton *newResearchButton() const { return m_newResearchButton; }
    QScrollArea *historyScrollView() const { return m_historyScrollView; }
    QWidget *historyContainer() const { return m_historyContainer; }
    QWidget *welcomeView() const { return m_welcomeView; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void setupSidebar();
    void setupChatArea();
    QAbstractButton *createGlowButton(const QRect &frame, const QString &title, bool isPrimary, QWidget *parent);
    QWidget *createSuggestionCard(const QRect &frame, const Suggestion &suggestion, QWidget *parent);
    void performResearch(const QString &query, const QString &progressMessageId);
    // Drops the running exchange without a message; its late events and end are ignored.
    void cancelRunningResearch();
    void replaceProgressMessage(const QString &messageId);
    void setPlaceholder(const QString &text);
    void fitPlaceholder();
    void saveResearchSession();
    void showIdleControls();

    QWidget *createUserBubble(const ConversationMessage &message, int width, int y);
    QWidget *createProgressCard(const QList<ProgressStep> &steps, int width, int y,
        ConversationMessage::RunEnd end = ConversationMessage::RunEnd::none);
    QWidget *createStepRow(const ProgressStep &step, int width, int y, QWidget *parent, bool ended = false);
    QWidget *createResultCard(const ConversationMessage &message, int width, int y);
    QWidget *createErrorCard(const ConversationMessage &message, int width, int y);

    QList<ResearchSession> m_researchSessions;
    QList<ConversationMessage> m_conversationMessages;
    QList<ProgressStep> m_progressSteps;
    std::optional<QString> m_currentSessionId;
    std::optional<QString> m_currentProgressMessageId;
    std::optional<QString> m_currentQuery;
    bool m_isResearching = false;
    bool m_progressStepsExpanded = false;
    std::unique_ptr<ResearchStreamDelegate> m_streamingDelegate;
    // Each run carries the generation and the session id it started under; anything arriving for
    // an older generation is dropped.
    int m_generation = 0;
    std::optional<QString> m_runSessionId;
    int m_historyGeneration = 0;
    int m_appliedHistoryGeneration = 0;
    // Why the last history load failed; empty after one that succeeded.
    QString m_historyFailure;
    // Until the first history load has ended the list says it is loading, not "No research yet".
    int m_historyLoads = 0;
    bool m_historyAnswered = false;

    QPointer<QWidget> m_sidebarView;
    QPointer<QWidget> m_chatAreaView;
    QPointer<QScrollArea> m_chatScrollView;
    QPointer<QWidget> m_chatContainer;
    QPointer<QWidget> m_inputContainer;
    QPointer<QWidget> m_inputFieldContainer;
    QPointer<QLineEdit> m_inputField;
    QPointer<QAbstractButton> m_sendButton;
    QPointer<QAbstractButton> m_stopButton;
    QPointer<QAbstractButton> m_newResearchButton;
    QPointer<QScrollArea> m_historyScrollView;
    QPointer<QWidget> m_historyContainer;
    QPointer<QWidget> m_welcomeView;
    QPointer<QWidget> m_sidebarGlow;
    QPointer<QWidget> m_sidebarTop;
    // A failure of a history action, shown at the sidebar's foot until dismissed or replaced.
    QPointer<QWidget> m_sidebarNotice;
    NoticeCause m_sidebarNoticeCause = NoticeCause::save;
    QPointer<QWidget> m_chatGradient;
};
