#pragma once

#include <QMouseEvent>
#include <QWidget>

#include <functional>

// A card or row of the in-call windows that calls onClick when the left button is released on it.
class ClickableCard : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick)
            onClick();
    }
};
