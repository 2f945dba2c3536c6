#pragma once

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>

// A full-size briefing card: dark green gradient, today's date, the greeting, the "Today's
// Schedule", "Recent Activity" and "Ask Me Anything" cards and four chips that ask the assistant
// a ready-made question. Self-contained: a host places it and sets the callbacks.
class BriefingView : public QWidget {
    Q_OBJECT
public:
    explicit BriefingView(QWidget *parent = nullptr);
    explicit BriefingView(const QRect &frame, QWidget *parent = nullptr);

    QPointer<QLabel> greetingLabel;
    QPointer<QLabel> timeLabel;
    QPointer<QWidget> briefingContainer;
    QPointer<QWidget> calendarSection;
    QPointer<QWidget> messagesSection;
    QPointer<QWidget> insightsSection;
    QPointer<QPushButton> speakButton;  // never created
    bool hasAnimated = false;
    QString briefingText;

    std::function<void(const QString &)> onSpeak;
    std::function<void()> onCalendarTap;
    std::function<void(const QString &)> onCallTap;  // never called

    // "Good morning" (0-11), "Good afternoon" (12-16) or "Good evening" (17-23), with ", " and the
    // first word of the stored user name when there is one.
    QString generateGreeting() const;

    // The chips in the ask card, left to right.
    QList<QWidget *> suggestionChips() const;

    // Runs the chip of that label (its identifier); other labels do nothing.
    void suggestionTapped(const QString &identifier);
    void calendarTapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void setupGradientBackground();
    void setupGreeting();
    void setupCalendarCard();
    void setupMessagesCard();
    void setupInsightsCard();
    void addSuggestionChips(QWidget *card);
    void layoutChips(QWidget *card);
    QWidget *createSuggestionChip(const QString &emoji, const QString &text);
    QWidget *createCard(const QString &title, const QString &icon, const QColor &color);
    void layoutContent();

    QList<QWidget *> m_chips;
};
