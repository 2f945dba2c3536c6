/*
 * Opens, feeds and closes one backend session at a time, and keeps the files, pinned items and use
 * case that go with it. A start is asynchronous: transcripts logged before the id arrives are
 * queued, then posted once handleStartReply has it. A generation number tells replies to the
 * latest start from those to replaced ones. Transcripts and session ends share one ordered queue,
 * while starts, updates and loads are posted directly. Callbacks hold the object weakly, so a late
 * reply does not keep it alive, and outcomes are passed to the delegate.
 */
#include "incall/RellumoSessionManager.h"

#include "core/Logger.h"
#include "core/Scheduler.h"
#include "incall/RellumoBackendClient.h"

#include <QFileInfo>

namespace {
void log(LogLevel level, const QString &message)
{
    Logger::shared().log(RellumoSessionManager::logSource, level, message);
}
} // namespace

RellumoSessionManager::RellumoSessionManager(QString deviceId, QUrl baseURL)
    : m_deviceId(std::move(deviceId)), m_baseURL(std::move(baseURL))
{
}

// Gives nothing when no URL can be made. startSession and endSession test this before they touch
// any state, so without an address an open session stays as it is.
std::optional<QUrl> RellumoSessionManager::address(const QString &path) const
{
    return RellumoBackendClient::url(m_baseURL, path, logSource);
}

// Resets what belongs to one session (count, pinned items, queued and dropped transcripts) and
// sends the first attempt. Attached files and the use case carry over into the new session.
void RellumoSessionManager::startSession()
{
    const auto url = address(QStringLiteral("/rellumo/session/start"));
    if (!url)
        return;
    // Must come before the resets below: endSession reads the old start time and transcript count
    // for its report.
    if (m_currentSessionId)
        endSession();
    if (m_startPending)
        m_endWhenStarted = false; // the earlier start's session is ended when its reply comes
    m_currentSessionId.reset();
    // The duration counts from this call, not from the backend's reply, so time spent waiting for
    // the backend is included.
    m_sessionStartTime = Scheduler::shared().now();
    m_transcriptCount = 0;
    m_pinnedItems.clear();
    m_queuedTranscripts.clear();
    m_droppedTranscripts = 0;
    m_startInFlight = false;
    m_startPending = true;
    m_endWhenStarted = false;
    m_startWaiting.reset();
    if (m_startRetryTimer)
        m_startRetryTimer->invalidate();
    // From here on, replies and retry timers of earlier starts carry an older number and can no
    // longer change this start's state.
    const quint64 generation = ++m_startGeneration;
    log(LogLevel::info, QStringLiteral("Starting new Rellumo session"));
    sendStart(generation);
}

// Sends one attempt. waitToStart calls it again with the same generation, so all attempts of one
// start count as the same start.
void RellumoSessionManager::sendStart(quint64 generation)
{
    const auto url = address(QStringLiteral("/rellumo/session/start"));
    if (!url)
        return;
    const QJsonObject body{{"device_id", m_deviceId}, {"user_id", m_deviceId}};
    std::weak_ptr<RellumoSessionManager> weak = weak_from_this();
    m_startInFlight = true;
    RellumoBackendClient::post(*url, body, timeout, [weak, generation](const NetworkResult &result) {
        // A reply to a replaced start must not clear the flag, since the newer start may still
        // have its own request out.
        if (const auto self = weak.lock(); self && generation == self->m_startGeneration)
            self->m_startInFlight = false;
        if (const auto error = RellumoBackendClient::transportError(result)) {
            log(LogLevel::error, QStringLiteral("Failed to start session: ") + *error);
            const auto self = weak.lock();
            if (!self || generation != self->m_startGeneration)
                return;
            // Never reached the backend: the session starts when it answers, with what was said
            // meanwhile; unless the call has ended, which ends the waiting too.
            if (result.error->neverReachedPeer() && !self->m_endWhenStarted) {
                self->waitToStart(generation, *error);
                return;
            }
            // Other transport errors are final: only a request that never reached the backend is
            // sent again, and only while the call goes on.
            self->giveUpStart(*error);
            return;
        }
        const auto self = weak.lock();
        if (!self) {
            log(LogLevel::error, QStringLiteral("Invalid session start response"));
            return;
        }
        self->handleStartReply(generation, result);
    });
}

