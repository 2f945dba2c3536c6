/*
 * Builds a clickable sidebar row from two child labels over a layer background, with colours that
 * follow selection and hover. Both constructors end in setupItem(), which creates the labels
 * before any colour or layout step uses them. Later state changes go through updateAppearance(),
 * which sets the background and calls setTitleColor(); that recolours the title and, through
 * showIcon(), the symbol. Icon text and symbol share one label, and m_symbol decides which of them
 * shows.
 */
#include "design/SidebarItemView.h"

#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/Geometry.h"
#include "design/Layer.h"
#include "design/Symbols.h"

#include <QLabel>

namespace {
// Label frames of the item (bottom-left origin), centred vertically in any height.
constexpr qreal kIconX = 12, kIconSide = 24;
constexpr qreal kTitleX = 42, kTitleHeight = 20, kTitleRightInset = 18;
}

SidebarItemView::SidebarItemView(QWidget *parent)
    : SidebarItemView(QString(), QString(), parent)
{
}

SidebarItemView::SidebarItemView(const QString &icon, const QString &title, QWidget *parent)
    : HoverControl<QWidget>(parent)
    , m_icon(icon)
    , m_title(title)
    , m_selectedBg(DesignColors::primary())
    , m_hoverBg(QColor::fromRgbF(0.92f, 0.92f, 0.92f))
{
    m_selectedBg.setAlphaF(0.12f);
    setupItem();
}

void SidebarItemView::setupItem()
{
    layer()->setCornerRadius(10);
    layer()->setBackgroundColor(m_normalBg);
    m_iconLabel = new QLabel(m_icon, this);
    m_iconLabel->setTextFormat(Qt::PlainText);
    m_iconLabel->setAlignment(Qt::AlignCenter);
    m_iconLabel->setFont(DesignTypography::systemFont(16));
    m_titleLabel = new QLabel(m_title, this);
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_titleLabel->setFont(DesignTypography::systemFont(14, QFont::Medium));
    setTitleColor(DesignColors::textDark());
    // A child widget starts at Qt's default size: the item takes its own size until its owner
    // gives it one, and lays out again on every resize.
    resize(sizeHint());
    // Qt holds back the resize event of a hidden widget until it is shown, so the labels are
    // placed here directly.
    layoutItem();
}

void SidebarItemView::layoutItem()
{
    const qreal w = width(), h = height();
    m_iconLabel->setGeometry(flipFrame(kIconX, (h - kIconSide) / 2, kIconSide, kIconSide, h));
    // At the default 160 by 40 the title gets 160 - 42 - 18 = 100 points of width and starts at y
    // = 10. Below 60 points the width stays at 0 instead of going negative.
    m_titleLabel->setGeometry(flipFrame(kTitleX, (h - kTitleHeight) / 2,
        qMax<qreal>(0, w - kTitleX - kTitleRightInset), kTitleHeight, h));
}

void SidebarItemView::resizeEvent(QResizeEvent *event)
{
    HoverControl<QWidget>::resizeEvent(event);
    // The title label is created last, so testing it covers the icon label too.
    if (m_titleLabel)
        layoutItem();
}

void SidebarItemView::setTitleColor(const QColor &c)
{
    QPalette pal = m_titleLabel->palette();
    pal.setColor(QPalette::WindowText, c);
    m_titleLabel->setPalette(pal);
    showIcon(c);
}

void SidebarItemView::showIcon(const QColor &tint)
{
    if (m_symbol.isEmpty()) {
        // A label holds either a pixmap or a text, and setting one clears the other, so the text
        // goes last.
        m_iconLabel->setPixmap(QPixmap());
        m_iconLabel->setText(m_icon);
        return;
    }
    Symbols::apply(m_iconLabel, m_symbol, 18, tint);
}

void SidebarItemView::setIconSymbol(const QString &symbol)
{
    m_symbol = symbol;
    // The tint is read back from the title, so the symbol matches the current state, selected or
    // not.
    showIcon(m_titleLabel->palette().color(QPalette::WindowText));
}

void SidebarItemView::setSelected(bool selected)
{
    m_selected = selected;
    updateAppearance();
}

void SidebarItemView::setIcon(const QString &icon)
{
    m_icon = icon;
    // While a symbol shows, the text is only stored, as setting it would replace the pixmap.
    if (m_symbol.isEmpty())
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
        // Selection outranks hover: a selected item under the cursor keeps the selected
        // background.
        if (m_selected) {
            layer()->setBackgroundColor(m_selectedBg);
            setTitleColor(DesignColors::primary());
        } else {
            layer()->setBackgroundColor(isHovered() ? m_hoverBg : m_normalBg);
            setTitleColor(DesignColors::textDark());
        }
    });
}

void SidebarItemView::animateHover(bool)
{
    // A selected item keeps its look; only the cursor changes.
    if (!m_selected)
        updateAppearance();
}

void SidebarItemView::animatePressed()
{
    AnimationContext::runAnimationGroup(0.08, [&] { layer()->setScale(0.97); });
}

void SidebarItemView::animateReleased()
{
    AnimationContext::runAnimationGroup(0.1, [&] { layer()->setScale(1.0); });
}

void SidebarItemView::clicked()
{
    // Calling an empty std::function throws, so an item without a handler ignores the click.
    if (onClick)
        onClick();
}
