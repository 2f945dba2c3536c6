#include "voice/PasteQueue.h"

#include "core/Scheduler.h"
#include "platform/Clipboard.h"
#include "platform/SyntheticInput.h"
#include "voice/StreamingRequest.h"

#include <utility>

PasteQueue::PasteQueue() = default;

PasteQueue::~PasteQueue()
{
    m_alive.reset();
    // Whoever waits for a job that never ran is let go.
    for (Job &job : std::exchange(m_jobs, {}))
        if (job.dropped)
            job.dropped();
}

PasteQueue &PasteQueue::shared()
{
    // Lives for the whole process, as the pastes it runs may.
    static auto *queue = new PasteQueue;
    return *queue;
}

void PasteQueue::paste(
    GrowingText text, std::shared_ptr<CursorContext> target, std::shared_ptr<StreamingRequest> request, Done done)
{
    auto once = std::make_shared<Done>(std::move(done));
    auto finish = [once](const DeferredPaste::Outcome &outcome) {
        if (auto d = std::exchange(*once, nullptr))
            d(outcome);
    };
    auto loan = m_loan;
    enqueue({[text = std::move(text), target = std::move(target), request = std::move(request), finish, loan](
                 std::function<void()> ended) {
                 auto paste = std::make_shared<DeferredPaste>(text, target, request,
                     [finish, ended](const DeferredPaste::Outcome &outcome) {
                         finish(outcome);
                         ended();
                     },
                     loan);
                 paste->start();
             },
        [finish] { finish(DeferredPaste::Outcome{}); }});
}

void PasteQueue::leaveOnClipboard(QByteArray utf8, std::function<void()> done)
{
    auto once = std::make_shared<std::function<void()>>(std::move(done));
    auto finish = [once] {
        if (auto d = std::exchange(*once, nullptr))
            d();
    };
    enqueue({[utf8 = std::move(utf8), finish](std::function<void()> ended) {
                 Clipboard::shared().setUtf8Text(utf8);
                 finish();
                 ended();
             },
        finish});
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
                 Scheduler::shared().after(heldMs / 1000.0, ended);
             },
        finish});
}

void PasteQueue::stop()
{
    m_stopped = true;
    for (Job &job : std::exchange(m_jobs, {}))
        if (job.dropped)
            job.dropped();
}

void PasteQueue::enqueue(Job job)
{
    if (m_stopped) {
        if (job.dropped)
            job.dropped();
        return;
    }
    m_jobs.push_back(std::move(job));
    if (!m_running)
        runNext();
}

void PasteQueue::runNext()
{
    if (m_jobs.empty() || m_stopped) {
        m_running = false;
        return;
    }
    m_running = true;
    Job job = std::move(m_jobs.front());
    m_jobs.pop_front();
    std::weak_ptr<int> alive = m_alive;
    auto ended = std::make_shared<bool>(false);
    job.run([this, alive, ended] {
        if (!std::exchange(*ended, true) && alive.lock())
            runNext();
    });
}