// Remembers why the start waits and arms one retry. Each further failure to reach the backend
// comes back here, so attempts repeat every startRetryInterval until one gets through, the start
// is given up or a newer one replaces it.
void RellumoSessionManager::waitToStart(quint64 generation, const QString &reason)
{
    // Read before the reason is overwritten: the delegate is told on the first failure only, while
    // later ones just refresh the reason and the timer.
    const bool told = m_startWaiting.has_value();
    m_startWaiting = reason;
    std::weak_ptr<RellumoSessionManager> weak = weak_from_this();
    m_startRetryTimer = Scheduler::shared().after(startRetryInterval, [weak, generation] {
        // The timer may fire after the start was replaced or given up; both checks are needed, as
        // giving up leaves the generation unchanged.
        if (const auto self = weak.lock(); self && generation == self->m_startGeneration && self->m_startPending)
            self->sendStart(generation);
    });
    if (told)
        return;
    log(LogLevel::warning, QStringLiteral("Session start waits for the backend"));
    if (const auto delegate = m_delegate.lock())
        delegate->sessionManagerIsWaitingToStartSession(this, reason);
}

void RellumoSessionManager::giveUpStart(const QString &reason)
{
    // Counted before both are cleared. With 50 queued and 3 already dropped, the delegate is told
    // that 53 lines were not saved.
    const int unsaved = int(m_queuedTranscripts.size()) + m_droppedTranscripts;
    m_startPending = false;
    m_endWhenStarted = false;
    m_startInFlight = false;
    m_startWaiting.reset();
    m_queuedTranscripts.clear();
    m_droppedTranscripts = 0;
    if (m_startRetryTimer)
        m_startRetryTimer->invalidate();
    m_startRetryTimer.reset();
    QString said = reason;
    if (unsaved > 0) {
        log(LogLevel::warning, QStringLiteral("Dropped %1 transcripts: the session did not start").arg(unsaved));
        said += unsaved == 1 ? QStringLiteral("; 1 line said in the call was not saved")
                             : QStringLiteral("; %1 lines said in the call were not saved").arg(unsaved);
    }
    // Comes last, when the pending state is already cleared, so a delegate that starts again from
    // this call finds nothing left over.
    if (const auto delegate = m_delegate.lock())
        delegate->sessionManagerDidFailToStartSession(this, said);
}

// Takes the session id from the reply and turns the pending start into the open session: queued
// transcripts go first, then the delegate is told, then an end that was asked for meanwhile is
// carried out.
void RellumoSessionManager::handleStartReply(quint64 generation, const NetworkResult &result)
{
    const auto object = RellumoBackendClient::replyObject(result);
    const QJsonValue id = object ? object->value(QStringLiteral("sessionId")) : QJsonValue();
    const bool current = generation == m_startGeneration;
    if (!id.isString()) {
        log(LogLevel::error, QStringLiteral("Invalid session start response"));
        // Prefers the failure the reply itself states and falls back to a general text.
        if (current)
            giveUpStart(result.statedFailure().value_or(QStringLiteral("the backend gave no session")));
        return;
    }
    const QString sessionId = id.toString();
    if (!current) {
        // A newer start replaced this one: close the session it opened.
        sendEnd(sessionId, 0, 0, false);
        return;
    }
    m_startPending = false;
    m_startWaiting.reset();
    m_currentSessionId = sessionId;
    log(LogLevel::info, QStringLiteral("Session started: ") + sessionId);
    if (m_droppedTranscripts > 0) {
        const QString said = QStringLiteral("the session started late; the first %1 lines said were not saved")
                                 .arg(m_droppedTranscripts);
        // Cleared before the delegate is called, so the same loss is not reported twice.
        m_droppedTranscripts = 0;
        if (const auto delegate = m_delegate.lock())
            delegate->sessionManagerDidDropTranscripts(this, said);
    }
    while (!m_queuedTranscripts.empty()) {
        // Copied, not referenced, because pop_front destroys the element before it is sent.
        const QueuedTranscript queued = m_queuedTranscripts.front();
        m_queuedTranscripts.pop_front();
        // Queued transcripts are counted here, when they are posted; dropped ones never enter the
        // count.
        ++m_transcriptCount;
        sendTranscript(sessionId, queued);
    }
    if (const auto delegate = m_delegate.lock())
        delegate->sessionManagerDidStartSession(this, sessionId);
    // Runs after the queue is emptied, so the end is posted behind the transcripts that were
    // waiting.
    if (m_endWhenStarted) {
        m_endWhenStarted = false;
        endSession();
    }
}

