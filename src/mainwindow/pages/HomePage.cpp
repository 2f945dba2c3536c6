/*
 * Lays out and drives the dashboard: greeting, status row, calendar card, quick-action chips and
 * the panel hung under the cards. setupHomeView creates the widgets, layoutColumn gives them their
 * frames from the current width, and refreshHomeView fills in the texts and asks for the calendar
 * events. Resizes and layout requests lead back to layoutColumn, so a frame set only at creation
 * does not follow the column. Many frames are computed from the bottom edge upwards and turned
 * into Qt's top-left coordinates by flipFrame. The results panel lives in a slot obtained from the
 * context through panelSlot.
 */
#include "mainwindow/pages/HomePage.h"

#include "accounts/AccountState.h"
#include "calendar/AIPersonaService.h"
#include "calendar/CalendarService.h"
#include "core/Dispatch.h"
#include "core/UserDefaults.h"
#include "core/UserLocale.h"
#include "design/AnimationContext.h"
#include "design/ClockAnimation.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/Geometry.h"
#include "design/HoverButton.h"
#include "design/Layer.h"
#include "design/Symbols.h"
#include "mainwindow/ClickableRowView.h"
#include "mainwindow/PageContext.h"
#include "mainwindow/ShellWidgets.h"
#include "mainwindow/home/DynamicPanelSlot.h"
#include "mainwindow/home/PanelFade.h"
#include "research/ResearchPanelView.h"
#include "voice/AudioPlayerService.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QScrollArea>

#include <algorithm>

namespace {

// Shared by the card frames, the chip positions and the panel placement; the chips are flipped
// against this value, not against the card's actual height.
constexpr int kCardHeight = 200;
const char *const kCalendarEventId = "calendar-event";

QColor blend(const QColor &color, const QColor &towards, double fraction)
{
    return QColor::fromRgbF(color.redF() + (towards.redF() - color.redF()) * fraction,
                            color.greenF() + (towards.greenF() - color.greenF()) * fraction,
                            color.blueF() + (towards.blueF() - color.blueF()) * fraction, color.alphaF());
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(alpha);
    return color;
}

QLabel *makeLabel(QWidget *parent, const QString &text, const QFont &font, const QColor &color,
                  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setAlignment(alignment);
    ShellWidgets::setTextColor(label, color);
    return label;
}

// The tag is what clearCalendarChildren looks for, so a view added to the card without it would
// survive the next redraw. show() is needed because Qt keeps a child added to an already visible
// parent hidden.
void markCalendarChild(QWidget *view)
{
    view->setProperty("identifier", QString::fromLatin1(kCalendarEventId));
    view->show();
}

// Gives a view its frame; a view still rising into place rises into the new one.
void place(QWidget *view, const QRect &frame)
{
    if (ClockAnimation *rise = PanelFade::rise(view)) {
        const QPoint delta = frame.topLeft() - rise->endValue().toPoint();
        // The tween moves the view to its point on the shifted way at once.
        if (!delta.isNull()) {
            // Both ends move by the same delta, so the rise keeps its length and progress. A rise
            // from y 182 to 170 whose card now belongs at 184 becomes one from 196 to 184.
            rise->setStartValue(rise->startValue().toPoint() + delta);
            rise->setEndValue(frame.topLeft());
        }
        // Size only: the position belongs to the running tween, and setting it here would make the
        // view jump to its end point.
        view->resize(frame.size());
        return;
    }
    view->setGeometry(frame);
}

} // namespace

HomePage::HomePage(PageContext &context) : TabPage(context, "Home")
{
    // The greeting names the signed-in account, or a guest, whenever that changes.
    connect(&AccountState::shared(), &AccountState::changed, this, &HomePage::updateWelcomeMessage);
}

HomePage::~HomePage()
{
    // A job that was never started leaves its handle null, hence the test before invalidating.
    for (const Timer &timer : {newsRefreshTimer, notesSummaryRefreshTimer, latestBriefingRefreshTimer,
                               weatherRefreshTimer, researchPollTimer, triggerPollTimer}) {
        if (timer)
            timer->invalidate();
    }
    for (const QList<Timer> *timers : {&m_entranceTimers, &m_delayedRuns}) {
        for (const Timer &timer : *timers) {
            if (timer)
                timer->invalidate();
        }
    }
}

// At a content width of 1200 the column is 900 wide with its left edge at 150; at 600 the minimum
// wins, giving 520 at 40. Below 568 the left edge stays at 24 and the column runs past the right
// margin instead of shrinking further.
QRect HomePage::homeColumn(int contentWidth)
{
    const int w = std::max(520, std::min(contentWidth - 96, 900));
    const int left = std::max(24, (contentWidth - w) / 2);
    return QRect(left, 0, w, 0);
}

