/*
 * Runs a popup menu in which one widget draws the rows and handles the pointer and keys. Sizing,
 * painting and hit testing share the same row geometry from itemRect(), so a change there moves
 * all three together. The pointer, the arrow keys and Tab all go through setHighlighted(), which
 * repaints and moves the focus, and a click, a key or a screen reader's press ends in trigger().
 * The child item views only mirror the items for accessibility; addItem() appends to both lists
 * together, so an index means the same row in each.
 */
#include "design/UserMenu.h"

#include "design/AccessibleControls.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/Geometry.h"
#include "design/RoundedMask.h"
#include "design/Symbols.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>

namespace {
// An item's row as a screen reader meets it: a button named by the item's title that triggers it.
// It draws nothing and lets the pointer through to the menu, which draws and clicks the rows. The
// highlighted row holds the keyboard focus, so a screen reader hears each row the arrow keys reach;
// the keys themselves go on to the menu.
class UserMenuItemView : public QWidget, public AccessiblePressable {
public:
    UserMenuItemView(UserMenu *menu, int index, const QString &title)
        : QWidget(menu), m_menu(menu), m_index(index)
    {
        AccessibleControls::markPressable(this, this);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::TabFocus);
        setAccessibleName(title);
    }
    bool accessiblyPressable() const override { return true; }
    void accessiblePress() override { m_menu->trigger(m_index); }

protected:
    // Reached by Tab: the row lights up as by the arrow keys.
    void focusInEvent(QFocusEvent *event) override
    {
        // Only focus that arrives by Tab changes the highlight. setHighlighted() gives focus with
        // OtherFocusReason, so focus it hands out itself does not come back here as a new
        // highlight request.
        QWidget::focusInEvent(event);
        if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
            m_menu->setHighlighted(m_index);
    }

private:
    UserMenu *m_menu;
    int m_index;
};

constexpr int kSymbolSize = 16;
constexpr int kTextLeft = 34;     // from the row's left edge
constexpr int kShortcutGap = 24;  // between the title and the key equivalent
constexpr int kRowRight = 12;
constexpr int kMinWidth = 180;

QFont titleFont() { return DesignTypography::systemFont(13); }
QFont shortcutFont() { return DesignTypography::systemFont(12); }

QColor highlightColor()
{
    QColor c = DesignColors::primary();
    c.setAlphaF(0.12f);
    return c;
}
}

