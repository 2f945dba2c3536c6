/*
 * Draws the dictation history as cards grouped by day, under a title, a search field and a notice
 * for a failed fetch. A change of the history, a search, a resize or a click on a card's expand
 * button ends in updateHistoryView, which queues redraw. That deletes the old contents of the
 * container, picks the entries or a placeholder, and builds new widgets. Expanded cards are
 * therefore remembered by entry id, not by widget. Positions are worked out with y counting up
 * from the bottom and pass through bottomUpFrame before they reach Qt.
 */
#include "notes/HistoryView.h"
#include "core/UserLocale.h"

#include "core/Dispatch.h"
#include "core/GraphemeText.h"
#include "core/Scheduler.h"
#include "design/AccessibleControls.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/FocusKeeper.h"
#include "design/ElidingLabel.h"
#include "design/HistoryEntryView.h"
#include "design/Layer.h"
#include "design/LoadFailureNotice.h"
#include "design/PlainLabel.h"
#include "design/Symbols.h"
#include "notes/BottomUpFrame.h"
#include "notes/DictationHistory.h"
#include "notes/HistoryLabels.h"
#include "platform/TriggerKey.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr qreal minimumContainerHeight = 450;

// One line that ends in "…" when it does not fit, the whole text in its tooltip.
ElidingLabel *makeElidingLabel(QWidget *parent, const QString &text, const QFont &font, const QColor &color,
                               Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto *label = new ElidingLabel(text, parent);
    label->setFont(font);
    label->setAlignment(alignment);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    return label;
}

} // namespace

// The history is held by reference and must outlive the view. The title, search field, notice and
// scroll view have to exist before layoutChrome runs at the end, since it uses them without a null
// check.
HistoryView::HistoryView(DictationHistory &history, QWidget *parent) : QWidget(parent), m_history(history)
{
    titleLabel = makePlainLabel(this, QStringLiteral("Your Voice History"), DesignTypography::pageTitle(),
                           DesignColors::textDark());
    searchField = new QLineEdit(this);
    searchField->setPlaceholderText(QStringLiteral("🔍 Search history..."));
    searchField->setFont(DesignTypography::systemFont(13));
    searchField->setClearButtonEnabled(false);
    connect(searchField, &QLineEdit::returnPressed, this, &HistoryView::historySearchChanged);
    // Also fires when the field loses focus, so a search starts on Return or on leaving the field,
    // not on each key. Return emits both signals and queues two redraws, the second giving the
    // same result.
    connect(searchField, &QLineEdit::editingFinished, this, &HistoryView::historySearchChanged);

    loadFailureNotice = new LoadFailureNotice(this);
    loadFailureNotice->hide();
    connect(loadFailureNotice, &LoadFailureNotice::retryRequested, this,
            [this] { m_history.fetchHistoryFromServer(); });

    historyScrollView = new QScrollArea(this);
    AccessibleControls::scrollsItsControls(historyScrollView);
    historyScrollView->setFrameShape(QFrame::NoFrame);
    historyScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    historyScrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The container keeps the size placeAll gives it; a resizable widget would be fitted to the
    // viewport instead.
    historyScrollView->setWidgetResizable(false);
    historyScrollView->viewport()->setAutoFillBackground(false);
    historyScrollView->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    historyContainer = new QWidget;
    historyContainer->resize(600, int(minimumContainerHeight));
    historyScrollView->setWidget(historyContainer);
    historyScrollView->viewport()->installEventFilter(this);
    // Clear: setWidget turns the list's background fill on.
    historyContainer->setAutoFillBackground(false);

    connect(&m_history, &DictationHistory::changed, this, &HistoryView::updateHistoryView);
    // A hidden widget gets its resize event only when shown: lay out now as well.
    resize(800, 600);
    layoutChrome();
    updateHistoryView();
}

// The field is a child and is deleted by the QWidget base, after this class's own members are
// gone. A late signal would then write to a destroyed historySearchQuery.
HistoryView::~HistoryView()
{
    // The field ends its editing when the window goes: not a search any more.
    if (searchField)
        searchField->disconnect(this);
}

void HistoryView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutChrome();
    updateHistoryView();
}

bool HistoryView::eventFilter(QObject *watched, QEvent *event)
{
    // The list is as wide as its view, which narrows while the scroll bar shows.
    if (event->type() == QEvent::Resize && historyScrollView && historyContainer
        && watched == historyScrollView->viewport() && historyContainer->width() != historyScrollView->viewport()->width())
        updateHistoryView();
    return QWidget::eventFilter(watched, event);
}

