/*
 * Runs one research at a time, from the typed question to the saved answer. submitQuery leads to
 * startResearch, which adds the question and an empty progress card, and then to performResearch,
 * which opens the stream. Stream events grow the card; completion or an error adds a last message
 * and goes through finishResearch, which frees the page for the next question. m_generation ties
 * callbacks to their run, so whatever a cancelled or replaced run still sends is ignored. Stopping
 * and regenerating both cancel first and then change the messages.
 */
#include "research/ResearchView.h"

#include "core/Dispatch.h"
#include "research/ResearchService.h"
#include "research/ResearchStreamDelegate.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QUuid>

namespace {
QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}
} // namespace

// Goes through the input field, so a suggestion gets the same trimming and replacement of a
// running research as a typed question.
void ResearchView::suggestionClicked(const QString &title)
{
    m_inputField->setText(title);
    submitQuery();
}

void ResearchView::submitQuery()
{
    const QString query = m_inputField->text().trimmed();
    if (query.isEmpty())
        return;
    // A new question replaces the running research silently; its card stays as it was.
    if (m_isResearching)
        cancelRunningResearch();
    startResearch(query);
}

// Leaves the messages, the buttons and m_currentProgressMessageId alone; stopResearchClicked
// relies on that id afterwards to mark the card.
void ResearchView::cancelRunningResearch()
{
    // Must come before cancel(), so that a callback fired from within it already counts as
    // outdated.
    ++m_generation;
    m_isResearching = false;
    m_runSessionId.reset();
    if (m_streamingDelegate) {
        m_streamingDelegate->cancel();
        // Released on the next turn: the call may come from inside one of its callbacks.
        std::shared_ptr<ResearchStreamDelegate> old(std::move(m_streamingDelegate));
        Dispatch::main([old] {});
    }
}

void ResearchView::showIdleControls()
{
    m_sendButton->show();
    m_stopButton->hide();
}

// Callers replacing a run must cancel it first, since a call during a running research does
// nothing.
void ResearchView::startResearch(const QString &query)
{
    if (m_isResearching)
        return;
    m_isResearching = true;
    m_progressStepsExpanded = false;
    m_progressSteps.clear();

    if (m_welcomeView)
        m_welcomeView->hide();
    m_sendButton->hide();
    m_stopButton->show();
    m_inputField->clear();
    setPlaceholder(QStringLiteral("Ask a follow-up question..."));

    // Made once per conversation: follow-up questions keep the id and so belong to the same
    // session.
    if (!m_currentSessionId)
        m_currentSessionId = ResearchSession::makeId();
    m_conversationMessages.append(ConversationMessage::user(query));
    const QString progressId = newId();
    m_conversationMessages.append(ConversationMessage::progress(progressId, {}));
    renderChat();
    performResearch(query, progressId);
}

void ResearchView::performResearch(const QString &query, const QString &progressMessageId)
{
    // The new question is already in the list, but contextOf takes only results, so it is not sent
    // twice.
    const QString context = contextOf(m_conversationMessages);
    const NetworkRequest request = ResearchService::pageStreamRequest(query, context);
    if (!ResearchService::isUsableURL(request.url)) {
        m_conversationMessages.append(ConversationMessage::error(QStringLiteral("Configuration error")));
        renderChat();
        // Still needed on this early exit: with m_isResearching left true, startResearch would
        // refuse later questions.
        finishResearch(ConversationMessage::RunEnd::failed);
        return;
    }
    m_currentProgressMessageId = progressMessageId;
    m_currentQuery = query;
    m_runSessionId = m_currentSessionId;

    // Each callback keeps the number of its own run. If run 4 is cancelled the counter becomes 5
    // and the next run gets 6, so late calls carrying 4 do nothing. The QPointer covers a view
    // destroyed in the meantime.
    const int generation = ++m_generation;
    QPointer<ResearchView> self(this);
    auto live = [self, generation] { return self && self->m_generation == generation; };
    auto reader = std::make_unique<ResearchStreamDelegate>();
    reader->onEvent = [self, live](const QJsonObject &event) {
        if (live() && self->m_currentProgressMessageId)
            self->handleStreamEvent(event, *self->m_currentProgressMessageId);
    };
    reader->onComplete = [self, live](const QString &summary, const QList<ResearchSession::ResearchSource> &sources) {
        if (live() && self->m_currentProgressMessageId && self->m_currentQuery)
            self->handleStreamingComplete(summary, sources);
    };
    reader->onError = [self, live](const QString &text) {
        if (!live())
            return;
        self->m_conversationMessages.append(ConversationMessage::error(text));
        self->renderChat();
        self->finishResearch(ConversationMessage::RunEnd::failed);
    };
    // finishResearch does not release the reader, so one from an ended run may still be here. As
    // in cancelRunningResearch, it is destroyed on the next turn, not inside a possible callback.
    if (m_streamingDelegate) {
        std::shared_ptr<ResearchStreamDelegate> old(std::move(m_streamingDelegate));
        old->cancel();
        Dispatch::main([old] {});
    }
    m_streamingDelegate = std::move(reader);
    ResearchService::log(QStringLiteral("🔍 Starting streaming research: ") + query);
    m_streamingDelegate->start(request);
}

