/*
 * Runs jobs that use the clipboard or press paste keys one after another, each holding the queue
 * until it calls its ended callback. A place can be reserved before its job is known, and an
 * unfilled place at the front holds back the jobs behind it. The jobs share m_loan, through which
 * the user's clipboard and selection are given back, and m_own, which remembers this program's own
 * texts so that a copy made by the user can be told from them. The queue's state has no lock and
 * belongs to the main thread; m_own has one, as it is also read elsewhere. Once stopped, the queue
 * drops new jobs and starts none.
 */
#include "voice/PasteQueue.h"

#include "core/ConsoleLine.h"
#include "core/Dispatch.h"
#include "core/Scheduler.h"
#include "platform/Clipboard.h"
#include "platform/SyntheticInput.h"
#include "voice/StreamingRequest.h"

#include <utility>

PasteQueue::PasteQueue() = default;

PasteQueue::~PasteQueue()
{
    // Reset before the dropped callbacks run: anything they set off, such as the end of a Turn,
    // finds the weak pointer expired and leaves the queue alone.
    m_alive.reset();
    // Whoever waits for a job that never ran is let go.
    for (const auto &slot : std::exchange(m_jobs, {}))
        if (slot->filled && slot->job.dropped)
            slot->job.dropped();
}

// A turn destroyed without a job fills its place with one that ends at once; otherwise that place
// would hold the queue for good. The closure copies what it needs, as the turn is gone by the time
// another thread's call is served.
PasteQueue::Turn::~Turn()
{
    if (m_used)
        return;
    // Given up: the jobs behind it go on. The queue is served on the main thread.
    auto giveUp = [queue = m_queue, alive = m_alive, slot = m_slot] {
        if (!alive.lock())
            return;
        if (const auto s = slot.lock())
            queue->fill(s, {[](std::function<void()> ended) { ended(); }, {}});
    };
    if (Dispatch::isMainThread())
        giveUp();
    else
        Dispatch::main(giveUp);
}

// The queue holds the slot and the turn refers to it weakly. After a stop the slot is not queued
// and dies here, so a job given with this turn is dropped.
std::shared_ptr<PasteQueue::Turn> PasteQueue::reserve()
{
    auto slot = std::make_shared<Slot>();
    if (!m_stopped)
        m_jobs.push_back(slot);
    return std::shared_ptr<Turn>(new Turn(this, m_alive, slot));
}

PasteQueue &PasteQueue::shared()
{
    // Lives for the whole process, as the pastes it runs may.
    static auto *queue = new PasteQueue;
    return *queue;
}

void PasteQueue::paste(GrowingText text, std::shared_ptr<CursorContext> target,
    std::shared_ptr<StreamingRequest> request, Done done, std::shared_ptr<Turn> turn)
{
    // The callback is shared by the ways a job can finish and is emptied before it is called, so
    // it runs at most once, even when it leads back here.
    auto once = std::make_shared<Done>(std::move(done));
    auto finish = [once](const DeferredPaste::Outcome &outcome) {
        if (auto d = std::exchange(*once, nullptr))
            d(outcome);
    };
    auto loan = m_loan;
    // Has to come before the text is moved into the job below.
    m_own->remember(text);
    enqueue({[text = std::move(text), target = std::move(target), request = std::move(request), finish, loan,
                 own = m_own](std::function<void()> ended) {
                 // Noted before the paste starts, so that a copy made by the user at any point
                 // during it counts as later.
                 if (request)
                     own->pasteBegins(request->id);
                 auto paste = std::make_shared<DeferredPaste>(text, target, request,
                     [finish, ended](const DeferredPaste::Outcome &outcome) {
                         // The caller hears the outcome before the next job begins.
                         finish(outcome);
                         ended();
                     },
                     loan);
                 paste->start();
             },
        [finish] { finish(DeferredPaste::Outcome{}); }},
        turn);
}

