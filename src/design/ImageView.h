#pragma once

#include <QPixmap>
#include <QWidget>

// Shows a picture scaled proportionally up or down to fit, centred.
class ImageView : public QWidget {
    Q_OBJECT
public:
    explicit ImageView(QWidget *parent = nullptr)
        : QWidget(parent)
    {
    }

    QPixmap image() const { return m_image; }
    void setImage(const QPixmap &image)
    {
        m_image = image;
        update();
    }
    // Where the picture is drawn, in the view's coordinates (empty without a picture).
    QRectF imageRect() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QPixmap m_image;
};
