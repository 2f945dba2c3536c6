#pragma once

#include "core/Dispatch.h"
#include "core/Scheduler.h"
#include "voice/BoundedWait.h"
#include "voice/CursorContext.h"
#include "voice/DeferredPaste.h"
#include "voice/GrowingText.h"
#include "voice/PasteQueue.h"
#include "voice/StreamingRequest.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Owner of the streamed answers in flight. Gathers each request's pending text into batches and
// types them one at a time on the typing thread: at the caret through accessibility for native
// targets, held back and pasted in one piece at the end (on the main thread) for web editors and
// for any batch that could not be inserted.
class StreamingRequestManager {
public:
    static constexpr double tickInterval = 0.025;
    static constexpr double minPasteInterval = 0.06;
    static constexpr int nativeBatchCharacters = 25;
    static constexpr double webPasteInterval = 0.12;
    static constexpr int webBatchCharacters = 50;
    // A paste watches the field for seconds before it is done.
    static constexpr double pasteWait = 40.0;
    static constexpr double cleanupInterval = 1.0;
    static constexpr int cleanupAttempts = 40;
    // Batches longer than this go to the paste: an accessibility write of them would hold the
    // typing road while the application takes it in (and some fields refuse long text).
    static constexpr int maxAccessibilityBatch = 16384;
    // The longest a completion waits for an earlier answer into the same window to land; after
    // that it goes on after what the earlier one has put there.
    static constexpr double predecessorWait = 180.0;
    // An earlier answer into the same window that has done nothing for this long since its last
    // event (a piece of text, an action read, run or ended, its turn coming after a wait) holds a
    // later one up no more: the later goes in after what has
    // landed, and the rest of the earlier one, typed actions too, goes on the clipboard instead of
    // into the middle.
    static constexpr double silenceBeforeOvertaking = 3.0;
    // Text held for a paste because the capture found no field to write into is pasted once the
    // reply has been quiet this long, not only when it ends (a reply may hang for minutes).
    static constexpr double quietBeforePaste = 2.0;

    // Pastes through a queue of its own.
    StreamingRequestManager();
    // Pastes through the given queue, which must outlive the manager.
    explicit StreamingRequestManager(PasteQueue &pastes);
    ~StreamingRequestManager();
    StreamingRequestManager(const StreamingRequestManager &) = delete;
    StreamingRequestManager &operator=(const StreamingRequestManager &) = delete;

    // Pastes through PasteQueue::shared().
    static StreamingRequestManager &shared();
    PasteQueue &pasteQueue() { return m_pasteQueue; }

    // keyDownTime: see CursorContext::capture.
    static std::shared_ptr<CursorContext> captureCursorContext(Accessibility &accessibility, quint32 keyDownTime = 0);
    std::shared_ptr<StreamingRequest> createRequest(std::shared_ptr<CursorContext> context);
    std::shared_ptr<StreamingRequest> getRequest(const QUuid &id) const;
    void addChunk(const QString &chunk, const QUuid &id);
    // Blocks until the request's text is typed or pasted; call it off the main thread.
    // failed: the request ended in an error; it is shown as failed, never as done.
    void completeRequest(const QUuid &id, bool failed = false);
    // Off the main thread, on the reply's stream, when it reads one of its actions: the text that
    // came before the action is typed or pasted first, then run carries the action out on the main
    // thread and calls its argument once with the outcome. Returns once it has (or after a bound),
    // so the text that comes after the action goes in after it. The request's label follows the
    // action. An unknown request still runs the action.
    using ActionDone = std::function<void(bool ok, const QString &note)>;
    void runAction(const QUuid &id, std::function<void(ActionDone)> run);
    // Main thread: a whole answer that came with the result (nothing streamed) pasted into the
    // request's own target in its turn, raised and checked when the turn comes; done with the
    // outcome once the paste has ended. Nothing for a request cancelled or unknown (abandoned).
    void pasteAnswer(const QUuid &id, const QString &text, std::function<void(const DeferredPaste::Outcome &)> done);
    void cancelRequest(const QUuid &id);
    QList<std::shared_ptr<StreamingRequest>> getActiveRequests() const;
    int activeRequestCount() const;

