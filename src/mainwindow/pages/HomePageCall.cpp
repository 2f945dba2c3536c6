// A call answered from the incoming-call banner runs on Home: the compact call view beside an
// "Active Call" panel, both hung under the calendar card.
#include "mainwindow/pages/HomePage.h"

#include "calls/CallRecorder.h"
#include "calls/EmbeddedVideoCallView.h"
#include "design/AccessibleControls.h"
#include "design/AnimationContext.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/ElidingLabel.h"
#include "design/FocusKeeper.h"
#include "design/Geometry.h"
#include "design/Layer.h"
#include "incall/RellumoService.h"
#include "mainwindow/ClickableRowView.h"
#include "mainwindow/PageContext.h"
#include "mainwindow/ShellWidgets.h"
#include "mainwindow/home/DynamicPanelSlot.h"
#include "mainwindow/home/PanelFade.h"
#include "core/ConsoleLine.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace {
// The two anchors stand in for the card's bottom edge when there is no calendar card; like that
// edge, they are heights measured up from the bottom of the content view.
constexpr double kVideoAnchorWithoutCard = 300;
constexpr double kPanelAnchorWithoutCard = 200;
constexpr int kPanelRowsShown = 4;
constexpr double kShortestTranscribedCall = 5.0;
constexpr double kBottomMargin = 16;

// The column keeps 48 free at each side, within limits of 520 and 900: W = 700 gives 604, W = 1000
// gives 900, and W = 500 still gives 520, which is wider than the view.
double columnWidth(double W)
{
    return std::max(520.0, std::min(W - 96, 900.0));
}

double columnLeft(double W)
{
    return std::max(24.0, (W - columnWidth(W)) / 2);
}

// A bottom-left frame in a container of height H as a widget frame; edges are rounded, so frames
// that meet still meet.
QRect widgetFrame(const QRectF &f, int H)
{
    // f.top() is the lower edge here, since y grows upward. With H = 600, y = 100 and a height of
    // 200, the widget spans 300 to 500 from the top.
    const int left = int(std::lround(f.left()));
    const int right = int(std::lround(f.left() + f.width()));
    const int top = int(std::lround(H - f.top() - f.height()));
    const int bottom = int(std::lround(H - f.top()));
    return QRect(left, top, right - left, bottom - top);
}

// The row builder's 72-point row made compact for a 56-point pitch: emoji tile, one-line title and
// subtitle, moved by name.
void compactRow(ClickableRowView *row)
{
    constexpr int h = 52;
    row->resize(row->width(), h);
    if (auto *tile = row->findChild<QWidget *>("rich-row-tile", Qt::FindDirectChildrenOnly))
        tile->move(tile->x(), (h - tile->height()) / 2);
    if (auto *title = row->findChild<QLabel *>("rich-row-title", Qt::FindDirectChildrenOnly)) {
        // Elided anew from the tooltip, which holds the full title, so a row that has become wider
        // gets back text that was cut at a narrower width.
        title->setText(title->fontMetrics().elidedText(title->toolTip(), Qt::ElideRight, title->width()));
        title->setGeometry(title->x(), 8, title->width(), 18);
    }
    if (auto *subtitle = row->findChild<QLabel *>("rich-row-subtitle", Qt::FindDirectChildrenOnly))
        subtitle->move(subtitle->x(), 28);
}
} // namespace

// Works in bottom-left coordinates; cardBottom is the height of the card's lower edge above the
// view's bottom. With W = 1000 and no card, the three limits on V are 397.8, 400 and 352, so V =
// 352: the video is 352 by 264 at x = 598, y = 16, and 512 is left for the panel.
HomePage::CallOverlayGeometry HomePage::callOverlayGeometry(double W, std::optional<double> cardBottom)
{
    CallOverlayGeometry g;
    g.panelWidth = columnWidth(W);
    g.left = columnLeft(W);
    const double A = cardBottom.value_or(kVideoAnchorWithoutCard);
    // As wide as the column allows, and no taller than the room under the card (16 kept free at
    // the bottom), so the call's buttons stay on the screen of a short window.
    const double V = std::max(0.0, std::min({(g.panelWidth - 16) * 0.45, 400.0, (A - 20 - kBottomMargin) / 0.75}));
    g.video = QRectF(g.left + g.panelWidth - V, A - 0.75 * V - 20, V, 0.75 * V);
    g.panelMaxWidth = g.panelWidth - V - 16 - 20;
    return g;
}

