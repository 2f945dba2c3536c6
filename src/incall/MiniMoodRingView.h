#pragma once

#include "incall/BehavioralProfile.h"

#include <QColor>
#include <QWidget>

#include <functional>

class ElidingLabel;
class EmotionRingDrawView;
class QLabel;

// One side's mood ring with its title, mood tag, leading intents and a hint; a click released
// inside runs onClick.
class MiniMoodRingView : public QWidget {
    Q_OBJECT

public:
    MiniMoodRingView(const QString &title, const QColor &accentColor, QWidget *parent = nullptr);

    using QWidget::update;
    void update(const BehavioralProfile &profile);

    std::function<void()> onClick;

    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *moodTagLabel() const { return m_moodTagLabel; }
    QString intentText() const;
    EmotionRingDrawView *ringView() const { return m_ringView; }
    QColor accentColor() const { return m_accentColor; }
    bool isHovered() const { return m_hovered; }
    bool isPressed() const { return m_pressed; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QLabel *m_titleLabel;
    QLabel *m_moodTagLabel;
    ElidingLabel *m_intentLabel;
    EmotionRingDrawView *m_ringView;
    QColor m_accentColor;
    bool m_hovered = false;
    bool m_pressed = false;
};
