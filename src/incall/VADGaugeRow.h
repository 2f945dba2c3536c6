#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

// One of valence, arousal and dominance as a bipolar gauge from −1 to +1: a dot for the value
// (not clamped), a small marker for the comparison value and the signed value as text.
class VADGaugeRow : public QWidget {
    Q_OBJECT

public:
    static constexpr double trackWidth = 200;

    VADGaugeRow(const QString &label, double value, std::optional<double> comparisonValue,
                const QString &negativeLabel, const QString &positiveLabel, const QColor &negativeColor,
                const QColor &positiveColor, QWidget *parent = nullptr);

    QRectF trackRect() const;
    QRectF dotRect() const;
    // Empty without a comparison value.
    QRectF markerRect() const;
    QColor dotColor() const;
    QString valueText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    double m_value;
    std::optional<double> m_comparisonValue;
    QString m_negativeLabel;
    QString m_positiveLabel;
    QColor m_negativeColor;
    QColor m_positiveColor;
};
