#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

class Layer;
class QLabel;

// A navigation item: an icon text, a title and a selected state (accent tint). Setting the icon,
// title or selection refreshes the item at once.
class SidebarItemView : public QWidget {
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

    std::function<void()> onClick;

    bool isHovered() const { return m_hovered; }
    Layer *layer() const { return m_layer; }
    QLabel *iconLabel() const { return m_iconLabel; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QColor selectedBgColor() const { return m_selectedBg; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setupItem();
    void updateAppearance();
    void setTitleColor(const QColor &c);

    Layer *m_layer = nullptr;
    QLabel *m_iconLabel = nullptr;
    QLabel *m_titleLabel = nullptr;
    bool m_selected = false;
    bool m_hovered = false;
    QString m_icon;
    QString m_title;
    QColor m_selectedBg;
    QColor m_hoverBg = QColor::fromRgbF(0.92f, 0.92f, 0.92f);
    QColor m_normalBg = Qt::transparent;
};
