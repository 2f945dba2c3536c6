#include "support/LayoutCheck.h"

#include "calendar/CalendarEventBlockView.h"
#include "design/ElidingLabel.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTextDocument>

namespace LayoutCheck {

namespace {

// Overlaps of one or two points come from rounding half points, not from a fault.
constexpr int kSlack = 2;

QString windowName(QWidget *window)
{
    const QString title = window->windowTitle();
    return QStringLiteral("window %1 (%2%3)")
        .arg(window->objectName().isEmpty() ? QStringLiteral("<unnamed>") : window->objectName(),
             QString::fromLatin1(window->metaObject()->className()),
             title.isEmpty() ? QString() : QStringLiteral(", \"%1\"").arg(title));
}

QString rectText(const QRect &r)
{
    return QStringLiteral("[%1,%2 %3×%4]").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QString shownText(QWidget *w)
{
    if (auto *eliding = qobject_cast<ElidingLabel *>(w))
        return eliding->shownText();
    if (auto *label = qobject_cast<QLabel *>(w))
        return label->text();
    if (auto *button = qobject_cast<QAbstractButton *>(w))
        return button->text();
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        return edit->text().isEmpty() ? edit->placeholderText() : edit->displayText();
    return {};
}

QString describe(QWidget *window, QWidget *w)
{
    return QStringLiteral("%1 (%2) \"%3\" %4")
        .arg(w->objectName().isEmpty() ? QStringLiteral("<unnamed>") : w->objectName(),
             QString::fromLatin1(w->metaObject()->className()), shownText(w),
             rectText(QRect(w->mapTo(window, QPoint(0, 0)), w->size())));
}

bool shownIn(QWidget *w, QWidget *window)
{
    return w->isVisibleTo(window) && !w->size().isEmpty();
}

// The part of the widget its ancestors let through, in window coordinates.
QRect visibleRect(QWidget *w, QWidget *window)
{
    QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
    for (QWidget *p = w->parentWidget(); p && p != window; p = p->parentWidget())
        r &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
    return r & window->rect();
}

int textWidth(const QFontMetrics &fm, const QString &text)
{
    int widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line));
    return widest;
}

// The width a label's text needs beyond its room, or 0.
QString labelFault(QLabel *label)
{
    const QString text = label->text();
    if (text.isEmpty() || label->textFormat() == Qt::MarkdownText)
        return {};
    QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
    if (label->indent() > 0)
        room.adjust(label->indent(), 0, 0, 0);
    const bool rich = label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (label->wordWrap()) {
        // A wrapped text cut on purpose says so in its tooltip. The label's own height for its
        // width takes in its margins, so it is set against the whole label.
        const int needed = label->heightForWidth(label->width());
        if (needed > label->height() + kSlack && label->toolTip().isEmpty())
            return QStringLiteral("wrapped text %1 high in a label %2 high").arg(needed).arg(label->height());
        return {};
    }
    int needed = 0;
    if (rich) {
        QTextDocument doc;
        doc.setDefaultFont(label->font());
        doc.setDocumentMargin(0);
        doc.setHtml(text);
        needed = int(std::ceil(doc.idealWidth()));
    } else {
        needed = textWidth(QFontMetrics(label->font()), text);
    }
    if (needed > room.width() + kSlack)
        return QStringLiteral("text %1 wide in a room of %2").arg(needed).arg(room.width());
    return {};
}

QString buttonFault(QAbstractButton *button)
{
    const QString text = button->text();
    if (text.isEmpty())
        return {};
    const QFontMetrics fm(button->font());
    int needed = textWidth(fm, text.simplified().remove(QLatin1Char('&')));
    if (!button->icon().isNull())
        needed += button->iconSize().width() + 4;
    if (qobject_cast<QCheckBox *>(button) || qobject_cast<QRadioButton *>(button)) {
        QStyle *style = button->style();
        needed += style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button)
            + style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, button);
    }
    // Padding and frame vary with the style: only a text wider than the whole button is cut for sure.
    if (needed > button->width() + kSlack)
        return QStringLiteral("text %1 wide on a button %2 wide").arg(needed).arg(button->width());
    return {};
}

