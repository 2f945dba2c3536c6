#include "calls/CallOutbox.h"

#include "accounts/FirebaseAuthService.h"
#include "core/BearerAuthorization.h"
#include "core/Config.h"
#include "core/ConsoleLine.h"
#include "core/Dispatch.h"
#include "core/NetworkSession.h"
#include "core/StoredFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QUuid>

#include <chrono>
#include <condition_variable>
#include <mutex>

struct CallOutbox::Pending {
    std::optional<QString> bearer; // the first try's
    bool firstTry = true;
    Answered answered;
    std::function<void(const Entry &)> kept;
    std::optional<CallOutbox::State> told; // what the user last heard of it
    QString reasonTold;
    quint64 flight = 0; // the send on its way
    NetworkTask task;
    QString sentToken; // digest of the token it went with
};

// The outcomes of sends on their way, landed on the session's queue: at quit the main thread reads
// them without its event loop.
struct CallOutbox::Flights {
    std::mutex mutex;
    std::condition_variable landed;
    QHash<quint64, std::optional<NetworkResult>> open;

    void start(quint64 flight)
    {
        std::lock_guard lock(mutex);
        open.insert(flight, std::nullopt);
    }
    void land(quint64 flight, const NetworkResult &result)
    {
        {
            std::lock_guard lock(mutex);
            if (const auto it = open.find(flight); it != open.end())
                *it = result;
        }
        landed.notify_all();
    }
    void forget(quint64 flight)
    {
        std::lock_guard lock(mutex);
        open.remove(flight);
    }
    bool allLanded() const
    {
        for (const auto &outcome : open)
            if (!outcome)
                return false;
        return true;
    }
};

namespace {

const QString kEndPath = QStringLiteral("/calls/end");

QString stateName(CallOutbox::State state)
{
    switch (state) {
    case CallOutbox::State::sending: return QStringLiteral("sending");
    case CallOutbox::State::waiting: return QStringLiteral("waiting");
    case CallOutbox::State::refused: return QStringLiteral("refused");
    case CallOutbox::State::unconfirmed: return QStringLiteral("unconfirmed");
    }
    return {};
}

std::optional<CallOutbox::State> stateFrom(const QString &name)
{
    for (auto s : {CallOutbox::State::sending, CallOutbox::State::waiting, CallOutbox::State::refused,
             CallOutbox::State::unconfirmed})
        if (stateName(s) == name)
            return s;
    return std::nullopt;
}

QJsonArray toJson(const QList<CallOutbox::Entry> &entries)
{
    QJsonArray array;
    for (const CallOutbox::Entry &e : entries) {
        QJsonObject o{{"id", e.id}, {"path", e.path}, {"body", e.body}, {"callerName", e.callerName},
            {"timeout", e.timeout}, {"state", stateName(e.state)}};
        if (!e.reason.isEmpty())
            o.insert("reason", e.reason);
        if (e.keptSince.isValid())
            o.insert("keptSince", e.keptSince.toUTC().toString(Qt::ISODate));
        if (!e.refusedToken.isEmpty())
            o.insert("refusedToken", e.refusedToken);
        array.append(o);
    }
    return array;
}

std::optional<QList<CallOutbox::Entry>> fromJson(const QByteArray &bytes)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isArray())
        return std::nullopt;
    QList<CallOutbox::Entry> entries;
    for (const QJsonValue &v : doc.array()) {
        const QJsonObject o = v.toObject();
        const auto state = stateFrom(o.value("state").toString());
        if (!o.value("id").isString() || !o.value("path").toString().startsWith('/') || !o.value("body").isObject()
            || !state)
            return std::nullopt;
        CallOutbox::Entry e;
        e.id = o.value("id").toString();
        e.path = o.value("path").toString();
        e.body = o.value("body").toObject();
        e.callerName = o.value("callerName").toString();
        e.timeout = o.value("timeout").toDouble(60.0);
        e.reason = o.value("reason").toString();
        e.keptSince = QDateTime::fromString(o.value("keptSince").toString(), Qt::ISODate);
        e.refusedToken = o.value("refusedToken").toString();
        // On its way when an earlier run ended, with no outcome written down: it may have arrived.
        if (*state == CallOutbox::State::sending) {
            e.state = CallOutbox::State::unconfirmed;
            e.reason = QStringLiteral("The program ended before the backend's reply: it may have arrived, so it is "
                                      "kept on this machine and not sent again");
        } else {
            e.state = *state;
        }
        entries << e;
    }
    return entries;
}

