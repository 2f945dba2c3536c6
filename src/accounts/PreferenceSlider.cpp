/*
 * Maps a range of doubles onto whole slider positions while storing the exact value apart from
 * them. Moving the handle computes a new value from the position; a value set by code moves the
 * handle with m_quiet on, so that the rounded position does not overwrite it.
 */
#include "accounts/PreferenceSlider.h"

#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

PreferenceSlider::PreferenceSlider(double minimum, double maximum, QWidget *parent)
    : QSlider(Qt::Horizontal, parent), m_minimum(minimum), m_maximum(maximum), m_value(minimum)
{
    setRange(0, steps);
    connect(this, &QSlider::valueChanged, this, [this](int pos) {
        if (m_quiet)
            return;
        m_value = m_minimum + (m_maximum - m_minimum) * pos / steps;
        emit doubleValueChanged(m_value);
    });
}

int PreferenceSlider::position(double value) const
{
    if (m_maximum <= m_minimum)
        return 0;
    // With a range of 0.5 to 2.0, the value 1.0 lies at 333.33 and goes to position 333, which
    // would read back as 0.9995.
    return int(std::lround((value - m_minimum) / (m_maximum - m_minimum) * steps));
}

void PreferenceSlider::showDoubleValue(double value)
{
    // NaN and infinities become the minimum, so position() never rounds a non-finite number.
    m_value = std::isfinite(value) ? std::clamp(value, m_minimum, m_maximum) : m_minimum;
    m_quiet = true;
    setValue(position(m_value));
    m_quiet = false;
}

void PreferenceSlider::setDoubleValue(double value)
{
    showDoubleValue(value);
    emit doubleValueChanged(m_value);
}
