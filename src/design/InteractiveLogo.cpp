/*
 * Paints the four letters as filled glyph paths over blurred copies of themselves. Everything is
 * derived from the font size, which logoSize and isCompact select, and paintEvent() passes a
 * running x from letter to letter using the advance each drawing method returns. The pointer
 * handlers and the timed welcome pulse only change isHovered and scaleTransform and ask for a
 * repaint; the next paint reads the new state. Letter positions are computed with y upwards and
 * converted where they are drawn.
 */
#include "design/InteractiveLogo.h"

#include "core/Scheduler.h"
#include "design/Blur.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/Geometry.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

namespace {
QColor withAlpha(QColor c, qreal a)
{
    c.setAlphaF(float(a));
    return c;
}

// Draws the glyph's blurred silhouette in `color`, shifted by `offset` (Qt coordinates).
void drawTextShadow(QPainter &p, const QPainterPath &glyph, const QColor &color, qreal blur, const QPointF &offset)
{
    const QRectF box = glyph.boundingRect();
    int pad = 0;
    // The glyph is moved to the origin to fit an image of its own size. The blur needs a margin
    // around it, which comes back in pad and is subtracted below so that the silhouette lands on
    // the letter again before the offset is added.
    const QImage img = Blur::shadowImage(glyph.translated(-box.topLeft()), box.size(), color, blur, &pad);
    p.drawImage(box.topLeft() + offset - QPointF(pad, pad), img);
}
}

InteractiveLogo::InteractiveLogo(Size size, bool compact, QWidget *parent)
    : QWidget(parent)
    , logoSize(size)
    , isCompact(compact)
{
    setMouseTracking(true);
    // The pulse is timed from construction, not from the first time the logo is shown.
    startWelcomeAnimation();
}

InteractiveLogo::InteractiveLogo(QWidget *parent)
    : QWidget(parent)
{
    setMouseTracking(true);
}

qreal InteractiveLogo::fontSize() const
{
    switch (logoSize) {
    case Size::small: return isCompact ? 28 : 32;
    case Size::medium: return isCompact ? 32 : 42;
    case Size::large: return isCompact ? 38 : 52;
    }
    return 42;
}

qreal InteractiveLogo::glowingAdvance() const
{
    switch (logoSize) {
    case Size::small: return 1.5;
    case Size::medium: return 2.0;
    case Size::large: return 2.5;
    }
    return 2.0;
}

qreal InteractiveLogo::playIconAdvance() const
{
    return glowingAdvance() / 2.0;
}

QSizeF InteractiveLogo::intrinsicContentSize() const
{
    // Medium and not compact gives 42, so 134.4 by 58.8, which sizeHint() rounds up to 135 by 59
    // so that nothing is cut off.
    const qreal fs = fontSize();
    return QSizeF(fs * 3.2, fs * 1.4);
}

QSize InteractiveLogo::sizeHint() const
{
    const QSizeF s = intrinsicContentSize();
    return QSize(int(std::ceil(s.width())), int(std::ceil(s.height())));
}

QFont InteractiveLogo::logoFont() const
{
    // The named face may not be available; the bold system font then takes its place at the same
    // size.
    if (auto named = DesignTypography::namedFont(QString::fromLatin1(typefaceName), fontSize()))
        return *named;
    return DesignTypography::systemFont(fontSize(), QFont::Bold);
}

QList<QColor> InteractiveLogo::letterColors() const
{
    // Hovering swaps the pair, so the first two letters take the colour of the last two and the
    // reverse.
    const QColor first = isHovered ? DesignColors::logoCoral() : DesignColors::logoEmerald();
    const QColor second = isHovered ? DesignColors::logoEmerald() : DesignColors::logoCoral();
    return {first, first, second, second};
}

InteractiveLogo::Glow InteractiveLogo::glow() const
{
    // The offsets have y upwards: (5, -5) is flipped to (5, 5) when drawn, which is to the right
    // and down.
    if (isHovered)
        return Glow{0.9, 18, QPointF(5, -5)};
    return Glow{0.7, 10, QPointF(2, -2)};
}

void InteractiveLogo::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const qreal fs = fontSize();
    const QFont font = logoFont();
    const QRectF b = rect();

    p.save();
    // Moving the centre to the origin and back makes the scale work around the middle of the
    // widget instead of its top-left corner.
    p.translate(b.center());
    p.scale(scaleTransform, scaleTransform);
    p.translate(-b.center());

    // The word is taken to be 2.8 font sizes wide. In a 135 by 59 widget at size 42, that is
    // 117.6, so x starts at 8.7, and y is 8.5 - 4.2 = 4.3 above the bottom edge.
    qreal x = (b.width() - 2.8 * fs) / 2.0;
    const qreal y = (b.height() - fs) / 2.0 - 0.1 * fs;
    const QList<QColor> colors = letterColors();
    // The order matters: each call starts where the advance of the one before it ended.
    x += drawGlowingLetter(p, QStringLiteral("V"), x, y, font, colors[0]);
    x += drawLetterWithPlayIcon(p, QStringLiteral("e"), x, y, font, colors[1]);
    x += drawGlowingLetter(p, QStringLiteral("S"), x, y, font, colors[2]);
    drawLetterWithPlayIcon(p, QStringLiteral("k"), x, y, font, colors[3]);
    p.restore();
}

