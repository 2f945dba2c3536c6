#pragma once

#include <QWidget>

// The ring a control of ours shows while it holds the keyboard focus (our drawn controls have no
// style to draw one). It lies over the control, takes no pointer events, follows the control's
// size and corner radius, and is hidden (so absent to a screen reader) while the control has no
// focus. As on the rest of the desktop the ring shows once the keyboard is in use in the window,
// never for focus that came with a click.
class FocusMark : public QWidget {
    Q_OBJECT
public:
    explicit FocusMark(QWidget *control);

    // Gives a control (a Qt button whose style sheet draws no focus frame) a ring that follows its
    // focus from now on.
    static void attach(QWidget *control);
    // Shows or hides the control's ring for a focus change of that reason; made on first use.
    static void follow(QWidget *control, bool focused, Qt::FocusReason reason);
    // The control's ring, or null before its first keyboard focus.
    static FocusMark *of(const QWidget *control);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void place();
};