// The order is the left-to-right order on the card, and chipFrame is written for exactly four
// entries. The query field does double duty: it names the widgets that layoutChips finds again and
// it is the text handleQuickAction chooses by.
QList<HomePage::QuickActionChip> HomePage::quickActionChips()
{
    return {
        {"📰", "newspaper.fill", QColor::fromRgbF(0.2, 0.6, 1.0), "News", "news", "Latest news"},
        {"📝", "note.text", QColor::fromRgbF(1.0, 0.76, 0.03), "Notes", "notes", "Recent notes"},
        {"🧠", "brain.head.profile", DesignColors::primary(), "Research", "deep_research", "Quick research"},
        {"✉️", "envelope.fill", QColor::fromRgbF(0.92, 0.26, 0.21), "Gmail", "gmail", "Gmail summary"},
    };
}

QRect HomePage::chipFrame(int i, int cardWidth)
{
    const int n = 4;
    // Four chips of 60 with three gaps of 14 take 282, and 74 is one chip plus one gap. In a card
    // 440 wide the chips start at 79, 153, 227 and 301.
    const int x = (cardWidth - (60 * n + 14 * (n - 1))) / 2 + 74 * i;
    // Gives 76 from the card's bottom edge; the 6 above the exact middle help make room for the
    // caption underneath.
    const int y = (kCardHeight - 60) / 2 + 6;
    return QRect(x, y, 60, 60);
}

QString HomePage::homeDateLine(const QDateTime &now, const std::optional<QString> &weatherOneliner)
{
    const QString date = UserLocale::dateLine(now);
    if (weatherOneliner && !weatherOneliner->isEmpty())
        return date + "   " + *weatherOneliner;
    return date;
}

QList<CalendarEvent> HomePage::todaysEvents(const QList<CalendarEvent> &events, const QDateTime &now)
{
    const QDate today = now.toLocalTime().date();
    QList<CalendarEvent> kept;
    for (const CalendarEvent &e : events) {
        // Both dates are compared in local time, so an event starting at 23:30 UTC counts as the
        // next day's for a user two hours ahead. Events without a valid start are dropped, and so
        // is one that began yesterday and is still running.
        if (e.startDate.isValid() && e.startDate.toLocalTime().date() == today)
            kept.append(e);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const CalendarEvent &a, const CalendarEvent &b) { return a.startDate < b.startDate; });
    return kept;
}

void HomePage::build()
{
    setupHomeView();
}

void HomePage::setupHomeView()
{
    auto *content = new QWidget(this);
    content->setObjectName("home-content");
    content->setGeometry(rect());
    // Its texts changing (the greeting) ask it for a new layout: the column is laid out again.
    content->installEventFilter(this);
    // Has to be set before createHomeCard and layoutColumn run, since both look for the content
    // view through this pointer.
    homeContentView = content;
    const QRect column = homeColumn(width());
    const int L = column.left();
    const int W = column.width();
    const int H = height();

    // Two lines at most; a longer greeting ends its second line with "…" and is whole in its tooltip.
    auto *welcome = new WrappingLabel(QString(), content);
    welcome->setObjectName("welcome");
    welcome->setMaximumLines(2);
    welcome->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    welcome->setFont(DesignTypography::display());
    ShellWidgets::setTextColor(welcome, DesignColors::textDark());
    welcomeLabel = welcome;

    const QColor primary = DesignColors::primary();
    auto *latest = new HoverButton("🎙️ Latest", content);
    latest->setObjectName("latest-button");
    latest->setFlat(true);
    latest->setCursor(Qt::PointingHandCursor);
    latest->setFont(DesignTypography::systemFont(13, QFont::DemiBold));
    latest->setStyleSheet("QPushButton { border: none; background: transparent; color: white; }");
    latest->normalBackgroundColor = primary;
    latest->hoverBackgroundColor = blend(primary, Qt::white, 0.15);
    latest->pressedBackgroundColor = blend(primary, Qt::black, 0.2);
    latest->hoverScale = 1.03;
    latest->pressedScale = 0.96;
    Layer *latestLayer = latest->layer();
    latestLayer->setBackgroundColor(primary);
    latestLayer->setCornerRadius(16);
    latestLayer->setShadowColor(primary);
    latestLayer->setShadowOpacity(0.4);
    latestLayer->setShadowOffset(flipOffset(QPointF(0, 2)));
    latestLayer->setShadowRadius(6);
    connect(latest, &QPushButton::clicked, this, [this] { playLatestBriefing(); });
    latestButton = latest;

    // The row comes from the context and is moved into this page. setParent hides a widget, so it
    // has to be shown again explicitly.
    if (QWidget *row = context().statusRow()) {
        row->setParent(content);
        row->show();
        homeStatusRow = row;
    }

    // Measured from the bottom: with a height of 800 this is 430, which flips to a top of 800 -
    // 430 - 200 = 170. That is the resting place cardTop gives for a one-line greeting, so the two
    // numbers must change together.
    const int y = H - 370;
    const int C = (W - 20) / 2;
    QWidget *calendar = createHomeCard(QString(), "calendar", QColor::fromRgbF(0.91, 0.12, 0.39),
                                       flipFrame(L, y, C, kCardHeight, H), true);
    calendar->setParent(content);
    calendar->setObjectName("home-calendar-card");
    calendar->setCursor(Qt::PointingHandCursor);
    // The card is a plain QWidget without a clicked signal; its clicks are recognised in
    // eventFilter.
    calendar->installEventFilter(this);
    homeCalendarCard = calendar;

    auto *quick = new QWidget(content);
    quick->setObjectName("home-quick-actions-card");
    quick->setGeometry(flipFrame(L + C + 20, y, C, kCardHeight, H));
    Layer *quickLayer = Layer::ensure(quick);
    quickLayer->setBackgroundColor(Qt::white);
    quickLayer->setCornerRadius(20);
    DesignColors::applyCardShadow(quickLayer);
    homeQuickActionsCard = quick;

    setupQuickActionChips();
    content->show();
    // The frames must be in place before the refresh, because the placeholder rows it draws are
    // sized from the card's width.
    layoutColumn();
    refreshHomeView();

    // The cards are made transparent after they have been filled and before their entrances are
    // scheduled, so each starts its fade from nothing. The second follows the first by 0.08 s.
    PanelFade::setTransparent(calendar);
    PanelFade::setTransparent(quick);
    enterCard(calendar, 0.1);
    enterCard(quick, 0.18);
}

