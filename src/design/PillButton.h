/*
 * Declares a clickable pill whose hover, press and click reactions are overrides of its
 * HoverControl base, while the owner supplies the texts, colours and click handler.
 */
#pragma once

#include "design/HoverSupport.h"

#include <QColor>
#include <QWidget>

#include <functional>

class QLabel;

// A rounded pill with an icon text and a title; grows a little under the pointer. The labels follow
// every resize, centred vertically.
class PillButton : public HoverControl<QWidget> {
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
    // Read when a hover starts, so a colour assigned while the pointer is already over the pill
    // does not show until the next one.
    QColor hoverBackgroundColor;
    // May be left empty.
    std::function<void()> onClick;

    QLabel *label() const { return m_label; }
    QLabel *iconLabel() const { return m_iconLabel; }

    // Fixed whatever the title's length; it is also the size the pill takes on construction.
    QSize sizeHint() const override { return QSize(140, 36); }

protected:
    bool isClickable() const override { return true; }
    void animateHover(bool hovered) override;
    void animatePressed() override;
    void animateReleased() override;
    void clicked() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setupPill();
    void layoutPill();

    QLabel *m_label = nullptr;
    QLabel *m_iconLabel = nullptr;
    QString m_title;
    QString m_icon;
    // The resting background. The layer's own colour differs from it during hover, so this is what
    // the pill returns to.
    QColor m_normal;
};
