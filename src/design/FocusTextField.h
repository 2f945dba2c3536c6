#pragma once

#include <QColor>
#include <QLineEdit>

// A text field whose layer border takes the accent colour and a wider width while it has the
// keyboard focus. It does not make itself layer-backed: without a layer the border never changes.
class FocusTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit FocusTextField(QWidget *parent = nullptr);

    QColor focusBorderColor;
    QColor normalBorderColor = QColor::fromRgbF(0.85f, 0.85f, 0.85f);
    qreal focusBorderWidth = 2;
    qreal normalBorderWidth = 1;

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void animateFocus(bool focused);
};