// Has three cases: an open session is ended now, a start waiting between retries is given up, and
// a start whose request is out is marked to be ended when its id arrives. With neither a session
// nor a pending start it does nothing.
void RellumoSessionManager::endSession()
{
    if (!m_currentSessionId) {
        if (!m_startPending)
            return;
        // A start that waits for the backend waits no longer than the call: its retries end here.
        if (m_startWaiting && !m_startInFlight) {
            log(LogLevel::warning, QStringLiteral("Session start abandoned: the call ended before the backend answered"));
            giveUpStart(QStringLiteral("the call ended before the backend answered (") + *m_startWaiting
                + QStringLiteral(")"));
            return;
        }
        // The request already sent may still open a session, so the end has to wait for its id.
        // From now on logTranscript takes no more lines.
        m_endWhenStarted = true;
        return;
    }
    if (!address(QStringLiteral("/rellumo/session/end")))
        return;
    const QString sessionId = *m_currentSessionId;
    const double duration =
        m_sessionStartTime ? m_sessionStartTime->msecsTo(Scheduler::shared().now()) / 1000.0 : 0.0;
    log(LogLevel::info, QStringLiteral("Ending session: %1 (%2 transcripts, %3s)")
                            .arg(sessionId)
                            .arg(m_transcriptCount)
                            .arg(qint64(duration)));
    sendEnd(sessionId, duration, m_transcriptCount, true);
    // Cleared at once, not on the reply: later transcripts and updates no longer go to this
    // session, and a second endSession has nothing to end. The id, duration and count travel on in
    // the callback.
    m_currentSessionId.reset();
    m_sessionStartTime.reset();
}

// Goes through the ordered queue so that the end follows the session's transcripts. The duration
// and count are not sent to the backend; they are only handed to the delegate.
void RellumoSessionManager::sendEnd(const QString &sessionId, double duration, int count, bool tellDelegate)
{
    const auto url = address(QStringLiteral("/rellumo/session/end"));
    if (!url)
        return;
    std::weak_ptr<RellumoSessionManager> weak = weak_from_this();
    postInOrder(*url, QJsonObject{{"sessionId", sessionId}},
        [weak, sessionId, duration, count, tellDelegate](const NetworkResult &result) {
            const auto self = weak.lock();
            if (!self)
                return;
            if (const auto error = RellumoBackendClient::transportError(result))
                log(LogLevel::error, QStringLiteral("Failed to end session: ") + *error);
            else
                log(LogLevel::info, QStringLiteral("Session ended successfully: ") + sessionId);
            // False for a session opened by a replaced start, which the delegate never heard of.
            if (!tellDelegate)
                return;
            if (const auto delegate = self->m_delegate.lock())
                delegate->sessionManagerDidEndSession(self.get(), sessionId, duration, count);
        });
}

// Posts the line to the open session, or holds it while a start is pending. With neither, or once
// the end was asked for, the line is discarded.
void RellumoSessionManager::logTranscript(RLAudioChannel channel, const QString &text, int speakerNumber,
                                          const QJsonObject &metadata)
{
    const QueuedTranscript transcript{channel, text, speakerNumber, metadata};
    if (!m_currentSessionId) {
        if (m_startPending && !m_endWhenStarted) {
            m_queuedTranscripts.push_back(transcript);
            // Keeps the newest lines. After 53 lines with a limit of 50, the first 3 are gone and
            // the counter stands at 3; the warning is logged only for the first of them.
            while (m_queuedTranscripts.size() > size_t(maxQueuedTranscripts)) {
                m_queuedTranscripts.pop_front();
                if (m_droppedTranscripts++ == 0)
                    log(LogLevel::warning, QStringLiteral("More than %1 transcripts wait for the session: the earliest "
                                                          "are not kept").arg(maxQueuedTranscripts));
            }
        }
        return;
    }
    if (!address(QStringLiteral("/rellumo/transcript")))
        return;
    ++m_transcriptCount;
    sendTranscript(*m_currentSessionId, transcript);
}

