#pragma once

class QAbstractItemView;
class QAbstractScrollArea;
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

// A row or card whose press only presses the one control in it (a switch's row) is read as the
// group around that control, which carries the name, rather than as a second button of that name.
// A press on it, the pointer's or a screen reader's, still presses the control.
void pressesItsControl(QWidget *view);
// Whether the view only presses the control in it (that control is the keyboard's stop).
bool pressesOnlyItsControl(const QWidget *view);

// A view that only shows something (a call's video) reads as one picture named `name`, with
// nothing inside it: the page a web view shows in it would otherwise read as focused whatever has
// the keys.
void showsOnly(QWidget *view, const QString &name);

// Scroll areas as the desktop has them: one whose content has controls of its own is no Tab stop
// (Tab goes through the controls, and the area scrolls to show the one focused); one that holds
// text to read keeps its stop, named by what it holds, so that the arrow and Page keys scroll it.
void scrollsItsControls(QAbstractScrollArea *area);
void scrollsText(QAbstractScrollArea *area, const QString &name);

// An item view whose current item says it holds the focus only while the view has it: Qt's items
// read their focus from the current index alone, so a list Tab has left would go on saying one of
// its items has the focus beside the control that has it. The view lets its current item go as the
// focus leaves and takes it back as the focus returns.
void focusesItsItemOnlyWhileFocused(QAbstractItemView *view);

// A label that shows its text cut with "…" is read whole: `whole` is its name while it is cut, and
// an empty `whole` (the text fits) gives the name back to the shown text. A name the code gave the
// label is kept.
void readWhole(QWidget *label, const QString &whole);

// A control that shows no text of its own is read by what shows beside or on it, looked for in
// this order: the label that names it (labelBy, or a label's buddy), the texts of the labels laid
// on it (whole where they show a cut text), what its empty field asks for (its placeholder, without
// the symbols and the "…" around it), its tool tip. Our buttons and views take it when asked; Qt's own controls (text fields,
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
