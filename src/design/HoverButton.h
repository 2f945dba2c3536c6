#pragma once

#include <QColor>
#include <QPushButton>

class Layer;

// A push button that lifts under the pointer (hover colour, scale and a soft shadow), shrinks
// while pressed and springs back on release. Clicks go through the button's own clicked().
// Absent colours are not applied.
class HoverButton : public QPushButton {
    Q_OBJECT
public:
    explicit HoverButton(QWidget *parent = nullptr);
    explicit HoverButton(const QString &text, QWidget *parent = nullptr);

    QColor hoverBackgroundColor;
    QColor normalBackgroundColor;
    QColor pressedBackgroundColor;
    qreal hoverScale = 1.02;
    qreal pressedScale = 0.97;

    bool isHovered() const { return m_hovered; }
    Layer *layer() const { return m_layer; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Layer *m_layer;
    bool m_hovered = false;
};
