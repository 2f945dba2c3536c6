#pragma once

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>

#include <QVariantAnimation>

// A small rounded banner telling what happened while the user was away, with Speak and Dismiss.
// Self-contained: a host places it, sets `message` and the callbacks.
class WhileAwayBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr double fadeDuration = 0.3;

    explicit WhileAwayBanner(QWidget *parent = nullptr);
    explicit WhileAwayBanner(const QRect &frame, QWidget *parent = nullptr);

    QPointer<QLabel> iconView;
    QPointer<QLabel> messageLabel;
    QPointer<QPushButton> dismissButton;
    QPointer<QPushButton> speakButton;

    std::function<void()> onDismiss;
    std::function<void(const QString &)> onSpeak;

    // The text to speak; the message line shows it.
    QString message() const { return m_message; }
    void setMessage(const QString &message);

    // Takes the banner out of its parent and deletes it, at once or after a 0.3 s fade. Without a
    // parent nothing happens.
    void hide(bool animated);
    using QWidget::hide;

    bool isFading() const { return m_fade != nullptr; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void setupUI();
    void layoutContent();
    void dismissTapped();
    void speakTapped();
    void removeFromParent();

    QString m_message;
    QPointer<QVariantAnimation> m_fade;
};
