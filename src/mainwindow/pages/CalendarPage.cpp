/*
 * Shows a day or a week of events in an hour grid and keeps the date label, the grid and the
 * access hint in step with the selected date and view mode. Navigation changes that state,
 * rewrites the label and starts a fetch; the reply, if it is still the newest, is stored and the
 * grid is filled from it on the main thread. Widgets are made once in setup and placed by hand on
 * every resize. Callbacks can arrive after the page is gone, so they hold it through a QPointer
 * and test it first.
 */
#include "mainwindow/pages/CalendarPage.h"
#include "core/UserLocale.h"

#include "calendar/CalendarEventBlockView.h"
#include "calendar/CalendarEventPopover.h"
#include "calendar/CalendarService.h"
#include "calendar/CalendarTimeGridView.h"
#include "core/Dispatch.h"
#include "core/Scheduler.h"
#include "design/AccessibleControls.h"
#include "design/CalendarEventRowView.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/ElidingLabel.h"
#include "design/FlippedView.h"
#include "design/Symbols.h"
#include "mainwindow/PageContext.h"
#include "platform/Workspace.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace {
QString css(const QColor &c)
{
    // The channels are whole numbers from 0 to 255 but the alpha is a fraction, so opaque red
    // reads rgba(255,0,0,1).
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

QColor alpha(QColor c, qreal a)
{
    c.setAlphaF(float(a));
    return c;
}

QColor softAccent()
{
    const QColor a = DesignColors::primary();
    // Moves each channel 82% of the way to white: 0 becomes 0.82, 0.5 becomes 0.91 and 1 stays 1.
    // The result is opaque, so what lies behind a button does not tint it.
    auto mix = [](float c) { return c + (1.0f - c) * 0.82f; };
    return QColor::fromRgbF(mix(a.redF()), mix(a.greenF()), mix(a.blueF()));
}

// A frame given from the bottom-left corner of a parent of height h, as a top-left frame.
QRect flipped(qreal x, qreal y, qreal w, qreal h, qreal parentHeight)
{
    // The distance from the top is what the parent's height leaves above the frame: y 4 and height
    // 16 in a parent 24 high give 24 - 4 - 16 = 4.
    return QRectF(x, parentHeight - y - h, w, h).toRect();
}
} // namespace

CalendarPage::CalendarPage(PageContext &context)
    : TabPage(context, "Calendar"), selectedCalendarDate(Scheduler::shared().now())
{
    // The service is captured by reference, so it must outlive this function. Refreshes go through
    // fetchEvents alone, so replacing it redirects every range fetch of the page.
    fetchEvents = [&calendar = context.calendar()](const QDateTime &from, const QDateTime &to,
                                                   std::function<void(const QList<CalendarEvent> &)> completion) {
        calendar.fetchEvents(from, to, std::move(completion));
    };
}

void CalendarPage::build()
{
    setupCalendarView();
}

