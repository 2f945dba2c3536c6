#pragma once

#include <QObject>

class QWidget;

// The desktop's keys for moving and pressing, for every window of the program: Return and Enter
// press the focused button as Space does (Qt's buttons know only Space), Ctrl+Tab and
// Ctrl+Shift+Tab leave a control that keeps Tab for itself (a text editor, a table) for the next or
// the previous control, and a control the keys or a screen reader focus is scrolled into view.
// Installed once on the application, after the application object exists.
class KeyboardPress : public QObject {
    Q_OBJECT
public:
    static void install();

    // The control Tab reaches after (or, with forward false, before) `from` in its window: shown,
    // enabled and taking the focus by Tab. Null when there is none other.
    static QWidget *nextControl(QWidget *from, bool forward);
    // The first control, in Tab's order, of those inside `root` (which counts as shown when its
    // own window is not); null when it has none.
    static QWidget *firstControlIn(QWidget *root);

    // Gives the control the focus where the program keeps it for the user (a list built anew under
    // it): unlike a move of the keys or a screen reader's, it scrolls nothing into view, so the
    // view stays where the user left it.
    static void keepFocus(QWidget *control);

    // Whether Tab stops at w: it takes the focus by Tab itself (handing it to no other widget), is
    // enabled and shown as far as `shownWithin`.
    static bool takesTab(const QWidget *w, const QWidget *shownWithin);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
