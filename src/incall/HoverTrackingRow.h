#pragma once

#include "incall/ClickableCard.h"

// A row that lightens under the pointer and runs onClick when a click is released inside it.
class HoverTrackingRow : public ClickableCard {
    Q_OBJECT

public:
    explicit HoverTrackingRow(QWidget *parent = nullptr);

    bool isHovered() const { return m_hovered; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_hovered = false;
};
