#pragma once

#include "core/Scheduler.h"
#include "design/WrappingLabel.h"

#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
#include <QPropertyAnimation>
class QVBoxLayout;

// The floating feedback widget at the top right of the screen: the latest summary, up to three
// suggestions and the age of the feedback. Stays above other windows, on every desktop, and never
// takes the focus.
class LiveFeedbackWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int widgetWidth = 320;
    static constexpr int minHeight = 44;

    static LiveFeedbackWindow &shared();
    LiveFeedbackWindow();
    ~LiveFeedbackWindow() override;

    void showListening();
    // The waiting line says why nothing is heard instead of "◐ Listening…"; empty: listening again.
    void setNotHearing(const QString &why);
    void update(const QString &summary, const QStringList &suggestions);
    void clear();
    void dismiss();

    QLabel *timestampLabel() const { return m_timestampLabel; }
    QLabel *summaryLabel() const { return m_summaryLabel; }
    QLabel *thinkingIndicator() const { return m_thinkingIndicator; }
    // The texts of the suggestion rows, in order.
    QStringList suggestionTexts() const;
    std::optional<QDateTime> lastUpdateTime() const { return m_lastUpdateTime; }
    bool isTimerRunning() const { return m_timestampTimer && m_timestampTimer->isValid(); }
    // Where positionTopRight puts a window of the current height.
    QPoint topRightOrigin() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    using QWidget::update;
    void setupUI();
    void positionTopRight();
    void resizeToFit();
    void startTimestampTimer();
    void stopTimestampTimer();
    void refreshTimestamp();
    // Brings the window up (again): stops a running fade, full opacity, front, every desktop.
    void orderFront();

    QWidget *m_contentStack = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QLabel *m_timestampLabel = nullptr;
    WrappingLabel *m_summaryLabel = nullptr;
    QWidget *m_suggestionsStack = nullptr;
    QVBoxLayout *m_suggestionsLayout = nullptr;
    QLabel *m_thinkingIndicator = nullptr;
    QWidget *m_titleBar = nullptr;
    std::optional<QDateTime> m_lastUpdateTime;
    Timer m_timestampTimer;
    Timer m_fadeDone;
    QPointer<QPropertyAnimation> m_fade;
    quint64 m_generation = 0;
    // Asks the window manager for every desktop once the window is mapped (it drops the state
    // whenever the window is withdrawn).
};
