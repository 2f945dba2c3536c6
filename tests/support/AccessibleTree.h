// What a screen reader finds in a window, read through the widgets' accessibility interfaces (the
// road the desktop's accessibility bus takes): the controls it can move to or press, by name.
#pragma once

#include <QString>
#include <QStringList>

class QAccessibleInterface;
class QWidget;

namespace AccessibleTree {

struct Control {
    QString name;
    QString role;     // "Button", "CheckBox", "EditableText", …
    QString location; // the widget's class and object name, and its nearest named ancestors
    QAccessibleInterface *iface = nullptr;
};

// Every shown control under root a screen reader can move to or press: buttons, switches, fields,
// sliders, lists, and any element with a press or toggle action.
QList<Control> controls(QWidget *root);
// "role at location" of each one without a name.
QStringList unnamed(const QList<Control> &controls);
// Names that more than one pressable control (but combo boxes, read by their value) of the same role carries ("Button \"Save\" ×10").
QStringList sharedNames(const QList<Control> &controls);
// The name a screen reader reads for the widget.
QString nameOf(QWidget *widget);

} // namespace AccessibleTree
