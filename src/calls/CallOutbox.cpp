#include "calls/CallOutbox.h"

#include "accounts/FirebaseAuthService.h"
#include "core/BearerAuthorization.h"
#include "core/Config.h"
#include "core/ConsoleLine.h"
#include "core/Dispatch.h"
#include "core/StoredFile.h"
#include "core/WebPageReply.h"
#include "core/HttpExchange.h"
#include "core/NetworkThread.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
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
    QString causeTold;
    quint64 flight = 0; // the send on its way
    NetworkTask task;
    QString sentToken; // digest of the token it went with
    QUrl url; // where the try on its way went
    QUrl origin; // where the try began, before any redirect
    QUrl redirect; // where the next send goes, while a redirect is followed
    int hops = 0; // redirects followed by this try
    std::optional<QString> tryToken; // the token of this try, for its redirects (memory only)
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

// What the file holds, kept on the outbox's queue (and only there): the writes of the last save,
// with the try each one on its way is in, and the tries whose bytes were let go to their
// connection. The file says of a write on its way whether its try left ("sent") or not.
struct CallOutbox::FileState {
    QList<CallOutbox::Entry> entries;
    QList<quint64> flights; // beside entries: the try on its way, 0 for none
    QSet<quint64> handedOver;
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

QJsonArray toJson(const QList<CallOutbox::Entry> &entries, const QList<quint64> &flights = {},
    const QSet<quint64> &handedOver = {})
{
    QJsonArray array;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const CallOutbox::Entry &e = entries.at(i);
        QJsonObject o{{"id", e.id}, {"path", e.path}, {"body", e.body}, {"callerName", e.callerName},
            {"timeout", e.timeout}, {"state", stateName(e.state)}};
        if (!e.reason.isEmpty())
            o.insert("reason", e.reason);
        if (e.keptSince.isValid())
            o.insert("keptSince", e.keptSince.toUTC().toString(Qt::ISODate));
        if (!e.refusedToken.isEmpty())
            o.insert("refusedToken", e.refusedToken);
        if (!e.cause.isEmpty())
            o.insert("cause", e.cause);
        // How far a write on its way got: a next run sends again one that never left.
        if (e.state == CallOutbox::State::sending)
            o.insert("step", handedOver.contains(flights.value(i)) ? QStringLiteral("sent") : QStringLiteral("connecting"));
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
        e.cause = o.value("cause").toString();
        // On its way when an earlier run ended, with no outcome written down: sent again when none
        // of it had left this machine, else it may have arrived.
        if (*state == CallOutbox::State::sending && o.value("step").toString() == QLatin1String("connecting")) {
            e.state = CallOutbox::State::waiting;
            e.cause = QStringLiteral("not sent");
            e.reason = QStringLiteral("The program ended before it was sent: it is kept on this machine and sent "
                                      "when the backend answers");
        } else if (*state == CallOutbox::State::sending) {
            e.state = CallOutbox::State::unconfirmed;
            e.cause = QStringLiteral("lost");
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

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(-1) == b.port(-1);
}

// What the user reads of a kept write: waiting and on its way again read the same.
QString viewOf(const CallOutbox::Entry &e)
{
    const CallOutbox::State shown = e.state == CallOutbox::State::sending ? CallOutbox::State::waiting : e.state;
    return e.id + QLatin1Char('|') + stateName(shown) + QLatin1Char('|') + e.cause;
}

} // namespace

QString CallOutbox::Entry::what() const
{
    return path == kEndPath ? QStringLiteral("end of the call") : QStringLiteral("call transcript");
}

QString CallOutbox::Entry::statusLine() const
{
    const QString who = "The " + what() + " with " + (callerName.isEmpty() ? QStringLiteral("the caller") : callerName);
    const QString why = reason.isEmpty() ? QString() : ": " + reason;
    switch (state) {
    case State::sending:
    case State::waiting:
        return "⏳ " + who + " is not saved yet"
            + (why.isEmpty() ? QStringLiteral(": it is kept on this machine until the backend has it") : why);
    case State::refused: return "⚠️ " + who + " was not saved" + why;
    case State::unconfirmed: return "⚠️ " + who + " may not be saved" + why;
    }
    return {};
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
    , whenAccountRestored([](std::function<void()> fn) { FirebaseAuthService::shared().whenRestored(std::move(fn)); })
    , m_path(std::move(filePath))
    , m_flights(std::make_shared<Flights>())
    , m_queue(std::make_shared<SerialQueue>(QStringLiteral("com.quovell.calloutbox")))
    , m_file(std::make_shared<FileState>())
    , m_self(std::make_shared<CallOutbox *>(this))
{
    if (m_path.isEmpty()) {
        m_loaded = true;
        m_accountKnown = true; // nothing of an earlier run to send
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
        pending->causeTold = e.cause;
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
    notifyIfChanged();
    // A retry of what an earlier run left goes with the account's token: not before the account
    // has been read. Records of this run go by their own first tries.
    if (merged.isEmpty())
        m_accountKnown = true;
    if (whenAccountRestored && !m_accountKnown) {
        std::weak_ptr<CallOutbox *> weak = m_self;
        whenAccountRestored([weak] {
            Dispatch::main([weak] {
                if (auto self = weak.lock()) {
                    (*self)->m_accountKnown = true;
                    (*self)->retryNow();
                }
            });
        });
    } else {
        m_accountKnown = true;
    }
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
        if (e.state == State::sending || (e.state == State::waiting && !waitsForSignIn(e)))
            return true;
    }
    return false;
}

bool CallOutbox::waitsForSignIn(const Entry &entry) const
{
    return entry.state == State::waiting && entry.cause == QLatin1String("sign-in")
        && !(idToken ? idToken() : std::nullopt);
}

void CallOutbox::notifyIfChanged(const std::optional<Entry> &saved)
{
    // A write that waits behind one the user was told of is kept as much: it is told too.
    bool keptAhead = false;
    QList<QPair<Entry, std::shared_ptr<Pending>>> newlyTold;
    for (const Entry &e : std::as_const(m_entries)) {
        const auto p = m_pending.value(e.id);
        if (p && !p->told && keptAhead && e.state == State::waiting) {
            p->told = State::waiting;
            p->causeTold = e.cause;
            newlyTold.append({e, p});
        }
        keptAhead = keptAhead || !p || p->told;
    }
    QStringList view;
    for (const Entry &e : keptEntries())
        view << viewOf(e);
    for (const auto &[e, p] : newlyTold)
        if (p->kept)
            p->kept(e);
    if (view == m_toldView && !saved)
        return;
    m_toldView = view;
    emit changed(saved);
}

QList<CallOutbox::Entry> CallOutbox::keptEntries() const
{
    // What the user was told of: a write kept by a failed try or by an earlier run, and one that
    // waits behind such a write; not a write that only waits for the first try ahead of it.
    QList<Entry> kept;
    for (const Entry &e : m_entries) {
        const auto pending = m_pending.value(e.id);
        if (!pending || pending->told)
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
    if (behind) {
        entry.state = State::waiting;
        entry.cause = QStringLiteral("behind");
        entry.reason = QStringLiteral("It waits behind the call records the backend does not have yet: it is kept on "
                                      "this machine and sent after them");
        entry.keptSince = Scheduler::shared().now();
    }
    m_entries << entry;
    save();
    if (behind) {
        updateRetryTimer();
        notifyIfChanged();
        return;
    }
    send(entry.id);
}

void CallOutbox::send(const QString &which)
{
    // A copy: the caller's may live in the list, which the saves below share with the file's queue.
    const QString id = which;
    Entry *entry = find(id);
    if (!entry || m_quitting)
        return;
    std::shared_ptr<Pending> &pending = m_pending[id];
    if (!pending)
        pending = std::make_shared<Pending>();
    QUrl url;
    std::optional<QString> token;
    if (pending->redirect.isValid()) {
        // A redirect of this try: the same request, the token only to where it was meant for.
        url = std::exchange(pending->redirect, QUrl());
        if (sameOrigin(url, pending->origin))
            token = pending->tryToken;
    } else {
        url = Config::join(Config::backendURL(), entry->path);
        // Only the first try goes with the token of its moment; a later one, perhaps after a long
        // outage, takes the account's current token.
        token = pending->firstTry ? pending->bearer : (idToken ? idToken() : std::nullopt);
        pending->firstTry = false;
        pending->bearer.reset();
        pending->sentToken = tokenDigest(token);
        pending->tryToken = token;
        pending->origin = url;
        pending->hops = 0;
    }
    pending->url = url;
    // Written down before it goes, and again before its bytes leave: if this run ends before its
    // outcome is known, the next one sends again only what never left this machine.
    entry->state = State::sending;
    const quint64 flight = ++m_nextFlight;
    pending->flight = flight;
    save();
    NetworkRequest request = NetworkRequest::postJSON(url, entry->body, entry->timeout);
    request.maxReplyBytes = maxReplyBytes;
    setBearerAuthorization(request, token);
    m_flights->start(flight);
    std::weak_ptr<CallOutbox *> weak = m_self;
    HttpTransfer::Handlers handlers;
    handlers.onFinished = [weak, id, flight, flights = m_flights](const NetworkResult &result) {
        flights->land(flight, result);
        Dispatch::main([weak, id, flight, result] {
            if (auto self = weak.lock())
                (*self)->finished(id, flight, result);
        });
    };
    // Its bytes leave once the file says they do: on the outbox's queue, behind the saves asked for
    // so far, without the main thread.
    handlers.beforeSending = [queue = m_queue, file = m_file, path = m_path, flight](std::function<void()> proceed) {
        if (path.isEmpty()) {
            proceed();
            return;
        }
        queue->async([file, path, flight, proceed = std::move(proceed)] {
            file->handedOver.insert(flight);
            writeFile(path, *file);
            proceed();
        });
    };
    // Sent once, on a connection of its own, waiting its whole time-out for the reply.
    pending->task = HttpExchange::sendOnce(request, {0, request.timeout}, std::move(handlers));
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
    const bool transport = result.error && !result.error->isHttpStatus();
    // Once a status line was read, the write is judged by it, even when the body then broke off.
    const int status = statusOf(result);
    const bool statusRead = status >= 200;

    // Sent elsewhere for now or for good: the same POST goes there, as HTTP has it.
    if ((status == 307 || status == 308) && !m_quitting) {
        const QByteArray location = result.response.header("Location").trimmed();
        const QUrl target = pending->url.resolved(QUrl::fromEncoded(location));
        const QString scheme = target.scheme().toLower();
        if (!location.isEmpty() && pending->hops < maxRedirects && target.isValid()
            && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
            ++pending->hops;
            pending->redirect = target;
            printLine("📞 The " + entry->what() + " with " + entry->callerName + " is sent on to "
                + target.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery).toString() + " (HTTP "
                + QString::number(status) + ")");
            send(id);
            return;
        }
    }

    std::optional<QString> refusal = result.writeRefusal();
    // The backend says yes with a JSON object: a 2xx with any other body ([…], text, nothing) is a
    // reply it never gives, so the write may or may not have been kept there.
    const bool unreadableYes = !refusal && !QJsonDocument::fromJson(result.response.body).isObject();
    if (unreadableYes)
        refusal = QStringLiteral("HTTP %1, not a JSON object").arg(status);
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
        notifyIfChanged(wasKept ? std::optional<Entry>(done) : std::nullopt);
        return;
    }
    if (transport && statusRead)
        refusal = QStringLiteral("HTTP %1, then %2").arg(status).arg(*refusal);

    State next = State::refused;
    QString why, cause;
    entry->refusedToken.clear();
    if (transport && !statusRead && result.error->neverReachedPeer()) {
        next = State::waiting;
        cause = QStringLiteral("unreachable");
        why = "The backend can't be reached (" + *refusal
            + "): it is kept on this machine and sent when the backend answers";
    } else if (transport && (!statusRead || status < 300)) {
        next = State::unconfirmed;
        cause = QStringLiteral("lost");
        why = "The backend's reply was lost (" + *refusal
            + "): it may have arrived, so it is kept on this machine and not sent again by itself";
    } else if (unreadableYes) {
        next = State::unconfirmed;
        cause = QStringLiteral("unreadable");
        why = "The backend's reply could not be read as a saved record (" + *refusal
            + "): it may have arrived, so it is kept on this machine and not sent again by itself";
    } else if (isWebPageReply(result)) {
        // A captive portal or a proxy answered: the backend never had it.
        next = State::waiting;
        cause = QStringLiteral("web page");
        why = "Something else answered in the backend's place (" + *refusal
            + "): it is kept on this machine and sent again";
    } else if (refusedForNow(status)) {
        next = State::waiting;
        cause = QStringLiteral("HTTP %1").arg(status);
        why = "The backend could not take it (" + *refusal + "): it is kept on this machine and sent again";
    } else if (status == 401) {
        next = State::waiting;
        entry->refusedToken = pending->sentToken;
        if (!(idToken ? idToken() : std::nullopt)) {
            cause = QStringLiteral("sign-in");
            why = "The backend takes it only from a signed-in account (" + *refusal
                + "): it is kept on this machine and sent once you sign in";
        } else {
            cause = QStringLiteral("token");
            why = "The backend did not accept the sign-in (" + *refusal
                + "): it is kept on this machine and sent again with the account's next token";
        }
    } else {
        cause = statusRead ? QStringLiteral("HTTP %1").arg(status) : QStringLiteral("refused");
        why = "The backend refused it (" + *refusal
            + "): it is kept on this machine until you try again or let it go";
    }
    entry->state = next;
    entry->reason = why;
    entry->cause = cause;
    if (!entry->keptSince.isValid())
        entry->keptSince = Scheduler::shared().now();
    const Entry kept = *entry;
    const bool holdsTheLine = next == State::waiting && !waitsForSignIn(kept);
    save();
    // Said again only when what keeps it changed, not when the reply words it anew.
    if (pending->told != next || pending->causeTold != cause) {
        pending->told = next;
        pending->causeTold = cause;
        printLine("⚠️ The " + kept.what() + " with " + kept.callerName + " is not saved: " + *refusal + " — "
            + (next == State::waiting ? QStringLiteral("kept on this machine and sent again")
                  : unreadableYes
                  ? QStringLiteral("its reply could not be read as a saved record, so it is kept and not sent again")
                  : next == State::unconfirmed ? QStringLiteral("its reply was lost, so it is kept and not sent again")
                                               : QStringLiteral("kept on this machine")));
        if (pending->kept)
            pending->kept(kept);
        if (onKept)
            onKept(kept);
    }
    notifyIfChanged();
    // A write that waits holds the line; one kept aside (or waiting for the user) lets the next go.
    if (!holdsTheLine)
        retryNow();
    updateRetryTimer();
}

void CallOutbox::retryNow()
{
    if (m_quitting || !m_loaded || !m_accountKnown)
        return;
    // In order, one at a time: the end of a call goes before its transcript.
    for (const Entry &e : std::as_const(m_entries)) {
        if (e.state == State::sending)
            return;
        if (e.state != State::waiting || waitsForSignIn(e))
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
        if (e.state == State::refused || e.state == State::unconfirmed
            || (e.state == State::waiting && !e.refusedToken.isEmpty())) {
            e.state = State::waiting;
            e.refusedToken.clear();
            e.cause = QStringLiteral("try again");
            any = true;
        }
    }
    if (!any)
        return;
    save();
    updateRetryTimer();
    retryNow();
    notifyIfChanged();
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
    notifyIfChanged();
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
    QList<quint64> flights;
    for (const Entry &e : std::as_const(m_entries)) {
        const auto p = m_pending.value(e.id);
        flights << (e.state == State::sending && p ? p->flight : 0);
    }
    m_queue->async([path = m_path, file = m_file, entries = m_entries, flights] {
        file->entries = entries;
        file->flights = flights;
        // Only the tries still on their way matter.
        file->handedOver.removeIf([&flights](quint64 f) { return !flights.contains(f); });
        writeFile(path, *file);
    });
}

void CallOutbox::clear()
{
    m_queue->waitIdle();
    m_loaded = true;
    m_accountKnown = true; // nothing an earlier run left waits for it
    m_quitting = false;
    m_entries.clear();
    m_pending.clear();
    updateRetryTimer();
    save();
    waitIdle();
    notifyIfChanged();
}

void CallOutbox::waitIdle()
{
    m_queue->waitIdle();
}

void CallOutbox::writeFile(const QString &path, const FileState &file)
{
    if (file.entries.isEmpty()) {
        if (QFileInfo(path).isFile())
            QFile::remove(path);
        return;
    }
    QString error;
    const QByteArray bytes = QJsonDocument(toJson(file.entries, file.flights, file.handedOver)).toJson(QJsonDocument::Compact);
    if (!StoredFile::write(path, bytes, &error))
        printLine("⚠️ Failed to keep the call records on this machine: " + error);
}
