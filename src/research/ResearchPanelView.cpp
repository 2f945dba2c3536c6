/*
 * Runs one research at a time in a floating panel: the query goes out as a request, and the reply
 * is replayed as step cards that end in a summary card or a failure step. startResearch resets the
 * panel and calls performResearch; the reply passes through handleReply to replayEvent, which ends
 * in showSummary or finishWithFailure. The step list changes at once while widgets follow through
 * onMain, so the data can be ahead of the screen. Queued blocks, timers and replies remember
 * m_generation and do nothing once it has moved on; a finished save reports to the delegate
 * without needing the panel.
 */
#include "research/ResearchPanelView.h"

#include "core/Dispatch.h"
#include "design/AccessibleControls.h"
#include "design/DesignColors.h"
#include "design/FlippedView.h"
#include "design/Geometry.h"
#include "design/HoverButton.h"
#include "design/HoverCardView.h"
#include "design/Layer.h"
#include "design/Symbols.h"
#include "platform/Clipboard.h"
#include "platform/Workspace.h"
#include "research/ResearchService.h"
#include "research/ResearchTransfer.h"
#include "research/SpinnerView.h"
#include "research/TruncatingLabel.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>

namespace {
// Heights in pixels. The list starts 140 below the panel's top, which leaves room for the 60 pixel
// header, the query line and the status row placed in layoutFrames.
constexpr int headerHeight = 60;
constexpr int listTop = 140;
constexpr int cardHeight = 44;
constexpr int summaryHeight = 200;

QFont systemFont(qreal size, QFont::Weight weight = QFont::Normal)
{
    QFont f;
    f.setPixelSize(qRound(size)); // the layout's points are pixels here
    f.setWeight(weight);
    return f;
}

// Sets both roles because labels draw with WindowText and text edits with Text, so one helper
// serves either kind of widget.
void setTextColor(QWidget *w, const QColor &c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    w->setPalette(p);
}

// Mixes each channel linearly, with fraction running from 0 (all from) to 1 (all to). A channel of
// 0.4 blended towards white by 0.15 becomes 0.4 + 0.6 * 0.15 = 0.49. Alpha is not carried over;
// the result is opaque.
QColor blend(const QColor &from, const QColor &to, qreal fraction)
{
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * fraction,
                            from.greenF() + (to.greenF() - from.greenF()) * fraction,
                            from.blueF() + (to.blueF() - from.blueF()) * fraction);
}

const QColor systemGreen(52, 199, 89);
const QColor systemBlue(0, 122, 255);

// Addresses from the agent are opened only when they are web pages.
bool isOpenableURL(const QString &text)
{
    // Both tests must pass: a text with another scheme, or with none, fails before Workspace is
    // asked. renderStep then draws the step without a click action.
    const QUrl url(text);
    const QString scheme = url.scheme().toLower();
    return (scheme == u"http" || scheme == u"https") && Workspace::isAllowedWebURL(url);
}
} // namespace

ResearchPanelView::ResearchPanelView(QWidget *parent)
    : QWidget(parent)
{
    setupUI();
}

ResearchPanelView::~ResearchPanelView()
{
    // A QPointer to the panel still resolves while this body runs, so raising the generation first
    // is what makes a callback fired during cancel() or invalidate() give up.
    ++m_generation;
    m_task.cancel();
    for (const Timer &t : m_timers)
        if (t)
            t->invalidate();
}

// Keeps only the weak reference, so the delegate may be destroyed before the panel. Passing null
// stores an empty reference, which later locks to nothing, and the calls to the owner are skipped.
void ResearchPanelView::setDelegate(ResearchPanelDelegate *delegate)
{
    m_delegate = delegate ? delegate->weakReference() : ResearchPanelDelegate::WeakReference();
}

// The switch has no default, so a compiler can warn when a new step type is left out. The complete
// type leaves the switch and takes the return below it, as in symbolName and tint.
QString ResearchPanelView::statusText(ResearchStep::StepType type)
{
    switch (type) {
    case ResearchStep::StepType::thinking:
        return QStringLiteral("Thinking...");
    case ResearchStep::StepType::searching:
        return QStringLiteral("Searching the web...");
    case ResearchStep::StepType::reading:
        return QStringLiteral("Reading sources...");
    case ResearchStep::StepType::analyzing:
        return QStringLiteral("Analyzing information...");
    case ResearchStep::StepType::summarizing:
        return QStringLiteral("Generating summary...");
    case ResearchStep::StepType::complete:
        break;
    }
    return QStringLiteral("Research complete");
}

