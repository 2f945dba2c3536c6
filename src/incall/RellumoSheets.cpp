/*
 * Builds the shared widgets of the side windows: styled labels, a centred window and a scrolling
 * list whose rows can be cleared. scrollingList returns the inner widget with its layout already
 * set, and clearList depends on that layout.
 */
#include "incall/RellumoSheets.h"

#include "design/AccessibleControls.h"
#include "design/DesignColors.h"
#include "design/ElidingLabel.h"
#include "design/WrappingLabel.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace RellumoSheets {

QLabel *label(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(parent);
    // Otherwise Qt would guess the format, and text that looks like markup would be rendered as
    // rich text.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(font);
    // The window's background rule has no selector and so reaches its children too; transparent
    // keeps labels from painting over what is behind them.
    l->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(DesignColors::css(color)));
    return l;
}

ElidingLabel *elidingLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *l = new ElidingLabel(text, parent);
    l->setFont(font);
    l->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(DesignColors::css(color)));
    return l;
}

WrappingLabel *wrappingLabel(const QString &text, const QFont &font, const QColor &color, int lines, QWidget *parent)
{
    auto *l = new WrappingLabel(text, parent);
    l->setFont(font);
    l->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(DesignColors::css(color)));
    l->setMaximumLines(lines);
    return l;
}

QWidget *window(const QString &title, QSize size, QWidget *parent)
{
    auto *w = new QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint);
    w->setWindowTitle(title);
    w->resize(size);
    // Centred on the screen of its parent, or on the main screen.
    QScreen *screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        // A 400 by 300 window on an area centred at (960, 540) is moved to (760, 390).
        w->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    w->setAttribute(Qt::WA_StyledBackground);
    w->setStyleSheet(QStringLiteral("background:%1;").arg(DesignColors::css(RLTheme::bgSecondary())));
    return w;
}

QWidget *scrollingList(QWidget *parent, QVBoxLayout *into, int spacing)
{
    auto *scroll = new QScrollArea(parent);
    AccessibleControls::scrollsItsControls(scroll);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Needs no parent: setWidget below hands ownership to the scroll area.
    auto *list = new QWidget;
    auto *layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignTop);
    scroll->setWidget(list);
    into->addWidget(scroll, 1);
    return list;
}

void clearList(QWidget *list)
{
    while (QLayoutItem *item = list->layout()->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // deleteLater waits for the event loop, so the row is hidden now to keep it from
            // showing among new rows.
            w->hide();
            w->deleteLater();
        }
        // Deleting the layout item does not delete its widget.
        delete item;
    }
}

} // namespace RellumoSheets