void RellumoSessionManager::sendTranscript(const QString &sessionId, const QueuedTranscript &transcript)
{
    const auto url = address(QStringLiteral("/rellumo/transcript"));
    if (!url)
        return;
    const QJsonObject body{{"sessionId", sessionId},
                           {"userId", m_deviceId},
                           {"channel", rawValue(transcript.channel)},
                           {"text", transcript.text},
                           {"speakerNumber", transcript.speakerNumber},
                           {"metadata", transcript.metadata}};
    postInOrder(*url, body, {});
}

// Appends the post and starts the queue only when it is idle; otherwise the reply or timer of the
// post under way picks it up.
void RellumoSessionManager::postInOrder(
    const QUrl &url, const QJsonObject &body, std::function<void(const NetworkResult &)> completion)
{
    m_inOrder.push_back({url, body, std::move(completion)});
    if (!m_inOrderSending)
        sendNextInOrder();
}

// Sends the front post, or marks the queue idle when nothing is left. One turn number belongs to
// each post sent.
void RellumoSessionManager::sendNextInOrder()
{
    m_inOrderSending = !m_inOrder.empty();
    if (!m_inOrderSending)
        return;
    OrderedPost next = std::move(m_inOrder.front());
    m_inOrder.pop_front();
    // Makes sure each post releases the next only once. If post 1 gets no reply within 2 seconds,
    // the timer sends post 2 as turn 2; the late reply to post 1 still runs its completion, but
    // its turn 1 no longer matches, so post 3 is not released early.
    const quint64 turn = ++m_inOrderTurn;
    std::weak_ptr<RellumoSessionManager> weak = weak_from_this();
    // The reply or the wait, whichever comes first, lets the next one go.
    const auto goOn = [weak, turn] {
        const auto self = weak.lock();
        if (self && self->m_inOrderTurn == turn && self->m_inOrderSending)
            self->sendNextInOrder();
    };
    if (m_inOrderTimer)
        m_inOrderTimer->invalidate();
    m_inOrderTimer = Scheduler::shared().after(inOrderWait, goOn);
    RellumoBackendClient::post(next.url, next.body, timeout,
        [goOn, completion = std::move(next.completion)](const NetworkResult &result) {
            // Runs before the next post goes out. Anything the completion posts in order joins the
            // queue, because the queue still counts as busy.
            if (completion)
                completion(result);
            goOn();
        });
}

