// Where Tab goes in a window, as a keyboard user meets it: Tab pressed on whatever has the focus,
// from the window's first stop, round the window once.
#pragma once

#include <QList>
#include <QStringList>

class QWidget;

namespace TabWalk {

// The window shown and made the application's active one, then the controls Tab puts the focus on, in their
// order, until it comes back to the first (at most `limit` presses).
QList<QWidget *> stops(QWidget *window, int limit = 400);
// The names a screen reader reads for them.
QStringList names(const QList<QWidget *> &stops);
// Steps of the walk that go against reading order inside `area` (top to bottom, left to right along
// a line, a column before the one to its right), each as "<from> (frame) → <to> (frame)"; steps that enter or leave
// the area do not count.
QStringList againstReadingOrder(const QList<QWidget *> &stops, QWidget *area);

} // namespace TabWalk