// Hangs 20 under the anchor. Three rows ask for 60 + 168 = 228: with the card's edge at 400 they
// get it, at y = 152; with the fallback anchor of 200 the height is cut to 164, at y = 16.
QRectF HomePage::callPanelFrame(double W, std::optional<double> cardBottom, int rowCount, double maxWidth)
{
    const double anchor = cardBottom.value_or(kPanelAnchorWithoutCard);
    // 60 + 56 per row up to 280, never past the room under the card: the rows scroll in it.
    const double H = std::max(0.0, std::min({60.0 + 56.0 * rowCount, 280.0, anchor - 20 - kBottomMargin}));
    return QRectF(columnLeft(W), anchor - H - 20, maxWidth, H);
}

// Turns the card's top-down position into a height above the view's bottom: a view 800 high with
// the card from 100 to 350 gives 450. nullopt lets each geometry function use its own fallback.
std::optional<double> HomePage::callCardBottom() const
{
    if (!homeContentView || !homeCalendarCard)
        return std::nullopt;
    return double(homeContentView->height() - cardTop() - homeCalendarCard->height());
}

void HomePage::showVideoCallOverlay(const QString &token, const QString &roomName, const QString &callerName)
{
    printLine(QStringLiteral("📞 Showing embedded video call in Home"));
    context().navigateTo(QStringLiteral("Home"));
    // Stored before the call starts, because the view's callbacks bring just a reason, or a
    // recording and a duration; the handlers read the names from the page.
    currentCallRoomName = roomName;
    currentCallCallerName = callerName;

    const double W = homeContentView ? homeContentView->width() : width();
    const int H = homeContentView ? homeContentView->height() : height();
    const CallOverlayGeometry g = callOverlayGeometry(W, callCardBottom());
    const QRect frame = widgetFrame(g.video, H);

    if (!embeddedVideoCallView) {
        // Kept by the page between calls, hidden while no call is shown.
        auto *view = new EmbeddedVideoCallView(this);
        view->hide();
        view->setGeometry(frame);
        QPointer<HomePage> self(this);
        // Set once, when the view is made, and used for later calls too, so these callbacks
        // capture nothing that belongs to a single call.
        view->onCallEnded = [self](const std::optional<QString> &audioURL, double duration) {
            if (self)
                self->handleCallEnded(audioURL, duration);
        };
        view->onJoinFailed = [self](const QString &reason) {
            if (self)
                self->showCallJoinFailed(reason);
        };
        embeddedVideoCallView = view;
    }
    if (homeContentView) {
        // Setting a parent hides a widget, and its coordinates now belong to the new parent, so
        // the frame is set and the view shown after this, before the call starts.
        embeddedVideoCallView->setParent(homeContentView);
        embeddedVideoCallView->setGeometry(frame);
        embeddedVideoCallView->show();
        embeddedVideoCallView->raise();
        embeddedVideoCallView->startCall(token, roomName, callerName);
    }
    // A page that failed at once has already said so.
    if (embeddedVideoCallView && embeddedVideoCallView->joinHasFailed)
        return;
    showDynamicPanelWithWidth(QStringLiteral("Active Call"),
                              {
                                  {"📞", "Incoming call from " + callerName, "Connected • Tap to expand", {}},
                                  {"🎙️", "Recording call audio", "Will transcribe after call ends", {}},
                                  {"📝", "AI will summarize", "Transcript goes to call history after the call", {}},
                              },
                              g.panelMaxWidth);
    // The panel reads before the call beside it: both made last, they take their places in Tab's
    // order on Home.
    FocusKeeper::placeInTabOrder(homeContentView);
}