void RellumoSessionManager::loadHistory()
{
    const auto url = address(QStringLiteral("/rellumo/sessions/") + RellumoBackendClient::pathSegment(m_deviceId));
    if (!url) {
        if (const auto delegate = m_delegate.lock())
            delegate->sessionManagerDidFailToLoadHistory(this, QStringLiteral("no backend address is set"));
        return;
    }
    log(LogLevel::info, QStringLiteral("Loading session history"));
    std::weak_ptr<RellumoSessionManager> weak = weak_from_this();
    NetworkRequest request = RellumoBackendClient::getRequest(*url, historyTimeout);
    request.maxReplyBytes = maxHistoryReplyBytes;
    RellumoBackendClient::send(request, [weak](const NetworkResult &result) {
        const auto self = weak.lock();
        // Holds self by reference, which works because it is called only within this callback.
        const auto fail = [&self](const QString &reason) {
            if (!self)
                return;
            if (const auto delegate = self->m_delegate.lock())
                delegate->sessionManagerDidFailToLoadHistory(self.get(), reason);
        };
        if (const auto error = RellumoBackendClient::transportError(result)) {
            log(LogLevel::error, QStringLiteral("Failed to load history: ") + *error);
            fail(QStringLiteral("the backend could not be reached (%1)").arg(*error));
            return;
        }
        const auto object = RellumoBackendClient::replyObject(result);
        const QJsonValue sessions = object ? object->value(QStringLiteral("sessions")) : QJsonValue();
        // A single entry that is not an object rejects the whole list, and the earlier cache
        // stays. An empty list is valid.
        bool valid = self && sessions.isArray();
        const QJsonArray list = sessions.toArray();
        for (const QJsonValue &v : list)
            valid = valid && v.isObject();
        if (!valid) {
            log(LogLevel::warning, QStringLiteral("Invalid session history response"));
            fail(result.ok() ? QStringLiteral("the backend's answer held no list of sessions")
                             : QStringLiteral("the backend answered HTTP %1").arg(result.response.statusCode));
            return;
        }
        QJsonArray kept;
        // Keeps the first entries in the backend's order: of 45 sessions, the first 30 are cached
        // and passed on.
        for (int i = 0; i < list.size() && i < maxCachedSessions; ++i)
            kept.append(list.at(i));
        self->m_cachedSessions = kept;
        log(LogLevel::info, QStringLiteral("Loaded %1 sessions (caching %2)").arg(list.size()).arg(kept.size()));
        if (const auto delegate = self->m_delegate.lock())
            delegate->sessionManagerDidLoadHistory(self.get(), kept);
    });
}

// The delegate hears only of a well-formed list; on any failure it gets no call.
void RellumoSessionManager::loadSessionTranscripts(const QString &sessionId)
{
    const auto url = address(QStringLiteral("/rellumo/session/") + RellumoBackendClient::pathSegment(sessionId) +
                             QStringLiteral("/transcripts"));
    if (!url)
        return;
    std::weak_ptr<RellumoSessionManager> weak = weak_from_this();
    RellumoBackendClient::get(*url, timeout, [weak, sessionId](const NetworkResult &result) {
        const auto self = weak.lock();
        const auto object = RellumoBackendClient::replyObject(result);
        if (!self || !object)
            return;
        const QJsonValue transcripts = object->value(QStringLiteral("transcripts"));
        if (!transcripts.isArray())
            return;
        for (const QJsonValue &v : transcripts.toArray())
            if (!v.isObject())
                return;
        if (const auto delegate = self->m_delegate.lock())
            delegate->sessionManagerDidLoadTranscripts(self.get(), transcripts.toArray(), sessionId);
    });
}

void RellumoSessionManager::addLocalFiles(const QList<QUrl> &urls)
{
    // With 3 files attached there is room for 2, so of 4 given URLs only the first 2 are added.
    const int room = std::max(0, int(maxFiles - m_attachedFiles.size()));
    for (int i = 0; i < urls.size() && i < room; ++i) {
        const QUrl &url = urls.at(i);
        const QFileInfo info(url.toLocalFile());
        // A file that does not exist is still attached, with size 0.
        const qint64 size = info.exists() ? info.size() : 0;
        m_attachedFiles.append(RLAttachedFile{url.toLocalFile(), info.fileName(), url, size,
                                              RLAttachedFileSource::local, true, std::nullopt});
    }
    filesChanged();
}

void RellumoSessionManager::addDriveFile(const QString &fileId, const QString &name, qint64 size,
                                         const QString &mimeType)
{
    if (m_attachedFiles.size() >= maxFiles)
        return;
    // The name is percent-encoded so that it stays one path segment: "a b/c" becomes "a%20b%2Fc".
    const QUrl url(QStringLiteral("drive://") + fileId + QLatin1Char('/') +
                       QString::fromLatin1(QUrl::toPercentEncoding(name, "!$&'()*+,;=:@")),
                   QUrl::StrictMode);
    if (!url.isValid())
        return;
    if (!mimeType.isEmpty())
        m_fileMimeTypes.insert(fileId, mimeType);
    m_attachedFiles.append(RLAttachedFile{fileId, name, url, size, RLAttachedFileSource::drive, true, fileId});
    filesChanged();
}

void RellumoSessionManager::removeFile(int index)
{
    if (index < 0 || index >= m_attachedFiles.size())
        return;
    m_attachedFiles.removeAt(index);
    filesChanged();
}