// Only a digest of a token is kept, in memory and in the file.
QString tokenDigest(const std::optional<QString> &token)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(token.value_or(QString()).toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

int statusOf(const NetworkResult &result)
{
    return result.error && result.error->isHttpStatus() ? result.error->statusCode : result.response.statusCode;
}

// A refusal that may not hold later: the backend failed, timed out on its side or asked us to slow down.
bool refusedForNow(int status)
{
    return status >= 500 || status == 408 || status == 429;
}

} // namespace

QString CallOutbox::Entry::what() const
{
    return path == kEndPath ? QStringLiteral("end of the call") : QStringLiteral("call transcript");
}

CallOutbox &CallOutbox::shared()
{
    // Lives for the whole process: replies may come back after the event loop has ended.
    static auto *outbox = new CallOutbox(defaultPath());
    return *outbox;
}

QString CallOutbox::defaultPath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base.isEmpty() ? QString() : base + QStringLiteral("/Quovell/Calls/") + fileName;
}

CallOutbox::CallOutbox(QString filePath)
    : idToken([]() -> std::optional<QString> {
        if (const auto user = FirebaseAuthService::shared().currentUser())
            return user->idToken;
        return std::nullopt;
    })
    , m_path(std::move(filePath))
    , m_flights(std::make_shared<Flights>())
    , m_queue(std::make_shared<SerialQueue>(QStringLiteral("com.quovell.calloutbox")))
    , m_self(std::make_shared<CallOutbox *>(this))
{
    if (m_path.isEmpty()) {
        m_loaded = true;
        return;
    }
    std::weak_ptr<CallOutbox *> weak = m_self;
    m_queue->async([weak, path = m_path] {
        QList<Entry> stored;
        StoredFile::read(path, maxFileBytes, [&stored](const QByteArray &bytes) {
            const auto entries = fromJson(bytes);
            if (entries)
                stored = *entries;
            return entries.has_value();
        });
        Dispatch::main([weak, stored] {
            if (auto self = weak.lock())
                (*self)->loaded(stored);
        });
    });
}

CallOutbox::~CallOutbox()
{
    if (m_retryTimer)
        m_retryTimer->invalidate();
    m_self.reset();
    m_queue->waitIdle();
}

void CallOutbox::loaded(const QList<Entry> &stored)
{
    if (m_loaded)
        return; // cleared meanwhile
    m_loaded = true;
    const QDateTime now = Scheduler::shared().now();
    QList<Entry> merged;
    for (Entry e : stored) {
        if (find(e.id))
            continue;
        if (!e.keptSince.isValid())
            e.keptSince = now;
        if (e.state == State::unconfirmed && e.keptSince.daysTo(now) >= maxUnconfirmedAgeDays) {
            printLine("📞 Forgetting the " + e.what() + " with " + e.callerName + ", unconfirmed since "
                + e.keptSince.toString(Qt::ISODate));
            continue;
        }
        merged << e;
        auto pending = std::make_shared<Pending>();
        pending->firstTry = false;
        pending->told = e.state;
        pending->reasonTold = e.reason;
        m_pending.insert(e.id, pending);
        switch (e.state) {
        case State::waiting:
            printLine("📞 The " + e.what() + " with " + e.callerName + " is kept until the backend takes it");
            break;
        case State::refused:
            printLine("⚠️ The " + e.what() + " with " + e.callerName + " was refused by the backend (" + e.reason
                + "); it is kept on this machine");
            break;
        case State::sending:
        case State::unconfirmed:
            printLine("⚠️ The " + e.what() + " with " + e.callerName
                + " was sent but never confirmed; it is kept on this machine");
            break;
        }
    }
    m_entries = merged + m_entries;
    save();
    // What an earlier run left is said at once, before any of it is sent again.
    if (!merged.isEmpty() && onKept)
        onKept(merged.first());
    updateRetryTimer();
    retryNow();
}

CallOutbox::Entry *CallOutbox::find(const QString &id)
{
    for (Entry &e : m_entries)
        if (e.id == id)
            return &e;
    return nullptr;
}

bool CallOutbox::ahead(const QString &id) const
{
    for (const Entry &e : m_entries) {
        if (e.id == id)
            return false;
        if (e.state == State::sending || e.state == State::waiting)
            return true;
    }
    return false;
}

QList<CallOutbox::Entry> CallOutbox::keptEntries() const
{
    QList<Entry> kept;
    for (const Entry &e : m_entries) {
        const auto pending = m_pending.value(e.id);
        if (e.state != State::sending || (pending && pending->told))
            kept << e;
    }
    return kept;
}

