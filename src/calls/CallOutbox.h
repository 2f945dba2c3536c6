#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "core/NetworkTask.h"
#include "core/Scheduler.h"

class SerialQueue;
struct NetworkResult;

// The writes that record a call in the backend (its end, its transcript), kept in a file on this
// machine until the backend has them. A write counts as saved only when the backend took it: a 2xx
// reply that does not say {"success": false}. They go in the order they were made, one at a time:
// a new write waits behind those still waiting.
//
// What becomes of a write the backend did not take depends on what happened to it:
// - it never left this machine (connection refused, host not found, a connect or TLS handshake
//   that failed or timed out), or the backend refused it for now (5xx, 408, 429): it waits and is
//   sent again, every retryInterval, until the backend takes it;
// - 401: it waits for the account's next token and goes with it, never with the refused one;
// - any other refusal (404, 400, 200 {"success": false}): sending it again as it is would not
//   help, so it is kept until the user tries again or lets it go;
// - its reply was lost once it had been sent: it may have arrived, so it is kept and reported but
//   never sent again by itself; the user may let it go, and it ages out after maxUnconfirmedAge.
//
// Main thread only; the file is read and written, whole and atomically, on a queue of its own, and
// a file that cannot be read is set aside, never overwritten.
class CallOutbox {
public:
    // sending: on its way; waiting: sent again when the backend answers (or behind one that is);
    // refused: the backend refused it, kept until the user tries again or lets it go;
    // unconfirmed: sent, but its reply was lost.
    enum class State { sending, waiting, refused, unconfirmed };
    struct Entry {
        QString id;
        QString path; // "/calls/end", "/calls/transcript"
        QJsonObject body;
        QString callerName;
        double timeout = 60.0;
        State state = State::sending;
        // Why the backend does not have it yet, as the user reads it; empty until a try failed.
        QString reason;
        // When it was first kept (not taken at its first try).
        QDateTime keptSince;
        // After a 401: a digest of the token that was refused (the write waits for another one).
        QString refusedToken;
        // "the transcript", "the end" of the call: what the user is told is not saved yet.
        QString what() const;
    };
    using Answered = std::function<void(const NetworkResult &)>;

    static inline const QString fileName = QStringLiteral("pending-call-records.json");
    static constexpr qint64 maxFileBytes = 16 * 1024 * 1024;
    // How often writes that wait for the backend are tried again.
    static constexpr double retryInterval = 5.0;
    // The longest reply read (a transcript's reply carries its summary).
    static constexpr qint64 maxReplyBytes = 256 * 1024;
    // How long writes on their way get at quit to be answered.
    static constexpr double quitGrace = 1.5;
    // A write whose reply was lost is forgotten at the first start this long after it was kept.
    static constexpr qint64 maxUnconfirmedAgeDays = 14;

    static CallOutbox &shared();
    // Keeps its writes in filePath (empty: in memory only) and sends what an earlier run left.
    explicit CallOutbox(QString filePath);
    ~CallOutbox();
    CallOutbox(const CallOutbox &) = delete;
    CallOutbox &operator=(const CallOutbox &) = delete;

    // POSTs body to the backend's path. answered (main thread) runs once the backend has taken it;
    // kept (main thread) each time it is kept instead, with the state and reason. bearer signs the
    // first try only: every later one takes the account's token of the moment (idToken).
    void submit(const QString &path, const QJsonObject &body, const QString &callerName, double timeout,
        const std::optional<QString> &bearer, Answered answered = {},
        std::function<void(const Entry &)> kept = {});
    QList<Entry> entries() const { return m_entries; }
    // The writes the user is to know of: every one not saved yet, except a first try on its way.
    QList<Entry> keptEntries() const;
    // Sends the waiting writes now, as a retry tick does.
    void retryNow();
    // The user's "Try again": the refused writes wait again and go now.
    void tryAgain();
    // The user's "Let it go": forgets these writes (a write on its way is not forgotten).
    void letGo(const QStringList &ids);
    // At quit, once the event loop has ended: gives the writes on their way up to `seconds` to be
    // answered, then ends those still going and writes down what became of each, so the next run
    // sends again a write that never left this machine. Nothing is sent after it.
    void settleAtQuit(double seconds = quitGrace);
    // Forgets every write, file included (tests).
    void clear();
    // Blocks until the file reads and writes queued so far are done (tests).
    void waitIdle();

    // "<data>/Quovell/Calls/pending-call-records.json"; empty when there is no data folder.
    static QString defaultPath();

    // The account's token for every try after the first.
    std::function<std::optional<QString>()> idToken;
    // Main thread: a write was kept (refused, unreachable, reply lost), or the writes an earlier run
    // left were read: keptEntries() says what is kept now.
    std::function<void(const Entry &)> onKept;
    // Main thread: the backend took a write that had been kept.
    std::function<void(const Entry &)> onDelivered;

private:
    struct Pending;
    struct Flights;
    void send(const QString &id);
    void finished(const QString &id, quint64 flight, const NetworkResult &result);
    void loaded(const QList<Entry> &stored);
    void save();
    void updateRetryTimer();
    Entry *find(const QString &id);
    bool ahead(const QString &id) const; // an earlier write is on its way or waits

    QString m_path;
    QList<Entry> m_entries;
    QHash<QString, std::shared_ptr<Pending>> m_pending; // this run's bearer and answer, by id
    Timer m_retryTimer;
    bool m_loaded = false; // the earlier run's file has been read
    bool m_quitting = false;
    quint64 m_nextFlight = 0;
    std::shared_ptr<Flights> m_flights; // the outcomes of the sends on their way, as they land
    std::shared_ptr<SerialQueue> m_queue;
    std::shared_ptr<CallOutbox *> m_self;
};
