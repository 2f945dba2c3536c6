#include "voice/StreamingRequestManager.h"

#include "core/Logger.h"
#include "core/GraphemeText.h"
#include "core/ConsoleLine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {
const QString source = QStringLiteral("Streaming");

// Recorded before the paste's waiter marks the request complete.
void recordPasteOutcome(StreamingRequest &request, const DeferredPaste::Outcome &outcome)
{
    request.setPasting(false);
    if (request.isCancelled())
        return;
    switch (outcome.landing) {
    case DeferredPaste::Landing::landed:
        request.addLanded(outcome.kept);
        break;
    case DeferredPaste::Landing::notLanded:
        if (outcome.offClipboard)
            request.markNotLanded(outcome.kept, outcome.sent, outcome.status);
        else
            request.markOnClipboard(outcome.kept, outcome.sent, outcome.status);
        break;
    case DeferredPaste::Landing::unseen:
        request.markPastedUnchecked();
        break;
    case DeferredPaste::Landing::unread:
        // The paste marks its request itself, a typed action's as well.
    case DeferredPaste::Landing::abandoned:
        break;
    }
}
} // namespace

StreamingRequestManager::StreamingRequestManager()
    : m_tickEpoch(Scheduler::shared().uptime())
    , m_ownPasteQueue(std::make_unique<PasteQueue>())
    , m_pasteQueue(*m_ownPasteQueue)
{
}

StreamingRequestManager::StreamingRequestManager(PasteQueue &pastes)
    : m_tickEpoch(Scheduler::shared().uptime())
    , m_pasteQueue(pastes)
{
}

StreamingRequestManager::~StreamingRequestManager()
{
    // A paste still waiting for the main loop (which is here) is let go.
    m_quitting.releaseAll();
    {
        std::lock_guard lock(m_tickMutex);
        if (m_processingTimer)
            m_processingTimer->invalidate();
    }
    {
        std::lock_guard lock(m_aliveMutex);
        m_alive.reset();
    }
}

StreamingRequestManager &StreamingRequestManager::shared()
{
    // Lives for the whole process; never destroyed behind running queues at exit.
    static auto *manager = new StreamingRequestManager(PasteQueue::shared());
    return *manager;
}

std::shared_ptr<CursorContext> StreamingRequestManager::captureCursorContext(Accessibility &accessibility, quint32 keyDownTime)
{
    return CursorContext::capture(accessibility, keyDownTime);
}

std::shared_ptr<StreamingRequest> StreamingRequestManager::createRequest(std::shared_ptr<CursorContext> context)
{
    auto request = std::make_shared<StreamingRequest>(std::move(context));
    std::weak_ptr<int> alive = m_alive;
    request->setOnStateChange([this, alive] {
        if (!alive.lock())
            return;
        // A paste, an action or a batch that ended, a cancel: a later answer may go on now.
        notifyTurns();
        notifyRequestsChanged();
    });
    m_requestQueue.sync([&] { m_activeRequests.insert(request->id, request); });
    Logger::shared().log(source, LogLevel::info,
        "Created request " + request->id.toString(QUuid::WithoutBraces).left(8) + " for "
            + request->cursorContext->appName);
    notifyRequestsChanged();
    return request;
}

std::shared_ptr<StreamingRequest> StreamingRequestManager::getRequest(const QUuid &id) const
{
    std::shared_ptr<StreamingRequest> found;
    m_requestQueue.sync([&] { found = m_activeRequests.value(id); });
    return found;
}

void StreamingRequestManager::addChunk(const QString &chunk, const QUuid &id)
{
    auto request = getRequest(id);
    if (!request) {
        Logger::shared().log(source, LogLevel::warning,
            "Request " + id.toString(QUuid::WithoutBraces) + " not found!");
        return;
    }
    request->addChunk(chunk);
    processChunksForRequest(request, false);
    // Text left behind by the thresholds (or behind a waiting batch) is picked up by the tick.
    if (request->hasPendingChunks())
        ensureTicking();
}

void StreamingRequestManager::ensureTicking()
{
    std::lock_guard lock(m_tickMutex);
    if (m_processingTimer && m_processingTimer->isValid())
        return;
    // Ticks keep one phase for the life of the manager, as if the timer had never stopped.
    const double now = Scheduler::shared().uptime();
    const double next = m_tickEpoch + (std::floor((now - m_tickEpoch) / tickInterval + 1e-6) + 1) * tickInterval;
    std::weak_ptr<int> alive = m_alive;
    auto first = std::make_shared<Timer>();
    *first = Scheduler::shared().after(next - now, [this, alive, first] {
        if (!alive.lock())
            return;
        {
            std::lock_guard lock(m_tickMutex);
            if (m_processingTimer != *first)
                return;
            m_processingTimer = Scheduler::shared().every(tickInterval, [this, alive] {
                if (alive.lock())
                    processPendingChunks();
            });
        }
        first->reset();
        processPendingChunks();
    });
    m_processingTimer = *first;
}

bool StreamingRequestManager::isTicking() const
{
    std::lock_guard lock(m_tickMutex);
    return m_processingTimer && m_processingTimer->isValid();
}