    // Main thread: called whenever requests are added, change state or are removed.
    void setOnRequestsChange(std::function<void()> callback);
    // Main thread: a text for the user's status line when an answer could not be placed.
    void setOnStatus(std::function<void(const QString &)> callback);

    // Main thread: the user stopped a request (its pill's Stop), with its id and application name.
    void setOnStopped(std::function<void(const QUuid &id, const QString &appName)> callback);

    // Main thread: a request began (waiting true) or stopped waiting for an earlier answer into
    // the same window; with the request's id and application name.
    void setOnWaiting(std::function<void(const QUuid &id, const QString &appName, bool waiting)> callback);

    // Whether the batching tick is running (it stops when no text waits).
    bool isTicking() const;
    // Batches taken but not finished by the typing queue.
    int batchesInFlight() const { return m_batchesInFlight.load(); }
    // Text held back for the request's paste.
    QString deferredText(const QUuid &id) const;
    bool hasDeferredText(const QUuid &id) const;

    // From now on nothing more is typed or pasted (the application is quitting): text that waits
    // is dropped, every request is stopped, and whoever waits for the main loop on its behalf (an
    // action, a paste) is let go at once. settled runs on the main thread once the pastes have
    // given back what they borrowed from the clipboard (PasteQueue::stop). Any thread.
    void stopTyping(std::function<void()> settled = {});
    bool isStopped() const { return m_stopped.load(); }

private:
    void processPendingChunks();
    // The batching tick runs only while some request has text waiting for a batch.
    void ensureTicking();
    void processChunksForRequest(const std::shared_ptr<StreamingRequest> &request, bool force);
    // On requestQueue: a request with text or an action takes its place in its field's line.
    void claimField(const std::shared_ptr<StreamingRequest> &request);
    // Whether two requests write into the same window (the same field where no window is known).
    static bool sameTarget(const CursorContext &a, const CursorContext &b);
    // On requestQueue: whether an answer that took its place in the same window before this one
    // is still landing.
    bool waitsForTurn(const QUuid &id) const;
    // On requestQueue: earlier answers into the request's field that have stopped sending (or, with
    // all, every earlier one still landing there) hold it up no more. Returns when the first of the
    // others, idle now, will have been silent long enough, if one is.
    std::optional<QDateTime> overtakeEarlier(const QUuid &id, bool all);
    // Completion of an overtaken request: what it had not put into the field goes on the clipboard.
    void leaveRestOnClipboard(const std::shared_ptr<StreamingRequest> &request);
    // On requestQueue.
    bool hasDeferredTextLocked(const QUuid &id) const;
    void markLanded(const std::shared_ptr<StreamingRequest> &request, bool typedOnly);
    // Until the answers before this one into its field have landed (bounded); any thread but the
    // queues'.
    void waitForTurn(const QUuid &id);
    // Any thread but the main one: the request's label and the waiting callback follow.
    void showWaiting(const std::shared_ptr<StreamingRequest> &request, bool waiting);
    // On the typing thread, before a request's first batch: when an answer into the same window
    // landed after this request's key-down, this one goes in where that answer ended (its end by
    // offset in the same field, else the field's caret read again now), never at the caret the
    // key-down found.
    void goAfterEarlierAnswers(const std::shared_ptr<StreamingRequest> &request);
    void activateAndType(const QStringList &pieces, const std::shared_ptr<StreamingRequest> &request);
    // Held back as the pieces they came in: the paste joins them once.
    void deferText(const QUuid &id, const std::shared_ptr<StreamingRequest> &request, const QStringList &pieces);
    void flushDeferredPaste(const std::shared_ptr<StreamingRequest> &request);
    // Off the main thread: the text goes on the clipboard in its turn in the paste queue; returns
    // once it is there (bounded), whether it was put there. With ofRequest, a copy the user made
    // since that answer's first paste began stays instead (PasteQueue::leaveOnClipboard).
    bool leaveOnClipboard(const QByteArray &utf8, bool selectionToo, const QUuid &ofRequest = {});
    // Wakes the requests waiting for their turn: something that can let them go on has happened.
    void notifyTurns();
    void attemptCleanupRequest(const QUuid &id, int remainingAttempts);
    void removeRequest(const QUuid &id);
    void notifyRequestsChanged();
    void reportStatus(const QString &status);
    // After text was held for a paste for a capture without a field: watches for the reply to go
    // quiet, then pastes what is held on the quiet queue. Any thread.
    void pasteWhenQuiet(const std::shared_ptr<StreamingRequest> &request);
    void quietCheck(const std::weak_ptr<StreamingRequest> &weak);
    // Waits (off the main thread) for a paste made while the request's reply was quiet to end.
    void waitForQuietPaste(const QUuid &id);

