/*
 * Fills the sidebar with past research sessions and handles opening, deleting and starting
 * conversations. loadResearchHistory fetches the list and numbers each request so that late
 * answers cannot overwrite newer ones; renderHistory then rebuilds the sidebar from
 * m_researchSessions, the failure text and the load counters. Opening or clearing a conversation
 * first cancels research in progress, then resets the conversation state, and redraws the list so
 * that the highlight follows m_currentSessionId. Failed deletions appear in a notice at the foot
 * of the sidebar, and layoutSidebarList shortens the list to make room for it.
 */
#include "research/ResearchView.h"

#include "core/Dispatch.h"
#include "core/Scheduler.h"
#include "design/ElidingLabel.h"
#include "design/FocusKeeper.h"
#include "design/Geometry.h"
#include "design/LoadFailureNotice.h"
#include "design/Symbols.h"
#include "research/ResearchService.h"
#include "research/ResearchViewStyle.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

using namespace ResearchViewStyle;
using Theme = ResearchView::Theme;


// Loads may overlap, and their answers may come back in a different order. m_historyLoads counts
// those still open, and m_historyAnswered records that at least one has come back, even if it
// failed.
void ResearchView::loadResearchHistory()
{
    QPointer<ResearchView> self(this);
    const int generation = ++m_historyGeneration;
    // The counter is raised whether or not the second test holds. It must be above zero before
    // renderHistory runs, because that is what selects the loading line.
    if (m_historyLoads++ == 0 && !m_historyAnswered)
        renderHistory();
    ResearchService::loadHistory(
        [self, generation](std::optional<QList<ResearchSession>> sessions, const QString &failure) {
            if (!self)
                return;
            --self->m_historyLoads;
            self->m_historyAnswered = true;
            // A load that was overtaken by a newer one that already arrived changes nothing.
            if (generation >= self->m_appliedHistoryGeneration) {
                // A failure replaces the message but keeps the earlier list and leaves the applied
                // number alone. If load 2 fails and load 1 then succeeds, load 1 is still accepted
                // and clears the message. If load 2 succeeds first, the applied number is 2 and
                // load 1 is ignored.
                self->m_historyFailure = failure;
                if (sessions) {
                    self->m_appliedHistoryGeneration = generation;
                    self->m_researchSessions = *sessions;
                }
            }
            self->renderHistory();
        });
}

// The grouping depends on the current time as well as on the list, so it is worked out on every
// call and not stored.
QList<ResearchView::HistoryGroup> ResearchView::groupSessionsByDate() const
{
    return groupSessionsByDate(m_researchSessions, Scheduler::shared().now());
}