void HomePage::enterCard(QWidget *card, double delay)
{
    // The card may be destroyed during the delay, so the callback holds a guarded pointer. The
    // timer handle is kept so that the destructor can cancel an entrance that has not begun.
    QPointer<QWidget> weak(card);
    m_entranceTimers << Scheduler::shared().after(delay, [weak] {
        if (weak)
            PanelFade::animate(weak, 1.0, 0.3, Easing::easeOut(), QPoint(0, 12));
    });
}

// Creates the buttons and captions without positions; layoutChips places them and finds them by
// object name. It must run once per card, as a second run would add a second set under the same
// names.
void HomePage::setupQuickActionChips()
{
    QWidget *card = homeQuickActionsCard;
    if (!card)
        return;
    const QList<QuickActionChip> chips = quickActionChips();
    for (int i = 0; i < chips.size(); ++i) {
        const QuickActionChip &chip = chips.at(i);
        auto *button = new HoverButton(card);
        button->setObjectName("chip-" + chip.query);
        // quickActionIconClicked reads this property back to learn which chip was pressed.
        button->setProperty("identifier", chip.query);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet("QPushButton { border: none; background: transparent; }");
        button->normalBackgroundColor = withAlpha(chip.tint, 0.12);
        button->hoverBackgroundColor = withAlpha(chip.tint, 0.22);
        button->pressedBackgroundColor = withAlpha(chip.tint, 0.32);
        button->hoverScale = 1.08;
        button->pressedScale = 0.94;
        button->layer()->setBackgroundColor(button->normalBackgroundColor);
        button->layer()->setCornerRadius(16);
        button->setAccessibleName(chip.spokenName);
        button->setAccessibleDescription(QStringLiteral("Quick action"));
        // When the symbol name is empty or yields no icon, the emoji is drawn as text instead, so
        // the chip does not end up blank.
        if (!chip.sfSymbol.isEmpty() && !Symbols::icon(chip.sfSymbol).isNull()) {
            Symbols::apply(button, chip.sfSymbol, 26, chip.tint);
        } else {
            button->setText(chip.icon);
            button->setFont(DesignTypography::systemFont(24));
        }
        connect(button, &QPushButton::clicked, this, [this, button] { quickActionIconClicked(button); });

        auto *caption = makeLabel(card, chip.label, DesignTypography::systemFont(10, QFont::Medium),
                                  DesignColors::textMuted(), Qt::AlignCenter);
        caption->setObjectName("chip-caption-" + chip.query);
    }
    layoutChips();
}

