#pragma once

#include <QPixmap>
#include <QWidget>

// A picture of the tab being left, laid over the new tab while it fades out. The pages themselves
// carry no opacity effect for the switch: their parts already draw through effects of their own,
// and Qt cannot paint an effect inside another.
class TabFadeCover : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)

public:
    TabFadeCover(const QPixmap &picture, QWidget *parent);

    qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_picture;
    qreal m_opacity = 1.0;
};
