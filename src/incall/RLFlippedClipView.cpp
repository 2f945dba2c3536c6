/*
 * Sets up the scroll area: frameless, aligned to the top left, its content resized with it.
 */
#include "incall/RLFlippedClipView.h"

RLFlippedClipView::RLFlippedClipView(QWidget *parent)
    : QScrollArea(parent)
{
    setWidgetResizable(true);
    setAlignment(Qt::AlignTop | Qt::AlignLeft);
    setFrameShape(QFrame::NoFrame);
}