// Frames depend on the card's current width, so layoutColumn calls this after it has sized the
// card.
void HomePage::layoutChips()
{
    QWidget *card = homeQuickActionsCard;
    if (!card)
        return;
    const QList<QuickActionChip> chips = quickActionChips();
    for (int i = 0; i < chips.size(); ++i) {
        const QRect f = chipFrame(i, card->width());
        if (auto *button = card->findChild<QWidget *>("chip-" + chips.at(i).query))
            button->setGeometry(flipFrame(f.x(), f.y(), 60, 60, kCardHeight));
        // The caption is 6 wider than the chip on both sides and lies under it: for a chip whose
        // bottom is at 76 it spans 58 to 72, leaving a gap of 4.
        if (auto *caption = card->findChild<QWidget *>("chip-caption-" + chips.at(i).query))
            caption->setGeometry(flipFrame(f.x() - 6, f.y() - 18, 72, 14, kCardHeight));
    }
}

void HomePage::resizeEvent(QResizeEvent *event)
{
    TabPage::resizeEvent(event);
    layoutColumn();
}

int HomePage::cardTop() const
{
    // Under the status row, which a two-line greeting pushes down.
    return 170 + m_greetingShift;
}

// Computes the frames afresh from the page's size, so it can be called at any time, also before
// the widgets exist. The order matters: the greeting's height sets m_greetingShift, cardTop uses
// that for the cards, and the panels then hang under the cards.
void HomePage::layoutColumn()
{
    if (homeContentView)
        homeContentView->setGeometry(rect());
    const QRect column = homeColumn(width());
    const int L = column.left();
    const int W = column.width();
    int statusTop = 104;
    if (welcomeLabel) {
        // The 160 kept free on the right hold the latest button, which begins 150 before the
        // column's end, leaving 10 between the two.
        const int w = std::max(0, W - 160);
        const int h = greetingHeight(welcomeLabel, w);
        welcomeLabel->setGeometry(L, 40, w, h);
        // A two-line greeting pushes the rows below it down.
        statusTop = std::max(statusTop, 40 + h + 14);
    }
    // Zero for a greeting 50 high, as 40 + 50 + 14 is just 104. A height of 90 gives a status row
    // at 144 and a shift of 40, which puts the cards at 210.
    m_greetingShift = statusTop - 104;
    const int C = (W - 20) / 2;
    if (latestButton)
        latestButton->setGeometry(L + W - 150, 49, 140, 32);
    if (homeStatusRow)
        homeStatusRow->setGeometry(L, statusTop, W, 36);
    if (homeCalendarCard) {
        // Must be read before place() changes the width. The rows are rebuilt only on a real width
        // change, because their titles are shortened to fit; a change of height or position leaves
        // them valid.
        const bool resized = homeCalendarCard->width() != C;
        place(homeCalendarCard, QRect(L, cardTop(), C, kCardHeight));
        if (resized)
            layoutCalendarCard();
    }
    if (homeQuickActionsCard)
        place(homeQuickActionsCard, QRect(L + C + 20, cardTop(), C, kCardHeight));
    layoutChips();
    layoutPanels();
    layoutCallOverlay();
    layoutResearchPanel();
}

void HomePage::layoutPanels()
{
    // Whatever moved the cards or changed the column (a resize, a greeting of two lines), the
    // live panel under the cards takes its frame again from them.
    DynamicPanelSlot &slot = panelSlot();
    QWidget *panel = slot.dynamicContentPanel;
    // The slot belongs to the context, so its panel may sit in another parent, where a frame
    // computed for this page would be wrong.
    if (!panel || !homeContentView || panel->parentWidget() != homeContentView)
        return;
    // The call's panel is laid out with the call.
    if (panel->property("panelMaxWidth").isValid())
        return;
    // The cap is written onto the panel the first time it is laid out here. Later layouts then
    // keep that panel's own limit even if m_askedPanelMaxHeight has changed since.
    if (!panel->property("panelMaxHeight").isValid())
        panel->setProperty("panelMaxHeight", m_askedPanelMaxHeight);
    place(panel, panelFrameUnderCards(panel->property("panelMaxHeight").toInt()));
    if (panel->objectName() == QLatin1String("news-placeholder-panel"))
        layoutNewsPlaceholder(panel);
    else
        DynamicPanelSlot::layoutPanelContents(panel);
}

// Rows are stacked from the top at a pitch of 72, starting 8 down. In a panel 300 high the fourth
// row ends at 287 and stays visible, while a fifth would end at 359 and is hidden.
void HomePage::layoutNewsPlaceholder(QWidget *panel)
{
    const int w = panel->width();
    const int h = panel->height();
    int i = 0;
    for (QWidget *row : panel->findChildren<QWidget *>("news-placeholder-row", Qt::FindDirectChildrenOnly)) {
        const QRect frame = flipFrame(20, h - 72 * (i + 1), w - 40, 64, h);
        row->setGeometry(frame);
        // Rows the panel has no room for are left out rather than cut.
        row->setVisible(frame.bottom() < h);
        // Alternating lengths make the lines look like text. At a panel width of 500 they are 285
        // and 228, with the bar beneath at half of that.
        const double line = (w - 120) * (i % 2 == 0 ? 0.75 : 0.6);
        const QList<QWidget *> bars = row->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        // The bars are told apart by the order in which they were added to the row: the first
        // child keeps its size, the second is the long line and the third the short one. Inserting
        // a child before them would resize the wrong ones.
        if (bars.size() >= 3) {
            bars.at(1)->resize(int(line), bars.at(1)->height());
            bars.at(2)->resize(int(line / 2), bars.at(2)->height());
        }
        ++i;
    }
}

