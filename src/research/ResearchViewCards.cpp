/*
 * Builds the research conversation as a column of absolutely placed cards and wires up their
 * buttons. renderChat discards the old cards, turns each message into a bubble or card according
 * to its type, stacks them by adding up their heights, and then has scrollToBottom show the end.
 * The builders return a parentless widget whose height is already final, because renderChat reads
 * that height to place the next one. Toggling the steps goes through a full renderChat, so the
 * messages and m_progressStepsExpanded hold the state and the widgets are disposable. Frames
 * passed to flipFrame measure y upwards from the parent's bottom edge.
 */
#include "research/ResearchView.h"

#include "core/Dispatch.h"
#include "core/Scheduler.h"
#include "design/DesignColors.h"
#include "design/Geometry.h"
#include "design/Layer.h"
#include "design/Symbols.h"
#include "design/WrappingLabel.h"
#include "platform/Clipboard.h"
#include "platform/Workspace.h"
#include "research/GradientView.h"
#include "research/TruncatingLabel.h"
#include "research/ResearchViewStyle.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>

using namespace ResearchViewStyle;
using Theme = ResearchView::Theme;
using MessageType = ResearchView::ConversationMessage::MessageType;

namespace {
const QColor systemRed(255, 59, 48);

// The sheet is scoped to the object name, so the fill and border stay on this box instead of
// cascading to its children. A radius of half the side makes a circle: the 32 px disc passes 16
// and the 12 px step dot passes 6.
void styleBox(QWidget *w, const QString &name, const QColor &background, const QColor &border, int borderWidth,
              int radius)
{
    w->setObjectName(name);
    w->setAttribute(Qt::WA_StyledBackground, true);
    // The two-argument arg fills %1 and %2 in one pass, and each later arg fills the lowest marker
    // still left. The calls must therefore stay in the order width, border colour, radius.
    w->setStyleSheet(QStringLiteral("#%1 { background-color: %2; border: %3px solid %4; border-radius: %5px; }")
                         .arg(name, css(background))
                         .arg(borderWidth)
                         .arg(css(border))
                         .arg(radius));
}

// Callers that need a text colour replace this sheet as a whole, so their own sheet has to repeat
// the border and background rules.
QPushButton *plainButton(const QString &name, QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(name);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    return b;
}

QLabel *symbolLabel(const QString &symbol, int size, const QColor &tint, QWidget *parent)
{
    auto *label = new QLabel(parent);
    Symbols::apply(label, symbol, size, tint);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QLabel *wrappingLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    QLabel *label = plainLabel(text, font, color, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

TruncatingLabel *lineLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new TruncatingLabel(parent);
    label->setFont(font);
    setTextColor(label, color);
    label->setFullText(text);
    return label;
}

// Repeats start → end → start for as long as the target exists.
QVariantAnimation *pulse(QObject *owner, qreal from, qreal to, int halfPeriodMs,
                         std::function<void(qreal)> apply)
{
    auto *a = new QVariantAnimation(owner);
    a->setObjectName(QStringLiteral("pulse"));
    // One loop covers the way out and the way back. A half period of 800 gives a 1600 ms loop that
    // reaches the far value at 800 ms.
    a->setDuration(halfPeriodMs * 2);
    a->setKeyValueAt(0, from);
    a->setKeyValueAt(0.5, to);
    // Ending on the starting value lets the endless loop restart without a visible jump.
    a->setKeyValueAt(1, from);
    a->setEasingCurve(QEasingCurve::InOutSine);
    a->setLoopCount(-1);
    // The owner is both the animation's parent and the connection's context, so deleting the owner
    // ends the pulse and no tick reaches a callback that holds pointers to deleted objects.
    QObject::connect(a, &QVariantAnimation::valueChanged, owner, [apply](const QVariant &v) { apply(v.toReal()); });
    a->start();
    return a;
}

// An empty list counts as not complete. Without that check the loop would find nothing unfinished,
// and a run with no steps yet would be titled as complete.
bool allComplete(const QList<ResearchView::ProgressStep> &steps)
{
    if (steps.isEmpty())
        return false;
    for (const auto &s : steps)
        if (!s.isComplete)
            return false;
    return true;
}

// True before the first step arrives and while the only step is the starting one. A second step of
// whatever type ends this phase.
bool justStarting(const QList<ResearchView::ProgressStep> &steps)
{
    return steps.isEmpty()
           || (steps.size() == 1 && steps.first().type == ResearchView::ProgressStep::StepType::starting);
}
} // namespace

void ResearchView::renderChat()
{
    QWidget *container = m_chatContainer;
    discardChildren(container);
    // The scroll view's own size: its viewport follows only once it is on screen.
    const int w = m_chatScrollView->width();
    // Keeps 40 px free on each side and caps the column at 800. A width of 1000 gives c = 800 and
    // x = 100, a width of 600 gives c = 520 and x = 40, and widths under 80 give zero instead of a
    // negative size.
    const int c = std::max(0, std::min(w - 80, 800));
    const int x = (w - c) / 2;
    int y = 30;
    for (const ConversationMessage &message : std::as_const(m_conversationMessages)) {
        QWidget *view = nullptr;
        int gap = 20;
        switch (message.type) {
        case MessageType::user:
            view = createUserBubble(message, c, y);
            break;
        case MessageType::progress:
            // A progress message without steps leaves view null, so it is skipped below and takes
            // up neither height nor gap.
            if (message.progressSteps)
                view = createProgressCard(*message.progressSteps, c, y, message.runEnd);
            break;
        case MessageType::result:
            view = createResultCard(message, c, y);
            gap = 24;
            break;
        case MessageType::error:
            view = createErrorCard(message, c, y);
            break;
        }
        if (!view)
            continue;
        // The card gets its parent only here, and Qt hides a widget when its parent is set, so the
        // show() below is required.
        view->setParent(container);
        view->setProperty("messageId", message.id);
        // The builders place their card at x = 0, and this move centres it in the column.
        view->move(x, y);
        view->show();
        y += view->height() + gap;
    }
    // The container is at least as tall as the scroll view. Otherwise it ends 40 px below the last
    // card's gap.
    container->resize(w, std::max(y + 40, m_chatScrollView->height()));
    scrollToBottom();
}

// The scroll is queued instead of done at once, so it runs after renderChat has returned. The
// QPointer covers the view being destroyed before the queued call runs.
void ResearchView::scrollToBottom()
{
    QPointer<ResearchView> self(this);
    Dispatch::main([self] {
        if (!self)
            return;
        QScrollBar *bar = self->m_chatScrollView->verticalScrollBar();
        const int end = std::max(0, self->m_chatContainer->height() - self->m_chatScrollView->height());
        // The bar may not have taken in the container's new height yet, and setValue clamps to the
        // current range. Widening the range first lets the bar reach the real end.
        bar->setRange(0, std::max(bar->maximum(), end));
        bar->setValue(end);
    });
}

QWidget *ResearchView::createUserBubble(const ConversationMessage &message, int c, int y)
{
    const int height = bubbleHeight(message.content, c);
    // Takes off the 16 px margins above and below the text. A 64 px bubble leaves 32 px for the
    // label, whose width is c - 48 for the 24 px side margins.
    const int t = height - 32;
    auto *bubble = new QWidget;
    bubble->setObjectName(QStringLiteral("userBubble"));
    bubble->setGeometry(0, y, c, height);
    auto *fill = new GradientView(bubble);
    fill->setColors({Theme::accentPrimary(), Theme::accentSecondary()});
    fill->setPoints(QPointF(0, 0.5), QPointF(1, 0.5));
    fill->setCornerRadius(20);
    fill->setGeometry(0, 0, c, height);
    ShadowStyle shadow{Theme::accentPrimary(), 0.3, 16, flipOffset(QPointF(0, 4))};
    DesignColors::applyShadow(fill, shadow);
    auto *text = wrappingLabel(message.content, systemFont(17, QFont::Medium), Qt::white, bubble);
    text->setObjectName(QStringLiteral("bubbleText"));
    text->setGeometry(flipFrame(24, 16, c - 48, t, height));
    return bubble;
}

// An ended run overrides what the steps say: complete and starting are both false once end is not
// none, so a stopped run whose steps are all done still reads as stopped. Otherwise complete is
// tested before starting when the icon and title are chosen.
QWidget *ResearchView::createProgressCard(const QList<ProgressStep> &steps, int c, int y,
    ConversationMessage::RunEnd end)
{
    const int n = int(steps.size());
    const bool ended = end != ConversationMessage::RunEnd::none;
    const bool complete = !ended && allComplete(steps);
    const bool starting = !ended && justStarting(steps);
    // A run that is just starting shows no step rows, even while the expanded flag is set.
    const bool expanded = m_progressStepsExpanded && !starting;
    const int height = progressCardHeight(steps, m_progressStepsExpanded);
    auto *card = new QWidget;
    styleBox(card, QStringLiteral("progressCard"), Theme::bgCard(), Theme::borderSubtle(), 1, 20);
    card->setGeometry(0, y, c, height);

    auto *header = new QWidget(card);
    header->setGeometry(flipFrame(0, height - 60, c, 60, height));
    auto *disc = new QWidget(header);
    disc->setObjectName(QStringLiteral("progressDisc"));
    disc->setGeometry(flipFrame(20, 15, 32, 32, 60));
    // Used only when the run has ended: red for a failure, muted for a stop. Disc, icon and title
    // share it so that they agree.
    const QColor endedColor = end == ConversationMessage::RunEnd::failed ? systemRed : Theme::textMuted();
    if (complete) {
        styleBox(disc, QStringLiteral("progressDisc"), Theme::at(Theme::successColor(), 0.2), Qt::transparent, 0, 16);
    } else if (ended) {
        styleBox(disc, QStringLiteral("progressDisc"), Theme::at(endedColor, 0.2), Qt::transparent, 0, 16);
    } else {
        // Only a live run gets the pulsing gradient. Complete and ended cards take a flat tint in
        // the branches above and start no animation.
        auto *fill = new GradientView(disc);
        fill->setColors({Theme::at(Theme::accentPrimary(), 0.3), Theme::at(Theme::accentSecondary(), 0.2)});
        fill->setCornerRadius(16);
        fill->setGeometry(0, 0, 32, 32);
        auto *opacity = new QGraphicsOpacityEffect(fill);
        fill->setGraphicsEffect(opacity);
        // The pulse belongs to fill, so it goes away with the card when the chat is rendered
        // again.
        pulse(fill, 0.5, 1.0, 800, [opacity](qreal v) { opacity->setOpacity(v); });
    }
    const QString symbol = complete ? QStringLiteral("checkmark")
                           : end == ConversationMessage::RunEnd::failed ? QStringLiteral("exclamationmark.triangle.fill")
                           : end == ConversationMessage::RunEnd::stopped ? QStringLiteral("stop.fill")
                           : starting ? QStringLiteral("hourglass")
                                      : QStringLiteral("sparkles");
    auto *icon = symbolLabel(symbol, 16, complete ? Theme::successColor() : ended ? endedColor : Theme::accentGlow(), disc);
    icon->setObjectName(QStringLiteral("progressSymbol"));
    icon->setGeometry(flipFrame(8, 8, 16, 16, 32));

    // Counts the finished steps for the running title. With three steps of which one is complete,
    // it reads "Researching... 1/3".
    int done = 0;
    for (const ProgressStep &s : steps)
        done += s.isComplete ? 1 : 0;
    const QString titleText = complete   ? QStringLiteral("Research complete")
                              : end == ConversationMessage::RunEnd::failed  ? QStringLiteral("Research failed")
                              : end == ConversationMessage::RunEnd::stopped ? QStringLiteral("Research stopped")
                              : starting ? QStringLiteral("Starting research...")
                                         : QStringLiteral("Researching... %1/%2").arg(done).arg(n);
    auto *title = plainLabel(titleText, systemFont(15, QFont::DemiBold),
                             complete ? Theme::successColor() : ended ? endedColor : Theme::textPrimary(), header);
    title->setObjectName(QStringLiteral("progressTitle"));
    title->setGeometry(flipFrame(62, 20, 200, 20, 60));

    auto *chevron = plainButton(QStringLiteral("progressChevron"), header);
    Symbols::apply(chevron, m_progressStepsExpanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"), 14,
                   Theme::textMuted());
    chevron->setAccessibleName(m_progressStepsExpanded ? QStringLiteral("Collapse") : QStringLiteral("Expand"));
    chevron->setGeometry(flipFrame(c - 50, 18, 30, 24, 60));
    // The flag belongs to the view and not to this card, so one click folds or unfolds every
    // progress card in the conversation.
    connect(chevron, &QPushButton::clicked, this, &ResearchView::toggleProgressExpand);

    // Collapsed cards show the newest step under the title. The n > 0 test matters because last()
    // must not be called on an empty list. A starting card with the flag set shows neither this
    // line nor any rows.
    if (!m_progressStepsExpanded && n > 0) {
        auto *last = lineLabel(steps.last().title, systemFont(12), Theme::textMuted(), header);
        last->setObjectName(QStringLiteral("progressLastStep"));
        last->setGeometry(flipFrame(62, 4, c - 130, 16, 60));
    }
    if (expanded) {
        for (int i = 0; i < n; ++i) {
            // Rows are 40 px high at a 44 px pitch and start below the 60 px header. Measured from
            // the top, row 0 begins at 74 and row 1 at 118.
            QWidget *row = createStepRow(steps.at(i), c - 40, height - 70 - 44 * (i + 1), card, ended);
            row->setGeometry(flipFrame(20, height - 70 - 44 * (i + 1), c - 40, 40, height));
        }
    }
    return card;
}

// The row fixes its own height at 40, and the inner frames are flipped against that number, so
// changing the height means changing those frames too. The caller sets the final position.
QWidget *ResearchView::createStepRow(const ProgressStep &step, int r, int, QWidget *parent, bool ended)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("stepRow"));
    row->setProperty("stepTitle", step.title);
    row->setProperty("isComplete", step.isComplete);
    row->resize(r, 40);
    auto *dot = new QWidget(row);
    styleBox(dot, QStringLiteral("stepDot"), step.isComplete ? Theme::successColor() : Theme::accentPrimary(),
             Qt::transparent, 0, 6);
    dot->setGeometry(flipFrame(8, 14, 12, 12, 40));
    // An unfinished step stops pulsing once the run has ended, because nothing is working on it
    // any more.
    if (!step.isComplete && !ended) {
        Layer *layer = Layer::ensure(dot);
        pulse(dot, 1.0, 1.3, 600, [layer](qreal v) {
            // The pulse already supplies every intermediate scale, so each one is applied
            // directly.
            AnimationContext::performWithoutAnimation([&] { layer->setScale(v); });
        });
    }
    symbolLabel(ProgressStep::symbolName(step.type), 16, step.isComplete ? Theme::textMuted() : Theme::textSecondary(),
                row)
        ->setGeometry(flipFrame(28, 12, 16, 16, 40));
    auto *title = lineLabel(step.title, systemFont(13), step.isComplete ? Theme::textMuted() : Theme::textPrimary(), row);
    title->setObjectName(QStringLiteral("stepTitle"));
    // The title ends at r - 48, which leaves 24 px before the check mark at r - 24. With r = 760
    // it spans 52 to 712 and the mark starts at 736.
    title->setGeometry(flipFrame(52, 12, r - 100, 18, 40));
    if (step.isComplete) {
        auto *check = symbolLabel(QStringLiteral("checkmark.circle.fill"), 16, Theme::successColor(), row);
        check->setObjectName(QStringLiteral("stepCheck"));
        check->setGeometry(flipFrame(r - 24, 12, 16, 16, 40));
    }
    return row;
}

