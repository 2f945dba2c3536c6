#include "support/LayoutCheck.h"

#include "support/TextPaintRecorder.h"

#include "calendar/CalendarEventBlockView.h"
#include "design/ElidingLabel.h"
#include "design/WrappingLabel.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QSet>
#include <QTableView>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextEdit>

namespace LayoutCheck {

namespace {

// Overlaps of one or two points come from rounding half points, not from a fault.
constexpr int kSlack = 2;
// A margin a view may leave free beside its content, or a child beside its parent's edges.
constexpr int kNarrowSlack = 24;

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

int widestWord(const QFontMetrics &fm, const QString &text)
{
    int widest = 0;
    for (const QString &word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        widest = std::max(widest, fm.horizontalAdvance(word));
    return widest;
}

// Whether the label lays its text out in a document that breaks words anywhere.
bool wrapsAnywhere(QLabel *label)
{
    if (qobject_cast<WrappingLabel *>(label))
        return true;
    for (QTextDocument *doc : label->findChildren<QTextDocument *>()) {
        const QTextOption::WrapMode mode = doc->defaultTextOption().wrapMode();
        if (mode == QTextOption::WrapAnywhere || mode == QTextOption::WrapAtWordBoundaryOrAnywhere)
            return true;
    }
    return false;
}

bool isRich(QLabel *label)
{
    return label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
}

// The text's width on one line, plain or rich.
int naturalWidth(QLabel *label, bool rich)
{
    if (!rich)
        return textWidth(QFontMetrics(label->font()), label->text());
    QTextDocument doc;
    doc.setDefaultFont(label->font());
    doc.setDocumentMargin(0);
    doc.setHtml(label->text());
    return int(std::ceil(doc.idealWidth()));
}

// Whether the label's tooltip holds its whole text (plain, or a rich text's words).
bool tooltipHoldsText(QLabel *label)
{
    const QString tip = label->toolTip().simplified();
    if (tip.isEmpty())
        return false;
    QString text = label->text();
    if (isRich(label)) {
        QTextDocument doc;
        doc.setHtml(text);
        text = doc.toPlainText();
    }
    return tip.contains(text.simplified());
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
    const bool rich = isRich(label);
    if (label->wordWrap()) {
        // A word wrapping cannot break runs past the label's side unless the label wraps anywhere.
        if (!rich && !wrapsAnywhere(label)) {
            const int word = widestWord(QFontMetrics(label->font()), text);
            if (word > room.width() + kSlack)
                return QStringLiteral("a word %1 wide in a wrapped room of %2").arg(word).arg(room.width());
        }
        // A wrapped text cut on purpose holds the whole text in its tooltip. The label's own height
        // for its width takes in its margins, so it is set against the whole label.
        const int needed = label->heightForWidth(label->width());
        if (needed > label->height() + kSlack && !tooltipHoldsText(label))
            return QStringLiteral("wrapped text %1 high in a label %2 high").arg(needed).arg(label->height());
        return {};
    }
    const int needed = naturalWidth(label, rich);
    if (needed > room.width() + kSlack)
        return QStringLiteral("text %1 wide in a room of %2").arg(needed).arg(room.width());
    const int lineHeight = QFontMetrics(label->font()).height();
    if (!rich && !text.contains(QLatin1Char('\n')) && lineHeight > room.height() + kSlack)
        return QStringLiteral("text %1 high in a room of %2").arg(lineHeight).arg(room.height());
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
    const bool placeholder = edit->text().isEmpty();
    const QString text = placeholder ? edit->placeholderText() : edit->displayText();
    if (text.isEmpty())
        return {};
    // The line edit ends a placeholder too long for it with "…": cut on purpose when the tooltip
    // holds the whole placeholder.
    if (placeholder && edit->toolTip() == text)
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

// The window and the shown windows opened from it.
QList<QWidget *> windowAndPopups(QWidget *window)
{
    QList<QWidget *> windows{window};
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top != window && top->isVisible() && openedFrom(top, window))
            windows << top;
    return windows;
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

namespace {

// Whether a scroll area between the widget and the window lets the user scroll sideways.
bool scrollsSideways(QWidget *w, QWidget *window)
{
    for (QWidget *p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(p)) {
            const QScrollBar *bar = area->horizontalScrollBar();
            if (bar && bar->isVisible() && bar->maximum() > bar->minimum())
                return true;
        }
    }
    return false;
}

// Where a one-line text of the given width lies in the widget, in window coordinates.
QRect textRect(QWidget *w, QWidget *window, int width)
{
    QRect room = w->contentsRect();
    Qt::Alignment alignment = Qt::AlignCenter;
    if (auto *label = qobject_cast<QLabel *>(w)) {
        room.adjust(label->margin(), label->margin(), -label->margin(), -label->margin());
        if (label->indent() > 0)
            room.adjust(label->indent(), 0, 0, 0);
        alignment = label->alignment();
    }
    const QRect inWidget = QStyle::alignedRect(w->layoutDirection(), alignment,
                                               QSize(std::min(width, room.width()), room.height()), room);
    return inWidget.translated(w->mapTo(window, QPoint(0, 0)));
}

// A text that fits its widget but whose widget is cut at the side by an ancestor that cannot scroll.
// The width of a label's or a button's text on one line; -1 for other widgets or no text.
int oneLineTextWidth(QWidget *w)
{
    if (auto *label = qobject_cast<QLabel *>(w)) {
        if (label->text().isEmpty() || label->textFormat() == Qt::MarkdownText)
            return -1;
        return naturalWidth(label, isRich(label));
    }
    if (auto *button = qobject_cast<QAbstractButton *>(w))
        return button->text().isEmpty() ? -1 : textWidth(QFontMetrics(button->font()), button->text());
    return -1;
}

QString clippedFault(QWidget *w, QWidget *window)
{
    const QRect own(w->mapTo(window, QPoint(0, 0)), w->size());
    const QRect shown = visibleRect(w, window);
    if ((shown.left() <= own.left() && shown.right() >= own.right()) || scrollsSideways(w, window))
        return {};
    const int width = oneLineTextWidth(w);
    if (width < 0)
        return {};
    // A wrapped text is no wider than its label; textRect keeps it to the room.
    const QRect text = textRect(w, window, width);
    if (text.left() < shown.left() - kSlack || text.right() > shown.right() + kSlack)
        return QStringLiteral("its text %1 runs past what its parents show %2").arg(rectText(text), rectText(shown));
    return {};
}

// A control (a field, a list box, a slider…) cut at the side by a parent that does not scroll
// sideways: part of it cannot be reached.
QString controlClippedFault(QWidget *w, QWidget *window)
{
    if (qobject_cast<QLabel *>(w) || !isLeaf(w) || scrollsSideways(w, window))
        return {};
    const QRect own(w->mapTo(window, QPoint(0, 0)), w->size());
    const QRect shown = visibleRect(w, window);
    if (shown.isEmpty() || (shown.left() <= own.left() + kSlack && shown.right() >= own.right() - kSlack))
        return {};
    return QStringLiteral("only %1 of it shows: its parents cut it at the side").arg(rectText(shown));
}

// A button with a text whose part of the window's picture holds a single colour shows no text
// (seen: a text drawn in the colour of its background).
QString invisibleTextFault(QAbstractButton *button, QWidget *window, const QImage &picture)
{
    if (button->text().trimmed().isEmpty() || picture.isNull())
        return {};
    // Where the text goes: a frame's rounded corners may differ from the background.
    const int width = textWidth(QFontMetrics(button->font()), button->text());
    const QRect text = textRect(button, window, width);
    const QRect logical = text.adjusted(0, text.height() / 4, 0, -text.height() / 4) & visibleRect(button, window);
    // The picture has the screen's pixels: more than points on a scaled screen.
    const qreal scale = picture.devicePixelRatio();
    const QRect area = QRectF(logical.x() * scale, logical.y() * scale, logical.width() * scale, logical.height() * scale)
                           .toAlignedRect()
        & picture.rect();
    if (area.isEmpty())
        return {};
    const QRgb first = picture.pixel(area.topLeft());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (picture.pixel(x, y) != first)
                return {};
    return QStringLiteral("it is all one colour %1 on the screen: its text does not show").arg(QColor(first).name());
}

} // namespace

namespace {

QStringList cutTextsOf(QWidget *window, QSet<QWidget *> *flagged)
{
    QStringList faults;
    // Each window as drawn, taken when its first button is checked.
    QHash<QWidget *, QImage> pictures;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        // A popup opened from the window is a window of its own: its widgets are measured in it.
        QWidget *top = w->window();
        if (w == top || !top->isVisible() || !shownIn(w, top) || visibleRect(w, top).isEmpty())
            continue;
        QString fault;
        if (auto *label = qobject_cast<QLabel *>(w))
            fault = labelFault(label);
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            fault = buttonFault(button);
        else if (auto *edit = qobject_cast<QLineEdit *>(w))
            fault = lineEditFault(edit);
        else if (auto *view = qobject_cast<QAbstractItemView *>(w))
            faults << cellFaults(top, view);
        if (fault.isEmpty())
            fault = clippedFault(w, top);
        if (fault.isEmpty())
            fault = controlClippedFault(w, top);
        if (!fault.isEmpty()) {
            flagged->insert(w);
            faults << QStringLiteral("%1: %2 cut: %3").arg(windowName(top), describe(top, w), fault);
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            QImage &picture = pictures[top];
            if (picture.isNull())
                picture = top->grab().toImage();
            const QString hidden = invisibleTextFault(button, top, picture);
            if (!hidden.isEmpty())
                faults << QStringLiteral("%1: %2 hidden: %3").arg(windowName(top), describe(top, w), hidden);
        }
    }
    // A text or control past the right edge of a scroll area that cannot scroll sideways is cut there.
    for (auto *area : window->findChildren<QScrollArea *>()) {
        QWidget *top = area->window();
        if (!top->isVisible() || !shownIn(area, top) || !area->widget()
            || area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
            continue;
        const int room = area->viewport()->width();
        if (area->widget()->width() <= room + kSlack)
            continue;
        QList<QWidget *> parts = area->widget()->findChildren<QWidget *>();
        parts.prepend(area->widget());
        for (QWidget *w : std::as_const(parts)) {
            if (!shownIn(w, top) || !isLeaf(w))
                continue;
            // A text partly in view is judged above; one scrolled out is judged by where its text
            // runs, not by a label wider than its text.
            const int width = oneLineTextWidth(w);
            if (width >= 0 && !visibleRect(w, top).isEmpty())
                continue;
            const int right = width >= 0 ? textRect(w, area->viewport(), width).right() + 1
                                         : w->mapTo(area->viewport(), QPoint(w->width(), 0)).x();
            if (right > room + kSlack) {
                flagged->insert(w);
                faults << QStringLiteral("%1: %2 cut: it reaches %3 into a view %4 wide that does not scroll sideways")
                              .arg(windowName(top), describe(top, w))
                              .arg(right)
                              .arg(room);
            }
        }
    }
    return faults;
}

} // namespace

QStringList cutTexts(QWidget *window)
{
    QSet<QWidget *> flagged;
    return cutTextsOf(window, &flagged);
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
    QStringList faults;
    for (QWidget *w : windowAndPopups(window)) {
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

namespace {

const QString kEllipsis = QStringLiteral("…");

// The scroll area whose view the widget is, if any.
QAbstractScrollArea *areaOfView(QWidget *w)
{
    auto *area = w ? qobject_cast<QAbstractScrollArea *>(w->parentWidget()) : nullptr;
    return area && area->viewport() == w ? area : nullptr;
}

bool scrollsThatWay(const QAbstractScrollArea *area, Qt::Orientation orientation)
{
    const QScrollBar *bar = orientation == Qt::Horizontal ? area->horizontalScrollBar() : area->verticalScrollBar();
    return bar && bar->isVisible() && bar->maximum() > bar->minimum();
}

// The room a widget's painting shows in, in its own coordinates: its rectangle and the painter's
// clip, narrowed by every parent up to the window; a scroll view (the widget itself or a parent)
// narrows it only in a direction it does not scroll, and so do the parents above it: the rest
// of the text is a scroll away.
QRectF paintRoom(QWidget *w, QWidget *window, const QRectF &clip)
{
    constexpr qreal open = 1e9;
    bool freeX = false, freeY = false;
    const auto opened = [&](QRectF r) {
        if (freeX) {
            r.setLeft(-open);
            r.setRight(open);
        }
        if (freeY) {
            r.setTop(-open);
            r.setBottom(open);
        }
        return r;
    };
    const auto enter = [&](QWidget *p) {
        if (QAbstractScrollArea *area = areaOfView(p)) {
            freeX = freeX || scrollsThatWay(area, Qt::Horizontal);
            freeY = freeY || scrollsThatWay(area, Qt::Vertical);
        }
    };
    enter(w);
    QRectF room = opened(QRectF(w->rect()));
    if (!clip.isNull())
        room &= opened(clip);
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        enter(p);
        room &= opened(QRectF(w->mapFrom(p, QPoint(0, 0)), p->size()));
        if (p == window || p->isWindow())
            break;
    }
    return room;
}

QString rectFText(const QRectF &r)
{
    return rectText(r.toAlignedRect());
}

// The text without blanks, so that lines broken at blanks join up again.
QString withoutBlanks(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

// A widget shows its tooltip's text, by this code's habit the whole text, in the runs it paints:
// their parts of it, in order from its start, must make the whole text or end with "…" (a cut
// in the middle shows "…" in place of the middle); the cut falls between graphemes.
QString tooltipCutFault(QWidget *w, const QStringList &painted)
{
    const QString whole = withoutBlanks(w->toolTip());
    if (whole.isEmpty())
        return {};
    QString shown;
    QString last;
    qsizetype head = -1;  // where a middle "…" stands in the shown text
    for (const QString &run : painted) {
        QString part = withoutBlanks(run);
        const qsizetype dots = part.indexOf(kEllipsis);
        if (dots >= 0 && dots < part.size() - 1) {
            // "start…end": the end must close the whole text.
            if (head >= 0)
                return {};
            head = shown.size() + dots;
            shown += part;
            last = run;
            continue;
        }
        if (head < 0 && dots < 0 && !whole.mid(shown.size()).startsWith(part))
            continue;  // a text of its own beside the tooltip's (a time, a badge)
        if (head < 0 && dots >= 0 && !whole.mid(shown.size()).startsWith(part.left(dots)))
            continue;
        shown += part;
        last = run;
    }
    if (shown.isEmpty() || shown == whole)
        return {};
    const auto cutsAGrapheme = [&whole](qsizetype at) {
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, whole);
        graphemes.setPosition(int(at));
        return !graphemes.isAtBoundary();
    };
    if (head >= 0) {
        const QString start = shown.left(head);
        const QString end = shown.mid(head + 1);
        if (!whole.startsWith(start) || !whole.endsWith(end))
            return {};
        if (cutsAGrapheme(start.size()) || cutsAGrapheme(whole.size() - end.size()))
            return QStringLiteral("it shows \"%1\" of \"%2\": the cut falls inside a grapheme").arg(last, w->toolTip());
        return {};
    }
    if (!shown.endsWith(kEllipsis))
        return QStringLiteral("it shows \"%1\" of \"%2\" with no \"…\" at the cut")
            .arg(painted.join(QLatin1Char('|')), w->toolTip());
    if (cutsAGrapheme(shown.size() - kEllipsis.size()))
        return QStringLiteral("it shows \"%1\" of \"%2\": the cut falls inside a grapheme").arg(last, w->toolTip());
    return {};
}

bool isTextEditorView(QWidget *w)
{
    QAbstractScrollArea *area = areaOfView(w);
    return qobject_cast<QPlainTextEdit *>(area) || qobject_cast<QTextEdit *>(area);
}

QStringList paintedCutsOf(QWidget *window, const QSet<QWidget *> &flagged)
{
    QStringList faults;
    for (QWidget *top : windowAndPopups(window)) {
        if (!top->isVisible())
            continue;
        QSet<QWidget *> reported = flagged;
        QList<QWidget *> order;
        QHash<QWidget *, QStringList> runsOf;
        for (const TextPaintRecorder::Run &run : TextPaintRecorder::record(top)) {
            QWidget *w = run.widget;
            if (!w || (w != top && !shownIn(w, top)))
                continue;
            if (!runsOf.contains(w))
                order << w;
            runsOf[w] << run.text;
            if (reported.contains(w))
                continue;
            // What the user types into a field scrolls under the cursor.
            if (auto *edit = qobject_cast<QLineEdit *>(w); edit && !edit->text().isEmpty() && !edit->isReadOnly())
                continue;
            const QRectF room = paintRoom(w, top, run.clip);
            const QRectF inView = run.shown & room;
            if (inView.isEmpty())
                continue;  // wholly out of view: a scroll away, or judged as a widget
            const QString where = QStringLiteral("%1 at %2").arg(run.text.trimmed().left(80), rectFText(run.shown));
            QWidget *owner = areaOfView(w) ? w->parentWidget() : w;
            if (run.shown.left() < room.left() - kSlack || run.shown.right() > room.right() + kSlack
                || run.shown.top() < room.top() - kSlack || run.shown.bottom() > room.bottom() + kSlack) {
                reported.insert(w);
                faults << QStringLiteral("%1: %2 cut: it paints \"%3 in a room of %4")
                              .arg(windowName(top), describe(top, owner), where + QLatin1Char('"'), rectFText(room));
                continue;
            }
            // A text editor's box holds whole lines at its first lines; the rest scrolls.
            if (isTextEditorView(w) && areaOfView(w)->verticalScrollBar()->value() == areaOfView(w)->verticalScrollBar()->minimum()
                && run.line.top() < w->height() && run.line.bottom() > w->height() + 1) {
                reported.insert(w);
                faults << QStringLiteral("%1: %2 cut: its box shows part of the line \"%3: %4 of its %5 high")
                              .arg(windowName(top), describe(top, owner), where + QLatin1Char('"'))
                              .arg(int(w->height() - run.line.top()))
                              .arg(int(run.line.height()));
            }
        }
        for (QWidget *w : std::as_const(order)) {
            // A button's or a field's tooltip says what it does, not its text.
            if (reported.contains(w) || qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w)
                || areaOfView(w))
                continue;
            const QString fault = tooltipCutFault(w, runsOf.value(w));
            if (!fault.isEmpty())
                faults << QStringLiteral("%1: %2 cut: %3").arg(windowName(top), describe(top, w), fault);
        }
    }
    return faults;
}

} // namespace

QStringList paintedCuts(QWidget *window)
{
    return paintedCutsOf(window, {});
}

QStringList narrowViews(QWidget *window)
{
    QStringList faults;
    for (auto *area : window->findChildren<QScrollArea *>()) {
        QWidget *top = area->window();
        QWidget *content = area->widget();
        // Content not built yet shows nothing, narrow or not.
        if (!top->isVisible() || !shownIn(area, top) || !content || content->isHidden() || content->size().isEmpty())
            continue;
        // Content placed in the middle on purpose leaves both sides free.
        if (area->alignment() & Qt::AlignHCenter)
            continue;
        const int room = area->viewport()->width();
        const int free = room - content->x() - content->width();
        if (content->x() <= kSlack && free > kNarrowSlack)
            faults << QStringLiteral("%1: %2 narrower than its view: %3 of the view's %4 are left empty at its right")
                          .arg(windowName(top), describe(top, content))
                          .arg(free)
                          .arg(room);
    }
    return faults;
}

Frames frames(QWidget *root)
{
    Frames list;
    if (!root)
        return list;
    QList<QWidget *> all = root->findChildren<QWidget *>();
    all.prepend(root);
    for (QWidget *w : std::as_const(all)) {
        QWidget *parent = w->parentWidget();
        if (!parent || w->isWindow() || !w->isVisible() || w->size().isEmpty())
            continue;
        list << Frame{w, parent, parent->width(), w->x(), parent->width() - w->x() - w->width()};
    }
    return list;
}

QStringList notFollowing(QWidget *window, const Frames &before)
{
    QStringList faults;
    for (const Frame &f : before) {
        QWidget *w = f.widget;
        QWidget *parent = f.parent;
        if (!w || !parent || w->parentWidget() != parent || !shownIn(w, window) || !window->isAncestorOf(w))
            continue;
        // A widget kept below a largest width stops following on purpose; a scroll area's own
        // view makes room for a scroll bar that comes and goes.
        if (w->maximumWidth() < QWIDGETSIZE_MAX || areaOfView(w))
            continue;
        const bool spanned = f.left <= kNarrowSlack && f.rightGap <= kNarrowSlack && f.rightGap >= -kSlack;
        if (!spanned || std::abs(parent->width() - f.parentWidth) < 2 * kNarrowSlack)
            continue;
        const int gap = parent->width() - w->x() - w->width();
        // Wider than a view that scrolls sideways: the rest is a scroll away.
        QAbstractScrollArea *area = areaOfView(parent);
        if (gap < 0 && area && scrollsThatWay(area, Qt::Horizontal))
            continue;
        // Kept to a largest width in the middle of its parent: it follows the parent's middle.
        if (gap > 0 && std::abs(w->x() - gap) <= kSlack)
            continue;
        // A scroll area's content leaves room for the area's bar while it is taller than the area:
        // the bar comes and goes with the content's height.
        if (area && std::abs(std::abs(gap - f.rightGap) - area->verticalScrollBar()->sizeHint().width()) <= kSlack)
            continue;
        if (std::abs(gap - f.rightGap) > kSlack)
            faults << QStringLiteral("%1: %2 does not follow its parent %3: it ended %4 before the parent's right edge "
                                     "at a width of %5, and ends %6 before it at %7")
                          .arg(windowName(window), describe(window, w), describe(window, parent))
                          .arg(f.rightGap)
                          .arg(f.parentWidth)
                          .arg(gap)
                          .arg(parent->width());
    }
    return faults;
}

QStringList outOfReach(QWidget *window)
{
    QStringList faults;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!shownIn(w, window) || !isLeaf(w))
            continue;
        const QRect own(w->mapTo(window, QPoint(0, 0)), w->size());
        const QRect shown = visibleRect(w, window);
        if (shown == own)
            continue;
        // A scroll area between them brings the rest into view.
        bool scrolls = false;
        for (QWidget *p = w->parentWidget(); p && p != window && !scrolls; p = p->parentWidget()) {
            if (auto *area = qobject_cast<QAbstractScrollArea *>(p)) {
                for (const QScrollBar *bar : {area->verticalScrollBar(), area->horizontalScrollBar()})
                    scrolls = scrolls || (bar && bar->isVisible() && bar->maximum() > bar->minimum());
            }
        }
        if (!scrolls)
            faults << QStringLiteral("%1: %2 out of reach: only %3 of it shows and nothing scrolls")
                          .arg(windowName(window), describe(window, w), rectText(shown));
    }
    return faults;
}

QStringList faults(QWidget *window, const Options &options)
{
    QSet<QWidget *> flagged;
    const QStringList cut = cutTextsOf(window, &flagged);
    return cut + paintedCutsOf(window, flagged) + narrowViews(window) + overlaps(window, options)
        + offScreen(window, options);
}

} // namespace LayoutCheck