QRect HomePage::researchPanelFrame(const QSize &host)
{
    // Centred, its middle 30 below the content's; never taller than the room with 16 to spare.
    const int W = std::min(host.width() - 60, 500);
    // A host of 1000 by 700 gives 500 by 400 at (250, 180). At a height of 440 the wanted top of
    // 50 would leave too little underneath, so the last clamp lifts it to 24, which keeps 16 free
    // at the bottom.
    const int H = std::min(400, std::max(0, host.height() - 32));
    const int x = (host.width() - W) / 2;
    const int y = std::max(16, (host.height() - H) / 2 + 30);
    return QRect(x, std::min(y, std::max(0, host.height() - H - 16)), W, H);
}

void HomePage::layoutResearchPanel()
{
    if (researchPanel && homeContentView && researchPanel->parentWidget() == homeContentView)
        place(researchPanel, researchPanelFrame(homeContentView->size()));

}

// With a line spacing of 40, a label needing 40 is raised to 50, while one needing 80 or more gets
// the measured two-line height. layoutColumn derives the position of the rows below from this
// result.
int HomePage::greetingHeight(QLabel *label, int width)
{
    // At least the 50 points of one line; at most two lines of the label's font (the label itself
    // shows two at most, the second one ending with "…" when the text goes on).
    const QFontMetrics fm(label->font());
    // The rectangle is far larger than the text, so the explicit line break is the only one
    // counted.
    const int twoLines =
        fm.boundingRect(QRect(0, 0, 1 << 16, 1 << 16), Qt::TextWordWrap, QStringLiteral("X\nX")).height();
    // An empty greeting is counted as one line without asking the label, so the rows below do not
    // move before a text has been set.
    const int needed = label->text().isEmpty() ? fm.height() : label->heightForWidth(width);
    // Two lines take the font's full two-line height, whatever the label's own line count gives.
    return std::max(50, needed >= 2 * fm.lineSpacing() ? twoLines : std::min(needed, twoLines));
}

bool HomePage::event(QEvent *event)
{
    // A label whose text changes asks its parent for a new layout.
    if (event->type() == QEvent::LayoutRequest)
        layoutColumn();
    return TabPage::event(event);
}

// Handles two watched widgets: the content view, whose layout requests are still passed on after
// the new layout, and the calendar card, whose presses and releases end here. Mouse events on the
// rows inside the card arrive too, since Qt hands what a plain label or widget ignores to its
// parent.
bool HomePage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == homeContentView && event->type() == QEvent::LayoutRequest)
        layoutColumn();
    if (watched == homeCalendarCard && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Like a button, a left press dragged off the card and released outside does nothing. The
        // other mouse buttons are swallowed without effect.
        if (mouse->button() == Qt::LeftButton && homeCalendarCard->rect().contains(mouse->position().toPoint()))
            calendarCardClicked();
        return true;
    }
    if (watched == homeCalendarCard && event->type() == QEvent::MouseButtonPress)
        return true;
    return TabPage::eventFilter(watched, event);
}

// Rewrites the greeting and date, puts the placeholder into the calendar card, then asks for the
// events and starts the background work. The placeholder goes in before the fetch so that an
// answer arriving early is not covered by it.
void HomePage::refreshHomeView()
{
    const QString name = context().preferences().stringForKey("vesk_user_name");
    const QDateTime now = Scheduler::shared().now();
    AIPersona &persona = AIPersonaService::shared().currentPersona;
    // The persona's greeting is a callable that may be unset; the label then keeps the text it
    // has. When set, it replaces what updateWelcomeMessage wrote.
    if (welcomeLabel && persona.greeting)
        welcomeLabel->setText(persona.greeting(name, now.toLocalTime().time().hour()));
    if (QLabel *date = context().headerDateLabel())
        date->setText(homeDateLine(now, cachedWeatherOneliner));
    showCalendarCardShimmer();
    QPointer<HomePage> weak(this);
    context().calendar().fetchEvents([weak](const QList<CalendarEvent> &events) {
        // The guarded pointer is tested inside the dispatched block, because the page can be
        // destroyed between the answer and the moment the block runs.
        Dispatch::main([weak, events] {
            if (weak)
                weak->updateHomeCalendarCard(events);
        });
    });
    startAllBackgroundCaches();
    checkGmailAccessAndLoadEmails();
    // The new greeting may take a different number of lines, which moves the rows below it.
    layoutColumn();
}