QString lineEditFault(QLineEdit *edit)
{
    // What the user types into a field scrolls under the cursor; a placeholder or a shown value does not.
    if (!edit->text().isEmpty() && !edit->isReadOnly())
        return {};
    const QString text = edit->text().isEmpty() ? edit->placeholderText() : edit->displayText();
    if (text.isEmpty())
        return {};
    const QMargins m = edit->textMargins();
    // The line edit keeps two points free on either side of its text.
    const int room = edit->contentsRect().width() - m.left() - m.right() - 4;
    const int needed = QFontMetrics(edit->font()).horizontalAdvance(text);
    if (needed > room + kSlack)
        return QStringLiteral("text %1 wide in a room of %2").arg(needed).arg(room);
    return {};
}

// Cells of an item view whose text needs more than the part of the cell on screen. The view elides
// a cell's text within the cell, so a cell wholly on screen whose tooltip holds the text is cut on
// purpose; a cell that runs past the view's edge is clipped there with no "…".
QStringList cellFaults(QWidget *window, QAbstractItemView *view)
{
    QAbstractItemModel *model = view->model();
    if (!model)
        return {};
    const QRect port = view->viewport()->rect();
    bool wrap = false;
    if (auto *table = qobject_cast<QTableView *>(view))
        wrap = table->wordWrap();
    else if (auto *list = qobject_cast<QListView *>(view))
        wrap = list->wordWrap();
    const QModelIndex root = view->rootIndex();
    const int rows = std::min(model->rowCount(root), 1000);
    const int columns = model->columnCount(root);
    QStringList faults;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const QModelIndex index = model->index(r, c, root);
            const QRect cell = view->visualRect(index);
            const QRect shown = cell & port;
            const QString text = index.data(Qt::DisplayRole).toString();
            if (shown.isEmpty() || text.isEmpty())
                continue;
            const QVariant fontData = index.data(Qt::FontRole);
            const QFont font = fontData.isValid() ? fontData.value<QFont>() : view->font();
            const QFontMetrics fm(font);
            QStyleOptionViewItem option;
            option.initFrom(view->viewport());
            option.font = font;
            option.fontMetrics = fm;
            const int lineWidth = textWidth(fm, text);
            // What the delegate and the style add around the text: margins, insets, decorations.
            const int padding = std::max(0, view->itemDelegateForIndex(index)->sizeHint(option, index).width() - lineWidth);
            // A wrapped text breaks at the cell's width; what shows of it must fit the part on screen.
            const int room = shown.width() - padding;
            int neededWidth = lineWidth;
            bool fitsHeight = true;
            if (wrap && lineWidth > cell.width() - padding) {
                const QRect lines = fm.boundingRect(QRect(0, 0, std::max(1, cell.width() - padding), 1 << 20),
                                                    Qt::TextWordWrap, text);
                neededWidth = lines.width();
                fitsHeight = lines.height() <= cell.height() + kSlack;
            }
            const bool fits = neededWidth <= room + kSlack && fitsHeight;
            if (fits)
                continue;
            // A row partly scrolled out is not cut; a column running past the view's side is.
            const bool clippedSideways = shown.left() != cell.left() || shown.right() != cell.right();
            const bool elided = !clippedSideways && view->textElideMode() != Qt::ElideNone
                && index.data(Qt::ToolTipRole).toString() == text;
            if (elided)
                continue;
            faults << QStringLiteral("%1: %2 cell (%3, %4) \"%5\" %6 cut: text %7 wide in a room of %8%9%10")
                          .arg(windowName(window), describe(window, view))
                          .arg(r)
                          .arg(c)
                          .arg(text.left(80), rectText(QRect(view->viewport()->mapTo(window, cell.topLeft()), cell.size())))
                          .arg(neededWidth)
                          .arg(room)
                          .arg(fitsHeight ? QString() : QStringLiteral(", its lines taller than the cell"),
                               clippedSideways ? QStringLiteral(", clipped by the view") : QStringLiteral(", no tooltip"));
        }
    }
    return faults;
}

bool isLeaf(QWidget *w)
{
    if (auto *label = qobject_cast<QLabel *>(w))
        return !label->text().isEmpty() || !label->pixmap().isNull();
    // A button showing neither text nor icon is the click surface of a card, under the card's texts.
    if (auto *button = qobject_cast<QAbstractButton *>(w))
        return !button->text().isEmpty() || !button->icon().isNull();
    return qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w)
        || qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QAbstractSlider *>(w)
        || qobject_cast<QProgressBar *>(w);
}

bool matches(QWidget *w, const Overlay &o)
{
    const bool classOk = o.className.isEmpty() || w->inherits(o.className.toLatin1().constData());
    const bool nameOk = o.objectName.isEmpty() || w->objectName() == o.objectName;
    return classOk && nameOk;
}

