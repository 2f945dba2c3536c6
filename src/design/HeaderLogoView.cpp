/*
 * Makes the picture view a child of the strip, so Qt deletes it with its parent.
 */
#include "design/HeaderLogoView.h"

#include "design/ImageView.h"

HeaderLogoView::HeaderLogoView(QWidget *parent)
    : QWidget(parent)
    , m_logoImageView(new ImageView(this))
{
}
