#pragma once

#include "incall/BehavioralProfile.h"
#include "incall/ClickableCard.h"

#include <QColor>

class ElidingLabel;
class EmotionRingDrawView;
class QLabel;

// One side's mood ring with its title, mood tag, leading intents and a hint; a click released
// inside (or a press by keyboard or screen reader) runs onClick.
class MiniMoodRingView : public ClickableCard {
    Q_OBJECT

public:
    MiniMoodRingView(const QString &title, const QColor &accentColor, QWidget *parent = nullptr);

    using QWidget::update;
    void update(const BehavioralProfile &profile);

    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *moodTagLabel() const { return m_moodTagLabel; }
    QString intentText() const;
    EmotionRingDrawView *ringView() const { return m_ringView; }
    QColor accentColor() const { return m_accentColor; }
    bool isHovered() const { return m_hovered; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void pressedChanged() override { QWidget::update(); }

private:
    QLabel *m_titleLabel;
    QLabel *m_moodTagLabel;
    ElidingLabel *m_intentLabel;
    EmotionRingDrawView *m_ringView;
    QColor m_accentColor;
    bool m_hovered = false;
};
