#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

// A row that lightens under the pointer and runs onClick when a click is released inside it.
class HoverTrackingRow : public QWidget {
    Q_OBJECT

public:
    explicit HoverTrackingRow(QWidget *parent = nullptr);

    std::function<void()> onClick;
    bool isHovered() const { return m_hovered; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_hovered = false;
    bool m_pressed = false;
};
