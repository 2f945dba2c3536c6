#pragma once

#include "core/NetworkTask.h"
#include "core/Scheduler.h"
#include "research/ResearchPanelDelegate.h"
#include "research/ResearchReply.h"
#include "research/ResearchSession.h"
#include "research/ResearchStep.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

class HoverButton;
class QLabel;
class QScrollArea;
class SpinnerView;
class TruncatingLabel;

// A floating card that runs one research from the home dashboard: it sends the research, reads the
// reply whole, replays its events 0.1 s apart as step cards, shows the summary with a copy button,
// saves the session and tells its delegate. Closing it (releasing it) drops a research under way.
class ResearchPanelView : public QWidget {
    Q_OBJECT
public:
    static constexpr double eventInterval = 0.1;
    static constexpr double connectingDelay = 0.5;
    static constexpr double copiedTitleSeconds = 1.5;

    explicit ResearchPanelView(QWidget *parent = nullptr);
    ~ResearchPanelView() override;

    void setDelegate(ResearchPanelDelegate *delegate);

    void startResearch(const QString &query);
    void addStep(ResearchStep::StepType type, const QString &title, const std::optional<QString> &detail = {},
                 const std::optional<QString> &url = {});
    void completeStep(const QUuid &id);
    void showSummary(const QString &summary, const QList<ResearchSession::ResearchSource> &sources);
    void closeClicked();
    void copySummary();

    const QList<ResearchStep> &steps() const { return m_steps; }
    QString currentQuery() const { return m_currentQuery; }
    QString finalSummary() const { return m_finalSummary; }
    const QList<ResearchSession::ResearchSource> &sources() const { return m_sources; }
    QLabel *statusLabel() const { return m_statusLabel; }
    TruncatingLabel *queryLabel() const { return m_queryLabel; }
    SpinnerView *progressIndicator() const { return m_progressIndicator; }
    HoverButton *closeButton() const { return m_closeButton; }
    QScrollArea *stepsScrollView() const { return m_stepsScrollView; }
    QWidget *stepsContainer() const { return m_stepsContainer; }
    QWidget *summaryCard() const { return m_summaryCard; }
    QWidget *stepView(const QUuid &id) const { return m_stepViews.value(id); }

    // Status text per step type.
    static QString statusText(ResearchStep::StepType type);
    static QString symbolName(ResearchStep::StepType type);
    static QColor tint(ResearchStep::StepType type);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void setupUI();
    void layoutFrames();
    void performResearch(const QString &query);
    void handleReply(const ResearchReply &reply);
    void replayEvent(const ResearchReply &reply, qsizetype index);
    void handleResearchEvent(const QJsonObject &event);
    void finishWithFailure(const QString &title, const std::optional<QString> &detail, const QString &status);
    void renderStep(const ResearchStep &step, int number);
    void updateStatus(ResearchStep::StepType type);
    void setStatus(const QString &text);
    void stopSpinner();
    void animateStepCompletion(const QUuid &id);
    void renderSummaryCard(const QString &summary, const QList<ResearchSession::ResearchSource> &sources);
    void saveResearchSession(const QString &query, const QString &summary,
                             const QList<ResearchSession::ResearchSource> &sources);
    void completeLastStepIfInProgress();
    // Runs fn on the main queue while this panel and its research still exist.
    void onMain(std::function<void()> fn);
    void later(double seconds, std::function<void()> fn);

    ResearchPanelDelegate::WeakReference m_delegate;
    QList<ResearchStep> m_steps;
    QString m_currentQuery;
    QList<ResearchSession::ResearchSource> m_sources;
    QString m_finalSummary;
    QWidget *m_headerView = nullptr;
    QLabel *m_headerIcon = nullptr;
    QLabel *m_headerTitle = nullptr;
    TruncatingLabel *m_queryLabel = nullptr;
    HoverButton *m_closeButton = nullptr;
    QScrollArea *m_stepsScrollView = nullptr;
    QWidget *m_stepsContainer = nullptr;
    QWidget *m_statusRow = nullptr;
    QLabel *m_statusLabel = nullptr;
    SpinnerView *m_progressIndicator = nullptr;
    QPointer<QWidget> m_summaryCard;
    QHash<QUuid, QWidget *> m_stepViews;

    int m_generation = 0; // a new research drops what the previous one still had queued
    NetworkTask m_task;
    bool m_awaitingReply = false;
    QList<Timer> m_timers;
};