UserMenu::UserMenu(const QString &title, QWidget *parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , m_title(title)
{
    setWindowTitle(title);
    setAccessibleName(title);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // The object outlives close(), so the same menu can be popped up again with its items.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(sizeHint());
}

void UserMenu::addItem(const QString &title, const QString &keyEquivalent, const QString &symbol,
                       std::function<void()> action)
{
    m_items.append(Item{title, keyEquivalent, symbol, std::move(action)});
    // The item must already be in m_items: count() - 1 is then its own index, which the view keeps
    // for trigger() and setHighlighted().
    m_itemViews.append(new UserMenuItemView(this, count() - 1, title));
    resize(sizeHint());
    // Placed explicitly because resize() alone may not bring a resizeEvent now: a hidden widget
    // gets it only when shown, and the first item leaves the height as it was, since sizeHint()
    // counts at least one row.
    placeItemViews();
    update();
}

QString UserMenu::itemTitle(int index) const
{
    return index >= 0 && index < count() ? m_items[index].title : QString();
}

QString UserMenu::itemSymbol(int index) const
{
    return index >= 0 && index < count() ? m_items[index].symbol : QString();
}

QString UserMenu::itemShortcutText(int index) const
{
    if (index < 0 || index >= count() || m_items[index].keyEquivalent.isEmpty())
        return QString();
    // Cmd becomes Ctrl on this desktop.
    return QStringLiteral("Ctrl+") + m_items[index].keyEquivalent;
}

QSize UserMenu::sizeHint() const
{
    const QFontMetrics title(titleFont()), shortcut(shortcutFont());
    int widest = 0;
    for (int i = 0; i < count(); ++i) {
        // The same left offset, gap and right margin are taken off again in paintEvent(), so the
        // widest title just fits without being cut. Change them in both places.
        int w = kTextLeft + title.horizontalAdvance(m_items[i].title) + kRowRight;
        if (!m_items[i].keyEquivalent.isEmpty())
            w += kShortcutGap + shortcut.horizontalAdvance(itemShortcutText(i));
        widest = qMax(widest, w);
    }
    // Three items give 3 * 28 + 2 * 6 = 96 pixels of height. The minimum width covers the padding
    // too: a widest row of 150 makes 162, which is raised to 180.
    return QSize(qMax(kMinWidth, widest + 2 * padding), qMax(1, count()) * rowHeight + 2 * padding);
}

QRect UserMenu::itemRect(int index) const
{
    return QRect(padding, padding + index * rowHeight, width() - 2 * padding, rowHeight);
}

int UserMenu::itemAt(const QPoint &pos) const
{
    for (int i = 0; i < count(); ++i)
        if (itemRect(i).contains(pos))
            return i;
    return -1;
}

void UserMenu::setHighlighted(int index)
{
    // Every index outside the list becomes -1, "nothing lit", so callers can pass the result of
    // itemAt() unchecked.
    index = index >= 0 && index < count() ? index : -1;
    if (index == m_highlighted)
        return;
    m_highlighted = index;
    update();
    // The focus follows the highlight (which tells the accessibility layer); the menu keeps it
    // while nothing is lit.
    if (isVisible()) {
        QWidget *focus = index >= 0 ? m_itemViews.value(index) : this;
        if (focus && !focus->hasFocus())
            focus->setFocus(Qt::OtherFocusReason);
    }
}

void UserMenu::trigger(int index)
{
    if (index < 0 || index >= count())
        return;
    // Copied out of m_items before closing, so the function that runs does not depend on the
    // menu's list, which the action may change. No member is used after close().
    std::function<void()> action = m_items[index].action;
    close();
    if (action)
        action();
}

void UserMenu::popUp(QWidget *view, const QPointF &location)
{
    resize(sizeHint());
    // Without a view the location is taken as a global screen point as it stands; with one it is
    // flipped to top-down coordinates and mapped to the screen.
    QPoint bottomLeft = location.toPoint();
    if (view)
        bottomLeft = view->mapToGlobal(flipPoint(location, view->height()).toPoint());
    // The menu grows upwards from the point: at a global y of 500, a menu 96 high has its top at
    // 404.
    QRect frame(QPoint(bottomLeft.x(), bottomLeft.y() - height()), size());
    // Keep the whole menu on the screen it opens on.
    if (QScreen *screen = view ? view->screen() : QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        // QRect::right() is the last pixel inside, hence the + 1: on a screen spanning 0 to 1919,
        // a menu 180 wide may start at 1740 at most. The qMax keeps the upper bound from falling
        // below the lower one when the menu is larger than the screen; it then lines up with the
        // left or top edge.
        frame.moveLeft(qBound(avail.left(), frame.left(), qMax(avail.left(), avail.right() - frame.width() + 1)));
        frame.moveTop(qBound(avail.top(), frame.top(), qMax(avail.top(), avail.bottom() - frame.height() + 1)));
    }
    setGeometry(frame);
    // Cleared while the menu is normally still hidden, so a highlight left from the last use is
    // gone before it shows; the focus is set below, once the window is up.
    setHighlighted(-1);
    show();
    raise();
    activateWindow();
    setFocus(Qt::PopupFocusReason);
}

void UserMenu::updateShape()
{
    // The mask is cut for one size only, so it has to be rebuilt on each resize.
    setMask(RoundedMask::region(size(), cornerRadius));
}

void UserMenu::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateShape();
    placeItemViews();
}

void UserMenu::placeItemViews()
{
    for (int i = 0; i < m_itemViews.size(); ++i)
        m_itemViews[i]->setGeometry(itemRect(i));
}

