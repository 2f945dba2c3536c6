#pragma once

#include "core/Scheduler.h"

#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>

// A small round indicator; its colour is kept as a property so tests can read it.
class StatusDotView : public QWidget {
public:
    explicit StatusDotView(QWidget *parent = nullptr);
    void setColor(const QColor &color);
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor m_color;
};

// The logo, drawn scaled about its centre so it can breathe.
class LogoImageView : public QWidget {
public:
    explicit LogoImageView(const QPixmap &pixmap, QWidget *parent = nullptr);
    void setScale(qreal scale);
    qreal scale() const { return m_scale; }
    void setOpacity(qreal opacity);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QPixmap m_pixmap;
    qreal m_scale = 1.0;
    qreal m_opacity = 1.0;
};

// Covers the main window's content while the local services start: the breathing logo, a status
// line and one indicator per service (speech, language model, agent, cloud); while Docker is
// awaited, what the user can do and a "Check again" button. It removes itself after the reveal
// (start-up succeeded) or the plain fade (start-up gave up).
class LoadingOverlayView : public QWidget {
public:
    explicit LoadingOverlayView(const QRect &frame, QWidget *parent = nullptr);
    ~LoadingOverlayView() override;

    // Callable from any thread: applied later on the main thread, dropped once the overlay is gone.
    void updateStatus(const QString &text);
    void updateServiceStatus(std::optional<bool> asr, std::optional<bool> llm, std::optional<bool> agent,
                             std::optional<bool> backend);
    // Shows what Docker is awaited for (plain text, may be empty) with the "Check again" button, or
    // hides both (nullopt). Callable from any thread, as above.
    void updateWaiting(const std::optional<QString> &detail);
    // Runs when "Check again" is clicked.
    std::function<void()> onCheckAgain;

    void performRevealAnimation(std::function<void()> completion);
    void dismiss(std::function<void()> completion);

    QString llmServiceDisplayName = QStringLiteral("Language Model");

    // Views, for the owner's layout and for tests.
    LogoImageView *logoImageView() const { return m_logoImageView; }
    QLabel *statusLabel() const { return m_statusLabel; }
    QWidget *progressContainer() const { return m_progressContainer; }
    QWidget *glowView() const { return m_glowView; }
    StatusDotView *dot(int position) const { return m_dots[position]; }
    QLabel *label(int position) const { return m_labels[position]; }
    QLabel *waitingLabel() const { return m_waitingLabel; }
    QPushButton *checkAgainButton() const { return m_checkAgainButton; }
    bool isBreathing() const { return m_breatheTimer && m_breatheTimer->isValid(); }
    qreal breathePhase() const { return m_breathePhase; }

    static QColor pendingColor();
    static QColor readyTextColor();
    static QColor systemGreen();
    static QColor systemRed();

protected:
    void resizeEvent(QResizeEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *) override;

private:
    void setupUI();
    void layoutViews();
    void stopBreathing();
    void updateDot(StatusDotView *dot, QLabel *label, std::optional<bool> value, const QString &name);
    void fadeTo(QWidget *widget, qreal opacity, double seconds);
    void fadeOut(double seconds);
    void finish(std::function<void()> completion);

    LogoImageView *m_logoImageView = nullptr;
    QLabel *m_statusLabel = nullptr;
    QWidget *m_progressContainer = nullptr;
    QWidget *m_glowView = nullptr;
    StatusDotView *m_dots[4] = {};
    QLabel *m_labels[4] = {};
    QLabel *m_waitingLabel = nullptr;
    QPushButton *m_checkAgainButton = nullptr;
    Timer m_breatheTimer;
    qreal m_breathePhase = 0;
    QList<Timer> m_endingTimers;
    struct FadeSnapshot {
        QPixmap pixmap;
        qreal opacity;
    };
    std::optional<FadeSnapshot> m_fadeSnapshot;
};
