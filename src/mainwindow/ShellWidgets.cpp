#include "mainwindow/ShellWidgets.h"

#include "design/DesignColors.h"
#include "design/Layer.h"
#include "design/Symbols.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

namespace {

// Stands in for the design system's hover row until it is available: resting, hover and pressed
// backgrounds on its layer and a click when a press ends inside.
class ShellHoverRow : public QWidget {
public:
    ShellHoverRow(QWidget *parent, QColor normal, QColor hover, QColor pressed, std::function<void()> onClick)
        : QWidget(parent), normal(normal), hover(hover), pressed(pressed), onClick(std::move(onClick))
    {
        Layer::ensure(this)->setBackgroundColor(normal);
        setAttribute(Qt::WA_Hover);
    }

    QColor normal, hover, pressed;
    std::function<void()> onClick;
    bool hovered = false;

protected:
    void enterEvent(QEnterEvent *) override
    {
        hovered = true;
        if (onClick)
            setCursor(Qt::PointingHandCursor);
        Layer::of(this)->setBackgroundColor(hover);
    }
    void leaveEvent(QEvent *) override
    {
        hovered = false;
        setCursor(Qt::ArrowCursor);
        Layer::of(this)->setBackgroundColor(normal);
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        e->accept();
        if (onClick)
            Layer::of(this)->setBackgroundColor(pressed);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        e->accept();
        if (!onClick)
            return;
        Layer::of(this)->setBackgroundColor(hovered ? hover : normal);
        if (rect().contains(e->position().toPoint())) {
            const auto run = onClick;
            run();
        }
    }
};

// Stands in for the design system's sidebar logo until it is available.
class ShellLogo : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
        p.setPen(Qt::NoPen);
        p.setBrush(DesignColors::logoEmerald());
        p.drawRoundedRect(r, r.width() * 0.28, r.height() * 0.28);
        QFont f = font();
        f.setPixelSize(int(r.height() * 0.55));
        f.setBold(true);
        p.setFont(f);
        p.setPen(DesignColors::bgWhite());
        p.drawText(r, Qt::AlignCenter, "Q");
    }
};

} // namespace

namespace ShellWidgets {

QWidget *makeHoverRow(QWidget *parent, const QColor &normal, const QColor &hover, const QColor &pressed,
                      double cornerRadius, std::function<void()> onClick)
{
    auto *row = new ShellHoverRow(parent, normal, hover, pressed, std::move(onClick));
    Layer::of(row)->setCornerRadius(cornerRadius);
    return row;
}

void setRowBackground(QWidget *row, const QColor &color, bool keepAsNormal)
{
    if (auto *r = dynamic_cast<ShellHoverRow *>(row); r && keepAsNormal)
        r->normal = color;
    Layer::ensure(row)->setBackgroundColor(color);
}

QColor rowBackground(QWidget *row)
{
    const Layer *layer = Layer::of(row);
    return layer ? layer->backgroundColor() : QColor();
}

QWidget *makeSidebarLogo(QWidget *parent)
{
    return new ShellLogo(parent);
}

void setSymbol(QLabel *imageView, const QString &symbolName, const QColor &tint, int size,
               const QString &accessibleDescription)
{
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
        view->setAutoFillBackground(true);
        return;
    }
    Layer *layer = Layer::ensure(view);
    layer->setBackgroundColor(color);
    layer->setCornerRadius(cornerRadius);
}

} // namespace ShellWidgets