void StreamingRequestManager::processPendingChunks()
{
    QList<std::shared_ptr<StreamingRequest>> snapshot;
    m_requestQueue.sync([&] { snapshot = m_activeRequests.values(); });
    for (const auto &request : snapshot)
        if (request->hasPendingChunks())
            processChunksForRequest(request, false);
    // Stops when nothing waits. A chunk added before this check keeps the tick; one added after
    // it finds the tick stopped and starts it again (both sides hold the tick lock).
    std::lock_guard lock(m_tickMutex);
    m_requestQueue.sync([&] { snapshot = m_activeRequests.values(); });
    for (const auto &request : snapshot)
        if (request->hasPendingChunks() && !request->isCancelled())
            return;
    if (m_processingTimer)
        m_processingTimer->invalidate();
    m_processingTimer.reset();
}

void StreamingRequestManager::processChunksForRequest(const std::shared_ptr<StreamingRequest> &request, bool force)
{
    if (request->isCancelled() || m_stopped) {
        request->takePendingChunks();
        return;
    }
    bool waits = false;
    m_requestQueue.sync([&] {
        if (request->hasPendingChunks())
            claimField(request);
        overtakeEarlier(request->id, false);
        waits = waitsForTurn(request->id);
        if (waits)
            return;
        const double now = Scheduler::shared().uptime();
        const auto last = m_lastPasteTime.constFind(request->id);
        const double elapsed = last == m_lastPasteTime.constEnd() ? 1e9 : now - *last;
        const int pending = request->pendingCharCount();
        if (!force) {
            if (request->cursorContext->isLikelyWebEditor()) {
                if (elapsed < webPasteInterval && pending < webBatchCharacters)
                    return;
            } else if (elapsed < minPasteInterval && pending < nativeBatchCharacters) {
                return;
            }
        }
        // One batch waits per request at most; it takes all the text pending when it starts.
        if (m_batchQueued.contains(request->id) || !request->hasPendingChunks())
            return;
        m_batchQueued.insert(request->id);
        m_lastPasteTime.insert(request->id, now);
        ++m_batchesInFlight;
        std::weak_ptr<int> alive = m_alive;
        m_typingQueue.async([this, alive, request] {
            if (alive.lock()) {
                QStringList pieces;
                m_requestQueue.sync([&] {
                    m_batchQueued.remove(request->id);
                    pieces = request->takePendingChunks();
                    m_currentlyTypingRequestId = request->id;
                });
                if (!pieces.isEmpty() && !request->isCancelled() && !m_stopped) {
                    goAfterEarlierAnswers(request);
                    activateAndType(pieces, request);
                }
                m_requestQueue.sync([&] { m_currentlyTypingRequestId.reset(); });
                notifyTurns();
            }
            --m_batchesInFlight;
        });
    });
    showWaiting(request, waits);
}

// On the typing thread: an insertion is a round trip to the target application, which may be
// slow or hung, so it never runs on (or waits for) the main thread.
void StreamingRequestManager::activateAndType(const QStringList &pieces, const std::shared_ptr<StreamingRequest> &request)
{
    // A batch taken before the user cancelled (or before the quit began) is dropped as well.
    if (request->isCancelled() || m_stopped)
        return;
    const auto &context = request->cursorContext;
    // Once text of the request waits for the paste, the rest follows it there, so the answer keeps
    // its order. A later answer has gone on after this one: its rest is held for the clipboard.
    bool deferring = false;
    m_requestQueue.sync([&] {
        deferring = hasDeferredTextLocked(request->id) || m_overtaken.contains(request->id);
    });
    // After a write that could not be seen, or one the field kept only part of, nothing more goes
    // into the field: the whole answer is put on the clipboard at the end.
    if (request->isUnseen() || request->fieldKeptLess())
        return;
    // After a paste its application has not read, the rest follows that text on the clipboard.
    deferring = deferring || request->isUnread();
    qsizetype size = 0;
    for (const QString &piece : pieces)
        size += piece.size();
    if (context->isLikelyWebEditor() || deferring || size > maxAccessibilityBatch) {
        deferText(request->id, request, pieces);
        if (!context->focusedElement)
            pasteWhenQuiet(request);
        return;
    }
    const QString text = pieces.join(QString());
    switch (context->insert(text)) {
    case CursorContext::Insert::written:
        request->addLanded(GraphemeText::count(text));
        break;
    case CursorContext::Insert::failed:
        deferText(request->id, request, pieces);
        if (!context->focusedElement)
            pasteWhenQuiet(request);
        break;
    case CursorContext::Insert::unseen:
        request->markUnseen();
        break;
    case CursorContext::Insert::keptLess:
        request->markFieldKeptLess(context->lostCharacters());
        break;
    }
}

void StreamingRequestManager::pasteWhenQuiet(const std::shared_ptr<StreamingRequest> &request)
{
    bool watched = false;
    m_requestQueue.sync([&] {
        watched = m_quietWatched.contains(request->id);
        m_quietWatched.insert(request->id);
    });
    if (watched)
        return;
    std::weak_ptr<int> alive = m_alive;
    std::weak_ptr<StreamingRequest> weak = request;
    Scheduler::shared().after(quietBeforePaste, [this, alive, weak] {
        if (alive.lock())
            quietCheck(weak);
    });
}

