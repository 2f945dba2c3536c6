/*
 * Makes and colours the plain widgets the setup page is put together from, and paints its on/off
 * switch. The makers give each widget its parent at once, which then owns it, and place it in that
 * parent's coordinates. Text colours go through setTextColor into the palette; where a style sheet
 * sets the colour as well, the two must be given the same value.
 */
#include "runtime/SetupViews.h"

#include "design/DesignTypography.h"
#include "design/FocusMark.h"
#include "design/Symbols.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

namespace SetupViews {

QFont systemFont(qreal points, QFont::Weight weight)
{
    return DesignTypography::systemFont(points, weight);
}

QFont monospacedFont(qreal points, QFont::Weight weight)
{
    return DesignTypography::monospacedSystemFont(points, weight);
}

void setBackground(QWidget *widget, const QColor &color)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::Window, color);
    widget->setPalette(p);
    // A child widget does not paint its Window colour by itself; without this the parent would
    // show through.
    widget->setAutoFillBackground(true);
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette p = widget->palette();
    // Set for each group, so the text looks the same in an inactive window or on a disabled
    // widget.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(g, QPalette::WindowText, color);
        p.setColor(g, QPalette::Text, color);
        p.setColor(g, QPalette::ButtonText, color);
    }
    widget->setPalette(p);
}

QLabel *makeLabel(QWidget *parent, const QString &text, const QFont &font, const QColor &color, const QRect &frame)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setGeometry(frame);
    setTextColor(label, color);
    return label;
}

QLabel *makeSymbol(QWidget *parent, const QString &symbol, int points, const QColor &tint, const QRect &frame)
{
    auto *icon = new QLabel(parent);
    icon->setGeometry(frame);
    icon->setAlignment(Qt::AlignCenter);
    Symbols::apply(icon, symbol, points, tint);
    return icon;
}

void setButtonTitle(QPushButton *button, const QString &title, const QColor &color, const QFont &font)
{
    button->setText(title);
    button->setFont(font);
    setTextColor(button, color);
    // Flat buttons draw no panel of their own: the layer behind them is the background.
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }")
                              .arg(color.name(QColor::HexArgb)));
}

void fitButtonTitle(QPushButton *button, const QString &title)
{
    // The flat button keeps a little room free on either side of its title.
    constexpr int inset = 12;
    // A button 492 wide leaves 468 for the title. Below a width of 24 the room is held at 0 and
    // does not turn negative.
    const QString shown = QFontMetrics(button->font()).elidedText(title, Qt::ElideRight, std::max(0, button->width() - 2 * inset));
    button->setText(shown);
    // Emptied when the title fits, so the tooltip of an earlier, longer title does not stay
    // behind.
    button->setToolTip(shown == title ? QString() : title);
    button->setAccessibleName(title);
}

void setFieldColors(QLineEdit *field, const QColor &text, const QColor &background, int radius)
{
    // HexArgb keeps the alpha, so a transparent background stays transparent in the style sheet.
    field->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: %2; border: none; border-radius: %3px; }")
                             .arg(text.name(QColor::HexArgb), background.name(QColor::HexArgb))
                             .arg(radius));
    setTextColor(field, text);
    QPalette p = field->palette();
    p.setColor(QPalette::Base, background);
    field->setPalette(p);
}

QPushButton *makeClearButton(QWidget *parent, const QRect &frame)
{
    auto *button = new QPushButton(parent);
    button->setFlat(true);
    button->setGeometry(frame);
    // A card is a stop of Tab (a click leaves the focus where it was) with a ring while it is.
    button->setFocusPolicy(Qt::TabFocus);
    FocusMark::attach(button);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    // Must lie above the card's labels to get their clicks. Siblings made later are stacked over
    // it, so make it after them.
    button->raise();
    return button;
}

SetupSwitch::SetupSwitch(const QColor &onColor, QWidget *parent)
    : QCheckBox(parent)
    , m_onColor(onColor)
{
    setCursor(Qt::PointingHandCursor);
}

void SetupSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2;
    QColor fill = isChecked() ? m_onColor : QColor::fromRgbF(0.82f, 0.82f, 0.84f);
    if (!isEnabled())
        fill.setAlphaF(0.5f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, radius, radius);
    const qreal inset = 2;
    // At 38 by 22 the track is 37 by 21 and the knob 17 across. Its left edge is at 2.5 when off
    // and at 37.5 - 2 - 17 = 18.5 when on.
    const qreal knob = track.height() - 2 * inset;
    const qreal x = isChecked() ? track.right() - inset - knob : track.left() + inset;
    const QRectF knobRect(x, track.top() + inset, knob, knob);
    // The shadow goes first and slightly lower, so only its lower edge shows from under the white
    // knob.
    p.setBrush(QColor(0, 0, 0, 30));
    p.drawEllipse(knobRect.translated(0, 0.75));
    p.setBrush(Qt::white);
    p.drawEllipse(knobRect);
    // The check box's own painting is not called, so the focus has to be shown here.
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        QColor ring = m_onColor;
        ring.setAlphaF(0.5f);
        p.setPen(QPen(ring, 1.5));
        p.drawRoundedRect(track, radius, radius);
    }
}

}
