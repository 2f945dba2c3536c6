#pragma once

#include <QColor>
#include <QString>

#include <functional>

class QLabel;
class QWidget;

// The design-system controls the window shell is made of, behind one small factory.
namespace ShellWidgets {

// A clickable list row with normal, hover and pressed backgrounds and a corner radius.
QWidget *makeHoverRow(QWidget *parent, const QColor &normal, const QColor &hover, const QColor &pressed,
                      double cornerRadius, std::function<void()> onClick);
// Gives a row made by makeHoverRow a new background now; its resting colour becomes the same
// when keepAsNormal is set.
void setRowBackground(QWidget *row, const QColor &color, bool keepAsNormal);
QColor rowBackground(QWidget *row);
// Gives a row made by makeHoverRow new resting and hover colours; the background follows at once
// (the hover colour while the pointer is over the row).
void setRowColors(QWidget *row, const QColor &normal, const QColor &hover);

// The logo of the sidebar's top-left corner.
QWidget *makeSidebarLogo(QWidget *parent);

// Shows a system symbol in an image label, tinted; the symbol name stays readable on the label
// (property "symbolName"). An unknown symbol leaves the label empty.
void setSymbol(QLabel *imageView, const QString &symbolName, const QColor &tint, int size,
               const QString &accessibleDescription);
void setSymbolTint(QLabel *imageView, const QColor &tint);

// Text colour of a label through its palette.
void setTextColor(QWidget *label, const QColor &color);
// A plain widget filled with a colour, optionally rounded.
void setFill(QWidget *view, const QColor &color, double cornerRadius = 0);

} // namespace ShellWidgets