void StreamingRequestManager::quietCheck(const std::weak_ptr<StreamingRequest> &weak)
{
    const auto request = weak.lock();
    if (!request)
        return;
    const QUuid id = request->id;
    double quietIn = 0;
    bool paste = false;
    int handed = 0;
    m_requestQueue.sync([&] {
        m_quietWatched.remove(id);
        // Ending, overtaken or stopped, the request's own road pastes (or drops) what is held.
        if (!m_activeRequests.contains(id) || m_completing.contains(id) || m_quietPastes.contains(id)
            || m_overtaken.contains(id) || !hasDeferredTextLocked(id) || request->isCancelled() || m_stopped)
            return;
        // Still at work: a batch, an action or a paste of its own.
        const QDateTime now = Scheduler::shared().now();
        const QDateTime last = request->lastEventAt().value_or(request->cursorContext->capturedAt);
        const double quiet = last.msecsTo(now) / 1000.0;
        if (quiet < quietBeforePaste || m_batchQueued.contains(id) || m_currentlyTypingRequestId == id
            || request->hasPendingChunks() || request->actionsRunning() > 0 || request->isPasting()) {
            quietIn = std::max(quietBeforePaste - quiet, tickInterval);
            m_quietWatched.insert(id);
            return;
        }
        m_quietPastes.insert(id);
        // Nothing pending nor being typed: all of the text so far is what is held.
        handed = request->characterCount();
        paste = true;
    });
    std::weak_ptr<int> alive = m_alive;
    if (quietIn > 0) {
        Scheduler::shared().after(quietIn, [this, alive, weak] {
            if (alive.lock())
                quietCheck(weak);
        });
        return;
    }
    if (!paste)
        return;
    printLine("📋 The reply for " + request->cursorContext->appName + " is quiet: what it held goes in now");
    m_quietQueue.async([this, alive, request, handed] {
        if (!alive.lock())
            return;
        flushDeferredPaste(request);
        request->markPastedWhileQuiet(handed);
        m_requestQueue.sync([&] { m_quietPastes.remove(request->id); });
        notifyTurns();
    });
}

void StreamingRequestManager::waitForQuietPaste(const QUuid &id)
{
    // The quiet paste waits for the main loop: the main thread never waits for it.
    if (Dispatch::isMainThread())
        return;
    for (;;) {
        bool quiet = false;
        m_requestQueue.sync([&] { quiet = m_quietPastes.contains(id); });
        if (!quiet)
            return;
        // Ends with the paste's task (queued just after it was marked).
        m_quietQueue.sync([] {});
        std::this_thread::yield();
    }
}

void StreamingRequestManager::claimField(const std::shared_ptr<StreamingRequest> &request)
{
    if (m_landingOrder.contains(request->id))
        return;
    // Before the requests into the same window made after it that have put nothing there yet:
    // they go in after it, as the user asked them. One that has begun landing is not cut into.
    // Requests into other windows have no say in this window's order.
    const CursorContext &target = *request->cursorContext;
    const QDateTime made = target.capturedAt;
    qsizetype at = m_landingOrder.size();
    for (qsizetype i = m_landingOrder.size() - 1; i >= 0; --i) {
        const QUuid &other = m_landingOrder.at(i);
        const auto later = m_activeRequests.value(other);
        if (later && !sameTarget(target, *later->cursorContext))
            continue;
        if (!later || later->cursorContext->capturedAt <= made || m_started.contains(other) || m_landed.contains(other)
            || m_batchQueued.contains(other) || m_currentlyTypingRequestId == other || later->actionsRan() > 0)
            break;
        at = i;
    }
    m_landingOrder.insert(at, request->id);
}

bool StreamingRequestManager::sameTarget(const CursorContext &a, const CursorContext &b)
{
    // One line per window, whether a capture found the field or only the window (the application
    // did not answer in time): both write into what the window shows.
    if (a.windowNumber != 0 && b.windowNumber != 0)
        return a.processId == b.processId && a.windowNumber == b.windowNumber;
    // Without window ids (no window manager tells them) the fields compare, else the application.
    if (a.focusedElement && b.focusedElement)
        return a.accessibility().isSameElement(a.focusedElement, b.focusedElement);
    return a.processId != 0 && a.processId == b.processId;
}

bool StreamingRequestManager::waitsForTurn(const QUuid &id) const
{
    if (m_stopped)
        return false;
    const qsizetype at = m_landingOrder.indexOf(id);
    if (at <= 0)
        return false;
    const auto request = m_activeRequests.value(id);
    if (!request)
        return false;
    for (qsizetype i = 0; i < at; ++i) {
        const QUuid &before = m_landingOrder.at(i);
        if (m_landed.contains(before) || m_overtaken.contains(before))
            continue;
        const auto earlier = m_activeRequests.value(before);
        if (earlier && !earlier->isCancelled() && sameTarget(*request->cursorContext, *earlier->cursorContext))
            return true;
    }
    return false;
}

