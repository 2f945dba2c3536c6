#pragma once

#include "incall/RLAttachedFile.h"
#include "incall/RLAudioChannel.h"
#include "incall/RLRellumoUseCase.h"
#include "incall/RLSessionManagerDelegate.h"
#include "core/Scheduler.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <deque>
#include <memory>
#include <optional>

struct NetworkResult;

// The backend's record of the in-call screen's current session: start and end, each transcribed
// segment, the past sessions, one session's transcripts, and the attached files, pinned items, use
// case and contact. Main thread only; made with std::make_shared (replies hold it weakly).
class RellumoSessionManager : public std::enable_shared_from_this<RellumoSessionManager> {
public:
    static constexpr int maxFiles = 5;
    static constexpr int maxPinnedItems = 12;
    static constexpr int maxCachedSessions = 30;
    static constexpr int maxQueuedTranscripts = 50;
    static constexpr double timeout = 60.0;
    // The history is waited for this long, and read up to this size (30 sessions of a few KB).
    static constexpr double historyTimeout = 20.0;
    static constexpr qint64 maxHistoryReplyBytes = 2 * 1024 * 1024;
    static constexpr double inOrderWait = 2.0;
    // How often a start that could not reach the backend is sent again.
    static constexpr double startRetryInterval = 5.0;
    static inline const QString logSource = QStringLiteral("Session");

    RellumoSessionManager(QString deviceId, QUrl baseURL);

    void setDelegate(std::weak_ptr<RLSessionManagerDelegate> delegate) { m_delegate = std::move(delegate); }

    const std::optional<QString> &currentSessionId() const { return m_currentSessionId; }
    const std::optional<QDateTime> &sessionStartTime() const { return m_sessionStartTime; }
    int transcriptCount() const { return m_transcriptCount; }
    const QList<RLAttachedFile> &attachedFiles() const { return m_attachedFiles; }
    const QJsonArray &cachedSessions() const { return m_cachedSessions; }
    const QList<QJsonObject> &pinnedItems() const { return m_pinnedItems; }
    RLRellumoUseCase useCase() const { return m_useCase; }
    const QString &deviceId() const { return m_deviceId; }
    const QUrl &baseURL() const { return m_baseURL; }
    const QHash<QString, QString> &fileMimeTypes() const { return m_fileMimeTypes; }
    // A start was sent and its reply has not come yet.
    bool isStarting() const { return m_startPending; }
    // Why the start waits for the backend (it could not be reached); nothing while it does not.
    const std::optional<QString> &startWaiting() const { return m_startWaiting; }

    // Ends an open session first; transcripts logged until the new id arrives are held for it.
    void startSession();
    // While a start is pending, the session is ended as soon as its id arrives.
    void endSession();
    void logTranscript(RLAudioChannel channel, const QString &text, int speakerNumber, const QJsonObject &metadata);
    void loadHistory();
    void loadSessionTranscripts(const QString &sessionId);
    void addLocalFiles(const QList<QUrl> &urls);
    void addDriveFile(const QString &fileId, const QString &name, qint64 size, const QString &mimeType);
    void removeFile(int index);
    void setUseForContext(const QString &fileId, bool useForContext);
    void clearFiles();
    void setUseCase(RLRellumoUseCase useCase);
    void addPinnedItem(const QJsonObject &item);
    void updateContact(const QString &email, const QString &name);
    // The screen's third form of the update: {"sessionId", "feedbackSnapshot"}.
    void sendFeedbackSnapshot(const QJsonObject &snapshot);

    // The bodies of the two update forms sent from here.
    QJsonObject filesUpdateBody(const QString &sessionId) const;
    static QJsonObject contactUpdateBody(const QString &sessionId, const QString &email, const QString &name);
    static QJsonObject attachedFileJson(const RLAttachedFile &file);

private:
    struct QueuedTranscript {
        RLAudioChannel channel;
        QString text;
        int speakerNumber;
        QJsonObject metadata;
    };

    std::optional<QUrl> address(const QString &path) const;
    void syncFilesToBackend();
    void filesChanged();
    void sendTranscript(const QString &sessionId, const QueuedTranscript &transcript);
    void sendStart(quint64 generation);
    void waitToStart(quint64 generation, const QString &reason);
    void handleStartReply(quint64 generation, const NetworkResult &result);
    // The start is given up (failed, or the call ended while it waited): the delegate hears why and
    // how much of what was said was not saved.
    void giveUpStart(const QString &reason);
    void sendEnd(const QString &sessionId, double duration, int count, bool tellDelegate);
    // Transcripts and a session's end reach the backend in the order they were said: each waits
    // for the reply to the one before, or inOrderWait when that reply is slow in coming.
    void postInOrder(const QUrl &url, const QJsonObject &body, std::function<void(const NetworkResult &)> completion);
    void sendNextInOrder();

    std::weak_ptr<RLSessionManagerDelegate> m_delegate;
    std::optional<QString> m_currentSessionId;
    std::optional<QDateTime> m_sessionStartTime;
    int m_transcriptCount = 0;
    QList<RLAttachedFile> m_attachedFiles;
    QJsonArray m_cachedSessions;
    QList<QJsonObject> m_pinnedItems;
    RLRellumoUseCase m_useCase = RLRellumoUseCase::salesCall;
    const QString m_deviceId;
    const QUrl m_baseURL;
    QHash<QString, QString> m_fileMimeTypes;

    bool m_startPending = false;
    bool m_endWhenStarted = false;
    quint64 m_startGeneration = 0;
    std::deque<QueuedTranscript> m_queuedTranscripts;
    int m_droppedTranscripts = 0; // the earliest, past maxQueuedTranscripts
    bool m_startInFlight = false;
    struct OrderedPost {
        QUrl url;
        QJsonObject body;
        std::function<void(const NetworkResult &)> completion;
    };
    std::deque<OrderedPost> m_inOrder;
    bool m_inOrderSending = false;
    quint64 m_inOrderTurn = 0;
    Timer m_inOrderTimer;
    std::optional<QString> m_startWaiting;
    Timer m_startRetryTimer;
};