    // Guarded by requestQueue.
    QHash<QUuid, std::shared_ptr<StreamingRequest>> m_activeRequests;
    std::optional<QUuid> m_currentlyTypingRequestId;
    QHash<QUuid, double> m_lastPasteTime; // scheduler uptime
    QHash<QUuid, GrowingText> m_deferredPasteBuffer;
    QSet<QUuid> m_batchQueued; // a typing batch waits to start
    // Requests with something to put into their field (text or an action), in the order they were
    // made as far as none is cut into: into one field, each answer (its text and its actions) lands
    // whole before the next one starts. A request with nothing yet holds nobody up.
    QList<QUuid> m_landingOrder;
    // Completed (their text is typed or pasted); true when all of it went in through accessibility.
    QHash<QUuid, bool> m_landed;
    // Answers that landed lately: where each one ended, for answers pressed while it was landing.
    // Found again by window, as the line is: an earlier capture may have found only the window.
    struct Landing {
        std::shared_ptr<CursorContext> target; // the earlier answer's capture
        QDateTime landedAt;
        std::optional<int> endCaret; // none: the field's own caret tells
        // An overtaken answer may still be writing a batch: its caret is read when the later one
        // begins, after that batch (both are written on the typing queue).
        std::shared_ptr<CursorContext> caretOf;
        // All of it went in by accessibility writes into its own field, by offset: a field of the
        // window other than that one did not get any of it.
        bool typedOnly = false;
    };
    std::deque<Landing> m_landings;
    // Under the request queue: where a request into the window of `landing` goes in, when that
    // answer landed after its key-down (an offset, or none: the field's caret read again); nothing
    // when the request keeps the caret its key-down found.
    static std::optional<std::optional<int>> placeAfter(const Landing &landing, const CursorContext &context);
    QSet<QUuid> m_started; // requests whose first batch has begun
    // Overtaken by a later answer into the same window: nothing more of theirs goes into it.
    QSet<QUuid> m_overtaken;
    // In their completion: they are finishing, not silent.
    QSet<QUuid> m_completing;
    QSet<QUuid> m_quietWatched; // a timer looks for the reply to go quiet
    QSet<QUuid> m_quietPastes; // held text pasted while the reply is quiet, not ended yet
    std::mutex m_turnsMutex;
    std::condition_variable m_turnsChanged;
    std::atomic<bool> m_stopped{false};
    // Lets go of the waits for the main loop when the program quits.
    BoundedWait::Release m_quitting;

    std::atomic<int> m_batchesInFlight{0};
    // A change call waits on the main queue: later changes ride on it.
    std::atomic<bool> m_notifyQueued{false};
    mutable std::mutex m_tickMutex; // guards the processing timer
    Timer m_processingTimer;
    double m_tickEpoch = 0; // scheduler uptime the ticks count from

    // Main thread only.
    std::function<void()> m_onRequestsChange;
    std::function<void(const QString &)> m_onStatus;
    std::function<void(const QUuid &, const QString &)> m_onStopped;
    std::function<void(const QUuid &, const QString &, bool)> m_onWaiting;
    std::unique_ptr<PasteQueue> m_ownPasteQueue;
    PasteQueue &m_pasteQueue;

    // Blocks on other threads hold the manager weakly through this token.
    std::mutex m_aliveMutex;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);

    // Last, so they stop first while everything above still exists; typing before requests.
    mutable SerialQueue m_requestQueue{QStringLiteral("streaming.request.manager")};
    SerialQueue m_typingQueue{QStringLiteral("streaming.typing.queue")};
    // Pastes made while a reply is quiet wait for their outcome here, out of the typing road's way.
    SerialQueue m_quietQueue{QStringLiteral("streaming.quiet.paste")};
};
