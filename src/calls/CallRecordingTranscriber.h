#pragma once

#include "core/User.h"

#include <QJsonObject>

class CallOutbox;
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The transcript record of a call held on the Home screen: its microphone recording is transcribed
// by the local speech service, summed up in one sentence on this machine and posted with the
// recording's path to the backend's call history. Made on the main thread; its steps run on the
// HTTP session's queues. The record goes through the call outbox, which keeps it on this machine
// until the backend has it; onTranscriptSaved comes back to the main thread.
class CallRecordingTranscriber {
public:
    static constexpr double saveTimeout = 60.0;
    static constexpr int summaryLength = 150;

    CallRecordingTranscriber();
    ~CallRecordingTranscriber();

    // roomName and callerName as the Home screen knows them: "unknown" and "Unknown" when absent.
    // The recording's note (CallRecorder::noteRecording) goes once the record is in the outbox; a
    // recording that could not be transcribed keeps it, and onNotTranscribed says so.
    void transcribeCallRecording(const QString &audioPath, const std::optional<QString> &roomName,
        const std::optional<QString> &callerName, double duration);
    // The first sentence of the transcript when it says something (11 characters or more), else its
    // beginning; at most 150 characters as the user sees them, then "...".
    static QString generateSimpleSummary(const QString &transcript, const QString &callerName);
    void saveCallTranscriptToFirestore(const QString &roomName, const QString &callerName, double duration,
        const QString &transcript, const QString &summary, const QString &audioPath);
    // At start: the recordings of calls an earlier run did not see to their end (a quit or a signal
    // during the call) are transcribed now, read off the main thread from folder (empty: the
    // recordings folder).
    void transcribeLeftRecordings(const QString &folder = {});
    // The eight-key record; createdAt is the time of sending.
    static QJsonObject transcriptRecord(const QString &roomName, const QString &callerName, double duration,
        const QString &transcript, const QString &summary, const QString &audioPath, const QString &createdAt,
        const QString &userId, const std::optional<QString> &accountId);

    // The installation's identifier: the history is read by it.
    std::function<QString()> deviceIdProvider;
    // The signed-in account, if any (the shared identity service unless replaced).
    std::function<std::optional<User>()> currentUser;
    // Main thread, after the backend answered a record: the Calls tab reloads its history.
    std::function<void()> onTranscriptSaved;
    // Main thread: a recording could not be transcribed; it stays on this machine, noted, and the
    // next start tries again.
    std::function<void(const QString &audioPath, const QString &callerName, const QString &reason)> onNotTranscribed;
    // Where records wait while the backend cannot be reached (the shared one unless replaced).
    CallOutbox *outbox = nullptr;

private:
    std::shared_ptr<CallRecordingTranscriber *> m_self; // the transcription holds it weakly
};