std::optional<QDateTime> StreamingRequestManager::overtakeEarlier(const QUuid &id, bool all)
{
    if (m_stopped)
        return std::nullopt;
    const qsizetype at = m_landingOrder.indexOf(id);
    const auto request = m_activeRequests.value(id);
    if (at <= 0 || !request)
        return std::nullopt;
    std::optional<QDateTime> silentAt;
    const auto &context = request->cursorContext;
    const QDateTime now = Scheduler::shared().now();
    for (qsizetype i = 0; i < at; ++i) {
        const QUuid &before = m_landingOrder.at(i);
        const auto earlier = m_activeRequests.value(before);
        if (!earlier || earlier->isCancelled() || m_landed.contains(before) || m_overtaken.contains(before)
            || !sameTarget(*context, *earlier->cursorContext))
            continue;
        if (!all) {
            // Still at work: finishing, pasting, typing, carrying out an action or with text
            // waiting to be typed.
            if (m_completing.contains(before) || earlier->isPasting() || m_currentlyTypingRequestId == before
                || m_batchQueued.contains(before) || earlier->hasPendingChunks() || earlier->actionsRunning() > 0
                || earlier->isWaitingForEarlier())
                continue;
            // Silence is counted from whatever the reply did last (its turn coming included): a
            // reply that sends only actions, or sends its text far apart between them, is not
            // silent while they come, nor while it waited for its own turn.
            const QDateTime last = earlier->lastEventAt().value_or(earlier->cursorContext->capturedAt);
            const QDateTime silent = last.addMSecs(qint64(silenceBeforeOvertaking * 1000));
            if (silent > now) {
                if (!silentAt || silent < *silentAt)
                    silentAt = silent;
                continue;
            }
        }
        m_overtaken.insert(before);
        // What its actions would still type goes with the rest of it to the clipboard, in order.
        std::weak_ptr<int> alive = m_alive;
        earlier->markOvertaken([this, alive, before](const QString &text) {
            if (!alive.lock())
                return;
            const int characters = GraphemeText::count(text);
            m_requestQueue.sync([&] {
                if (m_activeRequests.contains(before))
                    m_deferredPasteBuffer[before].append(text, characters);
            });
        });
        // The later answer goes in where the earlier one's typed text ends (the field's own caret
        // when part of it waits for a paste).
        const bool typedOnly = !hasDeferredTextLocked(before);
        m_landings.push_back({earlier->cursorContext, now, std::nullopt, typedOnly ? earlier->cursorContext : nullptr,
            typedOnly});
        Logger::shared().log(source, LogLevel::warning,
            "Request " + id.toString(QUuid::WithoutBraces).left(8) + " goes on after "
                + before.toString(QUuid::WithoutBraces).left(8)
                + (all ? ", which it waited for too long" : ", which stopped sending"));
    }
    return silentAt;
}

void StreamingRequestManager::goAfterEarlierAnswers(const std::shared_ptr<StreamingRequest> &request)
{
    bool first = false;
    bool rebase = false;
    std::optional<int> caret;
    m_requestQueue.sync([&] {
        if (m_started.contains(request->id))
            return;
        m_started.insert(request->id);
        first = true;
        // The answer into this window that landed last, if it was still landing at this request's
        // key-down (or came later): the caret captured then does not know where it ended.
        const auto &context = request->cursorContext;
        for (auto it = m_landings.rbegin(); it != m_landings.rend(); ++it) {
            if (!it->target || !sameTarget(*it->target, *context))
                continue;
            if (it->landedAt >= context->capturedAt)
                if (const auto place = placeAfter(*it, *context)) {
                    rebase = true;
                    caret = *place;
                }
            break;
        }
    });
    if (!first || !rebase)
        return;
    request->cursorContext->cursorIndexUTF16 = caret;
    if (!caret)
        printLine("📍 An earlier answer landed in " + request->cursorContext->appName
            + " since this one's key-down: it goes in at the field's caret as it is now");
}

std::optional<std::optional<int>> StreamingRequestManager::placeAfter(const Landing &landing, const CursorContext &context)
{
    const CursorContext &earlier = *landing.target;
    const bool sameField = earlier.focusedElement && context.focusedElement
        && context.accessibility().isSameElement(earlier.focusedElement, context.focusedElement);
    const std::optional<int> endCaret = landing.caretOf ? landing.caretOf->cursorIndexUTF16 : landing.endCaret;
    if (sameField)
        return std::optional<std::optional<int>>(std::in_place, endCaret);
    // Written by offset into another field of the window only: this field did not change.
    if (earlier.focusedElement && landing.typedOnly && endCaret)
        return std::nullopt;
    // Pasted, typed by its actions, or into a field its capture did not find: where it ended is
    // the field's caret now, read when this answer begins.
    return std::optional<std::optional<int>>(std::in_place, std::nullopt);
}

