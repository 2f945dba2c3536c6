#pragma once

#include "design/HoverSupport.h"

#include <QColor>
#include <QWidget>

#include <functional>

// A card that lifts under the pointer (bigger shadow, scale 1.01) and calls onClick when a press
// is released inside it. Without onClick it still lifts but keeps the arrow cursor and ignores
// presses; with enableHoverLift off it never lifts.
class HoverCardView : public HoverControl<QWidget> {
    Q_OBJECT
public:
    explicit HoverCardView(QWidget *parent = nullptr);

    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal r);
    QColor normalBackgroundColor() const { return m_normal; }
    void setNormalBackgroundColor(const QColor &c);

    QColor hoverBackgroundColor;   // optional
    bool enableHoverLift = true;
    std::function<void()> onClick;

protected:
    bool isClickable() const override { return bool(onClick); }
    bool tracksHover() const override { return enableHoverLift; }
    void animateHover(bool hovered) override;
    void animatePressed() override;
    void animateReleased() override;
    void clicked() override { onClick(); }

private:
    qreal m_cornerRadius = 16;
    QColor m_normal = Qt::white;
};