void UserMenu::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    // The half-pixel inset centres the one-pixel pen on whole pixels inside the widget, which
    // keeps the border sharp and unclipped.
    panel.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    p.fillPath(panel, DesignColors::bgWhite());
    p.setPen(QPen(DesignColors::stroke(), 1));
    p.drawPath(panel);

    const QFontMetrics titleMetrics(titleFont());
    for (int i = 0; i < count(); ++i) {
        const QRect row = itemRect(i);
        const bool lit = i == m_highlighted;
        if (lit) {
            QPainterPath bg;
            bg.addRoundedRect(QRectF(row), 6, 6);
            p.fillPath(bg, highlightColor());
        }
        const QColor tint = lit ? DesignColors::primary() : DesignColors::textMuted();
        const QPixmap symbol = Symbols::pixmap(m_items[i].symbol, QSize(kSymbolSize, kSymbolSize), tint,
                                               devicePixelRatioF());
        // In a row 28 high, center() is 13 below the top, so the symbol starts at 13 - 8 + 1 = 6
        // and leaves 6 pixels above and below. A row without a symbol keeps its title at
        // kTextLeft, in line with the others.
        if (!symbol.isNull())
            p.drawPixmap(QPoint(row.left() + 10, row.center().y() - kSymbolSize / 2 + 1), symbol);
        const QString shortcut = itemShortcutText(i);
        const int shortcutWidth = shortcut.isEmpty() ? 0 : QFontMetrics(shortcutFont()).horizontalAdvance(shortcut);
        QRect titleRect(row.left() + kTextLeft, row.top(), row.width() - kTextLeft - kRowRight, row.height());
        if (shortcutWidth)
            titleRect.setRight(titleRect.right() - shortcutWidth - kShortcutGap);
        p.setFont(titleFont());
        p.setPen(DesignColors::textDark());
        p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                   titleMetrics.elidedText(m_items[i].title, Qt::ElideRight, titleRect.width()));
        if (shortcutWidth) {
            p.setFont(shortcutFont());
            p.setPen(DesignColors::textMuted());
            // The extra pixel makes this rectangle end in the same pixel column as the title area
            // of a row without a shortcut.
            p.drawText(QRect(row.right() - kRowRight - shortcutWidth, row.top(), shortcutWidth + 1, row.height()),
                       Qt::AlignRight | Qt::AlignVCenter, shortcut);
        }
    }
}

void UserMenu::mouseMoveEvent(QMouseEvent *event)
{
    // The padding belongs to no row, so itemAt() returns -1 there and the highlight goes out.
    setHighlighted(itemAt(event->position().toPoint()));
}

void UserMenu::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHighlighted(-1);
}

void UserMenu::mouseReleaseEvent(QMouseEvent *event)
{
    // A popup also receives the release of the click that opened it; only a release over an item acts.
    const int index = itemAt(event->position().toPoint());
    if (index >= 0)
        trigger(index);
}

void UserMenu::keyPressEvent(QKeyEvent *event)
{
    const int n = count();
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        return;
    case Qt::Key_Down:
        // Wraps at the end: with three items, 2 goes to 0. With nothing lit it starts at 0; the
        // guard keeps an empty menu from dividing by zero.
        if (n)
            setHighlighted(m_highlighted < 0 ? 0 : (m_highlighted + 1) % n);
        return;
    case Qt::Key_Up:
        // From the first row, or with nothing lit, this goes to the last one.
        if (n)
            setHighlighted(m_highlighted <= 0 ? n - 1 : m_highlighted - 1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // With nothing lit this passes -1, which trigger() ignores, and the menu stays open.
        trigger(m_highlighted);
        return;
    default:
        break;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        // Key equivalents are single characters; with Ctrl held, compare the key, not its text.
        for (int i = 0; i < n; ++i) {
            const QString key = m_items[i].keyEquivalent;
            // Qt's key codes for letters are those of the capitals, so "q" is raised to "Q" before
            // comparing, while "," stays as it is. If two items share a key, the first one added
            // wins.
            if (key.size() == 1 && event->key() == key.at(0).toUpper().unicode()) {
                trigger(i);
                return;
            }
        }
    }
    QWidget::keyPressEvent(event);
}