// Makes the widgets with only the geometry that never changes; whatever depends on the window's
// size is left to layoutContent. The rows must exist before their children, and everything
// layoutContent touches must exist before it runs at the end.
void CalendarPage::setupCalendarView()
{
    auto *root = new QWidget;
    root->setObjectName("calendarContentView");
    calendarContentView = root;

    auto *title = new QLabel(QStringLiteral("📅 Calendar"), root);
    title->setFont(DesignTypography::pageTitle());
    title->setStyleSheet(QStringLiteral("color: %1;").arg(css(DesignColors::textDark())));
    m_title = title;

    m_navigationRow = new QWidget(root);
    // The name serves as both object name and accessible name, since the button itself shows only
    // a symbol. The action is a member pointer, so both arrows share this code.
    auto arrow = [this](const QString &symbol, const QString &name, void (CalendarPage::*action)()) {
        auto *b = new QPushButton(m_navigationRow);
        b->setObjectName(name);
        b->setAccessibleName(name);
        b->setFixedSize(36, 36);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 8px; background: %1; }")
                             .arg(css(DesignColors::bgSoft())));
        Symbols::apply(b, symbol, 16, DesignColors::textDark());
        connect(b, &QPushButton::clicked, this, action);
        return b;
    };
    arrow("chevron.left", "Previous", &CalendarPage::calendarPrevDay)->move(0, 0);
    calendarDateLabel = new QLabel(m_navigationRow);
    calendarDateLabel->setTextFormat(Qt::PlainText);
    calendarDateLabel->setGeometry(50, 6, 200, 24);
    calendarDateLabel->setAlignment(Qt::AlignCenter);
    calendarDateLabel->setFont(DesignTypography::systemFont(16, QFont::DemiBold));
    calendarDateLabel->setStyleSheet(QStringLiteral("color: %1;").arg(css(DesignColors::textDark())));
    m_nextButton = arrow("chevron.right", "Next", &CalendarPage::calendarNextDay);
    m_nextButton->move(260, 0);
    auto *today = new QPushButton(QStringLiteral("Today"), m_navigationRow);
    today->setObjectName("Today");
    today->setGeometry(310, 0, 60, 36);
    m_todayButton = today;
    today->setCursor(Qt::PointingHandCursor);
    today->setFont(DesignTypography::systemFont(12, QFont::DemiBold));
    today->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 8px; background: %1; color: %2; }")
                             .arg(css(softAccent()), css(DesignColors::primary())));
    connect(today, &QPushButton::clicked, this, &CalendarPage::calendarToday);

    auto *control = new QWidget(m_navigationRow);
    control->setObjectName("calendarViewControl");
    control->setAttribute(Qt::WA_StyledBackground);
    control->setStyleSheet(QStringLiteral("QWidget#calendarViewControl { background: white; border: 1px solid %1; border-radius: 8px; }"
                                          "QPushButton { border: none; border-radius: 6px; color: %2; background: transparent; }"
                                          "QPushButton:checked { background: %3; color: %4; }")
                               .arg(css(DesignColors::stroke()), css(DesignColors::textMuted()), css(DesignColors::bgSoft()),
                                    css(DesignColors::textDark())));
    m_modeGroup = new QButtonGroup(control);
    m_modeGroup->setExclusive(true);
    const QStringList segments{"Day", "Week"};
    for (int i = 0; i < segments.size(); ++i) {
        auto *b = new QPushButton(segments[i], control);
        b->setObjectName(segments[i]);
        b->setCheckable(true);
        // The buttons start at 4 and 65, one pixel apart, and end at 125 inside the control's
        // width of 130.
        b->setGeometry(4 + 61 * i, 2, 60, 24);
        b->setFont(DesignTypography::font(12, QFont::DemiBold));
        // The index becomes the button's id, which is the segment calendarViewModeChanged
        // receives: 0 for Day, 1 for Week. Reordering the names means changing that method too.
        m_modeGroup->addButton(b, i);
    }
    // idClicked answers clicks, not setChecked, so choosing Day here starts no fetch.
    m_modeGroup->button(0)->setChecked(true);
    connect(m_modeGroup, &QButtonGroup::idClicked, this, &CalendarPage::calendarViewModeChanged);
    calendarViewControl = control;

    m_badgeRow = new QWidget(root);
    createCalendarSourceBadge(QStringLiteral("📅 Local calendar"), 0, DesignColors::primary(), m_badgeRow);
    googleBadge = createCalendarSourceBadge(QStringLiteral("🔵 Google Calendar"), 130,
                                            QColor::fromRgbF(0.26f, 0.52f, 0.96f), m_badgeRow);
    auto *dim = new QGraphicsOpacityEffect(googleBadge);
    // The service is asked once, while the page is built; the badge is full when a Google calendar
    // is there and dimmed to 0.4 otherwise.
    dim->setOpacity(context().calendar().hasGoogleCalendar() ? 1.0 : 0.4);
    googleBadge->setGraphicsEffect(dim);

    auto *hint = new QWidget(m_badgeRow);
    hint->setObjectName("calendarAccessHint");
    auto *hintText = new ElidingLabel(QStringLiteral("⚠️ Calendar access is off: local events are not shown"), hint);
    hintText->setObjectName("calendarAccessHintText");
    hintText->setToolTip(hintText->text());
    hintText->setFont(DesignTypography::systemFont(11, QFont::Medium));
    hintText->setStyleSheet(QStringLiteral("color: %1;").arg(css(DesignColors::textDark())));
    auto *allow = new QPushButton(QStringLiteral("Allow Access..."), hint);
    allow->setObjectName("calendarAccessButton");
    allow->setCursor(Qt::PointingHandCursor);
    allow->setFont(DesignTypography::systemFont(11, QFont::DemiBold));
    allow->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 6px; background: %1; color: %2; padding: 0 8px; }")
                             .arg(css(softAccent()), css(DesignColors::primary())));
    connect(allow, &QPushButton::clicked, this, &CalendarPage::calendarAccessRequested);
    calendarAccessHint = hint;

    calendarScrollView = new QScrollArea(root);
    calendarScrollView->setObjectName("calendarScrollView");
    AccessibleControls::scrollsText(calendarScrollView, QStringLiteral("Schedule"));
    calendarScrollView->setFrameShape(QFrame::NoFrame);
    calendarScrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    calendarScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The scroll area leaves the container's size alone, so whoever changes the grid must also
    // resize the container, as fitGridToView and updateCalendarView do. Otherwise the scroll range
    // would no longer match the grid.
    calendarScrollView->setWidgetResizable(false);
    calendarScrollView->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    calendarScrollView->viewport()->setAutoFillBackground(false);
    calendarScrollView->viewport()->installEventFilter(this);
    calendarContainer = new FlippedView;
    calendarContainer->setObjectName("calendarContainer");
    calendarScrollView->setWidget(calendarContainer);

    updateDateLabel();
    // The filter goes on before setBody so that a resize caused by placing the root already
    // reaches layoutContent. The direct call below covers the case where no resize comes.
    root->installEventFilter(this);
    setBody(root);
    updateAccessHint();
    layoutContent();
}

