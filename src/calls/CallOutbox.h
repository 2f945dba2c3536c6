#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "core/Scheduler.h"

class SerialQueue;
struct NetworkResult;

// The writes that record a call in the backend (its end, its transcript), kept in a file on this
// machine until the backend has them. A write that never reached the backend (connection refused,
// host not found) is sent again, in order, when the backend answers again; one whose reply was
// lost may have arrived, so it is kept and reported but never sent again by itself. Main thread
// only; the file is read and written, whole and atomically, on a queue of its own, and a file that
// cannot be read is set aside, never overwritten.
class CallOutbox {
public:
    // sending: on its way; waiting: the backend could not be reached, sent again when it answers;
    // unconfirmed: sent, but its reply was lost.
    enum class State { sending, waiting, unconfirmed };
    struct Entry {
        QString id;
        QString path; // "/calls/end", "/calls/transcript"
        QJsonObject body;
        QString callerName;
        double timeout = 60.0;
        State state = State::sending;
        // "the transcript", "the end" of the call: what the user is told is not saved yet.
        QString what() const;
    };
    using Answered = std::function<void(const NetworkResult &)>;

    static inline const QString fileName = QStringLiteral("pending-call-records.json");
    static constexpr qint64 maxFileBytes = 16 * 1024 * 1024;
    // How often writes that could not reach the backend are tried again.
    static constexpr double retryInterval = 5.0;
    // The longest reply read: only its status counts.
    static constexpr qint64 maxReplyBytes = 64 * 1024;

    static CallOutbox &shared();
    // Keeps its writes in filePath (empty: in memory only) and sends what an earlier run left.
    explicit CallOutbox(QString filePath);
    ~CallOutbox();
    CallOutbox(const CallOutbox &) = delete;
    CallOutbox &operator=(const CallOutbox &) = delete;

    // POSTs body to the backend's path. answered (main thread) runs once the backend has replied,
    // whatever the status; bearer signs this run's sends (later ones ask idToken).
    void submit(const QString &path, const QJsonObject &body, const QString &callerName, double timeout,
        const std::optional<QString> &bearer, Answered answered = {});
    QList<Entry> entries() const { return m_entries; }
    // Sends the waiting writes now, as a retry tick does.
    void retryNow();
    // Forgets every write, file included (tests).
    void clear();
    // Blocks until the file reads and writes queued so far are done (tests).
    void waitIdle();

    // "<data>/Quovell/Calls/pending-call-records.json"; empty when there is no data folder.
    static QString defaultPath();

    // The account's token for writes kept from an earlier run.
    std::function<std::optional<QString>()> idToken;
    // Main thread: a write was kept because the backend could not be reached or its reply was lost.
    std::function<void(const Entry &)> onKept;
    // Main thread: the backend answered a write that had been kept.
    std::function<void(const Entry &)> onDelivered;

private:
    struct Pending;
    void send(const QString &id);
    void finished(const QString &id, const NetworkResult &result);
    void loaded(const QList<Entry> &stored);
    void save();
    void updateRetryTimer();
    Entry *find(const QString &id);

    QString m_path;
    QList<Entry> m_entries;
    QHash<QString, std::shared_ptr<Pending>> m_pending; // this run's bearer and answer, by id
    Timer m_retryTimer;
    QString m_retrying; // the waiting write on its way again
    bool m_loaded = false; // the earlier run's file has been read
    std::shared_ptr<SerialQueue> m_queue;
    std::shared_ptr<CallOutbox *> m_self;
};