QString ResearchPanelView::symbolName(ResearchStep::StepType type)
{
    switch (type) {
    case ResearchStep::StepType::thinking:
        return QStringLiteral("brain");
    case ResearchStep::StepType::searching:
        return QStringLiteral("magnifyingglass");
    case ResearchStep::StepType::reading:
        return QStringLiteral("doc.text");
    case ResearchStep::StepType::analyzing:
        return QStringLiteral("chart.bar.xaxis");
    case ResearchStep::StepType::summarizing:
        return QStringLiteral("text.alignleft");
    case ResearchStep::StepType::complete:
        break;
    }
    return QStringLiteral("checkmark.circle.fill");
}

// Reading and complete share the same green, so colour alone does not tell those two apart; the
// symbol does.
QColor ResearchPanelView::tint(ResearchStep::StepType type)
{
    switch (type) {
    case ResearchStep::StepType::thinking:
        return QColor(175, 82, 222);
    case ResearchStep::StepType::searching:
        return systemBlue;
    case ResearchStep::StepType::reading:
        return systemGreen;
    case ResearchStep::StepType::analyzing:
        return QColor(255, 149, 0);
    case ResearchStep::StepType::summarizing:
        return QColor(48, 176, 199);
    case ResearchStep::StepType::complete:
        break;
    }
    return systemGreen;
}