void CallOutbox::submit(const QString &path, const QJsonObject &body, const QString &callerName, double timeout,
    const std::optional<QString> &bearer, Answered answered, std::function<void(const Entry &)> kept)
{
    Entry entry;
    entry.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    entry.path = path;
    entry.body = body;
    entry.callerName = callerName;
    entry.timeout = timeout;
    auto pending = std::make_shared<Pending>();
    pending->bearer = bearer;
    pending->answered = std::move(answered);
    pending->kept = std::move(kept);
    m_pending.insert(entry.id, pending);
    // Behind the writes still waiting or on their way: the backend gets them in the order made.
    const bool behind = !m_loaded || ahead(QString()) || m_quitting;
    if (behind)
        entry.state = State::waiting;
    m_entries << entry;
    save();
    if (behind) {
        updateRetryTimer();
        return;
    }
    send(entry.id);
}

void CallOutbox::send(const QString &id)
{
    Entry *entry = find(id);
    if (!entry || m_quitting)
        return;
    // Written down before it goes: if this run ends before its outcome is known, the next one does
    // not send it blindly again.
    if (entry->state != State::sending) {
        entry->state = State::sending;
        save();
    }
    NetworkRequest request = NetworkRequest::postJSON(Config::join(Config::backendURL(), entry->path), entry->body,
        entry->timeout);
    request.maxReplyBytes = maxReplyBytes;
    std::shared_ptr<Pending> &pending = m_pending[id];
    if (!pending)
        pending = std::make_shared<Pending>();
    // Only the first try goes with the token of its moment; a later one, perhaps after a long
    // outage, takes the account's current token.
    const std::optional<QString> token
        = pending->firstTry ? pending->bearer : (idToken ? idToken() : std::nullopt);
    pending->firstTry = false;
    pending->bearer.reset();
    pending->sentToken = tokenDigest(token);
    setBearerAuthorization(request, token);
    const quint64 flight = ++m_nextFlight;
    pending->flight = flight;
    m_flights->start(flight);
    std::weak_ptr<CallOutbox *> weak = m_self;
    pending->task = NetworkSession::shared().send(
        request, [weak, id, flight, flights = m_flights](const NetworkResult &result) {
            flights->land(flight, result);
            Dispatch::main([weak, id, flight, result] {
                if (auto self = weak.lock())
                    (*self)->finished(id, flight, result);
            });
        });
}

void CallOutbox::finished(const QString &id, quint64 flight, const NetworkResult &result)
{
    m_flights->forget(flight);
    Entry *entry = find(id);
    const std::shared_ptr<Pending> pending = m_pending.value(id);
    if (!entry || !pending || pending->flight != flight)
        return; // let go meanwhile, or already settled
    pending->flight = 0;
    pending->task = {};
    const std::optional<QString> refusal = result.writeRefusal();
    if (!refusal) {
        const Entry done = *entry;
        const bool wasKept = pending->told.has_value();
        m_entries.removeIf([&id](const Entry &e) { return e.id == id; });
        m_pending.remove(id);
        save();
        if (wasKept) {
            printLine("📞 The " + done.what() + " with " + done.callerName + " reached the backend");
            if (onDelivered)
                onDelivered(done);
        }
        if (pending->answered)
            pending->answered(result);
        // The backend takes writes again: what waits behind goes now.
        retryNow();
        updateRetryTimer();
        return;
    }

    const bool transport = result.error && !result.error->isHttpStatus();
    const int status = statusOf(result);
    State next = State::refused;
    QString why;
    entry->refusedToken.clear();
    if (transport && result.error->neverReachedPeer()) {
        next = State::waiting;
        why = "The backend can't be reached (" + *refusal
            + "): it is kept on this machine and sent when the backend answers";
    } else if (transport) {
        next = State::unconfirmed;
        why = "The backend's reply was lost (" + *refusal
            + "): it may have arrived, so it is kept on this machine and not sent again";
    } else if (refusedForNow(status)) {
        next = State::waiting;
        why = "The backend could not take it (" + *refusal + "): it is kept on this machine and sent again";
    } else if (status == 401) {
        next = State::waiting;
        entry->refusedToken = pending->sentToken;
        why = "The backend did not accept the sign-in (" + *refusal
            + "): it is kept on this machine and sent again with the account's next token";
    } else {
        why = "The backend refused it (" + *refusal
            + "): it is kept on this machine until you try again or let it go";
    }
    entry->state = next;
    entry->reason = why;
    if (!entry->keptSince.isValid())
        entry->keptSince = Scheduler::shared().now();
    const Entry kept = *entry;
    save();
    if (pending->told != next || pending->reasonTold != why) {
        pending->told = next;
        pending->reasonTold = why;
        printLine("⚠️ The " + kept.what() + " with " + kept.callerName + " is not saved: " + *refusal + " — "
            + (next == State::waiting        ? QStringLiteral("kept on this machine and sent again")
                  : next == State::unconfirmed ? QStringLiteral("its reply was lost, so it is kept and not sent again")
                                               : QStringLiteral("kept on this machine")));
        // Every write kept now is in what the user is shown: each one's delivery is said too.
        for (const Entry &e : std::as_const(m_entries))
            if (const auto p = m_pending.value(e.id); p && e.state != State::sending && !p->told)
                p->told = e.state;
        if (pending->kept)
            pending->kept(kept);
        if (onKept)
            onKept(kept);
    }
    // A write that waits holds the line; one kept aside lets the next go.
    if (next != State::waiting)
        retryNow();
    updateRetryTimer();
}