void HistoryView::layoutChrome()
{
    const qreal W = width();
    const qreal H = height();
    // The column keeps 48 on either side and stays within 520 to 900. A width of 800 gives C = 704
    // and X = 48; 1200 gives 900 and 150. At 500 the column is 520 wide from X = 24 and runs past
    // the right edge.
    const qreal C = std::clamp(W - 96, 520.0, 900.0);
    const qreal X = std::max((W - C) / 2, 24.0);
    titleLabel->setGeometry(bottomUpFrame(X, H - 80, C - 220, 40, H));
    searchField->setGeometry(bottomUpFrame(X + C - 200, H - 74, 200, 28, H));
    const qreal titleBottom = H - 80;
    // The list starts 20 above the bottom edge and ends 20 below the title. With a height of 600
    // the title's lower edge is at 520 and the list is 480 high, reaching up to 500.
    qreal listHeight = std::max(titleBottom - 40, 200.0);
    // A failed fetch's notice takes the top of the list's room.
    const QString &failure = m_history.loadFailure();
    if (!failure.isEmpty()) {
        const int noticeHeight = loadFailureNotice->heightForWidth(int(C));
        loadFailureNotice->setGeometry(bottomUpFrame(X, 20 + listHeight - noticeHeight, C, noticeHeight, H));
        // The list's lower edge stays at 20 and its top moves down by the notice and a gap of 8. A
        // notice 40 high turns 480 into 432.
        listHeight = std::max(listHeight - noticeHeight - 8, 120.0);
    }
    loadFailureNotice->setVisible(!failure.isEmpty());
    historyScrollView->setGeometry(bottomUpFrame(X, 20, C, listHeight, H));
}

void HistoryView::updateHistoryView()
{
    // The redraw runs on a later turn, when the view may already be gone; the guarded pointer then
    // makes it do nothing. The delay also matters for a click on an expand button: redraw deletes
    // that button, which must not happen while it is still emitting its signal.
    QPointer<HistoryView> self(this);
    Dispatch::main([self] {
        if (self)
            self->redraw();
    });
}

void HistoryView::historySearchChanged()
{
    // Stored in lower case because redraw compares it with lower-cased text. The "No results" line
    // therefore shows the query in lower case too.
    historySearchQuery = searchField->text().toLower();
    updateHistoryView();
}