void CalendarPage::updateAccessHint()
{
    // Reads the access flag anew each time; it runs at the end of setup, on each refresh and after
    // the user's answer to the access request.
    if (calendarAccessHint)
        calendarAccessHint->setVisible(!context().calendar().hasCalendarAccess);
}

void CalendarPage::calendarAccessRequested()
{
    // The answer may come after the page is destroyed, and the pointer is then null. A refusal
    // only updates the hint; a grant also fetches, since local events may now be readable.
    QPointer<CalendarPage> self(this);
    context().calendar().requestCalendarAccess([self](bool granted) {
        if (!self)
            return;
        self->updateAccessHint();
        if (granted)
            self->refreshCalendarEvents();
    });
}

QWidget *CalendarPage::createCalendarSourceBadge(const QString &text, int x, const QColor &color, QWidget *parent)
{
    auto *badge = new QWidget(parent);
    badge->setObjectName(text);
    badge->setAttribute(Qt::WA_StyledBackground);
    badge->setGeometry(x, 0, 120, 24);
    // This sheet has no selector, so it also reaches the child label. The label therefore sets its
    // own transparent background; without it the tint would be painted twice behind the text.
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(css(alpha(color, 0.1))));
    auto *label = new QLabel(text, badge);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(flipped(8, 4, 110, 16, 24));
    label->setFont(DesignTypography::systemFont(11, QFont::Medium));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(color)));
    return badge;
}

bool CalendarPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == calendarContentView && event->type() == QEvent::Resize)
        layoutContent();
    // The view beside the scroll bar may take its new size after the page's own resize.
    if (calendarScrollView && watched == calendarScrollView->viewport() && event->type() == QEvent::Resize)
        fitGridToView();
    // The resizes are only observed here, never consumed, so the base class and the watched
    // widgets still get them.
    return TabPage::eventFilter(watched, event);
}

