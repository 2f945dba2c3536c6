#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

class Layer;
class QLabel;

// A circular button showing one symbol image; grows under the pointer, shrinks when pressed.
class IconButton : public QWidget {
    Q_OBJECT
public:
    explicit IconButton(QWidget *parent = nullptr);
    IconButton(const QString &icon, qreal iconSize = 16, QWidget *parent = nullptr);

    QString icon() const { return m_icon; }
    void setIcon(const QString &symbol);
    qreal iconSize() const { return m_iconSize; }
    void setIconSize(qreal size);
    QColor tintColor() const { return m_tint; }
    void setTintColor(const QColor &c);
    QColor normalBackgroundColor() const { return m_normal; }
    void setNormalBackgroundColor(const QColor &c);
    QColor hoverBackgroundColor = QColor::fromRgbF(0.9f, 0.9f, 0.9f);
    std::function<void()> onClick;

    bool isHovered() const { return m_hovered; }
    Layer *layer() const { return m_layer; }
    QLabel *iconView() const { return m_iconView; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setupButton();
    void layoutButton();

    Layer *m_layer = nullptr;
    QLabel *m_iconView = nullptr;
    QString m_icon;
    qreal m_iconSize = 16;
    QColor m_tint;
    QColor m_normal = Qt::transparent;
    bool m_hovered = false;
};