void HistoryView::redraw()
{
    if (!historyContainer || !historyScrollView)
        return;
    QScrollBar *bar = historyScrollView->verticalScrollBar();
    // Taken before the old cards go, to be restored at the end. With a maximum of 1000 and a value
    // of 900 the distance is 100; if the maximum grows to 1200, the bar is set to 1100.
    const int fromBottom = bar->maximum() - bar->value();
    const FocusKeeper keeper(historyContainer);
    // findChildren returns a list of its own, so deleting the widgets does not disturb the loop.
    // They are deleted at once, not later, so old and new cards are never in the container
    // together.
    for (QWidget *child : historyContainer->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        delete child;
    const QList<HistoryEntry> &all = m_history.entries();
    const QString &failure = m_history.loadFailure();
    // With entries on hand the notice calls them stale; without any it says the loading failed.
    // The text is set before layoutChrome, which asks the notice for its height.
    if (!failure.isEmpty())
        loadFailureNotice->showFailure(all.isEmpty() ? LoadFailureNotice::failedText(QStringLiteral("history"), failure)
                                                     : LoadFailureNotice::staleText(QStringLiteral("history"), failure));
    layoutChrome();
    // Taken from the scroll view, not its viewport, so card widths stay the same whether or not
    // the scroll bar shows. A view 704 wide gives 684, and cards of 664.
    const qreal usable = historyScrollView->width() - 20;
    if (historySearchQuery.isEmpty()) {
        // Only an answer that lists nothing is an empty history; a failed fetch says so in its notice.
        if (all.isEmpty() && !failure.isEmpty())
            placeAll({}, minimumContainerHeight);
        else if (all.isEmpty() && m_history.awaitsFirstAnswer())
            drawLoadingState(usable);
        else if (all.isEmpty())
            drawEmptyState(usable);
        else {
            // Has to be set before renderHistoryEntries, whose grouping reads m_drawn.
            m_drawn = all;
            renderHistoryEntries(usable);
        }
    } else {
        QList<HistoryEntry> kept;
        for (const HistoryEntry &e : all)
            if (e.input.toLower().contains(historySearchQuery) || e.output.toLower().contains(historySearchQuery)
                || e.mode.toLower().contains(historySearchQuery))
                kept.append(e);
        if (kept.isEmpty())
            drawNoResults(usable);
        else {
            m_drawn = kept;
            renderHistoryEntries(usable);
        }
    }
    m_drawn.clear();
    // The list grows upwards: keep the distance from the bottom.
    bar->setValue(bar->maximum() - fromBottom);
}

// The height given here must be the one the frames were worked out for, since it is what turns
// them over. The explicit show is needed because a child added to a parent that is already visible
// stays hidden until shown.
void HistoryView::placeAll(const QList<Placed> &items, qreal height)
{
    historyContainer->resize(historyScrollView->viewport()->width(), int(height));
    for (const Placed &p : items) {
        p.widget->setGeometry(bottomUpFrame(p.frame.x(), p.frame.y(), p.frame.width(), p.frame.height(), height));
        p.widget->show();
    }
}

void HistoryView::drawEmptyState(qreal U)
{
    auto *image = new QLabel(historyContainer);
    Symbols::apply(image, QStringLiteral("waveform.path"), 40, DesignColors::placeholder());
    image->setAccessibleName(QStringLiteral("No history"));
    image->setAlignment(Qt::AlignCenter);
    const qreal s = DesignTypography::scale();
    auto *title = makePlainLabel(historyContainer, QStringLiteral("No transcriptions yet"),
                            DesignTypography::systemFont(16 * s, QFont::DemiBold), DesignColors::textDark(), Qt::AlignCenter);
    auto *hint = makePlainLabel(historyContainer, "Hold " + TriggerKey::name() + " to start your first voice command",
                           DesignTypography::systemFont(14 * s), DesignColors::textMuted(), Qt::AlignCenter);
    // The heights count from the bottom of the 450 high container: icon at 240, title at 210, hint
    // at 185, so they read downwards in that order.
    placeAll({{image, QRectF((U - 40) / 2, 240, 40, 40)}, {title, QRectF(0, 210, U, 24)}, {hint, QRectF(0, 185, U, 20)}},
             minimumContainerHeight);
}

void HistoryView::drawLoadingState(qreal U)
{
    auto *label = makePlainLabel(historyContainer, QStringLiteral("Loading history…"),
                                 DesignTypography::systemFont(14 * DesignTypography::scale()), DesignColors::textMuted(),
                                 Qt::AlignCenter);
    label->setObjectName(QStringLiteral("historyLoading"));
    placeAll({{label, QRectF(0, 210, U, 24)}}, minimumContainerHeight);
}

void HistoryView::drawNoResults(qreal U)
{
    auto *label = makeElidingLabel(historyContainer, "No results for \"" + historySearchQuery + "\"",
                            DesignTypography::systemFont(14 * DesignTypography::scale()), DesignColors::textMuted(),
                            Qt::AlignCenter);
    placeAll({{label, QRectF(0, 200, U, 24)}}, minimumContainerHeight);
}

QList<HistoryView::Group> HistoryView::groupEntriesByDate() const
{
    // Outside a redraw m_drawn is empty, and the grouping then covers the whole history, whatever
    // the search.
    const QList<HistoryEntry> &list = m_drawn.isEmpty() ? m_history.entries() : m_drawn;
    const QDate today = Scheduler::shared().now().toLocalTime().date();
    const QDate yesterday = today.addDays(-1);
    QList<Group> groups;
    for (const HistoryEntry &e : list) {
        // Days are those of the local calendar, not spans of 24 hours: at 00:10 an entry from
        // 23:50 already belongs to "Yesterday".
        const QDate day = e.timestamp.toLocalTime().date();
        const QString title = day == today ? QStringLiteral("Today")
                              : day == yesterday ? QStringLiteral("Yesterday")
                                                 : UserLocale::date(day, QStringLiteral("MMMM d, yyyy"));
        // Groups are found by title and appended at first sight, so they follow the order of the
        // entries. An entry out of order still joins its day instead of opening a second group for
        // it.
        auto it = std::find_if(groups.begin(), groups.end(), [&](const Group &g) { return g.title == title; });
        if (it == groups.end())
            groups.append({title, {e}});
        else
            it->entries.append(e);
    }
    return groups;
}

void HistoryView::renderHistoryEntries(qreal U)
{
    QList<Placed> items;
    // y grows upwards from the bottom, so the first group, the newest, ends up lowest, and a
    // header sits beneath its own cards. One group with one collapsed card: header at 10, card at
    // 38, then y = 38 + 85 + 8 + 16 = 147.
    qreal y = 10;
    const QList<Group> groups = groupEntriesByDate();
    for (const Group &g : groups) {
        auto *header = makePlainLabel(historyContainer, g.title.toUpper(), DesignTypography::systemFont(11, QFont::DemiBold),
                                 DesignColors::textMuted());
        items.append({header, QRectF(10, y, U - 20, 18)});
        y += 28;
        for (const HistoryEntry &e : g.entries) {
            HistoryEntryView *card = createHistoryEntryRow(e, U - 20);
            items.append({card, QRectF(10, y, card->width(), card->height())});
            y += card->height() + 8;
        }
        y += 16;
    }
    const qreal content = groups.isEmpty() ? 30 : y + 20;
    // A short list still fills the minimum height. The 147 above gives 167, raised to 450, which
    // leaves the free space above the cards.
    placeAll(items, std::max(content, minimumContainerHeight));
}

QString HistoryView::displayText(const HistoryEntry &entry)
{
    return entry.output.isEmpty() ? entry.input : entry.output;
}

qreal HistoryView::cardHeight(const QString &text, qreal w, bool expanded)
{
    if (!expanded)
        return 85;
    const QFontMetricsF metrics(DesignTypography::systemFont(13));
    // Measured at w - 90, narrower than the w - 48 the text field really gets, so the estimate
    // leans high. A measured 20 gives 100, raised to 125; 100 gives 180; 400 is capped at 300 + 60
    // = 360, and the text scrolls inside the card.
    const qreal measured = metrics.boundingRect(QRectF(0, 0, std::max(w - 90, 1.0), 1e6), Qt::TextWordWrap, text).height();
    return std::max(std::min(measured + 20, 300.0) + 60, 125.0);
}

HistoryEntryView *HistoryView::createHistoryEntryRow(const HistoryEntry &entry, qreal w)
{
    const QString T = displayText(entry);
    const int length = GraphemeText::count(T);
    const bool expandable = length > 120;
    // Both conditions count: an id still in the set is drawn collapsed if its text is no longer
    // long enough to expand.
    const bool expanded = expandable && expandedHistoryEntries.contains(entry.id);
    const qreal h = cardHeight(T, w, expanded);

    auto *card = new HistoryEntryView(historyContainer);
    card->resize(int(w), int(h));
    card->entryId = entry.id;
    Layer *layer = Layer::ensure(card);
    layer->setBackgroundColor(QColor::fromRgbF(0.98, 0.98, 0.98));
    layer->setCornerRadius(10);
    auto at = [h](qreal x, qreal y, qreal width, qreal height) { return bottomUpFrame(x, y, width, height, h); };

    // The top row is tied to the card's upper edge. At a height of 85, y0 is 57 and the time ends
    // at 73, 12 below the top; at 360 it is 332 and 348, again 12.
    const qreal y0 = h - 28;
    auto *time = makePlainLabel(card, UserLocale::time(entry.timestamp.toLocalTime().time()),
                           DesignTypography::systemFont(11, QFont::Medium), DesignColors::textMuted());
    time->setGeometry(at(14, y0, 60, 16));

    // A mode without a colour of its own takes the primary one. The label has its own fallback, "📝
    // Plain", for modes outside the table.
    const QColor modeColor = DesignColors::modeColor(entry.mode).value_or(DesignColors::primary());
    auto *badge = new QWidget(card);
    badge->setObjectName(QStringLiteral("modeBadge"));
    badge->setGeometry(at(78, y0 - 2, 90, 20));
    Layer *badgeLayer = Layer::ensure(badge);
    badgeLayer->setBackgroundColor(withAlpha(modeColor, 0.10));
    badgeLayer->setCornerRadius(4);
    const auto mode = HistoryLabels::mode(entry.mode);
    auto *modeLabel = makePlainLabel(badge, mode ? mode->emoji + " " + mode->name : QStringLiteral("📝 Plain"),
                                DesignTypography::systemFont(10, QFont::Medium), modeColor, Qt::AlignCenter);
    modeLabel->setGeometry(bottomUpFrame(0, 2, 90, 14, 20));

    if (!entry.appContext.isEmpty()) {
        auto *app = makeElidingLabel(card, HistoryLabels::getAppIcon(entry.appContext) + " " + entry.appContext,
                                     DesignTypography::systemFont(10), DesignColors::textMuted());
        app->setObjectName(QStringLiteral("appLabel"));
        // The rest of the row, up to the expand button when there is one.
        const qreal end = expandable ? w - 36 - 8 : w - 14;
        // 175 is 7 past the badge, which ends at 78 + 90 = 168. On a card 664 wide the label gets
        // 445 with a button and 475 without. The lower bound of 0 keeps a very narrow card from
        // giving a negative width.
        app->setGeometry(at(175, y0, std::max(end - 175, 0.0), 16));
    }

    if (expandable) {
        auto *button = new QToolButton(card);
        button->setAutoRaise(true);
        button->setGeometry(at(w - 36, y0 - 3, 24, 24));
        Symbols::apply(button, expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"), 14,
                       DesignColors::textMuted());
        button->setAccessibleName(expanded ? QStringLiteral("Collapse") : QStringLiteral("Expand"));
        button->setToolTip(button->accessibleName());
        // toggleHistoryEntry reads the id back from this property, so the name must be the same in
        // both places.
        button->setProperty("entryId", entry.id);
        Layer::ensure(button)->setCornerRadius(4);
        connect(button, &QAbstractButton::clicked, this, [this, button] { toggleHistoryEntry(button); });
        card->expandButton = button;
    }

    if (!expanded) {
        const QString shown = length > 100 ? GraphemeText::prefix(T, 100) + "..." : T;
        auto *body = makePlainLabel(card, shown, DesignTypography::systemFont(13), DesignColors::textDark(),
                               Qt::AlignLeft | Qt::AlignTop);
        body->setObjectName(QStringLiteral("cardBody"));
        body->setWordWrap(true);
        // Fills the space from 10 up to y0, the lower edge of the top row: 47 high on a card of
        // 85.
        body->setGeometry(at(14, 10, w - 50, h - 38));
    } else {
        auto *box = new QWidget(card);
        box->setObjectName(QStringLiteral("expandedBox"));
        box->setGeometry(at(14, 10, w - 28, h - 45));
        Layer *boxLayer = Layer::ensure(box);
        boxLayer->setBackgroundColor(Qt::white);
        boxLayer->setCornerRadius(6);
        boxLayer->setBorderWidth(1);
        boxLayer->setBorderColor(QColor::fromRgbF(0.9, 0.9, 0.9));
        auto *text = new QPlainTextEdit(box);
        text->setObjectName(QStringLiteral("cardText"));
        text->setReadOnly(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        text->setFrameShape(QFrame::NoFrame);
        text->setFont(DesignTypography::systemFont(13));
        text->setPlainText(T);
        text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        text->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
        text->document()->setDocumentMargin(2);
        QPalette p = text->palette();
        p.setColor(QPalette::Text, DesignColors::textDark());
        text->setPalette(p);
        const QRect b = box->geometry();
        text->setGeometry(bottomUpFrame(10, 8, b.width() - 20, b.height() - 16, b.height()));
    }
    return card;
}

void HistoryView::toggleHistoryEntry(QAbstractButton *button)
{
    // A null button gives a null id, which counts as unknown: nothing is toggled, but the redraw
    // still follows.
    const QUuid id = button ? button->property("entryId").toUuid() : QUuid();
    const QList<HistoryEntry> &all = m_history.entries();
    // Main thread (a click); a scan of at most 50 entries in memory, nothing waits.
    const bool known = !id.isNull()
                       && std::any_of(all.begin(), all.end(), [&](const HistoryEntry &e) { return e.id == id; });
    bool reveal = false;
    if (known) {
        // remove reports whether the id was in the set, so one call both collapses an open card
        // and detects a closed one.
        if (expandedHistoryEntries.remove(id) == false) {
            expandedHistoryEntries.insert(id);
            reveal = true;
        }
    }
    updateHistoryView();
    if (!reveal)
        return;
    QPointer<HistoryView> self(this);
    // The queued redraw replaces the card, so the new one is looked up by id after a short wait.
    // If the list no longer shows the entry, nothing scrolls. Collapsing returns earlier and never
    // gets here.
    Scheduler::shared().after(0.1, [self, id] {
        if (!self || !self->historyContainer)
            return;
        for (auto *card : self->historyContainer->findChildren<HistoryEntryView *>(Qt::FindDirectChildrenOnly)) {
            if (card->entryId != id)
                continue;
            const QRect g = card->geometry();
            // Half the height plus 20 around the centre asks for the whole card and a margin of
            // 20: for a card 360 high, 200 each way.
            self->historyScrollView->ensureVisible(g.center().x(), g.center().y(), 0, g.height() / 2 + 20);
            return;
        }
    });
}