// Nothing on the page changes until the answer arrives. Its content is not looked at, so an empty
// list triggers the refresh as well.
void HomePage::refreshHomeOnShow()
{
    // The events are fetched again by refreshHomeView; this answer only times the refresh.
    QPointer<HomePage> weak(this);
    context().calendar().fetchEvents([weak](const QList<CalendarEvent> &) {
        if (weak)
            weak->refreshHomeView();
    });
}

void HomePage::updateWelcomeMessage()
{
    const QString name = context().preferences().stringForKey("vesk_user_name");
    QString greeting;
    if (!name.isEmpty()) {
        greeting = "Welcome, " + name;
    } else if (const auto email = context().signedInEmail()) {
        const qsizetype at = email->indexOf('@');
        // An account name without "@" is shown whole, as left(-1) would not express a missing
        // separator clearly.
        greeting = "Welcome, " + (at < 0 ? *email : email->left(at));
    } else {
        greeting = "Welcome, Guest";
    }
    if (welcomeLabel) {
        welcomeLabel->setText(greeting);
        layoutColumn();
    }
}

void HomePage::refreshOnShow()
{
    refreshHomeOnShow();
}

bool HomePage::silenceSpokenAnswer()
{
    // Click handlers run on the main thread: the stop is not waited for; whatever plays next
    // starts later anyway (its audio arrives over the network).
    return AudioPlayerService::shared().stopAndClear();
}

// A sender that is null or carries no identifier is ignored before the sound is stopped, so a
// speech under way goes on.
void HomePage::quickActionIconClicked(QAbstractButton *sender)
{
    const QString identifier = sender ? sender->property("identifier").toString() : QString();
    if (identifier.isEmpty())
        return;
    silenceSpokenAnswer();
    handleQuickAction(identifier);
}

// The first match wins, and the substring tests are case-sensitive: "news and notes" opens the
// notes, while "Notes" matches nothing and goes to processQuickAction. Research and Gmail need the
// exact query, so a sentence mentioning either also ends up there.
void HomePage::handleQuickAction(const QString &query)
{
    // Repeated from the chip handler because this method is public and can be called directly.
    silenceSpokenAnswer();
    const auto has = [&query](const char *word) { return query.contains(QLatin1String(word), Qt::CaseSensitive); };
    if (query == "notes" || has("notes"))
        showRecentNotes();
    else if (query == "calendar" || has("schedule") || has("calendar"))
        showTodaySchedule();
    else if (query == "news" || has("news"))
        showLatestNews();
    else if (query == "deep_research")
        context().navigateTo("Research");
    else if (query == "gmail")
        showGmailPopup();
    else
        processQuickAction(query);
}

void HomePage::calendarCardClicked()
{
    context().navigateTo("Calendar");
}

// The inner frames are fixed from the height passed in and are not laid out again, so the card has
// to keep that height; a new width moves nothing here. For a height of 200 the accent bar lies 1
// below the top edge and the lone icon 12.
QWidget *HomePage::createHomeCard(const QString &title, const QString &icon, const QColor &color, const QRect &frame,
                                  bool iconOnly)
{
    auto *card = new QWidget(homeContentView ? homeContentView.data() : this);
    card->setGeometry(frame);
    Layer *layer = Layer::ensure(card);
    layer->setBackgroundColor(Qt::white);
    layer->setCornerRadius(20);
    DesignColors::applyCardShadow(layer);
    const int h = frame.height();

    auto *bar = new QWidget(card);
    bar->setObjectName("home-card-accent");
    bar->setGeometry(flipFrame(20, h - 4, 40, 3, h));
    ShellWidgets::setFill(bar, color, 1.5);

    auto *image = new QLabel(card);
    image->setObjectName("home-card-icon");
    if (iconOnly) {
        image->setGeometry(flipFrame(16, h - 44, 32, 32, h));
        // An icon-only card may have no title, in which case the symbol's name is passed in its
        // place.
        ShellWidgets::setSymbol(image, icon, color, 20, title.isEmpty() ? icon : title);
        image->setAlignment(Qt::AlignCenter);
    } else {
        image->setGeometry(flipFrame(20, h - 44, 24, 24, h));
        ShellWidgets::setSymbol(image, icon, color, 24, title);
        auto *titleLabel = makeLabel(card, title, DesignTypography::font(16, QFont::DemiBold), DesignColors::textDark());
        titleLabel->setObjectName("home-card-title");
        titleLabel->setGeometry(flipFrame(52, h - 42, frame.width() - 70, 20, h));
    }
    return card;
}