void StreamingRequestManager::markLanded(const std::shared_ptr<StreamingRequest> &request, bool typedOnly)
{
    std::deque<Landing> dropped; // released after the queue, as in removeRequest
    m_requestQueue.sync([&] {
        m_landed.insert(request->id, typedOnly);
        // Only an answer that put something into its field moves the place of the ones after it.
        if (!m_landingOrder.contains(request->id) || request->isCancelled())
            return;
        const auto &context = request->cursorContext;
        m_landings.push_back({context, Scheduler::shared().now(), typedOnly ? context->cursorIndexUTF16 : std::nullopt,
            nullptr, typedOnly});
        constexpr size_t keptLandings = 32;
        while (m_landings.size() > keptLandings) {
            dropped.push_back(std::move(m_landings.front()));
            m_landings.pop_front();
        }
    });
    notifyTurns();
}

void StreamingRequestManager::notifyTurns()
{
    {
        std::lock_guard lock(m_turnsMutex);
    }
    m_turnsChanged.notify_all();
}

void StreamingRequestManager::showWaiting(const std::shared_ptr<StreamingRequest> &request, bool waiting)
{
    if (!request->setWaitingForEarlier(waiting))
        return;
    std::weak_ptr<int> alive = m_alive;
    Dispatch::main([this, alive, id = request->id, app = request->cursorContext->appName, waiting] {
        if (alive.lock() && m_onWaiting)
            m_onWaiting(id, app, waiting);
    });
}

void StreamingRequestManager::setOnWaiting(std::function<void(const QUuid &, const QString &, bool)> callback)
{
    m_onWaiting = std::move(callback);
}

void StreamingRequestManager::waitForTurn(const QUuid &id)
{
    // Woken by whatever can let this request go on (an earlier answer landing, ending a paste, an
    // action or a batch, being cancelled or removed), and by one timer set for the moment an idle
    // earlier answer will have been silent long enough, or for the bound.
    std::optional<QDateTime> silentAt;
    const auto free = [&] {
        bool waits = false;
        m_requestQueue.sync([&] {
            silentAt = overtakeEarlier(id, false);
            waits = waitsForTurn(id);
        });
        return !waits;
    };
    const auto scheduler = Scheduler::shared();
    const double deadline = scheduler.uptime() + predecessorWait;
    const auto request = getRequest(id);
    std::weak_ptr<int> alive = m_alive;
    Timer wake;
    std::unique_lock lock(m_turnsMutex);
    while (!free()) {
        if (request)
            showWaiting(request, true);
        const double left = deadline - scheduler.uptime();
        if (left <= 0) {
            Logger::shared().log(source, LogLevel::warning,
                "Request " + id.toString(QUuid::WithoutBraces).left(8) + " stopped waiting for the answer before it");
            m_requestQueue.sync([&] { overtakeEarlier(id, true); });
            break;
        }
        const double untilSilent = silentAt ? scheduler.now().msecsTo(*silentAt) / 1000.0 : left;
        if (wake)
            wake->invalidate();
        wake = scheduler.after(std::clamp(untilSilent, 0.0, left), [this, alive] {
            if (alive.lock())
                notifyTurns();
        });
        // The timer fires on the main thread, which never waits for this one: it gets the lock
        // once this thread waits. The bound holds even if no clock moves it.
        m_turnsChanged.wait_for(lock, std::chrono::duration<double>(predecessorWait));
    }
    if (wake)
        wake->invalidate();
    if (request)
        showWaiting(request, false);
}

void StreamingRequestManager::stopTyping(std::function<void()> settled)
{
    m_stopped = true;
    QList<std::shared_ptr<StreamingRequest>> requests;
    m_requestQueue.sync([&] {
        for (const auto &r : std::as_const(m_activeRequests)) {
            r->takePendingChunks();
            requests.append(r);
        }
        m_deferredPasteBuffer.clear();
    });
    // Every answer is stopped as its Stop would stop it: a paste of it under way serves its
    // application an empty text from now on.
    for (const auto &r : std::as_const(requests))
        r->cancel();
    notifyTurns();
    // Whoever waits for the main loop is let go: the loop may be taking its last turns.
    m_quitting.releaseAll();
    // Pastes not begun yet are dropped; whoever waits for them is let go.
    auto stopPastes = [this, alive = std::weak_ptr<int>(m_alive), settled = std::move(settled)]() mutable {
        if (alive.lock())
            m_pasteQueue.stop(std::move(settled));
        else if (settled)
            settled();
    };
    if (Dispatch::isMainThread())
        stopPastes();
    else
        Dispatch::main(std::move(stopPastes));
}

void StreamingRequestManager::deferText(
    const QUuid &id, const std::shared_ptr<StreamingRequest> &request, const QStringList &pieces)
{
    // Counted before the queue is taken: its other users do not wait on a long piece's count.
    QList<int> counts;
    counts.reserve(pieces.size());
    for (const QString &piece : pieces)
        counts.append(GraphemeText::count(piece));
    m_requestQueue.sync([&] {
        if (request->isCancelled())
            return;
        GrowingText &deferred = m_deferredPasteBuffer[id];
        for (qsizetype i = 0; i < pieces.size(); ++i)
            deferred.append(pieces.at(i), counts.at(i));
    });
}

QString StreamingRequestManager::deferredText(const QUuid &id) const
{
    GrowingText text;
    m_requestQueue.sync([&] { text = m_deferredPasteBuffer.value(id); });
    return text.text();
}

