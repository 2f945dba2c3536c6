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
// sliders, lists, any element but a group with a press or toggle action, and every Tab stop.
QList<Control> controls(QWidget *root);
// "role at location" of each one without a name, or with symbols alone for one ("✕").
QStringList unnamed(const QList<Control> &controls);
// Names that more than one pressable control (but combo boxes, read by their value) carries, whatever
// their roles: "\"Notes\" ×2 (Button, Button)".
QStringList sharedNames(const QList<Control> &controls);
// Everything shown under root, controls and texts alike, whose name is a text it holds whole (its
// own, a label's on it, its tool tip) cut with "…": "role \"Context sources: Vec…\" at location".
QStringList cutNames(QWidget *root);
// Every shown element under root that says it holds the keyboard focus, as "role \"name\" at
// location": a screen reader expects the one control that has it (a focused list's current item
// goes with its list).
QStringList focused(QWidget *root);
// What is wrong with the widget as a Tab stop a screen reader meets: no name, or a role that says
// nothing of what it is (a bare pane, an animation). Empty for a sound stop.
QStringList stopFaults(QWidget *stop);
// The name a screen reader reads for the widget.
QString nameOf(QWidget *widget);
// A control as a screen reader reads it: its name, and whether it is checked when it can be
// ("Mute checked", "Mute not checked", "Mute (no state)").
QString nameAndState(QWidget *control);
// The control's Toggle action done, as a screen reader does it; false when it has none.
bool toggle(QWidget *control);

} // namespace AccessibleTree
