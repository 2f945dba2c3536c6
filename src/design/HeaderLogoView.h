#pragma once

#include <QWidget>

class ImageView;

// A header strip holding an (initially empty) logo picture.
class HeaderLogoView : public QWidget {
    Q_OBJECT
public:
    explicit HeaderLogoView(QWidget *parent = nullptr);

    ImageView *logoImageView() const { return m_logoImageView; }
    QSize sizeHint() const override { return QSize(200, 100); }

private:
    ImageView *m_logoImageView;
};
