#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QLabel;
class QWidget;

// Symbol images by their symbol names ("mic.fill", "chevron.up" …), drawn from the one-colour glyphs
// of the installed freedesktop themes (Adwaita's symbolic icons, then breeze's symbolic and small
// action icons), and our own small glyphs (":/symbols/…") where no theme has a true match. Each
// symbol lists icon names best first; for each name its "-symbolic" form is tried before the plain
// one, and the first file found wins.
// Widgets showing a symbol keep its name in the dynamic property "symbolName" and the tint in
// "symbolTint", so callers and tests can read them back.
class Symbols {
public:
    Symbols() = delete;

    // Every symbol name this map knows.
    static QStringList names();
    // The theme icon names tried for a symbol, best first; empty for an unknown symbol.
    static QStringList themeNames(const QString &symbol);
    // The icon file a symbol is drawn from; empty when the symbol or its icons are unknown.
    static QString iconPath(const QString &symbol);
    // The symbol's icon, or a null icon when the symbol or its icons are unknown.
    static QIcon icon(const QString &symbol);
    // The symbol drawn at that size; with a valid tint, in that one colour (like a template image).
    static QPixmap pixmap(const QString &symbol, const QSize &size, const QColor &tint = QColor(),
                          qreal devicePixelRatio = 1.0);

    // Shows the symbol on a button or label (size in pixels) and records its name and tint.
    static void apply(QAbstractButton *button, const QString &symbol, int size, const QColor &tint = QColor());
    static void apply(QLabel *label, const QString &symbol, int size, const QColor &tint = QColor());
    // Redraws a widget's current symbol in another tint.
    static void setTint(QWidget *widget, const QColor &tint);

    static QString symbolName(const QWidget *widget);
    static QColor symbolTint(const QWidget *widget);

    // Points Qt at the installed themes and picks breeze when the platform names no usable theme
    // (offscreen, bare X sessions), for widgets that ask the theme themselves.
    static void ensureTheme();

private:
    static QPixmap drawPixmap(const QString &symbol, const QSize &size, const QColor &tint, qreal devicePixelRatio);
};