// The view sits in homeContentView while a call is up; hideVideoCallOverlay gives it back to the
// page, so a failure that arrives after that is dropped. The panel takes the narrower width, as
// the call view still stands beside it.
void HomePage::showCallJoinFailed(const QString &reason)
{
    if (!embeddedVideoCallView || embeddedVideoCallView->parentWidget() != homeContentView)
        return;
    const QString caller = currentCallCallerName.value_or(QStringLiteral("the caller"));
    QPointer<HomePage> self(this);
    // Leave takes the call view and this panel down, as the view's own button does.
    showCallFailurePanel(
        {
            {"⚠️", "Couldn't join the call with " + caller, reason, {}},
            {"🗑️", "Nothing was recorded", "No transcript will be made", {}},
        },
        callOverlayGeometry(homeContentView->width(), callCardBottom()).panelMaxWidth, QStringLiteral("Leave"), [self] {
            if (self && self->embeddedVideoCallView && self->embeddedVideoCallView->endCallButton)
                self->embeddedVideoCallView->endCallButton->click();
        });
    FocusKeeper::placeInTabOrder(homeContentView);
}

namespace {

DynamicPanelItem keptRow(const CallOutbox::Entry &entry)
{
    const QString caller = entry.callerName.isEmpty() ? QStringLiteral("the caller") : entry.callerName;
    const QString what = "The " + entry.what() + " with " + caller;
    switch (entry.state) {
    case CallOutbox::State::sending:
    case CallOutbox::State::waiting:
        return {QStringLiteral("⏳"), what + " is not saved yet",
            entry.reason.isEmpty() ? QStringLiteral("It is kept on this machine until the backend has it") : entry.reason,
            std::nullopt, {}};
    case CallOutbox::State::refused:
        return {QStringLiteral("⚠️"), what + " was not saved", entry.reason, std::nullopt, {}};
    case CallOutbox::State::unconfirmed:
        return {QStringLiteral("⚠️"), what + " may not be saved",
            entry.reason.isEmpty()
                ? QStringLiteral("The backend's reply was lost: it is kept on this machine and not sent again")
                : entry.reason,
            std::nullopt, {}};
    }
    // Reached by a value outside the listed states, and yields an empty row. With no default
    // label, the compiler can warn when a state is added without a case.
    return {};
}

} // namespace

// True while the call view is up on Home, or while a panel stands that has the button added by
// showCallFailurePanel. showCallRecords then holds back, so a records notice does not replace the
// call's own panel.
bool HomePage::callHoldsThePanel() const
{
    // isVisibleTo asks whether the view would show if Home were shown, so a call still counts
    // while the user is on another page.
    if (embeddedVideoCallView && homeContentView && embeddedVideoCallView->parentWidget() == homeContentView
        && embeddedVideoCallView->isVisibleTo(homeContentView))
        return true;
    QWidget *panel = panelSlot().dynamicContentPanel;
    return panel && !panel->property("dismissed").toBool()
        && panel->findChild<QWidget *>(QStringLiteral("call-panel-leave"), Qt::FindDirectChildrenOnly);
}

