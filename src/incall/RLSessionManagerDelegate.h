#pragma once

#include "incall/RLAttachedFile.h"

#include <QJsonArray>
#include <QList>
#include <QString>

class RellumoSessionManager;

// Told of the session record's changes; held weakly. All but didUpdateFiles run on the main
// thread from a reply; didUpdateFiles runs synchronously inside the file operation.
class RLSessionManagerDelegate {
public:
    virtual ~RLSessionManagerDelegate() = default;
    virtual void sessionManagerDidLoadTranscripts(RellumoSessionManager *, const QJsonArray &transcripts,
                                                  const QString &sessionId)
    {
        Q_UNUSED(transcripts) Q_UNUSED(sessionId)
    }
    virtual void sessionManagerDidUpdateFiles(RellumoSessionManager *, const QList<RLAttachedFile> &files)
    {
        Q_UNUSED(files)
    }
    virtual void sessionManagerDidLoadHistory(RellumoSessionManager *, const QJsonArray &sessions) { Q_UNUSED(sessions) }
    // The history could not be had: the backend was not reached in time, or its answer held no
    // list of sessions. reason says which, in words for the user.
    virtual void sessionManagerDidFailToLoadHistory(RellumoSessionManager *, const QString &reason) { Q_UNUSED(reason) }
    virtual void sessionManagerDidStartSession(RellumoSessionManager *, const QString &sessionId) { Q_UNUSED(sessionId) }
    // The start could not reach the backend: it is sent again until the backend answers, and what
    // is said meanwhile is kept for the session (up to the queue's bound).
    virtual void sessionManagerIsWaitingToStartSession(RellumoSessionManager *, const QString &reason) { Q_UNUSED(reason) }
    // The start failed for good (its reply was lost or held no session), or the call ended while it
    // waited for the backend: nothing is stored; reason says so, and how many lines said were lost.
    virtual void sessionManagerDidFailToStartSession(RellumoSessionManager *, const QString &reason) { Q_UNUSED(reason) }
    // The session started late and the earliest lines said while it waited were not kept for it.
    virtual void sessionManagerDidDropTranscripts(RellumoSessionManager *, const QString &what) { Q_UNUSED(what) }
    virtual void sessionManagerDidEndSession(RellumoSessionManager *, const QString &sessionId, double duration,
                                             int transcriptCount)
    {
        Q_UNUSED(sessionId) Q_UNUSED(duration) Q_UNUSED(transcriptCount)
    }
};
