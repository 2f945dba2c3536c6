/*
 * Builds a pill from two plain text labels over a background drawn by its layer. Hover, press and
 * release each change the layer inside a short animation group, so the layer tweens from whatever
 * is on screen. Labels and corner radius are computed from the current size in layoutPill(), which
 * runs once during construction and again on each resize.
 */
#include "design/PillButton.h"

#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/Geometry.h"
#include "design/Layer.h"

#include <QLabel>

PillButton::PillButton(QWidget *parent)
    : PillButton(QString(), QString(), parent)
{
}

PillButton::PillButton(const QString &title, const QString &pillIcon, QWidget *parent)
    : HoverControl<QWidget>(parent)
    , m_title(title)
    , m_icon(pillIcon)
    , m_normal(DesignColors::bgSoft())
{
    // bgSoft blended 10 % toward black.
    const QColor &s = DesignColors::bgSoft();
    hoverBackgroundColor = QColor::fromRgbF(s.redF() * 0.9f, s.greenF() * 0.9f, s.blueF() * 0.9f, s.alphaF());
    setupPill();
}

void PillButton::setupPill()
{
    layer()->setBackgroundColor(m_normal);
    m_iconLabel = new QLabel(m_icon, this);
    // Plain text keeps markup in an icon or title from being rendered as rich text.
    m_iconLabel->setTextFormat(Qt::PlainText);
    m_iconLabel->setAlignment(Qt::AlignCenter);
    m_iconLabel->setFont(DesignTypography::systemFont(14));
    m_label = new QLabel(m_title, this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_label->setFont(DesignTypography::systemFont(13, QFont::Medium));
    QPalette pal = m_label->palette();
    pal.setColor(QPalette::WindowText, DesignColors::textDark());
    m_label->setPalette(pal);
    // Qt's default child size is no pill: take our own until the owner sizes us.
    resize(sizeHint());
    // Called directly because Qt holds back the resize event of a hidden widget until it is shown.
    layoutPill();
}

void PillButton::layoutPill()
{
    const qreal w = width(), h = height();
    layer()->setCornerRadius(h / 2.0);
    m_iconLabel->setGeometry(flipFrame(12, (h - 18) / 2, 20, 18, h));
    // 34 before the text and 12 after it: a pill 140 wide leaves 94, and one under 46 leaves 0
    // instead of a negative width.
    m_label->setGeometry(flipFrame(34, (h - 18) / 2, qMax<qreal>(0, w - 46), 18, h));
}

void PillButton::resizeEvent(QResizeEvent *event)
{
    HoverControl<QWidget>::resizeEvent(event);
    // Null until setupPill() has run that far; m_iconLabel is created first, so a set m_label
    // means both exist.
    if (m_label)
        layoutPill();
}

void PillButton::setTitle(const QString &title)
{
    m_title = title;
    m_label->setText(title);
}

void PillButton::setPillIcon(const QString &icon)
{
    m_icon = icon;
    m_iconLabel->setText(icon);
}

void PillButton::setNormalBackgroundColor(const QColor &c)
{
    m_normal = c;
    // Under the pointer the colour is only stored, and animateHover(false) brings it in later.
    if (!isHovered())
        layer()->setBackgroundColor(c);
}

void PillButton::animateHover(bool hovered)
{
    AnimationContext::runAnimationGroup(0.12, [&] {
        layer()->setBackgroundColor(hovered ? hoverBackgroundColor : m_normal);
        layer()->setScale(hovered ? 1.03 : 1.0);
    });
}

void PillButton::animatePressed()
{
    AnimationContext::runAnimationGroup(0.06, [&] { layer()->setScale(0.95); });
}

void PillButton::animateReleased()
{
    // Returns to the hover scale if the pointer is still over the pill, else to normal size.
    AnimationContext::runAnimationGroup(0.1, [&] { layer()->setScale(isHovered() ? 1.03 : 1.0); });
}

void PillButton::clicked()
{
    // Calling an empty std::function throws, so a pill without a handler ignores the click.
    if (onClick)
        onClick();
}
