#pragma once

#include <QWidget>

class ImageView;

// The logo picture in a 48-point square, two points inside each edge; the drawn logo when no
// picture is found.
class SidebarLogoView : public QWidget {
    Q_OBJECT
public:
    explicit SidebarLogoView(QWidget *parent = nullptr);

    ImageView *logoImageView() const { return m_logoImageView; }
    QSize sizeHint() const override { return QSize(48, 48); }

private:
    ImageView *m_logoImageView;
};