// Draws one letter whose text box has its lower-left corner at (x, y) (y upwards) with the glow;
// returns the letter's width.
qreal InteractiveLogo::drawLetter(QPainter &p, const QString &letter, qreal x, qreal y, const QFont &font,
                                  const QColor &color)
{
    const QFontMetricsF fm(font);
    // addText() wants the baseline in Qt's coordinates, while y is the bottom of the text box
    // measured from the widget's bottom. With height 59, y 4.3 and a descent of 10, the baseline
    // is at 44.7.
    const qreal baseline = height() - y - fm.descent();
    QPainterPath glyph;
    glyph.addText(QPointF(x, baseline), font, letter);
    const Glow g = glow();
    // Under the pointer a second, weaker shadow is laid down first. Both must come before the
    // fill, or they would cover the letter.
    if (isHovered)
        drawTextShadow(p, glyph, withAlpha(color, 0.5), 10, flipOffset(QPointF(5, -5)));
    drawTextShadow(p, glyph, withAlpha(color, g.alpha), g.blur, flipOffset(g.offset));
    p.fillPath(glyph, color);
    return fm.horizontalAdvance(letter);
}

qreal InteractiveLogo::drawGlowingLetter(QPainter &p, const QString &letter, qreal x, qreal y, const QFont &font,
                                         const QColor &color)
{
    return drawLetter(p, letter, x, y, font, color) + glowingAdvance();
}

qreal InteractiveLogo::drawLetterWithPlayIcon(QPainter &p, const QString &letter, qreal x, qreal y,
                                              const QFont &font, const QColor &color)
{
    const qreal width = drawLetter(p, letter, x, y, font, color);
    const qreal fs = fontSize();
    const qreal k = fs / 42.0;
    // Sizes grow with the font from a base of 42, within limits. At 42 the width is 6 and h is 8 *
    // 0.7 = 5.6. At 28 the width is 4, while 5.33 is raised to 6 before the factor, so h is 4.2.
    const qreal w = qBound<qreal>(4, k * 6, 12);
    const qreal h = qBound<qreal>(6, k * 8, 16) * 0.7;
    const qreal px = x + 0.38 * fs;
    const qreal py = y + 0.55 * fs;
    const qreal H = height();
    QPainterPath tri;
    // h is used both above and below py, so the triangle is 2h tall, 11.2 at size 42. Its upright
    // edge is at px and its tip points right.
    tri.moveTo(flipPoint(QPointF(px, py + h), H));
    tri.lineTo(flipPoint(QPointF(px + w, py), H));
    tri.lineTo(flipPoint(QPointF(px, py - h), H));
    tri.closeSubpath();
    p.fillPath(tri, color);
    // The triangle lies over the letter and adds no width; only the gap after it differs, half
    // that of a plain letter.
    return width + playIconAdvance();
}

void InteractiveLogo::startWelcomeAnimation()
{
    // The timers can outlive the logo. The QPointer turns null when the widget is deleted, so each
    // callback checks it before touching a member.
    QPointer<InteractiveLogo> self(this);
    Scheduler::shared().after(0.2, [self] {
        if (!self)
            return;
        self->isAnimating = true;
        self->scaleTransform = 1.1;
        self->animateScale();
        // Started inside the first callback, so the scale is 1.1 from 0.2 s and goes back to 1.0
        // at about 0.7 s after construction.
        Scheduler::shared().after(0.5, [self] {
            if (!self)
                return;
            self->isAnimating = false;
            self->scaleTransform = 1.0;
            self->animateScale();
        });
    });
}

void InteractiveLogo::animateScale()
{
    // Only schedules a repaint; callers must set scaleTransform first, and paintEvent() then uses
    // that value directly.
    update();
}

void InteractiveLogo::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    isHovered = true;
    scaleTransform = 1.05;
    animateScale();
}

void InteractiveLogo::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    isHovered = false;
    scaleTransform = 1.0;
    animateScale();
}

void InteractiveLogo::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press keeps it from reaching the parent, even when there is no onClick. The
    // callback runs on the press, without waiting for the release.
    event->accept();
    if (onClick)
        onClick();
}