// Whether the window was opened from the other: a popup, menu or child window.
bool openedFrom(QWidget *top, QWidget *window)
{
    for (QWidget *p = top->parentWidget(); p; p = p->parentWidget())
        if (p == window)
            return true;
    return false;
}

// The nearest widget, itself or an ancestor, declared as an overlay.
QWidget *overlayRoot(QWidget *w, const Options &options)
{
    for (QWidget *p = w; p; p = p->parentWidget()) {
        for (const QList<Overlay> *list : {&standingOverlays(), &options.overlays})
            for (const Overlay &o : *list)
                if (matches(p, o))
                    return p;
        if (p->isWindow())
            break;
    }
    return nullptr;
}

bool related(QWidget *a, QWidget *b)
{
    return a->isAncestorOf(b) || b->isAncestorOf(a);
}

} // namespace

const QList<Overlay> &standingOverlays()
{
    static const QList<Overlay> list = {
        // Calendar event blocks of overlapping events are stacked side by side and may touch.
        {QStringLiteral("CalendarEventBlockView"), QString(), QStringLiteral("overlapping events are stacked")},
        // The loading cover lies over the whole window until the services are up.
        {QStringLiteral("LoadingOverlayView"), QString(), QStringLiteral("covers the window while it loads")},
    };
    return list;
}

QStringList cutTexts(QWidget *window)
{
    QStringList faults;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!shownIn(w, window) || visibleRect(w, window).isEmpty())
            continue;
        QString fault;
        if (auto *label = qobject_cast<QLabel *>(w))
            fault = labelFault(label);
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            fault = buttonFault(button);
        else if (auto *edit = qobject_cast<QLineEdit *>(w))
            fault = lineEditFault(edit);
        else if (auto *view = qobject_cast<QAbstractItemView *>(w))
            faults << cellFaults(window, view);
        if (!fault.isEmpty())
            faults << QStringLiteral("%1: %2 cut: %3").arg(windowName(window), describe(window, w), fault);
    }
    return faults;
}

QStringList overlaps(QWidget *window, const Options &options)
{
    QList<QWidget *> leaves, roots;
    QList<QRect> rects;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!shownIn(w, window) || !isLeaf(w))
            continue;
        const QRect r = visibleRect(w, window);
        if (r.isEmpty())
            continue;
        leaves << w;
        rects << r;
        roots << overlayRoot(w, options);
    }
    QStringList faults;
    // Event blocks paint their time and title themselves.
    for (auto *block : window->findChildren<CalendarEventBlockView *>()) {
        if (!shownIn(block, window))
            continue;
        const auto &t = block->textLayout();
        const QRect time = t.timeRect.toAlignedRect(), title = t.titleRect.toAlignedRect();
        const QRect common = time & title;
        if (!time.isEmpty() && common.height() >= kSlack && common.width() >= kSlack)
            faults << QStringLiteral("%1: %2 paints its time %3 over its title %4")
                          .arg(windowName(window), describe(window, block), rectText(time), rectText(title));
    }
    for (int i = 0; i < leaves.size(); ++i) {
        for (int j = i + 1; j < leaves.size(); ++j) {
            const QRect common = rects[i] & rects[j];
            if (common.width() < kSlack || common.height() < kSlack || related(leaves[i], leaves[j]))
                continue;
            // An overlay may lie over anything outside itself; within it, its own parts stay apart.
            if ((roots[i] || roots[j]) && roots[i] != roots[j])
                continue;
            faults << QStringLiteral("%1: %2 overlaps %3")
                          .arg(windowName(window), describe(window, leaves[i]), describe(window, leaves[j]));
        }
    }
    return faults;
}

QStringList offScreen(QWidget *window, const Options &options)
{
    QList<QWidget *> windows{window};
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top != window && top->isVisible() && openedFrom(top, window))
            windows << top;
    }
    QStringList faults;
    for (QWidget *w : std::as_const(windows)) {
        if (!w->isVisible())
            continue;
        const QRect frame = w->frameGeometry();
        if (!options.screen.contains(frame))
            faults << QStringLiteral("%1: %2 reaches outside the screen %3")
                          .arg(windowName(window), describe(w, w) + " at " + rectText(frame),
                               rectText(options.screen));
    }
    return faults;
}

QStringList faults(QWidget *window, const Options &options)
{
    return cutTexts(window) + overlaps(window, options) + offScreen(window, options);
}

} // namespace LayoutCheck