void CallOutbox::retryNow()
{
    if (m_quitting || !m_loaded)
        return;
    // In order, one at a time: the end of a call goes before its transcript.
    for (const Entry &e : std::as_const(m_entries)) {
        if (e.state == State::sending)
            return;
        if (e.state != State::waiting)
            continue;
        // Refused with the token of the moment: it waits for the account's next one.
        if (!e.refusedToken.isEmpty() && tokenDigest(idToken ? idToken() : std::nullopt) == e.refusedToken)
            return;
        send(e.id);
        return;
    }
}

void CallOutbox::tryAgain()
{
    bool any = false;
    for (Entry &e : m_entries) {
        if (e.state == State::refused || (e.state == State::waiting && !e.refusedToken.isEmpty())) {
            e.state = State::waiting;
            e.refusedToken.clear();
            any = true;
        }
    }
    if (!any)
        return;
    save();
    updateRetryTimer();
    retryNow();
}

void CallOutbox::letGo(const QStringList &ids)
{
    const qsizetype before = m_entries.size();
    m_entries.removeIf([&](const Entry &e) {
        if (e.state == State::sending || !ids.contains(e.id))
            return false;
        printLine("📞 The " + e.what() + " with " + e.callerName + " is let go; the backend may not have it");
        m_pending.remove(e.id);
        return true;
    });
    if (m_entries.size() == before)
        return;
    save();
    updateRetryTimer();
    retryNow();
}

void CallOutbox::settleAtQuit(double seconds)
{
    m_quitting = true;
    updateRetryTimer();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(qint64(seconds * 1000));
    std::unique_lock lock(m_flights->mutex);
    if (!m_flights->landed.wait_until(lock, deadline, [this] { return m_flights->allLanded(); })) {
        // Still going: ended now. One that never left this machine ends as "cancelled, not sent".
        lock.unlock();
        for (const auto &pending : std::as_const(m_pending))
            if (pending->flight)
                pending->task.cancel();
        lock.lock();
        m_flights->landed.wait_for(lock, std::chrono::milliseconds(300), [this] { return m_flights->allLanded(); });
    }
    QList<QPair<QString, quint64>> landed;
    QHash<quint64, NetworkResult> results;
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        const auto outcome = m_flights->open.value(it.value()->flight);
        if (it.value()->flight && outcome) {
            landed.append({it.key(), it.value()->flight});
            results.insert(it.value()->flight, *outcome);
        }
    }
    lock.unlock();
    for (const auto &[id, flight] : landed)
        finished(id, flight, results.value(flight));
    save();
    m_queue->waitIdle();
}

void CallOutbox::updateRetryTimer()
{
    const bool waiting = !m_quitting && std::any_of(m_entries.cbegin(), m_entries.cend(), [](const Entry &e) {
        return e.state == State::waiting;
    });
    if (!waiting) {
        if (m_retryTimer)
            m_retryTimer->invalidate();
        m_retryTimer.reset();
        return;
    }
    if (m_retryTimer && m_retryTimer->isValid())
        return;
    std::weak_ptr<CallOutbox *> weak = m_self;
    m_retryTimer = Scheduler::shared().every(retryInterval, [weak] {
        if (auto self = weak.lock())
            (*self)->retryNow();
    });
}

void CallOutbox::save()
{
    // Until the earlier run's file is read, writing it would drop what it holds.
    if (m_path.isEmpty() || !m_loaded)
        return;
    m_queue->async([path = m_path, bytes = QJsonDocument(toJson(m_entries)).toJson(QJsonDocument::Compact),
                       empty = m_entries.isEmpty()] {
        // Nothing left to keep: no file at all.
        if (empty) {
            if (QFileInfo(path).isFile())
                QFile::remove(path);
            return;
        }
        QString error;
        if (!StoredFile::write(path, bytes, &error))
            printLine("⚠️ Failed to keep the call records on this machine: " + error);
    });
}

void CallOutbox::clear()
{
    m_queue->waitIdle();
    m_loaded = true;
    m_quitting = false;
    m_entries.clear();
    m_pending.clear();
    updateRetryTimer();
    save();
    waitIdle();
}

void CallOutbox::waitIdle()
{
    m_queue->waitIdle();
}
