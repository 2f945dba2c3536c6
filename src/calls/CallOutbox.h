#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "core/NetworkTask.h"
#include "core/Scheduler.h"

class SerialQueue;
struct NetworkResult;

// The writes that record a call in the backend (its end, its transcript), kept in a file on this
// machine until the backend has them. A write counts as saved only when the backend took it: a 2xx
// reply whose JSON object does not say it failed. They go in the order they were made, one at a time:
// a new write waits behind those still waiting.
//
// What becomes of a write the backend did not take depends on what happened to it:
// - it never left this machine (connection refused, host not found, a connect or TLS handshake
//   that failed or timed out), or the backend refused it for now (5xx, 408, 429, also when the
//   reply's body was cut or too long once its status line came), or a web page answered in the
//   backend's place (a captive portal): it waits and is sent again, every retryInterval, until
//   the backend takes it;
// - 307/308: it follows the redirect at once, as HTTP does for a POST, at most maxRedirects times;
// - 401: it waits for the account's next token and goes with it, never with the refused one; with
//   no account signed in it waits for the user to sign in and lets the writes behind it go;
// - any other refusal (404, 400, 200 {"success": false}, {"error": …}): sending it again as it is
//   would not help, so it is kept until the user tries again or lets it go;
// - its reply was lost once it had been sent, or a 2xx came whose body is no JSON object (a reply
//   the backend never gives): it may have arrived, so it is kept and reported but never sent again
//   by itself; the user may send it again or let it go, and it ages out after maxUnconfirmedAge.
// The file says how far a write on its way got: one whose bytes had not been handed to its
// connection when the program ended waits, one whose bytes had may have arrived. The first retry
// after a start waits until the signed-in account has been read, so it goes with its token.
//
// Main thread only; the file is read and written, whole and atomically, on a queue of its own, and
// a file that cannot be read is set aside, never overwritten. Every view of the writes follows
// changed(), and reads keptEntries() when it is made.
class CallOutbox : public QObject {
    Q_OBJECT

public:
    // sending: on its way; waiting: sent again when the backend answers (or behind one that is);
    // refused: the backend refused it, kept until the user tries again or lets it go;
    // unconfirmed: sent, but its reply was lost or could not be read as a saved record.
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
        // What keeps it, in a word that does not change with the reply's wording ("HTTP 503",
        // "unreachable", "lost", "sign-in"): the user is told again only when it or the state changes.
        QString cause;
        // "the transcript", "the end" of the call: what the user is told is not saved yet.
        QString what() const;
        // One line for a status bar: "⏳ The call transcript with Grace is not saved yet: <reason>".
        QString statusLine() const;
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
    // The most 307/308 redirects one try follows.
    static constexpr int maxRedirects = 5;

    static CallOutbox &shared();
    // Keeps its writes in filePath (empty: in memory only) and sends what an earlier run left.
    explicit CallOutbox(QString filePath);
    ~CallOutbox() override;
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
    // The user's "Try again": the refused writes, those waiting for a sign-in and those that may
    // have arrived (the user chose to risk a second copy) wait again and go now.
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
    // Runs fn (any thread) once the signed-in account has been read at start: the first retry
    // waits for it. Unset: at once.
    std::function<void(std::function<void()> fn)> whenAccountRestored;

signals:
    // Main thread: what keptEntries() holds changed for the user (a write kept, dropped, saved, or
    // its state or cause changed, the writes an earlier run left read; not a retry, nor a reason
    // reworded); `saved` is the write the backend just took, when the user had been told of it.
    void changed(const std::optional<CallOutbox::Entry> &saved);

private:
    struct Pending;
    struct Flights;
    struct FileState;
    void send(const QString &id);
    void finished(const QString &id, quint64 flight, const NetworkResult &result);
    // Says onChanged when what the user reads of keptEntries() changed since it was last said.
    void notifyIfChanged(const std::optional<Entry> &saved = std::nullopt);
    // A write that waits for the user to sign in: it holds no write behind it.
    bool waitsForSignIn(const Entry &entry) const;
    void loaded(const QList<Entry> &stored);
    void save();
    // Writes what the file is to hold (on the outbox's queue); nothing left to keep: no file at all.
    static void writeFile(const QString &path, const FileState &file);
    void updateRetryTimer();
    Entry *find(const QString &id);
    bool ahead(const QString &id) const; // an earlier write is on its way or waits

    QString m_path;
    QList<Entry> m_entries;
    QHash<QString, std::shared_ptr<Pending>> m_pending; // this run's bearer and answer, by id
    Timer m_retryTimer;
    bool m_loaded = false; // the earlier run's file has been read
    bool m_accountKnown = false; // the signed-in account has been read
    QStringList m_toldView; // what the user was last told: id, state and cause of each kept write
    bool m_quitting = false;
    quint64 m_nextFlight = 0;
    std::shared_ptr<Flights> m_flights; // the outcomes of the sends on their way, as they land
    std::shared_ptr<SerialQueue> m_queue;
    std::shared_ptr<FileState> m_file; // the queue's: what the file holds and which tries left
    std::shared_ptr<CallOutbox *> m_self;
};
