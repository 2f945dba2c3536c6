/*
 * Creates the shell's rows and logo as plain QWidget pointers and restyles them later, so callers
 * need not include the concrete classes. Row functions recover the row type with qobject_cast
 * where they need its stored colours. What a row shows at the moment lives in its Layer, which
 * rowBackground() reads back, while text colours go through the palette.
 */
#include "mainwindow/ShellWidgets.h"

#include "design/HoverRowView.h"
#include "design/Layer.h"
#include "design/SidebarLogoView.h"
#include "design/Symbols.h"

#include <QLabel>
#include <QWidget>


namespace ShellWidgets {

QWidget *makeHoverRow(QWidget *parent, const QColor &normal, const QColor &hover, const QColor &pressed,
                      double cornerRadius, std::function<void()> onClick)
{
    auto *row = new HoverRowView(parent);
    row->setNormalBackgroundColor(normal);
    row->hoverBackgroundColor = hover;
    row->pressedBackgroundColor = pressed;
    row->onClick = std::move(onClick);
    row->layer()->setCornerRadius(cornerRadius);
    return row;
}

void setRowBackground(QWidget *row, const QColor &color, bool keepAsNormal)
{
    // The layer is painted after the stored colour, and for any widget, row or not. With
    // keepAsNormal false the resting colour stays as it was, so the new background is only
    // temporary.
    if (auto *r = qobject_cast<HoverRowView *>(row); r && keepAsNormal)
        r->setNormalBackgroundColor(color);
    Layer::ensure(row)->setBackgroundColor(color);
}

void setRowColors(QWidget *row, const QColor &normal, const QColor &hover)
{
    // Widgets of another type are ignored here, unlike in setRowBackground().
    auto *r = qobject_cast<HoverRowView *>(row);
    if (!r)
        return;
    r->hoverBackgroundColor = hover;
    r->setNormalBackgroundColor(normal);
    // Painted last, so a row under the pointer ends with the new hover colour rather than the
    // resting one.
    if (r->isHovered())
        r->layer()->setBackgroundColor(hover);
}

QColor rowBackground(QWidget *row)
{
    // A widget without a layer gives an invalid QColor, which callers can tell apart with
    // isValid().
    const Layer *layer = Layer::of(row);
    return layer ? layer->backgroundColor() : QColor();
}

QWidget *makeSidebarLogo(QWidget *parent)
{
    return new SidebarLogoView(parent);
}

void setSymbol(QLabel *imageView, const QString &symbolName, const QColor &tint, int size,
               const QString &accessibleDescription)
{
    // Cleared first, so an unknown symbol does not leave the previous picture behind.
    imageView->clear();
    Symbols::apply(imageView, symbolName, size, tint);
    imageView->setProperty("symbolName", symbolName);
    imageView->setAccessibleName(accessibleDescription);
    imageView->setAlignment(Qt::AlignCenter);
}

void setSymbolTint(QLabel *imageView, const QColor &tint)
{
    Symbols::setTint(imageView, tint);
}

void setTextColor(QWidget *label, const QColor &color)
{
    QPalette p = label->palette();
    // QLabel draws with WindowText, entry widgets with Text; setting both lets one function serve
    // either.
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    label->setPalette(p);
}

void setFill(QWidget *view, const QColor &color, double cornerRadius)
{
    // Square fills use the palette; rounded ones need the layer's drawing.
    if (cornerRadius <= 0 && !Layer::of(view)) {
        QPalette p = view->palette();
        p.setColor(QPalette::Window, color);
        view->setPalette(p);
        // Without this flag a child widget would not paint its Window colour.
        view->setAutoFillBackground(true);
        return;
    }
    // A widget that already has a layer comes here even for a square fill: after a fill with
    // radius 8, one with radius 0 must recolour that layer and reset its corners, or the old
    // rounded fill would stay.
    Layer *layer = Layer::ensure(view);
    layer->setBackgroundColor(color);
    layer->setCornerRadius(cornerRadius);
}

} // namespace ShellWidgets
