#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

class Layer;
class QLabel;

// A rounded pill with an icon text and a title; grows a little under the pointer.
class PillButton : public QWidget {
    Q_OBJECT
public:
    explicit PillButton(QWidget *parent = nullptr);
    PillButton(const QString &title, const QString &pillIcon, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QString pillIcon() const { return m_icon; }
    void setPillIcon(const QString &icon);
    QColor normalBackgroundColor() const { return m_normal; }
    void setNormalBackgroundColor(const QColor &c);
    QColor hoverBackgroundColor;
    std::function<void()> onClick;

    bool isHovered() const { return m_hovered; }
    Layer *layer() const { return m_layer; }
    QLabel *label() const { return m_label; }
    QLabel *iconLabel() const { return m_iconLabel; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setupPill();
    void layoutPill();

    Layer *m_layer = nullptr;
    QLabel *m_label = nullptr;
    QLabel *m_iconLabel = nullptr;
    QString m_title;
    QString m_icon;
    QColor m_normal;
    bool m_hovered = false;
};
