#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

class Layer;

// A list row with hover and pressed backgrounds; onClick is called once per press released inside.
class HoverRowView : public QWidget {
    Q_OBJECT
public:
    explicit HoverRowView(QWidget *parent = nullptr);

    QColor normalBackgroundColor() const { return m_normal; }
    void setNormalBackgroundColor(const QColor &c);
    QColor hoverBackgroundColor = QColor::fromRgbF(0.95f, 0.95f, 0.95f);
    QColor pressedBackgroundColor = QColor::fromRgbF(0.92f, 0.92f, 0.92f);
    std::function<void()> onClick;

    bool isHovered() const { return m_hovered; }
    Layer *layer() const { return m_layer; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Layer *m_layer;
    QColor m_normal = Qt::transparent;
    bool m_hovered = false;
};
