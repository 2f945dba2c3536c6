#pragma once

#include "voice/DeferredPaste.h"

#include <QByteArray>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

// The one way to the clipboard and the paste keys for everything that types for the user: an
// answer's paste, the agent's typed text, text left on the clipboard. One job at a time, in the
// order they came, so a paste key never reads another job's text and the user's clipboard is
// saved and given back once. Main thread only.
class PasteQueue {
public:
    using Done = std::function<void(const DeferredPaste::Outcome &)>;

    PasteQueue();
    ~PasteQueue();
    PasteQueue(const PasteQueue &) = delete;
    PasteQueue &operator=(const PasteQueue &) = delete;

    // A place in the queue taken now for a job that is known later (its target is still being
    // found): the jobs queued after it wait for it. Let go of unfilled (its last copy gone), the
    // place is given up. Filled by passing it to one of the calls below.
    class Turn;
    std::shared_ptr<Turn> reserve();

    // The program's queue.
    static PasteQueue &shared();

    // Pastes the text into the target's field and watches it land (DeferredPaste); done once,
    // with the outcome, also when the job is dropped (abandoned).
    void paste(GrowingText text, std::shared_ptr<CursorContext> target, std::shared_ptr<StreamingRequest> request,
        Done done, std::shared_ptr<Turn> turn = {});
    // Puts the text on the clipboard in its turn, for the user to paste (in the PRIMARY selection
    // too with selectionToo, for keys that paste that); done once it is there (placed) or the job
    // was dropped (not placed). What the pastes before it kept aside is not given back over it.
    // ofRequest: the answer the text is of; without selectionToo, the selection the pastes
    // borrowed comes back where they still hold it. When the user copied something (or selected, with
    // selectionToo) after that answer's first paste began, by the display's order, that copy is
    // what the user keeps: the text is not put there, what the pastes borrowed comes back where
    // they still hold it, and done says not placed. A copy that is one of this program's own
    // pasted texts (a clipboard manager putting back an older one) is not the user's.
    void leaveOnClipboard(QByteArray utf8, std::function<void(bool placed)> done = {}, std::shared_ptr<Turn> turn = {},
        bool selectionToo = false, QUuid ofRequest = {});
    // Sends the paste keys to whatever is in front, then holds the queue for heldMs, as long as a
    // paste waits before it first looks: the application reads the clipboard when it gets to the
    // keys. Nothing checks where the text went.
    void pressPasteKeys(SyntheticInput::PasteKeys keys, int heldMs, std::function<void()> done = {});
    // Any other work on the clipboard or the keys, in its turn: job calls its argument once it has
    // ended; dropped runs instead when the job never will.
    void run(std::function<void(std::function<void()> ended)> job, std::function<void()> dropped = {},
        std::shared_ptr<Turn> turn = {});

    // The user stopped the request: in its turn, what its texts displaced on the clipboard and in
    // the selection comes back (a paste of it under way gives it back itself once its application
    // has read or its watch has ended).
    void requestStopped(const QUuid &request);

    // Once the program quits, how long a paste under way may still wait for its application to
    // read the empty text it is then served, before it gives the user's copy back.
    static constexpr double quitSettle = 2.0;
    // Nothing more runs (the program is quitting): waiting jobs and later ones are dropped. The
    // paste under way (its request stopped) ends once its application has read or quitSettle has
    // passed; then what every paste borrowed comes back and settled runs. A paste whose steps
    // hang holds settled up for a second more at most.
    void stop(std::function<void()> settled = {});
    bool isStopped() const { return m_stopped; }
    // A job is running.
    bool isBusy() const { return m_running; }
    // Jobs waiting behind the running one.
    int waiting() const { return int(m_jobs.size()); }

private:
    struct Job {
        // Runs the job; it calls its argument once when it has ended.
        std::function<void(std::function<void()>)> run;
        std::function<void()> dropped;
    };
    // A queued job, or the place reserved for one (not filled yet).
    struct Slot {
        Job job;
        bool filled = false;
    };
    void enqueue(Job job, const std::shared_ptr<Turn> &turn = {});
    void fill(const std::shared_ptr<Slot> &slot, Job job);
    void runNext();
    // Quitting: what the pastes borrowed comes back, then whoever waits for that goes on.
    void settle();

    std::deque<std::shared_ptr<Slot>> m_jobs;
    bool m_running = false;
    bool m_stopped = false;
    std::function<void()> m_settled;
    // Shared by the pastes: what stays on the clipboard until its request ends, and what an
    // application has not read yet.
    std::shared_ptr<ClipboardLoan> m_loan = std::make_shared<ClipboardLoan>();
    // What this program pasted lately, and where the display's order stood when each request's
    // first paste began: a copy made after that is the user's unless it is one of these texts.
    // Written on the main thread; the texts are compared on a waiting thread.
    struct OwnTexts {
        std::mutex mutex;
        // Newest last; a paste's pieces, or a text already encoded.
        std::deque<std::pair<GrowingText, QByteArray>> texts;
        std::deque<std::pair<QUuid, Clipboard::Moment>> firstPaste;
        void remember(GrowingText text, QByteArray utf8 = {});
        void pasteBegins(const QUuid &request);
        std::optional<Clipboard::Moment> firstPasteOf(const QUuid &request);
        // Whether the text (as another program serves it) is one of this program's own.
        bool holds(const QByteArray &utf8);
    };
    std::shared_ptr<OwnTexts> m_own = std::make_shared<OwnTexts>();
    // Jobs ending after the queue is gone find it gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

class PasteQueue::Turn {
public:
    ~Turn();
    Turn(const Turn &) = delete;
    Turn &operator=(const Turn &) = delete;

private:
    friend class PasteQueue;
    Turn(PasteQueue *queue, std::weak_ptr<int> alive, std::weak_ptr<Slot> slot)
        : m_queue(queue)
        , m_alive(std::move(alive))
        , m_slot(std::move(slot))
    {
    }
    PasteQueue *m_queue;
    std::weak_ptr<int> m_alive;
    std::weak_ptr<Slot> m_slot;
    bool m_used = false;
};