bool StreamingRequestManager::hasDeferredText(const QUuid &id) const
{
    bool has = false;
    m_requestQueue.sync([&] { has = hasDeferredTextLocked(id); });
    return has;
}

bool StreamingRequestManager::hasDeferredTextLocked(const QUuid &id) const
{
    const auto it = m_deferredPasteBuffer.constFind(id);
    return it != m_deferredPasteBuffer.cend() && !it->isEmpty();
}

void StreamingRequestManager::completeRequest(const QUuid &id, bool failed)
{
    if (auto request = getRequest(id)) {
        // Its text goes in once the answers before it into the same window have landed; a request
        // with nothing to type waits for nobody.
        if (request->hasPendingChunks())
            m_requestQueue.sync([&] { claimField(request); });
        waitForTurn(id);
        m_requestQueue.sync([&] { m_completing.insert(id); });
        // What was held and pasted while the reply was quiet is in (or its outcome known) first.
        waitForQuietPaste(id);
        processChunksForRequest(request, true);
        m_typingQueue.sync([] {});
        // The last batch typed is looked at once, here rather than on the typing road.
        if (!request->isUnseen() && !request->fieldKeptLess() && !request->isCancelled() && !m_stopped
            && request->cursorContext->checkLastWrite() == CursorContext::Insert::keptLess)
            request->markFieldKeptLess(request->cursorContext->lostCharacters());
        const bool typedOnly = !hasDeferredText(id);
        // A write whose outcome cannot be seen, or a field that kept less than it was given: nothing
        // more goes in.
        const bool stoppedWriting = request->isUnseen() || request->fieldKeptLess();
        bool overtaken = false;
        m_requestQueue.sync([&] { overtaken = m_overtaken.contains(id); });
        if (stoppedWriting)
            m_requestQueue.sync([&] { m_deferredPasteBuffer.remove(id); });
        if (overtaken && !stoppedWriting)
            leaveRestOnClipboard(request);
        else
            flushDeferredPaste(request);
        // Then the whole answer waits on the clipboard, where the status line says it is; when one
        // of the reply's actions copied text of its own, that copy is what the clipboard keeps
        // (the pastes after it went through the clipboard too).
        // After a paste its application had not read, the clipboard already holds that text and all
        // that came after it: the application gets that when it reads, not the whole answer again.
        const bool wholeOnClipboard = (stoppedWriting || request->wasPastedUnchecked()) && !request->isUnread();
        if (wholeOnClipboard && !request->isCancelled() && !m_stopped) {
            // Joined and encoded here, as the paste does, so the main thread only hands it over.
            // A copy the user made while the answer was pasted is what the user keeps.
            const bool placed = request->wasCopiedByAction()
                ? leaveOnClipboard(request->copiedByAction().toUtf8(), false, id)
                : leaveOnClipboard(request->accumulatedText().toUtf8(),
                      SyntheticInput::pastesSelection(request->cursorContext->pasteKeys()), id);
            if (!placed && !request->isCancelled() && !m_stopped)
                request->markUsersCopyKept();
        }
        if (failed)
            request->fail();
        else
            request->complete();
        markLanded(request, typedOnly);
        Logger::shared().log(source, LogLevel::info, QString("Request complete: %1 chars").arg(request->characterCount()));
    }
    notifyRequestsChanged();
    attemptCleanupRequest(id, cleanupAttempts);
}

void StreamingRequestManager::leaveRestOnClipboard(const std::shared_ptr<StreamingRequest> &request)
{
    GrowingText rest;
    m_requestQueue.sync([&] { rest = m_deferredPasteBuffer.take(request->id); });
    if (rest.isEmpty() || request->isCancelled() || m_stopped)
        return;
    const auto &context = *request->cursorContext;
    const QString note = "📋 The rest of an earlier answer for " + context.appName
        + " came after the next one had begun: it is on the clipboard ("
        + SyntheticInput::keysText(context.pasteKeys()) + ")";
    // The rest may hold text of the reply's actions besides its own.
    const int kept = std::max(0, request->characterCount() - rest.characters());
    request->markOnClipboard(kept, request->characterCount(), note);
    printLine(QString("📋 %1 characters of an earlier answer for %2 kept on the clipboard").arg(rest.characters()).arg(context.appName));
    // The request's result tells the user (its delivery note).
    leaveOnClipboard(rest.text().toUtf8(), SyntheticInput::pastesSelection(context.pasteKeys()));
}

bool StreamingRequestManager::leaveOnClipboard(const QByteArray &utf8, bool selectionToo, const QUuid &ofRequest)
{
    // After every paste queued before it: a paste key still on its way never reads this text.
    BoundedWait placed;
    auto put = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<int> alive = m_alive;
    Dispatch::main([this, alive, placed, put, utf8, selectionToo, ofRequest] {
        if (alive.lock())
            m_pasteQueue.leaveOnClipboard(
                utf8,
                [placed, put](bool p) {
                    *put = p;
                    placed.signal();
                },
                {}, selectionToo, ofRequest);
        else
            placed.signal();
    });
    // Not told in time: it is taken as put there, as it will be.
    if (!placed.wait(pasteWait, m_quitting))
        return true;
    return put->load();
}

