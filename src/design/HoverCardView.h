#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

class Layer;

// A card that lifts under the pointer (bigger shadow, scale 1.01) and calls onClick when a press
// is released inside it. Without onClick it still lifts but keeps the arrow cursor and ignores
// presses; with enableHoverLift off it never lifts.
class HoverCardView : public QWidget {
    Q_OBJECT
public:
    explicit HoverCardView(QWidget *parent = nullptr);

    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal r);
    QColor normalBackgroundColor() const { return m_normal; }
    void setNormalBackgroundColor(const QColor &c);

    QColor hoverBackgroundColor;   // optional
    bool enableHoverLift = true;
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
    qreal m_cornerRadius = 16;
    QColor m_normal = Qt::white;
    bool m_hovered = false;
};