// Puts the text on the clipboard unless the user copied something while the answer of ofRequest
// was being pasted; done gets true when it was placed, false when the user's copy stayed or the
// job was dropped. Without a request id the text is placed with no such test.
void PasteQueue::leaveOnClipboard(
    QByteArray utf8, std::function<void(bool)> done, std::shared_ptr<Turn> turn, bool selectionToo, QUuid ofRequest)
{
    auto once = std::make_shared<std::function<void(bool)>>(std::move(done));
    auto finish = [once](bool placed) {
        if (auto d = std::exchange(*once, nullptr))
            d(placed);
    };
    m_own->remember({}, utf8);
    // An answer's text left without the selection (what its reply copied) is no reason for its
    // pasted pieces to stay there: the user's selection comes back.
    auto place = [utf8, finish, selectionToo, ofAnswer = !ofRequest.isNull(), loan = m_loan](
                     std::function<void()> ended) {
        if (!selectionToo && ofAnswer)
            loan->giveBackSelection();
        // What has to be given back goes first, then the loan is cleared, and only then is the new
        // text written, as it is meant to stay.
        loan->forgetAll();
        Clipboard::shared().setUtf8Text(utf8);
        if (selectionToo)
            Clipboard::shared().setSelectionUtf8Text(utf8);
        finish(true);
        ended();
    };
    auto keepUsersCopy = [finish, loan = m_loan](std::function<void()> ended) {
        printLine("📋 Something was copied while the answer was pasted: that copy stays, the answer is not put over it");
        loan->giveBackAll();
        finish(false);
        ended();
    };
    enqueue({[place, keepUsersCopy, selectionToo, ofRequest, own = m_own, alive = std::weak_ptr<int>(m_alive)](
                 std::function<void()> ended) {
                 Clipboard &clipboard = Clipboard::shared();
                 // Looked up when the job's turn comes, because earlier jobs in the queue may be
                 // the very pastes in question. Without a recorded paste nothing counts as taken,
                 // and the text is placed directly.
                 const std::optional<Clipboard::Moment> since = ofRequest.isNull()
                     ? std::nullopt
                     : own->firstPasteOf(ofRequest);
                 // Another program owns it now, and took it after the answer's pastes began.
                 const auto takenDuringPaste = [&](Clipboard::Selection which) {
                     return since && clipboard.takenSince(*since, which) && clipboard.takenSinceOwnWrite(which);
                 };
                 const bool clipboardTaken = takenDuringPaste(Clipboard::Selection::clipboard);
                 // The selection matters only when it is about to be overwritten.
                 const bool selectionTaken = selectionToo && takenDuringPaste(Clipboard::Selection::primary);
                 if (!clipboardTaken && !selectionTaken) {
                     place(std::move(ended));
                     return;
                 }
                 // Whose copy it is: its text is read where waiting on its owner holds nobody up.
                 Dispatch::waiting([place, keepUsersCopy, own, alive, clipboardTaken, selectionTaken,
                                       ended = std::move(ended)]() mutable {
                     Clipboard &shown = Clipboard::shared();
                     // Read as another program reads it (the toolkit's own reads answer on the
                     // main thread only); one that cannot be read is left alone all the same.
                     const auto usersOwn = [&](const std::optional<Clipboard::Contents> &contents) {
                         const QByteArray text = contents ? contents->value(QStringLiteral("text/plain")) : QByteArray();
                         // Another program may own the clipboard and still hold this program's own
                         // text, which may be replaced. Contents without readable text, such as an
                         // image, count as the user's.
                         return text.isEmpty() || !own->holds(text);
                     };
                     bool users = clipboardTaken && usersOwn(shown.contents());
                     // The selection is read only when the clipboard has not settled the question,
                     // which saves a second wait.
                     if (!users && selectionTaken)
                         users = usersOwn(shown.selectionContents());
                     Dispatch::main([place, keepUsersCopy, alive, users, ended = std::move(ended)]() mutable {
                         if (!alive.lock())
                             return;
                         if (users)
                             keepUsersCopy(std::move(ended));
                         else
                             place(std::move(ended));
                     });
                 });
             },
        [finish] { finish(false); }},
        turn);
}

// An entry holds either pieces or UTF-8 bytes, and holds() goes by the bytes when there are any.
// The 16 newest are kept, the oldest going first.
void PasteQueue::OwnTexts::remember(GrowingText text, QByteArray utf8)
{
    std::lock_guard lock(mutex);
    texts.emplace_back(std::move(text), std::move(utf8));
    constexpr size_t kept = 16;
    while (texts.size() > kept)
        texts.pop_front();
}

void PasteQueue::OwnTexts::pasteBegins(const QUuid &request)
{
    // Read before the lock is taken, so the mutex is not held during a call into the clipboard.
    const Clipboard::Moment now = Clipboard::shared().moment();
    std::lock_guard lock(mutex);
    // Only a request's first paste is recorded. Moving the moment with each later piece would hide
    // a copy made between two pieces.
    for (const auto &[id, moment] : firstPaste)
        if (id == request)
            return;
    firstPaste.emplace_back(request, now);
    constexpr size_t kept = 32;
    while (firstPaste.size() > kept)
        firstPaste.pop_front();
}

// Empty for a request that never began a paste, and also for one pushed out by 32 newer ones.
std::optional<Clipboard::Moment> PasteQueue::OwnTexts::firstPasteOf(const QUuid &request)
{
    std::lock_guard lock(mutex);
    for (const auto &[id, moment] : firstPaste)
        if (id == request)
            return moment;
    return std::nullopt;
}

bool PasteQueue::OwnTexts::holds(const QByteArray &utf8)
{
    std::deque<std::pair<GrowingText, QByteArray>> own;
    {
        std::lock_guard lock(mutex);
        // The copy is cheap, as Qt's containers share their data. Joining and comparing then
        // happen without the lock, so remember() on the main thread does not wait for a long text.
        own = texts;
    }
    std::optional<QString> text;
    for (const auto &[pieces, encoded] : own) {
        if (!encoded.isEmpty()) {
            if (encoded == utf8)
                return true;
            continue;
        }
        // Decoded at most once, and only when an entry in pieces is met. The lengths compared are
        // UTF-16 units, so a text of 5 units is never joined against one of 9.
        if (!text)
            text = QString::fromUtf8(utf8);
        // Joined here, off the main thread; pieces of another length are not joined at all.
        if (pieces.size() == text->size() && pieces.text() == *text)
            return true;
    }
    return false;
}