void StreamingRequestManager::flushDeferredPaste(const std::shared_ptr<StreamingRequest> &request)
{
    // The pieces are joined by the paste, while it brings the target to the front.
    GrowingText text;
    m_requestQueue.sync([&] { text = m_deferredPasteBuffer.take(request->id); });
    if (text.isEmpty() || request->isCancelled() || m_stopped)
        return;
    const auto context = request->cursorContext;
    Logger::shared().log(source, LogLevel::info,
        QString("Flushing %1 chars to %2").arg(text.characters()).arg(context->appName));
    request->setPasting(true);

    std::weak_ptr<int> alive = m_alive;
    auto outcomeOf = [this, alive, request](const DeferredPaste::Outcome &outcome) {
        recordPasteOutcome(*request, outcome);
        // A stopped request has said so; where its text went is no news to the user.
        if (alive.lock() && !outcome.status.isEmpty() && !request->isCancelled())
            reportStatus(outcome.status);
    };
    if (Dispatch::isMainThread()) {
        m_pasteQueue.paste(text, context, request, outcomeOf);
        return;
    }
    BoundedWait pasted;
    Dispatch::main([this, alive, pasted, text, context, request, outcomeOf] {
        if (!alive.lock()) {
            pasted.signal();
            return;
        }
        m_pasteQueue.paste(text, context, request, [outcomeOf, pasted](const DeferredPaste::Outcome &outcome) {
            outcomeOf(outcome);
            pasted.signal();
        });
    });
    if (pasted.wait(pasteWait, m_quitting) || m_quitting.isReleased())
        return;
    // Queued behind other pastes or slow to be seen: the user is told, and the outcome comes
    // when the paste ends (each paste's own steps are bounded).
    Logger::shared().log(source, LogLevel::warning, "Deferred paste still running after its bound; waiting for it");
    Dispatch::main([this, alive, request, note = "⏳ Still pasting the answer into " + context->appName + "…"] {
        if (alive.lock() && !request->isCancelled())
            reportStatus(note);
    });
    while (!pasted.wait(pasteWait, m_quitting))
        if (m_stopped)
            return;
}

void StreamingRequestManager::runAction(const QUuid &id, std::function<void(ActionDone)> run)
{
    const auto request = getRequest(id);
    // Once the user has stopped the request (or the program is quitting) nothing of its reply
    // reaches the desktop: no text, no key, no application opened or closed.
    const auto dropped = [&] {
        if (!m_stopped && !(request && request->isCancelled()))
            return false;
        Logger::shared().log(source, LogLevel::info,
            "An action of request " + id.toString(QUuid::WithoutBraces).left(8) + " is dropped: the request was stopped");
        return true;
    };
    if (dropped())
        return;
    if (request) {
        request->actionArrived();
        // The action takes the request's place in its window's line, text or not: the answers
        // before it into the same window land first, then what this reply said before the action.
        m_requestQueue.sync([&] { claimField(request); });
        waitForTurn(id);
        if (request->hasText()) {
            processChunksForRequest(request, true);
            m_typingQueue.sync([] {});
            waitForQuietPaste(id);
            // Once a later answer has gone on, the rest waits for the clipboard instead.
            if (!request->isOvertaken())
                flushDeferredPaste(request);
        }
        if (dropped())
            return;
        // The request has begun landing: its text after the action goes where the action left
        // the field's caret, not where an earlier answer ended.
        m_requestQueue.sync([&] { m_started.insert(id); });
        request->actionBegan();
    }
    BoundedWait ran;
    Dispatch::main([run = std::move(run), request, ran] {
        if (request && request->isCancelled()) {
            request->actionEnded(true, QString());
            ran.signal();
            return;
        }
        run([request, ran](bool ok, const QString &note) {
            if (request)
                request->actionEnded(ok, note);
            ran.signal();
        });
    });
    // An action may wait for a paste in front of it and its own watch: the rest of the reply goes
    // on after a bound.
    if (!ran.wait(pasteWait, m_quitting)) {
        if (m_quitting.isReleased()) {
            Logger::shared().log(source, LogLevel::info,
                "An action of request " + id.toString(QUuid::WithoutBraces).left(8) + " is let go: the program is quitting");
            return;
        }
        Logger::shared().log(source, LogLevel::warning, "An action of the reply is still running; its text goes on");
    }
    if (request)
        // The action may have put text into the same field: what follows goes where the field's
        // caret is now, not where this answer was to be written.
        m_typingQueue.sync([&] { request->cursorContext->cursorIndexUTF16.reset(); });
}

void StreamingRequestManager::pasteAnswer(
    const QUuid &id, const QString &text, std::function<void(const DeferredPaste::Outcome &)> done)
{
    const auto request = getRequest(id);
    if (!request && !m_stopped && !text.isEmpty()) {
        // No target to raise: the answer waits on the clipboard, in its turn.
        m_pasteQueue.leaveOnClipboard(text.toUtf8(), [done](bool placed) {
            DeferredPaste::Outcome outcome;
            if (placed) {
                outcome.landing = DeferredPaste::Landing::notLanded;
                outcome.status = QStringLiteral("📋 The answer is on the clipboard (Ctrl+V)");
            }
            done(outcome);
        });
        return;
    }
    if (!request || request->isCancelled() || m_stopped || text.isEmpty()) {
        done(DeferredPaste::Outcome{});
        return;
    }
    GrowingText pieces;
    pieces.append(text);
    request->setPasting(true);
    m_pasteQueue.paste(pieces, request->cursorContext, request, [request, done](const DeferredPaste::Outcome &outcome) {
        recordPasteOutcome(*request, outcome);
        done(outcome);
    });
}

