#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

class QWidget;

// Layout faults of a shown window, found by walking its visible widgets:
// - a text painted past its widget, the painter's clip or a parent that does not scroll that way
//   (seen in what every widget paints, its own painting included), a text editor whose box shows
//   part of a line when it first shows its text, and a widget that shows part of its tooltip's
//   text (the whole text by this code's habit) with no "…" at the cut or with a grapheme cut;
// - a label, button or line edit whose text is wider than its room (an ElidingLabel's shown text
//   always fits; its tooltip holds the whole text; a wrapped label is cut on purpose only when its
//   tooltip holds its whole text; a line edit elides its own placeholder, cut on
//   purpose when its tooltip holds the whole placeholder; a text typed into an editable field
//   scrolls and is not cut), and an item view's cell whose text does not
//   fit the part of the cell on screen (a cell the view elides counts as cut on purpose when its
//   tooltip holds the whole text), a text cut at the side by a parent that cannot scroll, a text
//   or control wholly past the right edge of a scroll area that does not scroll sideways, and a
//   button whose text does not show at all (its text area one colour in the window's picture);
// - two visible leaf widgets (texts or controls) that overlap in window coordinates, unless one
//   lies in a declared overlay that the other is not part of;
// - the window, or a popup or child window opened from it, reaching outside the screen's
//   available area;
// - the content of a scroll area narrower than the area's view (it did not follow the view), and,
//   against frames taken before the window was resized, a widget that spanned its parent and no
//   longer does (it did not follow its parent).
// Each fault names the window, the widget's object name and class, its text and the rectangles.
namespace LayoutCheck {

// A widget drawn over others on purpose: matched by class name or object name (either may be empty).
struct Overlay {
    QString className;
    QString objectName;
    QString reason;
};

struct Options {
    // The available area of the 1280 × 1024 test screen.
    QRect screen = QRect(0, 0, 1280, 1024);
    // Overlays of one window, besides the standing ones.
    QList<Overlay> overlays;
};

// The overlays every window may hold, each with its reason.
const QList<Overlay> &standingOverlays();

QStringList cutTexts(QWidget *window);
// Texts as painted: cut by their box, a part of a line shown, or cut with no "…".
QStringList paintedCuts(QWidget *window);
// Scroll areas whose content leaves part of the view's width empty.
QStringList narrowViews(QWidget *window);
QStringList overlaps(QWidget *window, const Options &options = {});
QStringList offScreen(QWidget *window, const Options &options = {});
QStringList faults(QWidget *window, const Options &options = {});
// Where the shown widgets under a root lie in their parents, to compare after a resize.
struct Frame {
    QPointer<QWidget> widget;
    QPointer<QWidget> parent;
    int parentWidth = 0;
    int left = 0;
    // From the widget's right edge to its parent's.
    int rightGap = 0;
};
using Frames = QList<Frame>;
Frames frames(QWidget *root);
// Widgets that spanned their parent in `before` and no longer do though the parent changed width.
QStringList notFollowing(QWidget *window, const Frames &before);

// Texts and controls of the window that show only in part (cut by a parent or the window's edge)
// with no scroll area to bring the rest into view.
QStringList outOfReach(QWidget *window);

} // namespace LayoutCheck
