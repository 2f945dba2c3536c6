#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QStringList>
#include <QWidget>

#include <optional>

// A small card: two concentric segmented rings of weighted categories (emotions outside, intents
// inside), a title and up to four tag pills. Qt's top-down coordinates are the card's own.
class VoiceAnalyticsWheelView : public QWidget {
    Q_OBJECT
public:
    struct WheelRing {
        QStringList keys;
        QStringList labels;
        QList<double> values;
    };

    struct Segment {
        qreal startAngle;  // radians, clockwise on screen from three o'clock
        qreal endAngle;
        qreal fillAlpha;
        QString label;
        QPointF labelCenter;
    };

    struct Layout {
        qreal d = 0;
        QPointF center;
        qreal emotionOuter = 0, emotionInner = 0, intentOuter = 0, intentInner = 0;
        QList<QRectF> tagPills;
        QStringList tagTexts;
    };

    explicit VoiceAnalyticsWheelView(QWidget *parent = nullptr);

    QString title;
    QColor tint;
    std::optional<WheelRing> emotionRing;
    std::optional<WheelRing> intentRing;
    QStringList tags;

    bool isFlipped() const { return true; }
    Layout layout() const;
    static QList<Segment> segments(const WheelRing &ring, const QPointF &center, qreal outerRadius, qreal innerRadius);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void drawRing(QPainter &p, const QPointF &center, qreal outerRadius, qreal innerRadius, const WheelRing &ring,
                  const QColor &baseColor, const QColor &labelColor);
};
