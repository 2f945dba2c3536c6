#pragma once

#include <QColor>
#include <QFont>
#include <QSize>
#include <QString>

class ElidingLabel;
class QLabel;
class WrappingLabel;
class QVBoxLayout;
class QWidget;

// The pieces the in-call screen's side windows (session files, Drive picker, session history) are made of.
namespace RellumoSheets {
// A label that shows its text as plain text.
QLabel *label(const QString &text, const QFont &font, const QColor &color, QWidget *parent);
// The same on one line that ends with "…" when it is longer than the line; the whole text is then
// its tooltip. It may shrink with its row.
ElidingLabel *elidingLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent);
// The same wrapped over at most `lines` lines, the last ending with "…" when the text is longer.
WrappingLabel *wrappingLabel(const QString &text, const QFont &font, const QColor &color, int lines, QWidget *parent);
// A window above the others with the in-call screen's background.
QWidget *window(const QString &title, QSize size, QWidget *parent);
// A vertical list that starts at the top and scrolls, added to `into`.
QWidget *scrollingList(QWidget *parent, QVBoxLayout *into, int spacing);
// Removes and deletes every row of such a list.
void clearList(QWidget *list);
} // namespace RellumoSheets