// Everything is rebuilt from the current state, with y running down the container. A single group
// of two sessions and no notice gives 8 + 24 + 2 * 52 + 16 + 20 = 172.
void ResearchView::renderHistory()
{
    QWidget *container = m_historyContainer;
    // Must be created before the old children are discarded, and it lives until the method
    // returns, so it spans the whole rebuild.
    const FocusKeeper keeper(container);
    discardChildren(container);
    const int w = container->width();
    int y = 8;
    // A failed load: instead of the empty state, or above the list kept from before.
    if (!m_historyFailure.isEmpty()) {
        auto *notice = new LoadFailureNotice(container);
        notice->showFailure(m_researchSessions.isEmpty()
                                ? LoadFailureNotice::failedText(QStringLiteral("research history"), m_historyFailure)
                                : LoadFailureNotice::staleText(QStringLiteral("research"), m_historyFailure));
        // The notice wraps, so its height is asked for at the exact width it is given on the next
        // line.
        const int h = notice->heightForWidth(w - 8);
        notice->setGeometry(4, y, w - 8, h);
        // An answer has already arrived by the time a notice is shown, so retrying does not draw
        // the loading line. The notice stays until the new answer redraws the list.
        connect(notice, &LoadFailureNotice::retryRequested, this, [this] { loadResearchHistory(); });
        notice->show();
        y += h + 12;
    }
    const QList<HistoryGroup> groups = groupSessionsByDate();
    for (const HistoryGroup &group : groups) {
        auto *label = plainLabel(group.title.toUpper(), systemFont(10, QFont::Bold), Theme::textMuted(), container);
        label->setObjectName(QStringLiteral("historyGroup"));
        label->setGeometry(8, y, w, 16);
        label->show();
        y += 24;
        for (const ResearchSession &session : group.sessions) {
            createHistoryCard(session, y, w)->show();
            // A card is 48 px high, which leaves 4 px before the next one.
            y += 52;
        }
        y += 16;
    }
    if (groups.isEmpty())
        y = std::max(y, 28);
    else
        y += 20;
    // The loading line appears only until the first answer. After that an empty list shows the
    // empty state even while another load is running. With a failure text neither is drawn, and
    // the notice stands alone.
    if (m_researchSessions.isEmpty() && m_historyFailure.isEmpty() && !m_historyAnswered && m_historyLoads > 0) {
        auto *loading = plainLabel(QStringLiteral("Loading research…"), systemFont(13), Theme::textMuted(), container);
        loading->setObjectName(QStringLiteral("historyLoading"));
        loading->setAlignment(Qt::AlignCenter);
        loading->setGeometry(0, 30, w, 20);
        loading->show();
    } else if (m_researchSessions.isEmpty() && m_historyFailure.isEmpty()) {
        auto *clock = new QLabel(container);
        clock->setObjectName(QStringLiteral("historyEmptySymbol"));
        Symbols::apply(clock, QStringLiteral("clock.arrow.circlepath"), 40, Theme::at(Theme::textMuted(), 0.5));
        clock->setGeometry((w - 40) / 2, 60, 40, 40);
        clock->show();
        auto *empty = plainLabel(QStringLiteral("No research yet"), systemFont(13), Theme::textMuted(), container);
        empty->setObjectName(QStringLiteral("historyEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setGeometry(0, 30, w, 20);
        empty->show();
    }
    // Filling at least the scroll view's height leaves room for the placeholders, which do not
    // advance y.
    container->resize(w, std::max(y, m_historyScrollView->height()));
}

// The open and delete buttons lie side by side without overlapping. With w = 276 the card is 268
// wide, the open button covers 0 to 236 and the trash button 240 to 260.
QWidget *ResearchView::createHistoryCard(const ResearchSession &session, int y, int w)
{
    const bool current = m_currentSessionId && *m_currentSessionId == session.id;
    auto *card = new QWidget(m_historyContainer);
    card->setObjectName(QStringLiteral("historyCard"));
    card->setProperty("sessionId", session.id);
    card->setProperty("isCurrent", current);
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setStyleSheet(QStringLiteral("#historyCard { background-color: %1; border-radius: 10px; }")
                            .arg(current ? css(Theme::bgCard()) : QStringLiteral("transparent")));
    card->setGeometry(4, y, w - 8, 48);

    auto *icon = new QWidget(card);
    icon->setObjectName(QStringLiteral("historyIcon"));
    icon->setAttribute(Qt::WA_StyledBackground, true);
    icon->setStyleSheet(QStringLiteral("#historyIcon { background-color: %1; border-radius: 8px; }")
                            .arg(css(Theme::at(Theme::accentPrimary(), 0.15))));
    icon->setGeometry(flipFrame(8, 10, 28, 28, 48));
    auto *sparkles = new QLabel(icon);
    Symbols::apply(sparkles, QStringLiteral("sparkles"), 16, Theme::accentGlow());
    sparkles->setGeometry(flipFrame(6, 6, 16, 16, 28));

    // Wide letters may still overrun the card after the character cut: the rest ends in "…".
    auto *title = new ElidingLabel(card);
    title->setFont(systemFont(13));
    setTextColor(title, current ? Theme::textPrimary() : Theme::textSecondary());
    title->setText(historyTitle(session.query));
    title->setObjectName(QStringLiteral("historyTitle"));
    title->setGeometry(flipFrame(44, 15, w - 90, 18, 48));

    // The handlers keep a copy of the id and not a reference to the session, since the list can be
    // replaced while the card is on screen.
    const QString id = session.id;
    // Created after the icon and title, so this transparent button lies above them and takes
    // clicks over that whole area.
    auto *open = new QPushButton(card);
    open->setObjectName(QStringLiteral("historyOpenButton"));
    open->setFlat(true);
    open->setCursor(Qt::PointingHandCursor);
    open->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    open->setProperty("sessionId", id);
    // The button has no text of its own, so assistive tools get the full query and not the
    // shortened title.
    open->setAccessibleName(session.query);
    open->setGeometry(flipFrame(0, 0, w - 40, 48, 48));
    connect(open, &QPushButton::clicked, this, [this, id] { historyCardClicked(id); });

    auto *trash = new QPushButton(card);
    trash->setObjectName(QStringLiteral("historyDeleteButton"));
    trash->setFlat(true);
    trash->setCursor(Qt::PointingHandCursor);
    trash->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    Symbols::apply(trash, QStringLiteral("trash"), 14, Theme::at(Theme::textMuted(), 0.5));
    trash->setAccessibleName(QStringLiteral("Delete"));
    trash->setAccessibleDescription(QStringLiteral("Delete"));
    trash->setToolTip(QStringLiteral("Delete research"));
    trash->setProperty("sessionId", id);
    trash->setGeometry(flipFrame(w - 36, 14, 20, 20, 48));
    connect(trash, &QPushButton::clicked, this, [this, id] { deleteHistoryItem(id); });
    return card;
}

// The id is looked up in the current list. An id that is no longer there does nothing.
void ResearchView::historyCardClicked(const QString &sessionId)
{
    if (sessionId.isEmpty())
        return;
    for (const ResearchSession &session : std::as_const(m_researchSessions)) {
        if (session.id == sessionId) {
            loadSession(session);
            return;
        }
    }
}

// The session may be an element of m_researchSessions, as it is when a card is clicked. Nothing
// here may change that list before messagesOfSession has read from it.
void ResearchView::loadSession(const ResearchSession &session)
{
    // The conversation on screen already is this session: reopening it changes nothing.
    if (m_currentSessionId == session.id && !m_conversationMessages.isEmpty())
        return;
    // Cancelling comes before the reset, while the state of the running exchange is still in
    // place.
    if (m_isResearching) {
        cancelRunningResearch();
        showIdleControls();
    }
    m_conversationMessages.clear();
    m_progressSteps.clear();
    m_currentProgressMessageId.reset();
    m_currentQuery.reset();
    // Must be set before renderHistory, which compares it with each session to mark the current
    // card.
    m_currentSessionId = session.id;
    if (m_welcomeView)
        m_welcomeView->hide();
    m_conversationMessages = messagesOfSession(session);
    renderChat();
    renderHistory();
}

// The session leaves the list only after the service confirms the deletion, so a failure has
// nothing to restore.
void ResearchView::deleteHistoryItem(const QString &sessionId)
{
    if (sessionId.isEmpty())
        return;
    QPointer<ResearchView> self(this);
    ResearchService::deleteSession(sessionId, [self, sessionId](bool deleted, const QString &outcome) {
        if (!self)
            return;
        if (!deleted) {
            ResearchService::log(QStringLiteral("❌ Delete failed: ") + outcome);
            // The title is looked up when the answer arrives, and it stays empty if the session
            // has left the list in the meantime.
            QString title;
            for (const ResearchSession &s : std::as_const(self->m_researchSessions))
                if (s.id == sessionId)
                    title = historyTitle(s.query);
            self->showSidebarNotice(QStringLiteral("Couldn't delete \u201c%1\u201d: %2").arg(title, outcome),
                                    NoticeCause::deletion);
            return;
        }
        // A successful deletion removes an earlier deletion notice but leaves notices with another
        // cause alone.
        self->hideSidebarNotice(NoticeCause::deletion);
        // Removed before clearConversation, which redraws the history itself and would otherwise
        // draw the deleted session again.
        self->m_researchSessions.removeIf([&](const ResearchSession &s) { return s.id == sessionId; });
        if (self->m_currentSessionId == sessionId) {
            self->clearConversation();
            self->showWelcomeState();
        }
        // Needed when the deleted session was not the open one, since clearConversation has not
        // run in that case.
        self->renderHistory();
    });
}

void ResearchView::newChatClicked()
{
    clearConversation();
    showWelcomeState();
}

// Brings back the welcome view and drops the current session, but leaves showWelcomeState to the
// callers, which call it straight afterwards.
void ResearchView::clearConversation()
{
    // The running exchange belongs to the conversation being cleared.
    if (m_isResearching) {
        cancelRunningResearch();
        showIdleControls();
    }
    m_conversationMessages.clear();
    m_progressSteps.clear();
    m_currentProgressMessageId.reset();
    m_currentQuery.reset();
    discardChildren(m_chatContainer);
    if (m_welcomeView)
        m_welcomeView->show();
    // Has to come before the redraw below, so that no card is still marked as current.
    m_currentSessionId.reset();
    setPlaceholder(QStringLiteral("What would you like to research?"));
    renderHistory();
}

// The notice takes its space from the bottom of the list, so the top edge stays put. With H = 700
// the list is 491 high without a notice and 427 with one, and starts at 197 either way. The clamp
// to zero covers windows too short for both.
void ResearchView::layoutSidebarList()
{
    const int H = height();
    // isHidden reports only the notice's own state. isVisible would also be false while a parent
    // is hidden, and the space would then be missing once the sidebar appears.
    const bool notice = m_sidebarNotice && !m_sidebarNotice->isHidden();
    const int foot = notice ? 64 : 0;
    m_historyScrollView->setGeometry(flipFrame(12, 12 + foot, 276, std::max(0, H - 209 - foot), H));
    if (m_sidebarNotice)
        m_sidebarNotice->setGeometry(flipFrame(12, 10, 276, 56, H));
}

// The box is built on first use and then reused, so later calls change only its text and cause. A
// new notice replaces the one on show.
void ResearchView::showSidebarNotice(const QString &text, NoticeCause cause)
{
    m_sidebarNoticeCause = cause;
    if (!m_sidebarNotice) {
        auto *box = new QWidget(m_sidebarView);
        box->setObjectName(QStringLiteral("sidebarNotice"));
        box->setAttribute(Qt::WA_StyledBackground);
        // HexArgb keeps the alpha in the colour name; the default form would drop it and make the
        // tint opaque.
        box->setStyleSheet(QStringLiteral("#sidebarNotice { background: %1; border: 1px solid %2; border-radius: 10px; }")
                               .arg(Theme::at(QColor(255, 59, 48), 0.12).name(QColor::HexArgb),
                                    Theme::at(QColor(255, 59, 48), 0.4).name(QColor::HexArgb)));
        auto *label = new QLabel(box);
        label->setObjectName(QStringLiteral("sidebarNoticeText"));
        // The text contains the query and the service's message, and plain format keeps markup in
        // them from being interpreted.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setFont(systemFont(12));
        setTextColor(label, QColor(255, 59, 48));
        label->setGeometry(10, 4, 276 - 44, 48);
        auto *close = new QPushButton(box);
        close->setObjectName(QStringLiteral("sidebarNoticeClose"));
        close->setFlat(true);
        close->setCursor(Qt::PointingHandCursor);
        close->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
        Symbols::apply(close, QStringLiteral("xmark"), 12, Theme::textMuted());
        close->setAccessibleName(QStringLiteral("Dismiss"));
        close->setGeometry(276 - 30, 16, 24, 24);
        connect(close, &QPushButton::clicked, this, [this] { hideSidebarNotice(); });
        m_sidebarNotice = box;
    }
    // Found by object name, which must match the one set when the box was built.
    auto *label = m_sidebarNotice->findChild<QLabel *>(QStringLiteral("sidebarNoticeText"));
    label->setText(text);
    // The label has a fixed height of 48, so the tooltip carries whatever does not fit.
    label->setToolTip(text);
    m_sidebarNotice->show();
    m_sidebarNotice->raise();
    // Must follow show(), because the layout reserves space only for a notice that is not hidden.
    layoutSidebarList();
}

// The cause is not reset on hiding, and that does no harm: the overload below returns early when
// the notice is already hidden.
void ResearchView::hideSidebarNotice(NoticeCause cause)
{
    if (m_sidebarNoticeCause == cause)
        hideSidebarNotice();
}

// Hides the notice whatever its cause, as the close button needs. The list is laid out again after
// hiding, so it gets back the 64 px.
void ResearchView::hideSidebarNotice()
{
    if (!m_sidebarNotice || m_sidebarNotice->isHidden())
        return;
    m_sidebarNotice->hide();
    layoutSidebarList();
}
