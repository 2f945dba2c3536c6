#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <functional>

// The drawn wordmark: four letters in the rounded display face, emerald and coral with a soft
// glow, play triangles in the second and fourth letter, a short pulse when first shown and a
// larger glow with swapped colours under the pointer. Drawn with y growing upwards, like the
// layouts it was measured in, and flipped once into Qt coordinates.
class InteractiveLogo : public QWidget {
    Q_OBJECT
public:
    enum class Size { small, medium, large };

    struct Glow {
        qreal alpha;
        qreal blur;
        QPointF offset;  // y upwards
    };

    // Sized logo with the welcome pulse.
    InteractiveLogo(Size size, bool compact, QWidget *parent = nullptr);
    // Medium, regular, no pulse.
    explicit InteractiveLogo(QWidget *parent = nullptr);

    Size logoSize = Size::medium;
    bool isCompact = false;
    bool isHovered = false;
    bool isAnimating = false;
    qreal scaleTransform = 1.0;
    std::function<void()> onClick;

    QSizeF intrinsicContentSize() const;
    QSize sizeHint() const override;

    qreal fontSize() const;
    qreal glowingAdvance() const;
    qreal playIconAdvance() const;
    QFont logoFont() const;
    // Colours of V, e, S, k in the current hover state.
    QList<QColor> letterColors() const;
    Glow glow() const;

    static constexpr const char *typefaceName = "Quicksand-Bold";

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void startWelcomeAnimation();
    void animateScale();
    qreal drawGlowingLetter(QPainter &p, const QString &letter, qreal x, qreal y, const QFont &font, const QColor &color);
    qreal drawLetterWithPlayIcon(QPainter &p, const QString &letter, qreal x, qreal y, const QFont &font,
                                 const QColor &color);
    qreal drawLetter(QPainter &p, const QString &letter, qreal x, qreal y, const QFont &font, const QColor &color);
};
