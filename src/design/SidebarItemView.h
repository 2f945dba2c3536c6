#pragma once

#include "design/HoverSupport.h"

#include <QColor>
#include <QWidget>

#include <functional>

class QLabel;

// A navigation item: an icon text, a title and a selected state (accent tint). Setting the icon,
// title or selection refreshes the item at once; the labels follow every resize, centred vertically.
class SidebarItemView : public HoverControl<QWidget> {
    Q_OBJECT
public:
    explicit SidebarItemView(QWidget *parent = nullptr);
    SidebarItemView(const QString &icon, const QString &title, QWidget *parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    QString icon() const { return m_icon; }
    void setIcon(const QString &icon);
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    // A symbol image shown in place of the icon text, tinted like the title; empty: the icon text.
    QString iconSymbol() const { return m_symbol; }
    void setIconSymbol(const QString &symbol);

    std::function<void()> onClick;

    QLabel *iconLabel() const { return m_iconLabel; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QColor selectedBgColor() const { return m_selectedBg; }
    QColor hoverBgColor() const { return m_hoverBg; }
    QColor normalBgColor() const { return m_normalBg; }

    QSize sizeHint() const override { return QSize(160, 40); }

protected:
    bool isClickable() const override { return true; }
    void animateHover(bool hovered) override;
    void animatePressed() override;
    void animateReleased() override;
    void clicked() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setupItem();
    void layoutItem();
    void updateAppearance();
    void setTitleColor(const QColor &c);
    void showIcon(const QColor &tint);

    QLabel *m_iconLabel = nullptr;
    QLabel *m_titleLabel = nullptr;
    bool m_selected = false;
    QString m_icon;
    QString m_title;
    QString m_symbol;
    QColor m_selectedBg;
    QColor m_hoverBg;
    QColor m_normalBg = Qt::transparent;
};