// Works on m_progressSteps; the card holds a copy and changes only through replaceProgressMessage.
// An event without a text step_type is ignored whole.
void ResearchView::handleStreamEvent(const QJsonObject &event, const QString &progressMessageId)
{
    const QJsonValue stepType = event.value(QLatin1String("step_type"));
    if (!stepType.isString())
        return;
    const QJsonValue title = event.value(QLatin1String("title"));
    const QJsonValue detail = event.value(QLatin1String("detail"));
    const QJsonValue url = event.value(QLatin1String("url"));
    // A new event means the step before it is over. This happens ahead of the type check, so an
    // unknown type also closes the last step, though it adds none.
    if (!m_progressSteps.isEmpty())
        m_progressSteps.last().isComplete = true;
    const auto type = ProgressStep::typeFromText(stepType.toString());
    if (!type)
        return;
    ProgressStep step;
    step.id = newId();
    step.type = *type;
    step.title = title.isString() ? title.toString() : QString();
    if (detail.isString())
        step.detail = detail.toString();
    if (url.isString())
        step.url = url.toString();
    m_progressSteps.append(step);
    replaceProgressMessage(progressMessageId);
    renderChat();
}

// Rebuilds the message in place, which keeps its position in the chat but drops a run end set
// earlier. markProgressEnded must therefore come after the last rebuild. An unknown id changes
// nothing.
void ResearchView::replaceProgressMessage(const QString &messageId)
{
    for (ConversationMessage &m : m_conversationMessages) {
        if (m.id == messageId) {
            m = ConversationMessage::progress(messageId, m_progressSteps);
            return;
        }
    }
}

void ResearchView::markProgressComplete(const QString &messageId)
{
    for (ProgressStep &step : m_progressSteps)
        step.isComplete = true;
    replaceProgressMessage(messageId);
}

// Leaves the steps as they are, so a stopped or failed card still shows which step was not
// completed.
void ResearchView::markProgressEnded(const QString &messageId, ConversationMessage::RunEnd end)
{
    for (ConversationMessage &m : m_conversationMessages)
        if (m.id == messageId && m.type == ConversationMessage::MessageType::progress)
            m.runEnd = end;
}

void ResearchView::handleStreamingComplete(const QString &summary,
                                           const QList<ResearchSession::ResearchSource> &sources)
{
    if (m_currentProgressMessageId)
        markProgressComplete(*m_currentProgressMessageId);
    // Has to precede saveResearchSession, which takes the last message as the answer to store.
    m_conversationMessages.append(ConversationMessage::result(summary, sources));
    ResearchService::countCompletedResearch();
    saveResearchSession();
    renderChat();
    finishResearch();
}

void ResearchView::saveResearchSession()
{
    // Saved under the session the research started in, never under another conversation's.
    const QString sessionId = m_runSessionId.value_or(QString());
    if (m_runSessionId != m_currentSessionId)
        return;
    const ConversationMessage &result = m_conversationMessages.last();
    QPointer<ResearchView> self(this);
    // Built now rather than in the callback, so a failure notice names this conversation even if
    // another one is open by then.
    const QString title = historyTitle(ResearchService::joinQueries(userQueriesOf(m_conversationMessages)));
    ResearchService::savePageSession(sessionId, userQueriesOf(m_conversationMessages), result.content,
                                     result.sources.value_or(QList<ResearchSession::ResearchSource>()),
                                     [self, title](bool saved, const QString &failure) {
                                         if (!self)
                                             return;
                                         if (saved) {
                                             self->hideSidebarNotice(NoticeCause::save);
                                             self->loadResearchHistory();
                                             return;
                                         }
                                         // The answer is on screen but not kept: the user hears of it.
                                         self->showSidebarNotice(
                                             QStringLiteral("Couldn't save \u201c%1\u201d: %2").arg(title, failure),
                                             NoticeCause::save);
                                     });
}

void ResearchView::finishResearch(ConversationMessage::RunEnd end)
{
    m_isResearching = false;
    showIdleControls();
    setPlaceholder(QStringLiteral("Ask a follow-up question..."));
    if (m_currentProgressMessageId) {
        // Only a run that ended normally gets its steps ticked off; otherwise they stay untouched
        // and the card records how the run ended.
        if (end == ConversationMessage::RunEnd::none)
            markProgressComplete(*m_currentProgressMessageId);
        else
            markProgressEnded(*m_currentProgressMessageId, end);
    }
    renderChat();
    loadResearchHistory();
}

void ResearchView::stopResearchClicked()
{
    if (!m_isResearching)
        return;
    cancelRunningResearch();
    m_conversationMessages.append(
        ConversationMessage::error(QStringLiteral("Research stopped. Edit your query and try again.")));
    showIdleControls();
    setPlaceholder(QStringLiteral("Edit and resubmit, or ask something new..."));
    if (m_currentProgressMessageId)
        markProgressEnded(*m_currentProgressMessageId, ConversationMessage::RunEnd::stopped);
    renderChat();
    QPointer<ResearchView> self(this);
    // Focus waits for the next turn, when the view may be gone or out of a window, hence the
    // checks.
    Dispatch::main([self] {
        if (self && self->window() && self->m_inputField)
            self->m_inputField->setFocus(Qt::OtherFocusReason);
    });
    ResearchService::log(QStringLiteral("🛑 Research stopped by user"));
}

// Asks the last question again. With A, card, answer, B, card, answer, the last question is at 3;
// the list is cut to the first three and startResearch adds B anew, so only A's answer serves as
// context.
void ResearchView::regenerateClicked()
{
    qsizetype last = -1;
    for (qsizetype i = m_conversationMessages.size() - 1; i >= 0; --i) {
        if (m_conversationMessages.at(i).type == ConversationMessage::MessageType::user) {
            last = i;
            break;
        }
    }
    if (last < 0)
        return;
    // A copy, because the resize below destroys the message it comes from.
    const QString question = m_conversationMessages.at(last).content;
    if (m_isResearching)
        cancelRunningResearch();
    m_conversationMessages.resize(last);
    m_progressSteps.clear();
    startResearch(question);
}