void ResearchPanelView::setupUI()
{
    setAttribute(Qt::WA_StyledBackground, false);
    Layer *layer = Layer::ensure(this);
    layer->setBackgroundColor(Qt::white);
    layer->setCornerRadius(16);
    layer->setShadowColor(Qt::black);
    layer->setShadowOpacity(0.12);
    layer->setShadowOffset(flipOffset(QPointF(0, 4)));
    layer->setShadowRadius(16);

    m_headerView = new QWidget(this);
    // The style rule selects by this object name, which keeps the background and the rounded
    // corners off the icon, title and button inside the header.
    m_headerView->setObjectName(QStringLiteral("researchHeader"));
    m_headerView->setAttribute(Qt::WA_StyledBackground, true);
    m_headerView->setStyleSheet(QStringLiteral("#researchHeader { background-color: rgb(38, 38, 46); "
                                               "border-top-left-radius: 16px; border-top-right-radius: 16px; }"));

    m_headerIcon = new QLabel(m_headerView);
    Symbols::apply(m_headerIcon, QStringLiteral("brain.head.profile"), 24, QColor::fromRgbF(0.4, 0.8, 1.0));
    m_headerIcon->setAccessibleDescription(QStringLiteral("Research"));

    m_headerTitle = new QLabel(QStringLiteral("Deep Research"), m_headerView);
    m_headerTitle->setTextFormat(Qt::PlainText);
    m_headerTitle->setFont(systemFont(16, QFont::DemiBold));
    setTextColor(m_headerTitle, Qt::white);

    m_closeButton = new HoverButton(m_headerView);
    m_closeButton->setFlat(true);
    m_closeButton->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    Symbols::apply(m_closeButton, QStringLiteral("xmark"), 14, QColor::fromRgbF(1, 1, 1, 0.7));
    m_closeButton->setAccessibleDescription(QStringLiteral("Close"));
    m_closeButton->setAccessibleName(QStringLiteral("Close"));
    connect(m_closeButton, &QPushButton::clicked, this, &ResearchPanelView::closeClicked);

    m_queryLabel = new TruncatingLabel(this);
    m_queryLabel->setFont(systemFont(14, QFont::Medium));
    setTextColor(m_queryLabel, DesignColors::textDark());

    m_statusRow = new QWidget(this);
    m_progressIndicator = new SpinnerView(m_statusRow);
    m_progressIndicator->startAnimation();
    m_statusLabel = new QLabel(QStringLiteral("Starting research..."), m_statusRow);
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_statusLabel->setFont(systemFont(12));
    setTextColor(m_statusLabel, DesignColors::textMuted());

    m_stepsScrollView = new QScrollArea(this);
    AccessibleControls::scrollsText(m_stepsScrollView, QStringLiteral("Research steps"));
    m_stepsScrollView->setFrameShape(QFrame::NoFrame);
    m_stepsScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_stepsScrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The scroll area leaves the container's size alone, so the code must grow it itself:
    // layoutFrames, renderStep, renderSummaryCard and startResearch each set it.
    m_stepsScrollView->setWidgetResizable(false);
    // No background of its own (the panel's white shows) and a thin scroller.
    m_stepsScrollView->setStyleSheet(QStringLiteral(
        "QScrollArea { background: transparent; border: none; }"
        "QScrollBar:vertical { width: 6px; background: transparent; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(0, 0, 0, 60); border-radius: 3px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    m_stepsContainer = new FlippedView;
    m_stepsContainer->setObjectName(QStringLiteral("researchSteps"));
    m_stepsContainer->setAttribute(Qt::WA_StyledBackground, true);
    m_stepsContainer->setStyleSheet(QStringLiteral("#researchSteps { background: transparent; }"));
    m_stepsScrollView->setWidget(m_stepsContainer);
    m_stepsScrollView->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget, which turns automatic background filling on for the widget it is
    // given; set earlier, this would be undone and the panel's white would be covered.
    m_stepsContainer->setAutoFillBackground(false);

    resize(500, 400);
    // A hidden widget gets its resize event only when it is about to be shown, so the children are
    // placed here directly and have usable frames before that.
    layoutFrames();
}

void ResearchPanelView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutFrames();
}

// Places the fixed parts by hand from the current size. The frames given to flipFrame measure y
// from the bottom of a parent whose height is the last argument: with h = 400 the query label's y
// is 305, which puts its top at 400 - 305 - 24 = 71, just under the header.
void ResearchPanelView::layoutFrames()
{
    const int w = width();
    const int h = height();
    m_headerView->setGeometry(flipFrame(0, h - headerHeight, w, headerHeight, h));
    m_headerIcon->setGeometry(flipFrame(16, 18, 24, 24, headerHeight));
    m_headerTitle->setGeometry(flipFrame(48, 20, 150, 20, headerHeight));
    m_closeButton->setGeometry(flipFrame(w - 40, 18, 24, 24, headerHeight));
    m_queryLabel->setGeometry(flipFrame(16, h - 95, w - 32, 24, h));
    m_statusRow->setGeometry(flipFrame(16, h - 125, w - 32, 20, h));
    m_progressIndicator->setGeometry(flipFrame(0, 2, 16, 16, 20));
    m_statusLabel->setGeometry(flipFrame(22, 0, w - 70, 18, 20));
    // A panel lower than 140 pixels gets a list of height 0 rather than a negative one.
    m_stepsScrollView->setGeometry(0, listTop, w, std::max(0, h - listTop));
    // Follows the panel's width but never lowers the height, because the container may already
    // hold more cards than fit. At h = 400 the view is 260 high, and a container grown to 390
    // stays at 390.
    m_stepsContainer->resize(w, std::max(m_stepsContainer->height(), h - listTop));
}

// Takes the generation now and compares it when the block runs, so work queued by one research
// cannot touch the widgets of the next. That check, with the QPointer, is also what allows callers
// to capture a plain this.
void ResearchPanelView::onMain(std::function<void()> fn)
{
    QPointer<ResearchPanelView> self(this);
    const int generation = m_generation;
    Dispatch::main([self, generation, fn = std::move(fn)] {
        if (self && self->m_generation == generation)
            fn();
    });
}

// The delayed counterpart of onMain with the same guard. The timer is kept in m_timers as well, so
// that startResearch and the destructor can stop it before it fires.
void ResearchPanelView::later(double seconds, std::function<void()> fn)
{
    QPointer<ResearchPanelView> self(this);
    const int generation = m_generation;
    // Drops finished timers before adding one; a replay starts a timer per event, and the list
    // would otherwise grow with its length.
    m_timers.removeIf([](const Timer &t) { return !t || !t->isValid(); });
    m_timers.append(Scheduler::shared().after(seconds, [self, generation, fn = std::move(fn)] {
        if (self && self->m_generation == generation)
            fn();
    }));
}

void ResearchPanelView::startResearch(const QString &query)
{
    // Must come before the cancelling and clearing below: from here on, whatever the previous
    // research still has queued sees a different generation and stops.
    ++m_generation;
    m_task.cancel();
    m_task = {};
    // The cancelled request's callback returns at its generation check before it could clear this
    // flag, so it is cleared here.
    m_awaitingReply = false;
    for (const Timer &t : std::as_const(m_timers))
        if (t)
            t->invalidate();
    m_timers.clear();

    m_currentQuery = query;
    m_queryLabel->setFullText(QStringLiteral("🔍 \"") + query + QStringLiteral("\""));

    m_steps.clear();
    m_sources.clear();
    m_finalSummary.clear();
    m_stepViews.clear();
    // Direct children only: deleting a card also deletes the labels, spinner and animations inside
    // it, so a recursive list would hold pointers that are already dead. m_stepViews is emptied
    // above for the same reason, since it stores raw card pointers.
    for (QWidget *child : m_stepsContainer->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        delete child;
    m_summaryCard = nullptr;
    // Brings the container back to the height of the visible area; layoutFrames only ever lets it
    // grow, so the length of the last research would otherwise remain.
    m_stepsContainer->resize(width(), m_stepsScrollView->height());

    m_progressIndicator->startAnimation();
    m_progressIndicator->show();

    // This first step is added before any request is made, so it is number 1 in the list and the
    // events from the reply follow below it.
    addStep(ResearchStep::StepType::thinking, QStringLiteral("Understanding your research question..."),
            QStringLiteral("Breaking down: ") + query);
    // Only while the reply is still awaited: an early failure keeps its own status.
    later(connectingDelay, [this] {
        if (m_awaitingReply)
            setStatus(QStringLiteral("Connecting to research service..."));
    });
    performResearch(query);
}

void ResearchPanelView::performResearch(const QString &query)
{
    const NetworkRequest request = ResearchService::panelStreamRequest(query);
    // With an unusable address no request is started. m_awaitingReply stays false, so the delayed
    // connecting status does not appear either.
    if (!ResearchService::isUsableURL(request.url)) {
        addStep(ResearchStep::StepType::complete, QStringLiteral("Configuration error"),
                QStringLiteral("Invalid research URL"));
        onMain([this] { stopSpinner(); });
        return;
    }
    QPointer<ResearchPanelView> self(this);
    const int generation = m_generation;
    // Set before the transfer starts, so that the reply clears the flag after it was set, however
    // soon it comes.
    m_awaitingReply = true;
    m_task = ResearchTransfer::start(request, {request.timeout, 0}, {{}, [self, generation](const NetworkResult &r) {
        // A panel closed or restarted meanwhile receives nothing.
        if (!self || self->m_generation != generation)
            return;
        // Both are reset before the reply is handled. If a failure arrives after 0.2 s, the
        // connecting timer at 0.5 s finds the flag false and leaves the failure's status on
        // screen.
        self->m_task = {};
        self->m_awaitingReply = false;
        self->handleReply(ResearchReply::read(r));
    }});
    // Queued behind the first step's own status update, so this text replaces the thinking one.
    onMain([this] { setStatus(QStringLiteral("Sending research request...")); });
}

// Splits the reply by kind: the three failures end the research with a closing step and a status,
// while events start the replay at index 0.
void ResearchPanelView::handleReply(const ResearchReply &reply)
{
    switch (reply.kind) {
    case ResearchReply::Kind::connectionFailure:
        ResearchService::log(QStringLiteral("❌ Research error: ") + reply.errorDescription);
        finishWithFailure(QStringLiteral("Connection failed"), reply.errorDescription,
                          QStringLiteral("Research failed"));
        return;
    case ResearchReply::Kind::serverError:
        finishWithFailure(QStringLiteral("Server error"), reply.errorDescription, QStringLiteral("Server error"));
        return;
    case ResearchReply::Kind::noResponse:
        // No detail is passed and the step has no address, so its card shows a title without a
        // second line.
        finishWithFailure(QStringLiteral("No response received"), std::nullopt, QStringLiteral("Research failed"));
        return;
    case ResearchReply::Kind::events:
        replayEvent(reply, 0);
        return;
    }
}

// Handles one event and lets a timer call it for the next, so the call stack does not grow with
// the number of events. Three events are shown at about 0, 0.1 and 0.2 s; the call at 0.3 s finds
// index 3 equal to the size and finishes. A reply without events goes straight to the ending.
void ResearchPanelView::replayEvent(const ResearchReply &reply, qsizetype index)
{
    if (index < reply.events.size()) {
        handleResearchEvent(reply.events.at(index));
        later(eventInterval, [this, reply, index] { replayEvent(reply, index + 1); });
        return;
    }
    // The summary decides the outcome, not the number of events: steps may have been shown, yet an
    // empty summary still ends as no results. Only a research with a summary is counted.
    if (!reply.summary.isEmpty()) {
        ResearchService::countCompletedResearch();
        showSummary(reply.summary, reply.sources);
        return;
    }
    finishWithFailure(QStringLiteral("No results found"), QStringLiteral("Try a different query"),
                      QStringLiteral("No results"));
}

void ResearchPanelView::finishWithFailure(const QString &title, const std::optional<QString> &detail,
                                          const QString &status)
{
    // Must run before addStep, because it looks only at the last entry; afterwards the last entry
    // would be the failure step itself.
    completeLastStepIfInProgress();
    addStep(ResearchStep::StepType::complete, title, detail);
    // Queued after the step's own status, so this one remains.
    onMain([this, status] {
        stopSpinner();
        setStatus(status);
    });
}

void ResearchPanelView::handleResearchEvent(const QJsonObject &event)
{
    const QJsonValue type = event.value(QLatin1String("step_type"));
    const QJsonValue title = event.value(QLatin1String("title"));
    // An event without a text type and title is skipped whole and leaves the previous step as it
    // was. The replay still waits its usual interval before the next one.
    if (!type.isString() || !title.isString())
        return;
    const QJsonValue detail = event.value(QLatin1String("detail"));
    const QJsonValue url = event.value(QLatin1String("url"));
    completeLastStepIfInProgress();
    // A detail or url that is missing, null or not a string becomes an empty optional, which
    // renderStep treats differently from an empty text.
    addStep(ResearchStep::typeFromText(type.toString()), title.toString(),
            detail.isString() ? std::optional<QString>(detail.toString()) : std::nullopt,
            url.isString() ? std::optional<QString>(url.toString()) : std::nullopt);
}

void ResearchPanelView::completeLastStepIfInProgress()
{
    // The status test keeps a step that is already finished from getting a second completion.
    if (!m_steps.isEmpty() && m_steps.last().status == ResearchStep::StepStatus::inProgress)
        completeStep(m_steps.last().id);
}

// Appends to the list at once and draws later. The position number is fixed here, so the card
// lands in its own row even if more steps are added before the block runs.
void ResearchPanelView::addStep(ResearchStep::StepType type, const QString &title,
                                const std::optional<QString> &detail, const std::optional<QString> &url)
{
    const ResearchStep step = ResearchStep::make(type, title, detail, url, Scheduler::shared().now());
    m_steps.append(step);
    const int number = int(m_steps.size());
    // The block holds a copy of the step as it is now. If the step is completed before it is
    // drawn, the card still appears with a spinner, and the completion queued after it swaps in
    // the check mark.
    onMain([this, step, number] {
        renderStep(step, number);
        updateStatus(step.type);
    });
}

void ResearchPanelView::setStatus(const QString &text)
{
    m_statusLabel->setText(text);
}

void ResearchPanelView::updateStatus(ResearchStep::StepType type)
{
    setStatus(statusText(type));
}

void ResearchPanelView::stopSpinner()
{
    m_progressIndicator->stopAnimation();
}

void ResearchPanelView::renderStep(const ResearchStep &step, int number)
{
    const int w = width();
    // Rows are 50 apart for cards 44 high, which leaves a gap of 6. Step 1 sits at y = 10 and step
    // 3 at 110.
    const int y = (number - 1) * 50 + 10;
    const bool openable = step.url && isOpenableURL(*step.url);

    auto *card = new HoverCardView(m_stepsContainer);
    card->setObjectName(QStringLiteral("researchStep"));
    card->setProperty("stepTitle", step.title);
    card->setGeometry(16, y, w - 32, cardHeight);
    card->setNormalBackgroundColor(QColor::fromRgbF(0.97, 0.97, 0.97));
    card->hoverBackgroundColor = QColor::fromRgbF(0.95, 0.95, 0.95);
    card->setCornerRadius(10);
    card->enableHoverLift = openable;

    auto *icon = new QLabel(card);
    icon->setGeometry(flipFrame(12, 12, 20, 20, cardHeight));
    Symbols::apply(icon, symbolName(step.type), 20, tint(step.type));
    icon->setAccessibleDescription(step.title);

    // A step that is already finished gets no spinner, and animateStepCompletion takes its absence
    // as nothing to do.
    if (step.status == ResearchStep::StepStatus::inProgress) {
        auto *spinner = new SpinnerView(card);
        // The card is w - 32 wide, so a 16 pixel spinner at w - 60 leaves 12 on its right. The
        // title runs from 40 to w - 80 and stops 20 short of it.
        spinner->setGeometry(flipFrame(w - 60, 14, 16, 16, cardHeight));
        spinner->startAnimation();
    }

    auto *titleLabel = new TruncatingLabel(card);
    titleLabel->setObjectName(QStringLiteral("stepTitle"));
    titleLabel->setFont(systemFont(13, QFont::Medium));
    setTextColor(titleLabel, DesignColors::textDark());
    titleLabel->setGeometry(flipFrame(40, 22, w - 120, 18, cardHeight));
    titleLabel->setFullText(step.title);

    // The detail wins over the address when both exist, and a detail that is present but empty
    // still counts. An openable step shows this line in blue even when the text is its detail.
    const std::optional<QString> second = step.detail ? step.detail : step.url;
    if (second) {
        auto *secondLabel = new TruncatingLabel(card);
        secondLabel->setObjectName(QStringLiteral("stepDetail"));
        secondLabel->setFont(systemFont(11));
        setTextColor(secondLabel, step.url && openable ? systemBlue : DesignColors::textMuted());
        secondLabel->setGeometry(flipFrame(40, 6, w - 120, 14, cardHeight));
        secondLabel->setFullText(*second);
    }

    if (openable) {
        // The address is copied into the click handler, because the step reference is not valid
        // after this method returns.
        const QUrl url(*step.url);
        card->onClick = [url] { Workspace::shared().openURL(url); };
    }

    m_stepViews.insert(step.id, card);
    // The card already has its final size; it is moved to the right edge before being shown, so
    // its first frame is the start of the slide and not its resting place.
    card->move(w, y);
    card->show();
    auto *slide = new QPropertyAnimation(card, "pos", card);
    slide->setObjectName(QStringLiteral("slideIn"));
    slide->setDuration(300);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    slide->setStartValue(QPoint(w, y));
    slide->setEndValue(QPoint(16, y));
    slide->start();

    // Leaves 16 pixels below the newest card. In a view 260 high, step 4 (y = 160) needs 220 and
    // nothing scrolls; step 6 (y = 260) needs 320, so the list scrolls by 60.
    const int listHeight = std::max(y + 60, m_stepsScrollView->height());
    m_stepsContainer->resize(w, listHeight);
    // The range is widened here because setValue clamps to the current maximum; with the old range
    // the newest card could stay out of view.
    m_stepsScrollView->verticalScrollBar()->setRange(0, std::max(0, listHeight - m_stepsScrollView->viewport()->height()));
    m_stepsScrollView->verticalScrollBar()->setValue(std::max(0, listHeight - m_stepsScrollView->height()));
}

// Marks the step in the list at once and queues the visible change. An id that is not in the list
// does nothing.
void ResearchPanelView::completeStep(const QUuid &id)
{
    if (m_steps.isEmpty())
        return;
    for (ResearchStep &step : m_steps) {
        if (step.id == id) {
            step.status = ResearchStep::StepStatus::complete;
            // Passes the id and not the card, since the card may not be drawn yet; its drawing was
            // queued earlier and runs first.
            onMain([this, id] { animateStepCompletion(id); });
            return;
        }
    }
}

// Swaps the card's spinner for a check mark. Once the spinner is gone a repeated call returns
// early, so no second mark is stacked on the first.
void ResearchPanelView::animateStepCompletion(const QUuid &id)
{
    QWidget *card = m_stepViews.value(id);
    if (!card)
        return;
    auto *spinner = card->findChild<SpinnerView *>(QString(), Qt::FindDirectChildrenOnly);
    if (!spinner)
        return;
    // Copied before the spinner is deleted, so the check mark takes exactly its place and size.
    const QRect frame = spinner->geometry();
    delete spinner;
    auto *check = new QLabel(card);
    check->setObjectName(QStringLiteral("stepDone"));
    check->setGeometry(frame);
    Symbols::apply(check, QStringLiteral("checkmark.circle.fill"), frame.width(), systemGreen);
    check->setAccessibleDescription(QStringLiteral("Done"));
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    check->show();
    Layer *layer = Layer::ensure(check);
    auto *pulse = new QVariantAnimation(check);
    pulse->setObjectName(QStringLiteral("pulse"));
    pulse->setDuration(300);
    // The mark starts at 0.8 of its size, swells to 1.2 after 150 ms and settles at 1.0 after 300
    // ms. The animation belongs to the label and ends with it.
    pulse->setStartValue(0.8);
    pulse->setKeyValueAt(0.5, 1.2);
    pulse->setEndValue(1.0);
    connect(pulse, &QVariantAnimation::valueChanged, check, [layer](const QVariant &v) {
        AnimationContext::performWithoutAnimation([&] { layer->setScale(v.toReal()); });
    });
    pulse->start();
}

void ResearchPanelView::showSummary(const QString &summary, const QList<ResearchSession::ResearchSource> &sources)
{
    // Stored right away, so finalSummary and sources return the new values before the card exists;
    // copySummary reads the stored text too.
    m_finalSummary = summary;
    m_sources = sources;
    onMain([this, summary, sources] {
        m_progressIndicator->stopAnimation();
        m_progressIndicator->hide();
        setStatus(QStringLiteral("Research complete"));
        renderSummaryCard(summary, sources);
        // m_currentQuery still belongs to this summary here: a new query comes with a new
        // generation, and then this block does not run.
        saveResearchSession(m_currentQuery, summary, sources);
    });
}

void ResearchPanelView::renderSummaryCard(const QString &summary,
                                          const QList<ResearchSession::ResearchSource> &sources)
{
    const int w = width();
    // One row below the last step plus some air: with 3 steps the last card ends at 154 and the
    // summary starts at 170.
    const int y = int(m_steps.size()) * 50 + 20;
    const QColor primary = DesignColors::primary();

    auto *card = new QWidget(m_stepsContainer);
    card->setObjectName(QStringLiteral("researchSummary"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    QColor border = primary;
    border.setAlphaF(0.3);
    card->setStyleSheet(QStringLiteral("#researchSummary { background-color: rgb(242, 247, 255); border-radius: 12px; "
                                       "border: 1px solid rgba(%1, %2, %3, %4); }")
                            .arg(border.red())
                            .arg(border.green())
                            .arg(border.blue())
                            .arg(border.alphaF()));
    card->setGeometry(16, y, w - 32, summaryHeight);

    auto *title = new QLabel(QStringLiteral("✨ Summary"), card);
    title->setTextFormat(Qt::PlainText);
    title->setFont(systemFont(14, QFont::DemiBold));
    setTextColor(title, primary);
    title->setGeometry(flipFrame(16, 170, 100, 20, summaryHeight));

    auto *text = new QPlainTextEdit(card);
    text->setObjectName(QStringLiteral("summaryText"));
    text->setReadOnly(true);
    // Follows setReadOnly, which chooses interaction flags of its own; selecting with the keyboard
    // has to be added afterwards.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setFrameShape(QFrame::NoFrame);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    text->viewport()->setAutoFillBackground(false);
    text->setFont(systemFont(13));
    setTextColor(text, DesignColors::textDark());
    // Set as plain text, so any markup in the summary shows as written.
    text->setPlainText(summary);
    text->setGeometry(flipFrame(16, 50, w - 64, 110, summaryHeight));

    auto *count = new QLabel(QStringLiteral("📚 %1 sources").arg(sources.size()), card);
    count->setObjectName(QStringLiteral("sourcesCount"));
    count->setTextFormat(Qt::PlainText);
    count->setFont(systemFont(11));
    setTextColor(count, DesignColors::textMuted());
    count->setGeometry(flipFrame(16, 16, 100, 16, summaryHeight));

    auto *copy = new HoverButton(QStringLiteral("📋 Copy"), card);
    copy->setObjectName(QStringLiteral("copyButton"));
    copy->setFont(systemFont(11, QFont::Medium));
    copy->setStyleSheet(QStringLiteral("QPushButton { border: none; color: white; background: transparent; }"));
    copy->normalBackgroundColor = primary;
    copy->hoverBackgroundColor = blend(primary, Qt::white, 0.15);
    copy->pressedBackgroundColor = blend(primary, Qt::black, 0.2);
    copy->layer()->setBackgroundColor(primary);
    copy->layer()->setCornerRadius(6);
    copy->setGeometry(flipFrame(w - 110, 12, 70, 26, summaryHeight));
    connect(copy, &QPushButton::clicked, this, &ResearchPanelView::copySummary);

    m_summaryCard = card;
    card->show();
    // Fits the container to the summary with 20 pixels below it: after 3 steps that is 170 + 200 +
    // 20 = 390.
    m_stepsContainer->resize(w, y + summaryHeight + 20);

    auto *fade = new QGraphicsOpacityEffect(card);
    // The effect is fully transparent before the animation starts, so the card does not flash at
    // full strength first.
    fade->setOpacity(0);
    card->setGraphicsEffect(fade);
    auto *fadeIn = new QPropertyAnimation(fade, "opacity", card);
    fadeIn->setObjectName(QStringLiteral("fadeIn"));
    fadeIn->setDuration(400);
    fadeIn->setEasingCurve(QEasingCurve::OutCubic);
    fadeIn->setStartValue(0.0);
    fadeIn->setEndValue(1.0);
    // The effect goes once the card is fully shown, so it does not keep redrawing through it.
    connect(fadeIn, &QAbstractAnimation::finished, card, [card] { card->setGraphicsEffect(nullptr); });
    fadeIn->start();

    // Scrolls a moment later, once the new size has been taken up. With a container of 390 and a
    // view of 260 the target is 130; a summary that fits gives 0.
    later(0.1, [this] {
        QScrollBar *bar = m_stepsScrollView->verticalScrollBar();
        const int target = std::max(0, m_stepsContainer->height() - m_stepsScrollView->height());
        // Widens the range if the target lies beyond it but never narrows it, so the animated
        // value is not clamped on the way.
        bar->setRange(0, std::max(bar->maximum(), target));
        auto *scroll = new QPropertyAnimation(bar, "value", this);
        scroll->setObjectName(QStringLiteral("scrollToEnd"));
        scroll->setDuration(300);
        scroll->setStartValue(bar->value());
        scroll->setEndValue(target);
        // The animation is owned by the panel, not by a card, so it deletes itself; otherwise one
        // would be left behind for each summary.
        scroll->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

void ResearchPanelView::saveResearchSession(const QString &query, const QString &summary,
                                            const QList<ResearchSession::ResearchSource> &sources)
{
    ResearchSession session;
    session.id = ResearchSession::makeId();
    session.userId = ResearchService::researchIdentity();
    session.query = query;
    session.summary = summary;
    session.sources = sources;
    session.createdAt = ResearchService::currentTimestamp();
    // The owner hears of the save even when the panel has been closed meanwhile.
    ResearchService::savePanelSession(session, [delegate = m_delegate, session](bool saved) {
        if (!saved)
            return;
        // The lock holds the small shared cell with the owner's pointer, not the owner itself. It
        // is enough only while the owner is destroyed on the same thread that runs this call.
        if (const auto d = delegate.lock())
            (*d)->researchPanelDidComplete(session);
    });
}

// The panel does not hide itself; that is the owner's part, and without an owner a click does
// nothing. No member is used after the call, because the owner may let go of the panel during it.
void ResearchPanelView::closeClicked()
{
    if (const auto d = m_delegate.lock())
        (*d)->hideResearchPanel();
}

void ResearchPanelView::copySummary()
{
    // Copies first, so the text reaches the clipboard even when there is no card whose button
    // could confirm it.
    Clipboard::copy(m_finalSummary);
    if (!m_summaryCard)
        return;
    // The copy button is the only HoverButton directly inside the summary card, so it can be found
    // by type.
    auto *button = m_summaryCard->findChild<HoverButton *>(QString(), Qt::FindDirectChildrenOnly);
    if (!button)
        return;
    // The resting title is remembered on the first press only. A second press within 1.5 s would
    // otherwise read the confirmation text and put that back as the title.
    if (!button->property("restTitle").isValid())
        button->setProperty("restTitle", button->text());
    const QString previous = button->property("restTitle").toString();
    button->setText(QStringLiteral("✓ Copied!"));
    // The button is watched on its own, because the summary card can be deleted while the panel
    // lives on.
    QPointer<HoverButton> guard(button);
    later(copiedTitleSeconds, [guard, previous] {
        if (guard)
            guard->setText(previous);
    });
}
