#pragma once

#include <QScrollArea>

// A scroll area whose document is laid out from the top and stretches to the area's width.
class RLFlippedClipView : public QScrollArea {
    Q_OBJECT
public:
    explicit RLFlippedClipView(QWidget *parent = nullptr);
    bool isFlipped() const { return true; }
};
