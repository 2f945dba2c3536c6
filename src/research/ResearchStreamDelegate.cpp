/*
 * Runs one streamed research at a time and turns its bytes into the page's callbacks. Each
 * exchange has its own Run, shared between the reader and the transfer's handlers, so a late
 * callback still finds valid memory after the reader is gone. Arriving bytes are parsed at once
 * and their events posted to the main thread. The end flushes the parser, delivers what is left
 * and then reports a result or a reason.
 */
#include "research/ResearchStreamDelegate.h"

#include "core/Dispatch.h"
#include "research/ResearchService.h"
#include "research/ResearchStreamParser.h"
#include "research/ResearchTransfer.h"

struct ResearchStreamDelegate::Run {
    ResearchStreamParser parser; // network thread while running, main thread at the end
    NetworkTask task;
    bool cancelled = false;      // main thread
    bool ended = false;          // main thread
    // Not owned. cancel() clears it, and the destructor calls cancel(), so callbacks must test it
    // before each use.
    ResearchStreamDelegate *owner = nullptr;
};

ResearchStreamDelegate::~ResearchStreamDelegate()
{
    cancel();
}

void ResearchStreamDelegate::startResearch(const QString &query, const QString &context)
{
    ResearchService::log(QStringLiteral("🔍 Starting streaming research: ") + query);
    start(ResearchService::pageStreamRequest(query, context));
}

bool ResearchStreamDelegate::isRunning() const
{
    return m_run && !m_run->ended && !m_run->cancelled;
}

void ResearchStreamDelegate::cancel()
{
    if (!m_run)
        return;
    // The flags are set before the task is cancelled, so a callback that still comes finds them
    // and reports nothing. Resetting m_run drops only the reader's share of the Run.
    m_run->cancelled = true;
    m_run->owner = nullptr;
    m_run->task.cancel();
    m_run.reset();
}

void ResearchStreamDelegate::start(const NetworkRequest &request)
{
    cancel();
    auto run = std::make_shared<Run>();
    run->owner = this;
    m_run = run;

    // Captures the Run and not this, so events already posted when the research is cancelled are
    // dropped and never reach a newer one.
    auto deliver = [run](const QList<QJsonObject> &events) {
        if (run->cancelled || !run->owner)
            return;
        for (const QJsonObject &e : events) {
            // A handler may cancel or release the reader.
            if (run->cancelled || !run->owner)
                return;
            if (run->owner->onEvent)
                run->owner->onEvent(e);
        }
    };

    ResearchTransfer::Handlers handlers;
    handlers.onData = [run, deliver](const QByteArray &bytes) {
        // Parsing stays outside the posted call, so chunks are fed in the order they arrive and
        // the main thread gets finished events only.
        const QList<QJsonObject> events = run->parser.feed(bytes);
        if (!events.isEmpty())
            Dispatch::main([deliver, events] { deliver(events); });
    };
    handlers.onFinished = [run, deliver](const NetworkResult &result) {
        if (run->cancelled || !run->owner)
            return;
        // Set before any callback, so isRunning() is already false inside onComplete and onError.
        run->ended = true;
        if (result.error && result.error->code == NetworkError::cancelled && !result.error->isHttpStatus())
            return;
        if (result.error && !result.error->isHttpStatus()) {
            // Called to settle summary() and endedMidLine(); the events it returns are not
            // delivered after a transport error.
            run->parser.finish();
            QString text = result.error->reason();
            if (run->parser.summary().isEmpty() && run->parser.endedMidLine())
                text += QStringLiteral(" (in the middle of a line)");
            if (run->owner->onError)
                run->owner->onError(text);
            return;
        }
        // Any status is read: a reply outside 2xx comes whole, its events read now.
        QList<QJsonObject> rest;
        if (result.error)
            rest = run->parser.feed(result.response.body);
        rest += run->parser.finish();
        deliver(rest);
        // deliver() ran page code, which may have cancelled the research or released the reader.
        if (run->cancelled || !run->owner)
            return;
        ResearchStreamDelegate *owner = run->owner;
        if (!run->parser.summary().isEmpty()) {
            if (owner->onComplete)
                owner->onComplete(run->parser.summary(), run->parser.sources());
        } else if (owner->onError) {
            // Why there is nothing: an error status names itself, else what the stream held.
            const QString why = result.error ? result.error->reason() : run->parser.whyNoResult();
            owner->onError(QStringLiteral("No results received from research: ") + why);
        }
    };
    // The first limit is the idle time, 180 s for a page request, and the second caps the whole
    // stream at 300 s even while data keeps coming.
    run->task = ResearchTransfer::start(request, {request.timeout, ResearchService::pageTotalTimeout},
                                        std::move(handlers));
}
