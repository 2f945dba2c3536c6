#pragma once

class QObject;
class QAccessibleInterface;
class QString;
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

} // namespace AccessibleControls

// A view that acts on a click and can be pressed through the accessibility layer the same way.
class AccessiblePressable {
public:
    virtual ~AccessiblePressable() = default;
    virtual bool accessiblyPressable() const = 0;
    // Acts as a click would.
    virtual void accessiblePress() = 0;
};