// Rebuilds the whole notice from the outbox and the untranscribed list, so it can be called
// whenever either changes. Without an outbox, or while a call holds the panel, it does nothing.
void HomePage::showCallRecords(const std::optional<CallOutbox::Entry> &saved)
{
    if (!callOutbox || callHoldsThePanel())
        return; // said again once the call's panel goes
    const QList<CallOutbox::Entry> kept = records().keptEntries();
    QList<DynamicPanelItem> rows;
    if (saved) {
        const QString caller = saved->callerName.isEmpty() ? QStringLiteral("the caller") : saved->callerName;
        rows.append({QStringLiteral("✅"), "The " + saved->what() + " with " + caller + " is saved",
            QStringLiteral("The backend answered again and has it now"), std::nullopt, {}});
    }
    for (const UntranscribedRecording &r : std::as_const(untranscribedRecordings))
        rows.append({QStringLiteral("🎙️"),
            "The recording of the call with " + (r.callerName.isEmpty() ? QStringLiteral("the caller") : r.callerName)
                + " is not transcribed",
            r.reason + ": it is kept in " + r.audioPath + " and tried again at the next start", std::nullopt, {}});
    bool waiting = false, refused = false, again = false;
    QStringList ids;
    for (const CallOutbox::Entry &e : kept) {
        rows.append(keptRow(e));
        // An entry with a refusedToken waits for the user: it counts as refused, not as waiting,
        // and brings up the Try again row. A single waiting entry gives "Not saved yet" without
        // Try again; the same entry with a refusedToken gives "Not saved" with it.
        const bool waitsForUser = !e.refusedToken.isEmpty();
        waiting = waiting || ((e.state == CallOutbox::State::waiting || e.state == CallOutbox::State::sending) && !waitsForUser);
        refused = refused || e.state == CallOutbox::State::refused || waitsForUser;
        again = again || e.state == CallOutbox::State::refused || e.state == CallOutbox::State::unconfirmed || waitsForUser;
        // An entry that is being sent is not offered for letting go; its id can join when the
        // notice is rebuilt after its state has changed.
        if (e.state != CallOutbox::State::sending)
            ids << e.id;
    }
    DynamicPanelSlot &slot = panelSlot();
    if (rows.isEmpty()) {
        // Nothing kept: the notice goes, any other panel stays.
        if (slot.dynamicContentPanel && slot.dynamicContentPanel->property("callRecordsNotice").toBool())
            hideDynamicPanel();
        return;
    }
    QPointer<HomePage> self(this);
    if (again)
        rows.append({QStringLiteral("🔁"), QStringLiteral("Try again"),
            QStringLiteral("Send what is kept to the backend once more"), std::nullopt, [self] {
                if (self)
                    self->records().tryAgain();
            }});
    if (!ids.isEmpty())
        rows.append({QStringLiteral("🗑️"), ids.size() == 1 ? QStringLiteral("Let it go") : QStringLiteral("Let them go"),
            QStringLiteral("Forget what is kept on this machine; the backend may not have it"), std::nullopt,
            [self, ids] {
                // Acts on the ids gathered when this row was built, so an entry kept since then is
                // not dropped unseen.
                if (self)
                    self->records().letGo(ids);
            }});
    // The first match wins. Untranscribed recordings decide the title when nothing is kept, even
    // beside a saved row. With entries kept, waiting outranks refused, so one of each gives "Not
    // saved yet".
    const QString title = kept.isEmpty() && !untranscribedRecordings.isEmpty() ? QStringLiteral("Not transcribed")
        : kept.isEmpty()                                                        ? QStringLiteral("Saved")
        : waiting                        ? QStringLiteral("Not saved yet")
        : refused                        ? QStringLiteral("Not saved")
                                         : QStringLiteral("Not confirmed");
    slot.showRichDynamicPanel(homeContentView, panelFrameUnderCards(440), title, rows, DynamicPanelSlot::noticeStyle());
    if (slot.dynamicContentPanel)
        slot.dynamicContentPanel->setProperty("callRecordsNotice", true);
}

// Keyed by audio path: a second failure of the same recording replaces the first and brings the
// newer reason. The entry stays in the list even when showCallRecords returns early, and appears
// at the next rebuild.
void HomePage::showRecordingNotTranscribed(const QString &audioPath, const QString &callerName, const QString &reason)
{
    untranscribedRecordings.removeIf([&](const UntranscribedRecording &r) { return r.audioPath == audioPath; });
    untranscribedRecordings.append({audioPath, callerName, reason});
    showCallRecords();
}

