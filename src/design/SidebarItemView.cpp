#include "design/SidebarItemView.h"

#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/Geometry.h"
#include "design/HoverSupport.h"
#include "design/Layer.h"

#include <QLabel>
#include <QMouseEvent>

SidebarItemView::SidebarItemView(QWidget *parent)
    : SidebarItemView(QString(), QString(), parent)
{
}

SidebarItemView::SidebarItemView(const QString &icon, const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_title(title)
{
    m_selectedBg = DesignColors::primary();
    m_selectedBg.setAlphaF(0.12f);
    setupItem();
}

void SidebarItemView::setupItem()
{
    if (size().isEmpty())
        resize(160, 40);
    m_layer = Layer::ensure(this);
    m_layer->setCornerRadius(10);
    m_iconLabel = new QLabel(m_icon, this);
    m_iconLabel->setTextFormat(Qt::PlainText);
    m_iconLabel->setFont(DesignTypography::systemFont(16));
    m_iconLabel->setGeometry(flipFrame(12, 8, 24, 24, height()));
    m_titleLabel = new QLabel(m_title, this);
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setFont(DesignTypography::systemFont(14, QFont::Medium));
    m_titleLabel->setGeometry(flipFrame(42, 10, 100, 20, height()));
    setTitleColor(DesignColors::textDark());
}

void SidebarItemView::setTitleColor(const QColor &c)
{
    QPalette pal = m_titleLabel->palette();
    pal.setColor(QPalette::WindowText, c);
    m_titleLabel->setPalette(pal);
}

void SidebarItemView::setSelected(bool selected)
{
    m_selected = selected;
    updateAppearance();
}

void SidebarItemView::setIcon(const QString &icon)
{
    m_icon = icon;
    m_iconLabel->setText(icon);
}

void SidebarItemView::setTitle(const QString &title)
{
    m_title = title;
    m_titleLabel->setText(title);
}

void SidebarItemView::updateAppearance()
{
    AnimationContext::runAnimationGroup(0.15, [&] {
        if (m_selected) {
            m_layer->setBackgroundColor(m_selectedBg);
            setTitleColor(DesignColors::primary());
        } else {
            m_layer->setBackgroundColor(m_hovered ? m_hoverBg : m_normalBg);
            setTitleColor(DesignColors::textDark());
        }
    });
}

void SidebarItemView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (!hoverActive(this))
        return;
    setCursor(Qt::PointingHandCursor);
    m_hovered = true;
    if (!m_selected)
        updateAppearance();
}

void SidebarItemView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (!m_hovered && !hoverActive(this))
        return;
    setCursor(Qt::ArrowCursor);
    m_hovered = false;
    if (!m_selected)
        updateAppearance();
}

void SidebarItemView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    AnimationContext::runAnimationGroup(0.08, [&] { m_layer->setScale(0.97); });
}

void SidebarItemView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    AnimationContext::runAnimationGroup(0.1, [&] { m_layer->setScale(1.0); });
    if (rect().contains(event->position().toPoint()) && onClick)
        onClick();
}