// The row is returned without a parent and hidden: the caller has to adopt, position and show it.
// With a width of 400 and a time column of 70, the title starts at 75 and gets 325.
QWidget *HomePage::createHomeEventRow(const CalendarEvent &event, int width, int timeWidth)
{
    auto *row = new QWidget;
    row->resize(width, 28);
    // All-day events have no start time to show.
    auto *time = makeLabel(row, event.timeString(), DesignTypography::monospacedSystemFont(12, QFont::Medium),
                           DesignColors::textMuted());
    time->setObjectName("event-time");
    time->setGeometry(flipFrame(0, 4, timeWidth, 18, 28));
    // The title takes the rest of the row and ends with "…" when it needs more.
    const int titleX = timeWidth + 5;
    const int titleWidth = std::max(0, width - titleX);
    auto *title = makeLabel(row, QString(), DesignTypography::systemFont(13), DesignColors::textDark());
    title->setObjectName("event-title");
    title->setGeometry(flipFrame(titleX, 4, titleWidth, 18, 28));
    title->setText(QFontMetrics(title->font()).elidedText(event.title, Qt::ElideRight, titleWidth));
    title->setToolTip(event.title);
    return row;
}

namespace {

// Removes what markCalendarChild tagged and leaves the accent bar and icon, which carry no
// identifier.
void clearCalendarChildren(QWidget *card)
{
    for (QWidget *child : card->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->property("identifier").toString() == QLatin1String(kCalendarEventId)) {
            child->hide();
            // deleteLater takes effect only once the event loop runs again. Detaching at once
            // keeps an old row out of the searches by name and tag that may happen before then.
            child->setParent(nullptr);
            child->deleteLater();
        }
    }
}

} // namespace

// Redraws whichever state the card is in: the stored events, or the placeholder if its rows are
// still there. No new fetch is made for a change of width.
void HomePage::layoutCalendarCard()
{
    if (m_cardShowsEvents)
        updateHomeCalendarCard(m_cardEvents);
    else if (homeCalendarCard && homeCalendarCard->findChild<QWidget *>("calendar-shimmer-row"))
        showCalendarCardShimmer();
}

void HomePage::showCalendarCardShimmer()
{
    QWidget *card = homeCalendarCard;
    if (!card)
        return;
    // Cleared so that a resize during loading redraws the placeholder instead of bringing back the
    // events of the previous load.
    m_cardShowsEvents = false;
    clearCalendarChildren(card);
    const int ch = card->height();
    const int cw = card->width();
    const double fractions[] = {0.7, 0.55, 0.45};
    for (int i = 0; i < 3; ++i) {
        auto *row = new QWidget(card);
        row->setObjectName("calendar-shimmer-row");
        row->setGeometry(flipFrame(20, ch - 80 - 32 * i, cw - 40, 20, ch));
        DesignColors::createShimmerView(flipRect(0, 2, 55, 14, 20), 4, row);
        // The two bars mimic a time and a title. In a card 440 wide the title bars are 224, 176
        // and 144 long.
        DesignColors::createShimmerView(flipRect(65, 2, (cw - 120) * fractions[i], 14, 20), 4, row);
        markCalendarChild(row);
    }
    if (PanelFade::alpha(card) < 1)
        PanelFade::setTransparent(card);
}

