#pragma once

#include <QWidget>

class QVariantAnimation;

// A small spinning progress indicator: an arc that turns while animating.
class SpinnerView : public QWidget {
    Q_OBJECT
public:
    explicit SpinnerView(QWidget *parent = nullptr);

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return m_animating; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QVariantAnimation *m_turn;
    qreal m_angle = 0;
    bool m_animating = false;
};
