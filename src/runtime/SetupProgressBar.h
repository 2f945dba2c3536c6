#pragma once

#include <QElapsedTimer>
#include <QProgressBar>
#include <QTimer>

// The setup window's progress bar. Busy (range 0 to 0), it draws its own sliding chunk a few times
// a second instead of the style's full-rate animation, and only while it is on screen: hiding or
// minimising its window stops the timer. With a range it is a plain progress bar.
class SetupProgressBar : public QProgressBar {
    Q_OBJECT
public:
    static constexpr int frameIntervalMs = 50;
    static constexpr int sweepMs = 1600;

    explicit SetupProgressBar(QWidget *parent = nullptr);

    bool isAnimating() const { return m_frames.isActive(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool isBusy() const { return minimum() == 0 && maximum() == 0; }
    void updateAnimation();

    QTimer m_frames;
    QElapsedTimer m_clock;
    bool m_onScreen = false;
};
