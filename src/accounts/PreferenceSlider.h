#pragma once

#include <QSlider>

// A horizontal slider over a range of doubles that keeps the exact value it was given; dragging
// moves in a thousandth of the range.
class PreferenceSlider : public QSlider {
    Q_OBJECT

public:
    static constexpr int steps = 1000;

    PreferenceSlider(double minimum, double maximum, QWidget *parent = nullptr);

    double doubleValue() const { return m_value; }
    // Clamped to the range; emits doubleValueChanged like a drag.
    void setDoubleValue(double value);
    // Moves without emitting (start values).
    void showDoubleValue(double value);

signals:
    void doubleValueChanged(double value);

private:
    int position(double value) const;

    double m_minimum;
    double m_maximum;
    double m_value;
    bool m_quiet = false;
};