void StreamingRequestManager::cancelRequest(const QUuid &id)
{
    auto request = getRequest(id);
    if (!request)
        return;
    request->cancel();
    m_requestQueue.sync([&] { m_deferredPasteBuffer.remove(id); });
    // What its texts displaced on the clipboard comes back, in turn with the pastes.
    std::weak_ptr<int> alive = m_alive;
    const auto giveBack = [this, alive, id] {
        if (alive.lock())
            m_pasteQueue.requestStopped(id);
    };
    if (Dispatch::isMainThread())
        giveBack();
    else
        Dispatch::main(giveBack);
    notifyTurns(); // an answer waiting behind this one goes on
    printLine("🛑 Cancelled streaming request " + id.toString(QUuid::WithoutBraces));
    Dispatch::main([this, alive, id, app = request->cursorContext->appName] {
        if (alive.lock() && m_onStopped)
            m_onStopped(id, app);
    });
}

QList<std::shared_ptr<StreamingRequest>> StreamingRequestManager::getActiveRequests() const
{
    QList<std::shared_ptr<StreamingRequest>> out;
    m_requestQueue.sync([&] {
        for (const auto &r : m_activeRequests)
            if (!r->isCancelled())
                out.append(r);
    });
    std::stable_sort(out.begin(), out.end(), [](const auto &a, const auto &b) {
        return a->cursorContext->capturedAt < b->cursorContext->capturedAt;
    });
    return out;
}

int StreamingRequestManager::activeRequestCount() const
{
    int n = 0;
    m_requestQueue.sync([&] {
        for (const auto &r : m_activeRequests) {
            const StreamingStatus s = r->status();
            n += (s == StreamingStatus::processing || s == StreamingStatus::streaming) ? 1 : 0;
        }
    });
    return n;
}

void StreamingRequestManager::attemptCleanupRequest(const QUuid &id, int remainingAttempts)
{
    std::weak_ptr<int> alive = m_alive;
    Scheduler::shared().after(cleanupInterval, [this, alive, id, remainingAttempts] {
        if (!alive.lock())
            return;
        bool busy = false;
        m_requestQueue.sync([&] {
            const auto request = m_activeRequests.value(id);
            // A request whose actions still run is not done: its Stop and its field stay with it.
            busy = m_currentlyTypingRequestId == id
                || (request && (request->hasPendingChunks() || request->actionsRunning() > 0));
        });
        if (busy && remainingAttempts > 0) {
            attemptCleanupRequest(id, remainingAttempts - 1);
            return;
        }
        if (busy)
            Logger::shared().log(source, LogLevel::warning,
                "Request " + id.toString(QUuid::WithoutBraces).left(8) + " still busy after its clean-up limit; removed");
        removeRequest(id);
    });
}

void StreamingRequestManager::removeRequest(const QUuid &id)
{
    // Let go of here, after the queue: releasing the request's accessible handles may wait for the
    // accessibility library while a call into a busy application holds it, and whoever waits on
    // the queue (the main thread does) would wait with it.
    std::shared_ptr<StreamingRequest> removed;
    m_requestQueue.sync([&] {
        removed = m_activeRequests.take(id);
        m_lastPasteTime.remove(id);
        m_deferredPasteBuffer.remove(id);
        m_batchQueued.remove(id);
        m_landingOrder.removeOne(id);
        m_landed.remove(id);
        m_started.remove(id);
        m_overtaken.remove(id);
        m_completing.remove(id);
        m_quietWatched.remove(id);
    });
    notifyTurns();
    notifyRequestsChanged();
}

void StreamingRequestManager::setOnRequestsChange(std::function<void()> callback)
{
    m_onRequestsChange = std::move(callback);
}

void StreamingRequestManager::setOnStatus(std::function<void(const QString &)> callback)
{
    m_onStatus = std::move(callback);
}

void StreamingRequestManager::setOnStopped(std::function<void(const QUuid &, const QString &)> callback)
{
    m_onStopped = std::move(callback);
}

void StreamingRequestManager::notifyRequestsChanged()
{
    // One call per turn of the main loop however many chunks came: the overlay reads the requests
    // as they are when it runs, and a change after the flag is cleared queues a new call.
    if (m_notifyQueued.exchange(true))
        return;
    std::weak_ptr<int> alive = m_alive;
    Dispatch::main([this, alive] {
        if (!alive.lock())
            return;
        m_notifyQueued = false;
        if (m_onRequestsChange)
            m_onRequestsChange();
    });
}

void StreamingRequestManager::reportStatus(const QString &status)
{
    if (m_onStatus)
        m_onStatus(status);
}
