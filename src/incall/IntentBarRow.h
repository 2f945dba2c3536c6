#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

// One ranked intent's weight as a bar with its rank, short label and percentage; lightens on hover.
class IntentBarRow : public QWidget {
    Q_OBJECT

public:
    IntentBarRow(int rank, const QString &intentKey, const QString &displayLabel, double weight,
                 std::optional<double> comparisonWeight, const QColor &accentColor, QWidget *parent = nullptr);

    QString rankText() const;
    // The display label as drawn: cut at the tail within its 80 points.
    QString shownLabel() const;
    QRectF trackRect() const;
    QRectF fillRect() const;
    QString percentText() const;
    bool isHovered() const { return m_hovered; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int m_rank;
    QString m_intentKey;
    QString m_displayLabel;
    double m_weight;
    std::optional<double> m_comparisonWeight;
    QColor m_accentColor;
    bool m_hovered = false;
};
