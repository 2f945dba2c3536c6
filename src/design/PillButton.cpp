#include "design/PillButton.h"

#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/Geometry.h"
#include "design/HoverSupport.h"
#include "design/Layer.h"

#include <QLabel>
#include <QMouseEvent>

PillButton::PillButton(QWidget *parent)
    : PillButton(QString(), QString(), parent)
{
}

PillButton::PillButton(const QString &title, const QString &pillIcon, QWidget *parent)
    : QWidget(parent)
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
    if (size().isEmpty())
        resize(140, 36);
    m_layer = Layer::ensure(this);
    m_layer->setBackgroundColor(m_normal);
    m_iconLabel = new QLabel(m_icon, this);
    m_iconLabel->setTextFormat(Qt::PlainText);
    m_iconLabel->setFont(DesignTypography::systemFont(14));
    m_label = new QLabel(m_title, this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(DesignTypography::systemFont(13, QFont::Medium));
    QPalette pal = m_label->palette();
    pal.setColor(QPalette::WindowText, DesignColors::textDark());
    m_label->setPalette(pal);
    layoutPill();
}

void PillButton::layoutPill()
{
    const qreal w = width(), h = height();
    m_layer->setCornerRadius(h / 2.0);
    m_iconLabel->setGeometry(flipFrame(12, (h - 18) / 2, 20, 18, h));
    m_label->setGeometry(flipFrame(34, (h - 18) / 2, qMax<qreal>(0, w - 46), 18, h));
}

void PillButton::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_layer)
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
    if (!m_hovered)
        m_layer->setBackgroundColor(c);
}

void PillButton::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (!hoverActive(this))
        return;
    setCursor(Qt::PointingHandCursor);
    AnimationContext::runAnimationGroup(0.12, [&] {
        m_hovered = true;
        m_layer->setBackgroundColor(hoverBackgroundColor);
        m_layer->setScale(1.03);
    });
}

void PillButton::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (!m_hovered && !hoverActive(this))
        return;
    setCursor(Qt::ArrowCursor);
    AnimationContext::runAnimationGroup(0.12, [&] {
        m_hovered = false;
        m_layer->setBackgroundColor(m_normal);
        m_layer->setScale(1.0);
    });
}

void PillButton::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    AnimationContext::runAnimationGroup(0.06, [&] { m_layer->setScale(0.95); });
}

void PillButton::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    AnimationContext::runAnimationGroup(0.1, [&] { m_layer->setScale(m_hovered ? 1.03 : 1.0); });
    if (rect().contains(event->position().toPoint()) && onClick)
        onClick();
}
