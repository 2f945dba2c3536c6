#pragma once

#include "incall/BehaviorEmotion.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>

#include <QLabel>

// One emotion's weight as a bar with its percentage, an optional thin comparison bar, and a hover
// tooltip with the emotion's valence, arousal and dominance. Sized from outside; height is fixed.
class EmotionBarRow : public QWidget {
    Q_OBJECT

public:
    EmotionBarRow(BehaviorEmotion emotion, double weight, std::optional<double> comparisonWeight,
                  const QColor &barAccentColor, const QColor &compColor, QWidget *parent = nullptr);

    BehaviorEmotion emotion() const { return m_emotion; }
    double weight() const { return m_weight; }
    std::optional<double> comparisonWeight() const { return m_comparisonWeight; }
    QColor barAccentColor() const { return m_barAccentColor; }
    QColor compColor() const { return m_compColor; }

    // Geometry at the current width.
    QRectF trackRect() const;
    QRectF barRect() const;
    // Empty without a comparison weight.
    QRectF compBarRect() const;
    QString percentText() const;
    QString tooltipText() const;
    bool isHovered() const { return m_hovered; }
    QLabel *tooltipLabel() const { return m_tooltipLabel; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    // Scrolling moves the row away from the pointer: the tooltip goes, the scroll goes on.
    void wheelEvent(QWheelEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setupRow();
    void dropTooltip();

    BehaviorEmotion m_emotion;
    double m_weight;
    std::optional<double> m_comparisonWeight;
    QColor m_barAccentColor;
    QColor m_compColor;
    bool m_hovered = false;
    QPointer<QLabel> m_tooltipLabel;
};