void HomePage::followCallRecords(CallOutbox &outbox, std::function<void()> saved)
{
    // Without this, following the same outbox again would connect twice and handle each change
    // twice. The null slot disconnects all of this page's slots from that signal.
    if (callOutbox)
        disconnect(callOutbox, &CallOutbox::changed, this, nullptr);
    callOutbox = &outbox;
    // saved runs when the signal carries an entry; a change without one just redraws the notice.
    // With this page as context object, Qt ends the connection when the page is destroyed.
    connect(&outbox, &CallOutbox::changed, this,
        [this, saved = std::move(saved)](const std::optional<CallOutbox::Entry> &entry) {
            showCallRecords(entry);
            if (entry && saved)
                saved();
        });
    // What an earlier run left is said from the start (the outbox says it too once it has read it).
    if (!outbox.keptEntries().isEmpty())
        showCallRecords();
}

void HomePage::showCallAnswerFailed(const QString &callerName, const QString &reason)
{
    printLine(QStringLiteral("📞 Showing the failed call in Home"));
    context().navigateTo(QStringLiteral("Home"));
    currentCallCallerName = callerName;
    // A call view left from an earlier call has nothing to do with this one.
    if (embeddedVideoCallView && embeddedVideoCallView->parentWidget() == homeContentView
        && !embeddedVideoCallView->isHidden() && !embeddedVideoCallView->joinHasFailed
        && embeddedVideoCallView->callStartTime)
        return; // a call is running on Home: its panel stays; the Calls tab has the failure
    if (embeddedVideoCallView) {
        embeddedVideoCallView->hide();
        embeddedVideoCallView->setParent(this);
    }
    if (!homeContentView)
        return;
    const QString caller = callerName.isEmpty() ? QStringLiteral("the caller") : callerName;
    QPointer<HomePage> self(this);
    showCallFailurePanel(
        {
            {"⚠️", "Couldn't answer the call from " + caller, reason, {}},
            {"📵", "The call was not joined", "Nothing was recorded", {}},
        },
        callOverlayGeometry(homeContentView->width(), callCardBottom()).panelWidth, QStringLiteral("Dismiss"), [self] {
            if (!self)
                return;
            // The panel goes first: while it stands with its button, callHoldsThePanel is true and
            // showCallRecords would return without drawing.
            self->hideDynamicPanel();
            // What the outbox keeps comes back in its place.
            self->showCallRecords();
        });
}

// Builds the usual call panel and then adds a button to it. Without a content view on Home there
// is no panel to add to, and act is then not connected to anything.
void HomePage::showCallFailurePanel(const QList<DynamicPanelContent> &rows, double maxWidth, const QString &button,
                                    std::function<void()> act)
{
    showDynamicPanelWithWidth(QStringLiteral("Call Failed"), rows, maxWidth);
    QWidget *panel = panelSlot().dynamicContentPanel;
    if (!panel)
        return;
    auto *action = new QPushButton(button, panel);
    // Looked up by this name: layoutCallPanel places the button and shortens the title for it, and
    // callHoldsThePanel takes it as the sign of a failure panel.
    action->setObjectName(QStringLiteral("call-panel-leave"));
    action->setCursor(Qt::PointingHandCursor);
    action->setFont(DesignTypography::systemFont(13, QFont::DemiBold));
    action->setAccessibleName(button);
    action->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 14px; padding: 0 14px;"
                                         " background: %1; color: white; }")
                              .arg(DesignColors::css(DesignColors::red())));
    connect(action, &QPushButton::clicked, this, [act = std::move(act)] { act(); });
    // A child added to a panel already shown stays hidden until it is shown itself. The panel was
    // also laid out before the button existed, hence the second layout.
    action->show();
    layoutCallPanel(panel);
}

