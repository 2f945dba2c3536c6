#pragma once

class QObject;
class QAccessibleInterface;
class QLabel;
class QString;
class QWidget;
class AccessiblePressable;

// What a screen reader's press does to our controls: the same as a click. Qt's own interface of a
// checkable button toggles it on "Toggle" without a click, so whoever listens to clicks never hears
// of it; and our own clickable views (hover controls) have no action at all. Installed once, after
// the application object exists.
namespace AccessibleControls {

void install();
// The interface install() gives the object, or null when Qt's own is kept.
QAccessibleInterface *interfaceFor(const QString &className, QObject *object);
// Marks a widget of ours as pressed through `press`, its own pressable side: the widget is found
// by this mark, never by a cast, since other libraries' objects may carry no type information.
void markPressable(QObject *widget, AccessiblePressable *press);

// A control that shows no text of its own is read by what shows beside or on it, looked for in
// this order: the label that names it (labelBy, or a label's buddy), the texts of the labels laid
// on it, what its empty field asks for (its placeholder, without the symbols and the "…" around
// it), its tool tip. Our buttons and views take it when asked; Qt's own controls (text fields,
// sliders, tool buttons) are given it each time they show, unless they carry a name of their own.
QString shownName(const QWidget *control);
// `label`, shown beside `control` rather than on it, names it to a screen reader. Unlike a buddy,
// it leaves an "&" in the label's text as it is.
void labelBy(QWidget *control, const QLabel *label);

} // namespace AccessibleControls

// A view that acts on a click and can be pressed through the accessibility layer the same way.
class AccessiblePressable {
public:
    virtual ~AccessiblePressable() = default;
    virtual bool accessiblyPressable() const = 0;
    // Acts as a click would.
    virtual void accessiblePress() = 0;
};