void CalendarPage::layoutContent()
{
    if (!calendarContentView)
        return;
    // Positions are counted up from the bottom edge and then flipped. With a height of 800 the
    // title is at 40 from the top, the navigation row at 88, the badges at 136 and the schedule at
    // 174, ending 20 above the bottom. W leaves 30 on either side.
    const qreal H = calendarContentView->height();
    const qreal W = calendarContentView->width() - 60;
    const qreal titleY = H - 40 - 36;
    m_title->setGeometry(flipped(30, titleY, W, 36, H));
    const qreal rowY = titleY - 12 - 36;
    m_navigationRow->setGeometry(flipped(30, rowY, W, 36, H));
    calendarViewControl->setGeometry(flipped(W - 140, 4, 130, 28, 36));
    const qreal badgeY = rowY - 12 - 28;
    m_badgeRow->setGeometry(flipped(30, badgeY, W, 28, H));
    // The access hint is a direct child of this row too, so this loop moves it along with the
    // badges. Its own geometry must be set afterwards, as it is below.
    for (QWidget *badge : m_badgeRow->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        badge->move(badge->x(), flipped(0, 0, 120, 24, 28).y());
    if (calendarAccessHint) {
        // Right of the two source badges, as wide as the row leaves.
        const int hintWidth = std::max(0, int(W) - 260);
        // The second badge ends at 250, so the hint starts 10 after it. A row of 700 gives a hint
        // of 440, with a button of 120 at 320 and a text of 312. When space runs out the text
        // shrinks to nothing first, then the button.
        calendarAccessHint->setGeometry(260, 0, hintWidth, 28);
        const int buttonWidth = std::min(120, hintWidth);
        // Both children are found by the object names given in setupCalendarView; a name changed
        // there must change here as well, because the result is used without a null test.
        calendarAccessHint->findChild<QWidget *>("calendarAccessButton")->setGeometry(hintWidth - buttonWidth, 2, buttonWidth, 24);
        calendarAccessHint->findChild<QWidget *>("calendarAccessHintText")->setGeometry(0, 4, std::max(0, hintWidth - buttonWidth - 8), 20);
    }
    // The schedule takes what is left under the badges, less 10 above and 20 below, but stays at
    // least 220 high. With a height of 800 that is 636 - 30 = 606.
    const qreal scrollHeight = std::max(badgeY - 10 - 20, 220.0);
    calendarScrollView->setGeometry(flipped(30, 20, W, scrollHeight, H));
    fitGridToView();
}

qreal CalendarPage::availableGridWidth() const
{
    // 20 points less than the scroll view, and never more than its view beside the scroll bar.
    return std::min<qreal>(calendarScrollView->width() - 20, calendarScrollView->viewport()->width());
}

void CalendarPage::fitGridToView()
{
    CalendarTimeGridView *grid = calendarGridView;
    if (!grid || !calendarContainer || grid->parentWidget() != calendarContainer)
        return;
    const qreal available = availableGridWidth();
    // A resize that changes only the height ends here, so the grid is not laid out again for
    // nothing.
    if (qFuzzyCompare(available, m_gridWidthGiven))
        return;
    // Noted before the grid changes, so a resize set off by the calls below with the same width
    // finds nothing to do.
    m_gridWidthGiven = available;
    // Hands the grid its own days and events back with the new width, so no fetch is needed.
    grid->setDays(grid->days, grid->events, available);
    grid->layoutIfNeeded();
    calendarContainer->resize(grid->size());
}

void CalendarPage::updateDateLabel()
{
    // Navigation may be called before the page is built; the state still changes and setup writes
    // the label later.
    if (!calendarDateLabel)
        return;
    calendarDateLabel->setText(calendarViewMode == CalendarViewMode::week ? formatCalendarWeekRange(selectedCalendarDate)
                                                                          : formatCalendarDate(selectedCalendarDate));
    // A title longer than its 200 points (a week over two months in some languages) widens its
    // place between the arrows; the next and today buttons move along.
    const int needed = calendarDateLabel->fontMetrics().horizontalAdvance(calendarDateLabel->text()) + 8;
    // A text of 230 needs 238, which puts the next button at 298 and Today at 348. Up to 200 they
    // stay at 260 and 310, where setup placed them.
    const int width = std::max(200, needed);
    calendarDateLabel->setGeometry(50, 6, width, 24);
    if (m_nextButton)
        m_nextButton->move(60 + width, 0);
    if (m_todayButton)
        m_todayButton->move(110 + width, 0);
}

void CalendarPage::step(int days)
{
    // One step is a whole week in week mode, so -1 moves back 7 days and the weekday stays the
    // same.
    const int n = calendarViewMode == CalendarViewMode::week ? 7 * days : days;
    const QDateTime moved = selectedCalendarDate.addDays(n);
    // A move past the dates QDateTime can hold gives an invalid value; the old date is then kept,
    // and the label and events are refreshed for it.
    if (moved.isValid())
        selectedCalendarDate = moved;
    updateDateLabel();
    refreshCalendarEvents();
}

void CalendarPage::calendarPrevDay()
{
    step(-1);
}

void CalendarPage::calendarNextDay()
{
    step(1);
}

void CalendarPage::calendarToday()
{
    // Takes the scheduler's clock, the same one formatCalendarDate compares with, so the label
    // says "Today". The view mode stays as it was.
    selectedCalendarDate = Scheduler::shared().now();
    updateDateLabel();
    refreshCalendarEvents();
}

void CalendarPage::calendarViewModeChanged(int segment)
{
    // Every segment other than 1 counts as day.
    calendarViewMode = segment == 1 ? CalendarViewMode::week : CalendarViewMode::day;
    // After a click the button is already checked; this keeps the switch right when the method is
    // called from code.
    if (m_modeGroup && m_modeGroup->button(segment))
        m_modeGroup->button(segment)->setChecked(true);
    updateDateLabel();
    refreshCalendarEvents();
}

QDateTime CalendarPage::startOfWeek(const QDateTime &date)
{
    const int first = int(UserLocale::locale().firstDayOfWeek());
    const QDate day = date.date();
    // Counts the days back to the locale's first weekday. For a Wednesday (3) and weeks from
    // Monday (1) it is 2; with weeks from Sunday (7) it is (3 - 7 + 7) % 7 = 3. Without the added
    // 7 the remainder could be negative and lead forward.
    const QDate start = day.addDays(-((day.dayOfWeek() - first + 7) % 7));
    const QDateTime result = start.startOfDay();
    // Near the earliest dates the week's start may not be representable; the day itself then
    // stands in for it.
    return result.isValid() ? result : day.startOfDay();
}

QString CalendarPage::formatCalendarDate(const QDateTime &date)
{
    // Compares calendar dates, not elapsed hours: from 23:50 to 00:10 the next morning counts as
    // 1, so that is "Tomorrow".
    const qint64 offset = Scheduler::shared().now().date().daysTo(date.date());
    const QString monthDay = UserLocale::date(date.date(), QStringLiteral("MMM d"));
    if (offset == 0)
        return QStringLiteral("Today, ") + monthDay;
    if (offset == 1)
        return QStringLiteral("Tomorrow, ") + monthDay;
    if (offset == -1)
        return QStringLiteral("Yesterday, ") + monthDay;
    return UserLocale::date(date.date(), QStringLiteral("dddd, MMM d"));
}

QString CalendarPage::formatCalendarWeekRange(const QDateTime &date)
{
    const QDateTime start = startOfWeek(date);
    // Six days on is the last day shown, so a week from Monday ends on Sunday. The fetch instead
    // runs to the start of the day after it.
    QDateTime end = start.addDays(6);
    if (!end.isValid())
        end = start;
    return UserLocale::weekRange(start.date(), end.date());
}

QString CalendarPage::cleanHTMLNotes(const QString &notes)
{
    return CalendarEventPopover::cleanHTMLNotes(notes);
}

void CalendarPage::refreshCalendarEvents()
{
    QDateTime from;
    QDateTime to;
    if (calendarViewMode == CalendarViewMode::week) {
        from = startOfWeek(selectedCalendarDate);
        // Goes through the date rather than adding 24-hour blocks, because a day with a clock
        // change can last 23 or 25 hours. The same holds for the single day below.
        to = from.date().addDays(7).startOfDay();
    } else {
        from = selectedCalendarDate.date().startOfDay();
        to = from.date().addDays(1).startOfDay();
    }
    // With no valid end the range shrinks to its start instead of passing an invalid time to the
    // fetch.
    if (!to.isValid())
        to = from;
    updateAccessHint();
    // Two quick steps may start fetches 5 and 6. If the answer to 5 comes last, it no longer
    // matches the counter and cannot replace the newer events. The number must be raised before
    // the fetch, which might answer at once.
    const quint64 generation = ++m_fetchGeneration;
    QPointer<CalendarPage> self(this);
    fetchEvents(from, to, [self, generation](const QList<CalendarEvent> &events) {
        if (!self || generation != self->m_fetchGeneration)
            return;
        self->calendarEvents = events;
        self->updateCalendarView();
    });
}

void CalendarPage::updateCalendarView()
{
    QPointer<CalendarPage> self(this);
    // The date, mode and events are read when this block runs, not when it was requested, so it
    // uses the page's state at that moment.
    Dispatch::main([self] {
        if (!self || !self->calendarContainer)
            return;
        FlippedView *container = self->calendarContainer;
        // The grid is kept across updates and refilled; other widgets in the container go. Only
        // direct children are listed, since deleting one also deletes its own children, which must
        // not be deleted a second time.
        for (QWidget *child : container->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (child != self->calendarGridView)
                delete child;
        const qreal available = self->availableGridWidth();
        QList<QDateTime> days;
        if (self->calendarViewMode == CalendarViewMode::week) {
            // Uses the same week start as the fetch, so the seven columns match the range the
            // events were asked for.
            const QDate base = startOfWeek(self->selectedCalendarDate).date();
            for (int i = 0; i < 7; ++i)
                days << base.addDays(i).startOfDay();
        } else {
            days << self->selectedCalendarDate.date().startOfDay();
        }
        // Made on the first update only. The 900 is just a starting size, as setDays passes the
        // real width below.
        if (!self->calendarGridView)
            self->calendarGridView = new CalendarTimeGridView(QRectF(0, 0, std::max(available, 900.0), 900).toRect(), container);
        CalendarTimeGridView *grid = self->calendarGridView;
        grid->onSelectEvent = [self](const CalendarEvent &event, QWidget *view) {
            if (self)
                self->showCalendarEventPopover(event, view);
        };
        grid->setDays(days, self->calendarEvents, available);
        // Recorded here too, so that fitGridToView does not repeat the work until the width
        // changes.
        self->m_gridWidthGiven = available;
        grid->setParent(container);
        grid->move(0, 0);
        // A widget added to a parent that is already visible stays hidden until it is shown.
        grid->show();
        // The container follows the grid's size from this very update.
        grid->layoutIfNeeded();
        container->resize(grid->size());
        // With events to reach, the schedule is no stop of its own: Tab goes through the events and
        // scrolls to each. Without, it keeps its stop so that the keys scroll its hours.
        if (grid->findChild<CalendarEventBlockView *>(QString(), Qt::FindDirectChildrenOnly))
            AccessibleControls::scrollsItsControls(self->calendarScrollView);
        else
            AccessibleControls::scrollsText(self->calendarScrollView, QStringLiteral("Schedule"));
    });
}

void CalendarPage::showCalendarEventPopover(const CalendarEvent &event, QWidget *relativeTo)
{
    // The earlier popover is closed first, so the page keeps track of one at a time.
    if (calendarPopover)
        calendarPopover->dismiss();
    auto *popover = new CalendarEventPopover(event, window());
    QPointer<CalendarPage> self(this);
    popover->onJoin = [self](QPushButton *button) {
        if (self)
            self->openMeetingLink(button);
    };
    // Escape gives the keys back to the event, on its block or the one made for it since.
    connect(popover, &QDialog::rejected, this, [self, block = QPointer<QWidget>(relativeTo), id = event.id] {
        // An update may have replaced the block while the popover was open. The tracked pointer is
        // then null, and the event's id is what finds the new block.
        if (self)
            self->focusEventBlock(block, id);
    });
    calendarPopover = popover;
    popover->showRelativeTo(relativeTo);
}

void CalendarPage::focusEventBlock(QWidget *block, const QString &eventId)
{
    // findChild matches object names, so this lookup relies on a block carrying its event's id as
    // its name.
    if (!block && calendarGridView)
        block = calendarGridView->findChild<CalendarEventBlockView *>(eventId, Qt::FindDirectChildrenOnly);
    // isVisible is also false when a parent is hidden, so the focus is not pulled to a block on a
    // page that is not showing.
    if (!block || !block->isVisible())
        return;
    // The window is activated first because keyboard focus only takes effect in the active window.
    window()->activateWindow();
    block->setFocus(Qt::OtherFocusReason);
}

void CalendarPage::openMeetingLink(QAbstractButton *sender)
{
    if (!sender)
        return;
    // The button carries the link in its "identifier" property. Nothing opens unless meetingURL
    // accepts that text and returns an address.
    if (const std::optional<QUrl> url = CalendarEventPopover::meetingURL(sender->property("identifier").toString()))
        Workspace::shared().openURL(*url);
}

void CalendarPage::toggleCalendarEventExpansion(QWidget *sender)
{
    CalendarEventRowView *row = nullptr;
    // The sender may be a control deep inside a row, so this climbs the parents to the nearest row
    // that has an event id; rows with an empty id are passed over.
    for (QWidget *w = sender; w; w = w->parentWidget()) {
        auto *candidate = qobject_cast<CalendarEventRowView *>(w);
        if (candidate && !candidate->eventId.isEmpty()) {
            row = candidate;
            break;
        }
    }
    if (!row)
        return;
    const QString id = row->eventId;
    if (expandedCalendarEventIds.contains(id)) {
        expandedCalendarEventIds.remove(id);
        updateCalendarView();
        return;
    }
    expandedCalendarEventIds.insert(id);
    updateCalendarView();
    QPointer<CalendarPage> self(this);
    Scheduler::shared().schedule(0.1, false, [self, id] {
        if (!self || !self->calendarContainer || !self->calendarScrollView)
            return;
        for (auto *r : self->calendarContainer->findChildren<CalendarEventRowView *>(Qt::FindDirectChildrenOnly)) {
            if (r->eventId == id) {
                self->calendarScrollView->ensureVisible(r->x(), r->y() + r->height() / 2, 0, r->height() / 2 + 20);
                return;
            }
        }
    });
}

void CalendarPage::refreshOnShow()
{
    // Fetches again on each showing, so changes made while another tab was open appear, and the
    // access hint is brought up to date with them.
    refreshCalendarEvents();
}