void HomePage::showDynamicPanelWithWidth(const QString &title, const QList<DynamicPanelContent> &content, double maxWidth)
{
    DynamicPanelSlot &slot = panelSlot();
    if (!homeContentView) {
        slot.hideDynamicPanel();
        return;
    }
    const int homeHeight = homeContentView->height();
    const QRectF f = callPanelFrame(homeContentView->width(), callCardBottom(), int(content.size()), maxWidth);
    const QRect frame = widgetFrame(f, homeHeight);

    auto *panel = new QWidget(homeContentView);
    panel->setObjectName(QStringLiteral("dynamic-content-panel"));
    // Its width is the caller's for the column it was shown in; a resize gives it the width that
    // leaves the call view its room.
    panel->setProperty("panelMaxWidth", maxWidth);
    // layoutCallOverlay reads this and panelMaxWidth to compute the frame again, and takes a valid
    // panelMaxWidth as the sign that the panel was made here.
    panel->setProperty("panelRows", int(content.size()));
    panel->setGeometry(frame);
    Layer *layer = Layer::ensure(panel);
    layer->setBackgroundColor(Qt::white);
    layer->setCornerRadius(20);
    layer->setShadowColor(Qt::black);
    layer->setShadowOpacity(0.12);
    layer->setShadowOffset(QPointF(0, 4));
    layer->setShadowRadius(16);

    auto *titleLabel = new ElidingLabel(title, panel);
    titleLabel->setObjectName(QStringLiteral("dynamic-content-title"));
    titleLabel->setFont(DesignTypography::systemFont(16, QFont::DemiBold));
    ShellWidgets::setTextColor(titleLabel, DesignColors::textDark());

    // Rows 56 apart under the title, in a list that scrolls when the panel is short; the height
    // counts every row, only the first four are built.
    auto *scroll = new QScrollArea(panel);
    scroll->setObjectName(QStringLiteral("call-panel-scroll"));
    AccessibleControls::scrollsText(scroll, title);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    // Made without a parent, as setWidget hands it to the scroll area, which then owns it.
    auto *document = new QWidget;
    document->setObjectName(QStringLiteral("call-panel-document"));
    const int shown = int(std::min<qsizetype>(content.size(), kPanelRowsShown));
    for (int i = 0; i < shown; ++i) {
        const DynamicPanelContent &c = content.at(i);
        slot.createRichContentRow({c.icon, c.title, c.subtitle, std::nullopt, c.action}, frame.width() - 40, document);
    }
    scroll->setWidget(document);
    // Has to follow setWidget, which turns auto-fill on; the document would otherwise paint its
    // own background over the panel's white.
    document->setAutoFillBackground(false);
    layoutCallPanel(panel);

    panel->show();
    PanelFade::setTransparent(panel);
    slot.install(panel, titleLabel, nullptr);
    PanelFade::animate(panel, 1.0, 0.3, Easing::easeOut());
}

// Places the button, title and list from the panel's current size, so it has to run again after a
// change of size or the arrival of the button. Parts are found by object name and may be absent.
void HomePage::layoutCallPanel(QWidget *panel)
{
    const int w = panel->width();
    const int h = panel->height();
    auto *leave = panel->findChild<QWidget *>(QStringLiteral("call-panel-leave"), Qt::FindDirectChildrenOnly);
    int titleRight = w - 24;
    if (leave) {
        // In a panel 512 wide, a size hint of 80 gives a button 88 wide at x = 404, and the title
        // then ends at 396 instead of 488.
        const int leaveWidth = leave->sizeHint().width() + 8;
        leave->setGeometry(w - 20 - leaveWidth, 14, leaveWidth, 28);
        titleRight = leave->x() - 8;
    }
    if (auto *title = panel->findChild<QWidget *>(QStringLiteral("dynamic-content-title"), Qt::FindDirectChildrenOnly))
        title->setGeometry(flipFrame(24, h - 40, std::max(0, titleRight - 24), 24, h));
    auto *scroll = panel->findChild<QScrollArea *>(QStringLiteral("call-panel-scroll"), Qt::FindDirectChildrenOnly);
    if (!scroll || !scroll->widget())
        return;
    QWidget *document = scroll->widget();
    // Rows start 48 under the panel's top, as before the list scrolled; 8 are kept free under them.
    const int listTop = 44;
    const int listHeight = std::max(0, h - listTop - 8);
    scroll->setGeometry(0, listTop, w, listHeight);
    const QList<ClickableRowView *> rows =
        document->findChildren<ClickableRowView *>(QStringLiteral("rich-content-row"), Qt::FindDirectChildrenOnly);
    const int n = int(rows.size());
    // The bottom of the last row: three rows give 4 + 168 - 4 = 168. A panel 228 high has 176 for
    // the list and needs no bar; one 164 high has 112, so the rows are narrowed by the bar's
    // width.
    const int D = n > 0 ? 4 + 56 * n - 4 : 0;
    const int bar = D > listHeight
        ? scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll->verticalScrollBar())
        : 0;
    const int documentWidth = std::max(0, w - bar);
    document->setFixedSize(documentWidth, std::max(D, listHeight));
    for (int i = 0; i < n; ++i) {
        // Width first, then compactRow, which elides to the title's width and sets the final row
        // height; the position comes last.
        DynamicPanelSlot::layoutRichContentRow(rows.at(i), std::max(0, documentWidth - 40));
        compactRow(rows.at(i));
        rows.at(i)->move(20, 4 + 56 * i);
    }
}