void PasteQueue::run(
    std::function<void(std::function<void()>)> job, std::function<void()> dropped, std::shared_ptr<Turn> turn)
{
    enqueue({std::move(job), std::move(dropped)}, turn);
}

void PasteQueue::pressPasteKeys(SyntheticInput::PasteKeys keys, int heldMs, std::function<void()> done)
{
    auto once = std::make_shared<std::function<void()>>(std::move(done));
    auto finish = [once] {
        if (auto d = std::exchange(*once, nullptr))
            d();
    };
    enqueue({[keys, heldMs, finish](std::function<void()> ended) {
                 // Keys that paste the PRIMARY selection find the clipboard's text there too. Only
                 // this program's own text is copied: reading another's would wait on it here.
                 if (SyntheticInput::pastesSelection(keys))
                     if (const auto own = Clipboard::shared().ownContents();
                         own && own->contains(QStringLiteral("text/plain")))
                         Clipboard::shared().setSelectionUtf8Text(own->value(QStringLiteral("text/plain")));
                 SyntheticInput::shared().sendPaste(keys);
                 finish();
                 // The queue is held for heldMs after the keys, 0.3 s for 300, so that the next
                 // job does not change the clipboard while the target may still be reading it. The
                 // caller's done does not wait for that.
                 Scheduler::shared().after(heldMs / 1000.0, ended);
             },
        finish});
}

// Goes through the queue so that the loan is given back after the jobs already waiting, not in the
// middle of one. After a stop it is dropped, and settle() gives back everything instead.
void PasteQueue::requestStopped(const QUuid &request)
{
    enqueue({[request, loan = m_loan](std::function<void()> ended) {
                 loan->giveBack(request);
                 ended();
             },
        {}});
}

void PasteQueue::stop(std::function<void()> settled)
{
    // Set first, so that a job added by one of the dropped callbacks below is dropped too instead
    // of joining the queue.
    m_stopped = true;
    for (const auto &slot : std::exchange(m_jobs, {}))
        if (slot->filled && slot->job.dropped)
            slot->job.dropped();
    // Set only when no end is set yet, so a second stop does not prolong the watch.
    if (!m_loan->watchEndsAt)
        m_loan->watchEndsAt = Scheduler::shared().uptime() + quitSettle;
    if (!settled)
        return;
    m_settled = std::move(settled);
    if (!m_running) {
        settle();
        return;
    }
    // A running job normally leads to settle() through runNext when it ends; this timer covers one
    // that does not end in time.
    Scheduler::shared().after(quitSettle + 1.0, [this, alive = std::weak_ptr<int>(m_alive)] {
        if (alive.lock())
            settle();
    });
}

void PasteQueue::settle()
{
    // Taken out before use: when both the job's end and the timer arrive, the second finds nothing
    // and returns.
    auto settled = std::exchange(m_settled, nullptr);
    if (!settled)
        return;
    m_loan->giveBackAll();
    settled();
}

void PasteQueue::enqueue(Job job, const std::shared_ptr<Turn> &turn)
{
    // Marks the turn as used, so its destructor leaves the place alone. A turn serves one job;
    // another job given the same turn joins the end of the queue.
    if (turn && !std::exchange(turn->m_used, true)) {
        // Its place was kept; a place the queue let go of (it stopped) takes nothing more.
        if (const auto slot = turn->m_slot.lock(); slot && !m_stopped) {
            fill(slot, std::move(job));
            return;
        }
        if (job.dropped)
            job.dropped();
        return;
    }
    if (m_stopped) {
        if (job.dropped)
            job.dropped();
        return;
    }
    auto slot = std::make_shared<Slot>();
    slot->job = std::move(job);
    slot->filled = true;
    m_jobs.push_back(std::move(slot));
    // When a job is running, its ended callback calls runNext, so starting one here would let two
    // overlap.
    if (!m_running)
        runNext();
}

void PasteQueue::fill(const std::shared_ptr<Slot> &slot, Job job)
{
    slot->job = std::move(job);
    slot->filled = true;
    // The filled place need not be the front one; runNext checks the front itself and starts
    // nothing while that is still open.
    if (!m_running)
        runNext();
}

void PasteQueue::runNext()
{
    // A reserved place not filled yet holds the jobs behind it.
    if (m_jobs.empty() || m_stopped || !m_jobs.front()->filled) {
        m_running = false;
        if (m_stopped)
            settle();
        return;
    }
    m_running = true;
    Job job = std::move(m_jobs.front()->job);
    // Removed before the job runs, because a job may end at once and enter runNext again, which
    // must then find the next one at the front.
    m_jobs.pop_front();
    std::weak_ptr<int> alive = m_alive;
    auto ended = std::make_shared<bool>(false);
    job.run([this, alive, ended] {
        // A second call of the same ended does nothing; it would otherwise start another job
        // beside the one already running.
        if (!std::exchange(*ended, true) && alive.lock())
            runNext();
    });
}