// The card is laid out from the top as a title row, the summary, the sources heading and then the
// source rows. The summary's height t decides where everything below it goes.
QWidget *ResearchView::createResultCard(const ConversationMessage &message, int c, int y)
{
    const QList<ResearchSession::ResearchSource> sources =
        message.sources.value_or(QList<ResearchSession::ResearchSource>());
    const int k = int(sources.size());
    // Only the first maxSourceRows sources get a row, while the heading shows the full count k, so
    // the number can be larger than the rows listed.
    const int s = std::min(k, maxSourceRows);
    const int height = resultCardHeight(message, c);
    // Recovers the summary's height from the card's by removing 170 fixed pixels and 56 for each
    // row. These numbers have to agree with what resultCardHeight adds, or the text is cut off or
    // leaves a hole.
    const int t = height - 56 * s - 170;
    auto *card = new QWidget;
    styleBox(card, QStringLiteral("resultCard"), Theme::bgCard(), Theme::at(Theme::successColor(), 0.3), 1, 20);
    card->setGeometry(0, y, c, height);

    // Created before the card's other children, so they are stacked above this tint.
    auto *band = new GradientView(card);
    band->setColors({Theme::at(Theme::successColor(), 0.05), Qt::transparent});
    band->setPoints(QPointF(0.5, 0), QPointF(0.5, 1));
    band->setCornerRadius(20);
    band->setBottomCornersOnly(true);
    band->setGeometry(flipFrame(0, 0, c, 80, height));

    symbolLabel(QStringLiteral("checkmark.seal.fill"), 20, Theme::successColor(), card)
        ->setGeometry(flipFrame(24, height - 40, 20, 20, height));
    plainLabel(QStringLiteral("Research Summary"), systemFont(14, QFont::DemiBold), Theme::successColor(), card)
        ->setGeometry(flipFrame(50, height - 38, 200, 18, height));

    auto *copy = plainButton(QStringLiteral("copyButton"), card);
    copy->setText(QStringLiteral("Copy"));
    copy->setFont(systemFont(11, QFont::Medium));
    setTextColor(copy, Theme::textMuted());
    // Replaces the sheet from plainButton so that the text colour is set there as well.
    copy->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }")
                            .arg(css(Theme::textMuted())));
    copy->setProperty("identifier", message.content);
    copy->setGeometry(flipFrame(c - 140, height - 42, 50, 24, height));
    // Copied by value because message refers to an entry of the conversation, which may be cleared
    // or replaced before the click.
    const QString summary = message.content;
    connect(copy, &QPushButton::clicked, this, [this, copy, summary] { copyResult(copy, summary); });

    auto *redo = plainButton(QStringLiteral("regenerateButton"), card);
    redo->setText(QStringLiteral(" Redo"));
    redo->setFont(systemFont(11, QFont::Medium));
    Symbols::apply(redo, QStringLiteral("arrow.clockwise"), 12, Theme::textMuted());
    redo->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }")
                            .arg(css(Theme::textMuted())));
    redo->setAccessibleDescription(QStringLiteral("Regenerate"));
    redo->setGeometry(flipFrame(c - 80, height - 42, 60, 24, height));
    connect(redo, &QPushButton::clicked, this, &ResearchView::regenerateClicked);

    auto *text = wrappingLabel(message.content, systemFont(15), Theme::textPrimary(), card);
    text->setObjectName(QStringLiteral("summaryText"));
    // From the top, the summary starts at 60 and ends at 60 + t. The heading follows at t + 74 and
    // the first source row at t + 104.
    text->setGeometry(flipFrame(24, height - t - 60, c - 48, t, height));

    if (k > 0) {
        auto *heading = plainLabel(QStringLiteral("Sources (%1)").arg(k), systemFont(12, QFont::Bold),
                                   Theme::textMuted(), card);
        heading->setObjectName(QStringLiteral("sourcesHeading"));
        heading->setGeometry(flipFrame(24, height - t - 90, 100, 16, height));
    }
    for (int j = 0; j < s; ++j) {
        const ResearchSession::ResearchSource &source = sources.at(j);
        auto *row = new QWidget(card);
        styleBox(row, QStringLiteral("sourceRow"), Theme::bgSecondary(), Qt::transparent, 0, 12);
        row->setProperty("url", source.url);
        // Rows are 46 px high at a 50 px pitch, which leaves 4 px between neighbours.
        row->setGeometry(flipFrame(24, height - t - 100 - 50 * (j + 1), c - 48, 46, height));
        auto *square = new QWidget(row);
        styleBox(square, QStringLiteral("sourceIcon"), Theme::at(Theme::accentPrimary(), 0.2), Qt::transparent, 0, 6);
        square->setGeometry(flipFrame(12, 11, 24, 24, 46));
        symbolLabel(QStringLiteral("globe"), 16, Theme::accentGlow(), square)->setGeometry(flipFrame(4, 4, 16, 16, 24));
        auto *title = lineLabel(source.title, systemFont(12, QFont::Medium), Theme::textPrimary(), row);
        title->setObjectName(QStringLiteral("sourceTitle"));
        // The title ends at c - 86, 6 px before the open button at c - 80. A source that cannot be
        // opened keeps the same width, so the texts line up across rows.
        title->setGeometry(flipFrame(44, 24, c - 130, 16, 46));
        auto *domain = lineLabel(domainOf(source.url), systemFont(10), Theme::accentGlow(), row);
        domain->setObjectName(QStringLiteral("sourceDomain"));
        domain->setGeometry(flipFrame(44, 8, c - 130, 14, 46));
        // Only web pages can be opened; anything else stays text.
        if (isOpenableURL(source.url)) {
            auto *open = plainButton(QStringLiteral("openSourceButton"), row);
            Symbols::apply(open, QStringLiteral("arrow.up.forward"), 14, Theme::textMuted());
            open->setAccessibleName(QStringLiteral("Open"));
            open->setProperty("identifier", source.url);
            open->setGeometry(flipFrame(c - 80, 13, 20, 20, 46));
            const QString url = source.url;
            connect(open, &QPushButton::clicked, this, [this, url] { openURL(url); });
        }
    }
    return card;
}

