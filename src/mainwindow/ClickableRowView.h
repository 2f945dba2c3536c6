#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

class Layer;

// A row that behaves like a large button: it colours itself under the pointer and while pressed,
// lifts with a faint shadow when it has an action, and runs the action when a click ends inside.
// Hover is tracked only while its window is the active window; presses are handled in any case.
// Its look lives on its layer (design/Layer), which the creator also uses to paint the resting
// background and the corner radius.
class ClickableRowView : public QWidget {
    Q_OBJECT

public:
    explicit ClickableRowView(QWidget *parent = nullptr);

    std::function<void()> action;

    const QColor normalBgColor;
    const QColor hoverBgColor;
    const QColor pressedBgColor;

    bool isHovered() const { return m_isHovered; }
    Layer *layer() const { return m_layer; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool trackingActive() const;

    Layer *m_layer;
    bool m_isHovered = false;
};
