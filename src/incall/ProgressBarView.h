#pragma once

#include <QColor>
#include <QWidget>

// A rounded progress bar: grey track, fill of value × width. A fill too narrow for the corner
// radius is a rectangle clipped to the track's rounded shape.
class ProgressBarView : public QWidget {
    Q_OBJECT

public:
    ProgressBarView(double value, const QColor &barColor, QWidget *parent = nullptr);

    double value() const { return m_value; }
    QColor barColor() const { return m_barColor; }
    double fillWidth() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_value;
    QColor m_barColor;
};