// Frames here are measured from the top, without flipFrame, since the height is known only once
// the text has been measured.
QWidget *ResearchView::createErrorCard(const ConversationMessage &message, int c, int y)
{
    auto *card = new QWidget;
    styleBox(card, QStringLiteral("errorCard"), Theme::at(systemRed, 0.1), Theme::at(systemRed, 0.3), 1, 16);
    // The message wraps: a failure's reason is read whole, and the card grows to hold it.
    auto *text = new WrappingLabel(message.content, card);
    text->setFont(systemFont(14));
    setTextColor(text, systemRed);
    text->setObjectName(QStringLiteral("errorText"));
    // The font must be set before this, as the wrapped height depends on it. The width has to
    // match the one given to setGeometry below, or the measured lines would not fit.
    const int textHeight = std::max(24, text->heightForWidth(c - 80));
    // Leaves 28 px above and below the text. One short line gives 24 + 56 = 80, and a text 60 px
    // high gives 116.
    const int height = std::max(80, textHeight + 56);
    card->setGeometry(0, y, c, height);
    symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), 24, systemRed, card)->setGeometry(24, 28, 24, 24);
    text->setGeometry(56, 28, c - 80, textHeight);
    return card;
}

// The whole chat is rebuilt, including the chevron that was clicked, and renderChat finishes by
// scrolling to the end.
void ResearchView::toggleProgressExpand()
{
    m_progressStepsExpanded = !m_progressStepsExpanded;
    renderChat();
}

// The text reaches the clipboard even without a sender; only the change of title is skipped then.
void ResearchView::copyResult(QAbstractButton *sender, const QString &summary)
{
    Clipboard::copy(summary);
    if (!sender)
        return;
    const QString previous = sender->text();
    sender->setText(QStringLiteral("Copied!"));
    // Another render can discard the button before the delay is over, so it is held weakly and
    // checked before its title is set.
    QPointer<QAbstractButton> button(sender);
    Scheduler::shared().after(copiedTitleSeconds, [button, previous] {
        if (button)
            button->setText(previous);
    });
}

// The address is tested again here, so the rule holds for every caller and not just for the row's
// button.
void ResearchView::openURL(const QString &url)
{
    if (isOpenableURL(url))
        Workspace::shared().openURL(QUrl(url));
}
