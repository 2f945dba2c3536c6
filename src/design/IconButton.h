/*
 * Declares a button whose look is split in two: properties with setters take effect when set,
 * while the public members are read when an event needs them. The picture label is a child of the
 * button, so it lives exactly as long as its parent keeps it.
 */
#pragma once

#include "design/HoverSupport.h"

#include <QColor>
#include <QWidget>

#include <functional>

class QLabel;

// A circular button showing one symbol image; grows under the pointer, shrinks when pressed. The
// image stays centred through every resize.
class IconButton : public HoverControl<QWidget> {
    Q_OBJECT
public:
    explicit IconButton(QWidget *parent = nullptr);
    IconButton(const QString &icon, qreal iconSize = 16, QWidget *parent = nullptr);

    QString icon() const { return m_icon; }
    void setIcon(const QString &symbol);
    qreal iconSize() const { return m_iconSize; }
    void setIconSize(qreal size);
    QColor tintColor() const { return m_tint; }
    void setTintColor(const QColor &c);
    QColor normalBackgroundColor() const { return m_normal; }
    void setNormalBackgroundColor(const QColor &c);
    // Read at the next hover or release; assigning it does not repaint a button that is already
    // hovered.
    QColor hoverBackgroundColor = QColor::fromRgbF(0.9f, 0.9f, 0.9f);
    std::function<void()> onClick;

    QLabel *iconView() const { return m_iconView; }

    // Also the size the button gives itself at construction, before any layout sizes it.
    QSize sizeHint() const override { return QSize(32, 32); }

protected:
    // Does not depend on onClick: without one, the button still shows the hand cursor and the
    // pressed look, and a click does nothing.
    bool isClickable() const override { return true; }
    void animateHover(bool hovered) override;
    void animatePressed() override;
    void animateReleased() override;
    void clicked() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setupButton();
    void layoutButton();

    // Null until setupButton() runs, which resizeEvent() relies on.
    QLabel *m_iconView = nullptr;
    QString m_icon;
    qreal m_iconSize = 16;
    QColor m_tint;
    QColor m_normal = Qt::transparent;
};
