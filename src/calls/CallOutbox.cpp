#include "calls/CallOutbox.h"

#include "accounts/FirebaseAuthService.h"
#include "core/BearerAuthorization.h"
#include "core/Config.h"
#include "core/ConsoleLine.h"
#include "core/Dispatch.h"
#include "core/NetworkSession.h"
#include "core/StoredFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QUuid>

struct CallOutbox::Pending {
    std::optional<QString> bearer;
    Answered answered;
    std::optional<CallOutbox::State> told; // what the user last heard of it
};

namespace {

const QString kEndPath = QStringLiteral("/calls/end");

QString stateName(CallOutbox::State state)
{
    switch (state) {
    case CallOutbox::State::sending: return QStringLiteral("sending");
    case CallOutbox::State::waiting: return QStringLiteral("waiting");
    case CallOutbox::State::unconfirmed: return QStringLiteral("unconfirmed");
    }
    return {};
}

std::optional<CallOutbox::State> stateFrom(const QString &name)
{
    for (auto s : {CallOutbox::State::sending, CallOutbox::State::waiting, CallOutbox::State::unconfirmed})
        if (stateName(s) == name)
            return s;
    return std::nullopt;
}

QJsonArray toJson(const QList<CallOutbox::Entry> &entries)
{
    QJsonArray array;
    for (const CallOutbox::Entry &e : entries)
        array.append(QJsonObject{{"id", e.id}, {"path", e.path}, {"body", e.body}, {"callerName", e.callerName},
            {"timeout", e.timeout}, {"state", stateName(e.state)}});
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
        // Sent by an earlier run that ended before the reply: it may have arrived.
        e.state = *state == CallOutbox::State::sending ? CallOutbox::State::unconfirmed : *state;
        entries << e;
    }
    return entries;
}

// Never reached the backend: nothing of it arrived, so it is safe to send again.
bool neverReached(const NetworkResult &result)
{
    return result.error && result.error->neverReachedPeer();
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
    QList<Entry> merged;
    for (const Entry &e : stored) {
        if (find(e.id))
            continue;
        merged << e;
        auto pending = std::make_shared<Pending>();
        pending->told = e.state;
        m_pending.insert(e.id, pending);
        if (e.state == State::waiting)
            printLine("📞 The " + e.what() + " with " + e.callerName + " is kept until the backend answers");
        else
            printLine("⚠️ The " + e.what() + " with " + e.callerName
                + " was sent but never confirmed; it is kept on this machine");
    }
    m_entries = merged + m_entries;
    save();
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

void CallOutbox::submit(const QString &path, const QJsonObject &body, const QString &callerName, double timeout,
    const std::optional<QString> &bearer, Answered answered)
{
    Entry entry;
    entry.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    entry.path = path;
    entry.body = body;
    entry.callerName = callerName;
    entry.timeout = timeout;
    m_entries << entry;
    save();
    auto pending = std::make_shared<Pending>();
    pending->bearer = bearer;
    pending->answered = std::move(answered);
    m_pending.insert(entry.id, pending);
    send(entry.id);
}

void CallOutbox::send(const QString &id)
{
    Entry *entry = find(id);
    if (!entry)
        return;
    // Written down before it goes: if this run ends before the reply, the next one does not
    // send it blindly again.
    if (entry->state != State::sending) {
        entry->state = State::sending;
        save();
    }
    NetworkRequest request = NetworkRequest::postJSON(Config::join(Config::backendURL(), entry->path), entry->body,
        entry->timeout);
    request.maxReplyBytes = maxReplyBytes;
    const auto pending = m_pending.value(id);
    setBearerAuthorization(request, pending && pending->bearer ? pending->bearer : (idToken ? idToken() : std::nullopt));
    std::weak_ptr<CallOutbox *> weak = m_self;
    NetworkSession::shared().send(request, [weak, id](const NetworkResult &result) {
        Dispatch::main([weak, id, result] {
            if (auto self = weak.lock())
                (*self)->finished(id, result);
        });
    });
}

void CallOutbox::finished(const QString &id, const NetworkResult &result)
{
    Entry *entry = find(id);
    if (!entry)
        return;
    const bool retrying = m_retrying == id;
    if (retrying)
        m_retrying.clear();
    const std::shared_ptr<Pending> pending = m_pending.value(id);
    if (!result.error || result.error->isHttpStatus()) {
        const Entry done = *entry;
        const bool wasKept = pending && pending->told;
        m_entries.removeIf([&id](const Entry &e) { return e.id == id; });
        m_pending.remove(id);
        save();
        if (wasKept) {
            printLine("📞 The " + done.what() + " with " + done.callerName + " reached the backend");
            if (onDelivered)
                onDelivered(done);
        }
        if (pending && pending->answered)
            pending->answered(result);
        // The backend answers again: what waits goes now.
        retryNow();
        updateRetryTimer();
        return;
    }
    const bool refused = neverReached(result);
    entry->state = refused ? State::waiting : State::unconfirmed;
    const Entry kept = *entry;
    save();
    if (pending && pending->told != kept.state) {
        pending->told = kept.state;
        printLine("⚠️ Failed to save " + kept.what() + ": " + result.error->description
            + (refused ? QStringLiteral("; kept on this machine and sent when the backend answers")
                       : QStringLiteral("; the reply was lost, so it is kept on this machine and not sent again")));
        if (onKept)
            onKept(kept);
    }
    updateRetryTimer();
}

void CallOutbox::retryNow()
{
    if (!m_retrying.isEmpty())
        return;
    // In order, one at a time: the end of a call goes before its transcript.
    for (const Entry &e : std::as_const(m_entries)) {
        if (e.state != State::waiting)
            continue;
        m_retrying = e.id;
        send(e.id);
        return;
    }
}

void CallOutbox::updateRetryTimer()
{
    const bool waiting = std::any_of(m_entries.cbegin(), m_entries.cend(), [](const Entry &e) {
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
    m_entries.clear();
    m_pending.clear();
    m_retrying.clear();
    updateRetryTimer();
    save();
    waitIdle();
}

void CallOutbox::waitIdle()
{
    m_queue->waitIdle();
}