// Changes the first file with this id; an unknown id changes nothing and notifies nobody.
void RellumoSessionManager::setUseForContext(const QString &fileId, bool useForContext)
{
    for (RLAttachedFile &file : m_attachedFiles) {
        if (file.id == fileId) {
            file.useForContext = useForContext;
            filesChanged();
            return;
        }
    }
}

void RellumoSessionManager::clearFiles()
{
    m_attachedFiles.clear();
    filesChanged();
}

void RellumoSessionManager::setUseCase(RLRellumoUseCase useCase)
{
    m_useCase = useCase;
    syncFilesToBackend();
}

// Puts the newest item first and drops the oldest beyond maxPinnedItems. An item whose string id
// is already pinned is ignored and keeps its place; items without a string id are not compared.
void RellumoSessionManager::addPinnedItem(const QJsonObject &item)
{
    const QJsonValue id = item.value(QStringLiteral("id"));
    if (id.isString()) {
        for (const QJsonObject &pinned : m_pinnedItems) {
            const QJsonValue other = pinned.value(QStringLiteral("id"));
            if (other.isString() && other.toString() == id.toString())
                return;
        }
    }
    m_pinnedItems.prepend(item);
    while (m_pinnedItems.size() > maxPinnedItems)
        m_pinnedItems.removeLast();
    syncFilesToBackend();
}

// Needs an open session: the contact is not stored here, so without one it is discarded.
void RellumoSessionManager::updateContact(const QString &email, const QString &name)
{
    if (!m_currentSessionId)
        return;
    const auto url = address(QStringLiteral("/rellumo/session/update"));
    if (!url)
        return;
    RellumoBackendClient::post(*url, contactUpdateBody(*m_currentSessionId, email, name), timeout, {});
}

void RellumoSessionManager::sendFeedbackSnapshot(const QJsonObject &snapshot)
{
    if (!m_currentSessionId)
        return;
    const auto url = address(QStringLiteral("/rellumo/session/update"));
    if (!url)
        return;
    RellumoBackendClient::post(*url, QJsonObject{{"sessionId", *m_currentSessionId}, {"feedbackSnapshot", snapshot}},
                               timeout, {});
}

QJsonObject RellumoSessionManager::attachedFileJson(const RLAttachedFile &file)
{
    QJsonObject json{{"id", file.id},
                     {"name", file.name},
                     {"size", file.size},
                     {"source", rawValue(file.source)},
                     {"useForContext", file.useForContext}};
    if (file.driveFileId)
        json.insert(QStringLiteral("driveFileId"), *file.driveFileId);
    return json;
}

// Carries the complete lists and use case each time, not just what changed.
QJsonObject RellumoSessionManager::filesUpdateBody(const QString &sessionId) const
{
    QJsonArray files;
    for (const RLAttachedFile &file : m_attachedFiles)
        files.append(attachedFileJson(file));
    QJsonArray pinned;
    for (const QJsonObject &item : m_pinnedItems)
        pinned.append(item);
    return QJsonObject{{"sessionId", sessionId},
                       {"attachedFiles", files},
                       {"pinnedItems", pinned},
                       {"useCase", rawValue(m_useCase)}};
}

QJsonObject RellumoSessionManager::contactUpdateBody(const QString &sessionId, const QString &email,
                                                     const QString &name)
{
    return QJsonObject{{"sessionId", sessionId}, {"contactEmail", email}, {"contactName", name}};
}

// Without an open session nothing is posted, but the local lists keep their changes.
void RellumoSessionManager::syncFilesToBackend()
{
    if (!m_currentSessionId)
        return;
    const auto url = address(QStringLiteral("/rellumo/session/update"));
    if (!url)
        return;
    RellumoBackendClient::post(*url, filesUpdateBody(*m_currentSessionId), timeout, {});
}

// The common last step of every change to the attached files; the delegate gets the list even when
// no session is open.
void RellumoSessionManager::filesChanged()
{
    syncFilesToBackend();
    if (const auto delegate = m_delegate.lock())
        delegate->sessionManagerDidUpdateFiles(this, m_attachedFiles);
}