void HomePage::updateHomeCalendarCard(const QList<CalendarEvent> &events)
{
    QWidget *card = homeCalendarCard;
    if (!card)
        return;
    // The whole list is kept, not just today's part, so a redraw after midnight picks the events
    // of the new day from it.
    m_cardEvents = events;
    m_cardShowsEvents = true;
    clearCalendarChildren(card);
    const int ch = card->height();
    const int cw = card->width();
    const QList<CalendarEvent> today = todaysEvents(events, Scheduler::shared().now());
    if (today.isEmpty()) {
        auto *sparkle = makeLabel(card, "✨", DesignTypography::systemFont(24), DesignColors::textDark(), Qt::AlignCenter);
        // In a card 200 high the symbol spans 74 to 104 from the top and the text below it 106 to
        // 126.
        sparkle->setGeometry(flipFrame(20, ch / 2 - 4, cw - 40, 30, ch));
        markCalendarChild(sparkle);
        auto *empty = makeLabel(card, "No events today", DesignTypography::font(14), DesignColors::textMuted(),
                                Qt::AlignCenter);
        empty->setObjectName("calendar-empty");
        empty->setGeometry(flipFrame(20, ch / 2 - 26, cw - 40, 20, ch));
        markCalendarChild(empty);
    } else {
        const int shown = int(std::min<qsizetype>(today.size(), 4));
        // The times' column is as wide as the widest time shown, at least 70.
        const QFontMetrics timeMetrics(DesignTypography::monospacedSystemFont(12, QFont::Medium));
        int timeWidth = 70;
        // The font must match the one createHomeEventRow uses for times, or the measured width
        // would not fit. The shown rows share the widest result so that their titles line up.
        for (int i = 0; i < shown; ++i)
            timeWidth = std::max(timeWidth, timeMetrics.horizontalAdvance(today.at(i).timeString()) + 4);
        for (int i = 0; i < shown; ++i) {
            QWidget *row = createHomeEventRow(today.at(i), std::max(0, cw - 40), timeWidth);
            // Adopting the row hides it again, so markCalendarChild has to come after this.
            row->setParent(card);
            row->setObjectName("calendar-event-row");
            // Tops fall at 52, 84, 116 and 148 in a card 200 high, so the fourth row ends at 176,
            // just above the line for further events at 178.
            row->move(flipFrame(20, ch - 80 - 32 * i, row->width(), row->height(), ch).topLeft());
            markCalendarChild(row);
        }
        // Seven events today show four rows and "+3 more"; exactly four need no such line.
        if (today.size() >= 5) {
            auto *more = makeLabel(card, QStringLiteral("+%1 more").arg(today.size() - 4),
                                   DesignTypography::systemFont(12, QFont::Medium), DesignColors::textMuted());
            more->setObjectName("calendar-more");
            // Under the fourth row, clear of it.
            more->setGeometry(flipFrame(20, 6, 100, 16, ch));
            markCalendarChild(more);
        }
    }
    if (PanelFade::alpha(card) < 1)
        PanelFade::setTransparent(card);
}

DynamicPanelSlot &HomePage::panelSlot() const
{
    return context().resultsPanelSlot();
}

void HomePage::showRichDynamicPanel(const QString &title, const QList<DynamicPanelItem> &items)
{
    DynamicPanelSlot &slot = panelSlot();
    if (!homeContentView) {
        // Nothing to lay it into: only the old panel fades.
        slot.showRichDynamicPanel(nullptr, QRect(), title, items);
        return;
    }
    slot.showRichDynamicPanel(homeContentView, panelFrameUnderCards(440), title, items);
}

void HomePage::showNoticePanel(const QString &title, const DynamicPanelItem &row)
{
    // Without a content view the frame comes back empty and the parent is null, the same arguments
    // showRichDynamicPanel passes in that case.
    panelSlot().showRichDynamicPanel(homeContentView, panelFrameUnderCards(440), title,
                                     {row}, DynamicPanelSlot::noticeStyle());
}

// Besides computing the frame it records the cap, even when there is no view yet; layoutPanels
// gives that cap to a panel that has none of its own.
QRect HomePage::panelFrameUnderCards(int maxHeight)
{
    // The panel shown into this frame keeps its cap when it is laid out again.
    m_askedPanelMaxHeight = maxHeight;
    if (!homeContentView)
        return {};
    // Heights are counted from the bottom here: 800 with the cards at 170 puts their lower edge at
    // 430. It is taken from cardTop rather than the widget, and without a card the slot is told
    // there is none.
    const int H = homeContentView->height();
    // The card's resting place: while it enters it is still rising into it.
    const std::optional<int> cardsBottom =
        homeCalendarCard ? std::optional<int>(H - cardTop() - kCardHeight) : std::nullopt;
    const QRect frame = DynamicPanelSlot::panelFrame(homeContentView->width(), cardsBottom, maxHeight);
    return flipFrame(frame.x(), frame.y(), frame.width(), frame.height(), H);
}

// Converts the simpler rows to the richer kind, leaving the field they have no value for unset, so
// both sorts of panel share one display path.
void HomePage::showDynamicPanel(const QString &title, const QList<DynamicPanelContent> &content)
{
    QList<DynamicPanelItem> items;
    for (const DynamicPanelContent &c : content)
        items.append({c.icon, c.title, c.subtitle, std::nullopt, c.action});
    showRichDynamicPanel(title, items);
}

void HomePage::hideDynamicPanel()
{
    // While it fades it no longer holds the place (the call records' notice may take it).
    if (QWidget *panel = panelSlot().dynamicContentPanel)
        panel->setProperty("dismissed", true);
    panelSlot().hideDynamicPanel();
}

void HomePage::closeDynamicPanel()
{
    panelSlot().closeDynamicPanel();
}

ClickableRowView *HomePage::createRichContentRow(const DynamicPanelItem &item, int width)
{
    return panelSlot().createRichContentRow(item, width);
}