// Fits the call view and the panel to the present size of Home and the present place of the card.
// A panel without panelMaxWidth belongs to other code and is not touched.
void HomePage::layoutCallOverlay()
{
    if (!homeContentView)
        return;
    const double W = homeContentView->width();
    const int H = homeContentView->height();
    const CallOverlayGeometry g = callOverlayGeometry(W, callCardBottom());
    if (embeddedVideoCallView && embeddedVideoCallView->parentWidget() == homeContentView)
        embeddedVideoCallView->setGeometry(widgetFrame(g.video, H));
    QWidget *panel = panelSlot().dynamicContentPanel;
    if (!panel || panel->parentWidget() != homeContentView || !panel->property("panelMaxWidth").isValid())
        return;
    // Beside the call view while one is shown; otherwise at the width it was given.
    const bool besideCall = embeddedVideoCallView && embeddedVideoCallView->isVisibleTo(homeContentView)
        && embeddedVideoCallView->parentWidget() == homeContentView;
    const double maxWidth = besideCall ? g.panelMaxWidth : panel->property("panelMaxWidth").toDouble();
    const QRect frame = widgetFrame(callPanelFrame(W, callCardBottom(), panel->property("panelRows").toInt(), maxWidth), H);
    // With the frame unchanged, the rows inside already fit, so the relayout is skipped.
    if (frame == panel->geometry())
        return;
    panel->setGeometry(frame);
    layoutCallPanel(panel);
}

void HomePage::hideVideoCallOverlay()
{
    printLine(QStringLiteral("📞 Hiding embedded video call"));
    // Moved off Home before showCallRecords runs, because callHoldsThePanel looks for the view in
    // homeContentView. The view itself is kept for the next call.
    if (embeddedVideoCallView) {
        embeddedVideoCallView->hide();
        embeddedVideoCallView->setParent(this);
    }
    hideDynamicPanel();
    // The call's panel had taken the notice's place: what the outbox keeps comes back.
    showCallRecords();
}

void HomePage::handleCallEnded(const std::optional<QString> &audioURL, double duration)
{
    printLine(QStringLiteral("📞 Call ended, duration: ") + QString::number(qint64(duration)) + QStringLiteral("s"));
    hideVideoCallOverlay();
    // The in-call feedback loop that the answered call started ends with it.
    RellumoService::shared().reset();
    // Strictly more than 5: a call of exactly 5.0 is not transcribed, and neither is one without a
    // recording. The names passed on are those the page stored when the call was shown.
    if (audioURL && duration > kShortestTranscribedCall) {
        if (transcribeCallRecording)
            transcribeCallRecording(*audioURL, currentCallRoomName.value_or(QStringLiteral("unknown")),
                                    currentCallCallerName.value_or(QStringLiteral("Unknown")), duration);
        return;
    }
    printLine(QStringLiteral("📞 Call too short or no recording, skipping transcription"));
    // A recording too short to transcribe is not handed on, so CallRecorder is told here to forget
    // it.
    if (audioURL)
        CallRecorder::forgetRecording(*audioURL);
}
