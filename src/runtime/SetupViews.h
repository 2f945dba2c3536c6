#pragma once

#include <QCheckBox>
#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QVariant>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

// Small widget helpers of the setup window's page. Colours are kept in the widget's palette, so they
// can be read back (QPalette::WindowText for labels, QPalette::ButtonText for buttons).
namespace SetupViews {
QFont systemFont(qreal points, QFont::Weight weight = QFont::Normal);
QFont monospacedFont(qreal points, QFont::Weight weight = QFont::Normal);

void setBackground(QWidget *widget, const QColor &color);
void setTextColor(QWidget *widget, const QColor &color);
// A plain-text label: peers' and users' texts are never read as markup.
QLabel *makeLabel(QWidget *parent, const QString &text, const QFont &font, const QColor &color, const QRect &frame);
QLabel *makeSymbol(QWidget *parent, const QString &symbol, int points, const QColor &tint, const QRect &frame);
void setButtonTitle(QPushButton *button, const QString &title, const QColor &color, const QFont &font);
// Shows the title in the button's width, ended with "…" when it is wider; the whole title is then
// the button's tooltip. Call once the button has its size and font.
void fitButtonTitle(QPushButton *button, const QString &title);
void setFieldColors(QLineEdit *field, const QColor &text, const QColor &background, int radius);
// An invisible button over a whole card or row, so a click anywhere on it acts.
QPushButton *makeClearButton(QWidget *parent, const QRect &frame);

// An on/off switch: a rounded track in the on colour (grey when off) with a white knob that sits
// at the right end when on. It is a check box underneath, so it toggles by click and key.
class SetupSwitch : public QCheckBox {
public:
    explicit SetupSwitch(const QColor &onColor, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {38, 22}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }

private:
    QColor m_onColor;
};

// The direct child whose "tag" property equals tag.
template <typename T> T *taggedChild(QWidget *parent, int tag)
{
    for (T *child : parent->findChildren<T *>(Qt::FindDirectChildrenOnly))
        if (child->property("tag").toInt() == tag)
            return child;
    return nullptr;
}
}
