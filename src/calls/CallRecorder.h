#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>

class AacWriter;
class AudioInput;
class RLMicConverter;

// Records the user's microphone for the post-call transcript: the default input, converted to
// 16 kHz mono, goes into an .m4a file through the AAC writer. The input's tap thread writes; start
// and stop run on the main thread.
class CallRecorder {
public:
    static constexpr int tapFrames = 4096;

    // "call_<room>_<seconds since 1970>.m4a"; the room keeps letters, digits, "-" and "_" (every
    // other character, "/" and "." among them, becomes "_") and at most 100 of them.
    static QString recordingFileName(const QString &roomName, qint64 epochSeconds);
    // "<Documents>/Quovell/CallRecordings"; without a Documents folder, the same under the user's
    // data folder, ~/.local/share (*usedFallback then set).
    static QString recordingsFolder(bool *usedFallback = nullptr);

    // A recording whose call ended without it reaching the post-call transcript (the program was
    // quit, killed or ended by a signal during the call, or before the transcript was handed to the
    // call outbox): its note beside it says whose call it was.
    struct LeftRecording {
        QString audioPath;
        QString roomName;
        QString callerName;
        double duration = 0; // from the call's start to the file's last write
    };
    // "<recording>.call.json": {"roomName", "callerName", "startedAt"}.
    static QString notePath(const QString &recording);
    // Writes the note (atomically, on a queue of its own: not on the caller's thread) as the
    // recording starts; forgetRecording takes it away once the recording needs it no more. Both
    // run in the order they were asked.
    static void noteRecording(const QString &recording, const QString &roomName, const QString &callerName,
        const QDateTime &startedAt);
    static void forgetRecording(const QString &recording);
    // The recordings in folder whose note is still there (a file walk: never on the main thread).
    // A note whose recording is gone is removed. The folder, the one above it and every file in it
    // are made the user's alone.
    static QList<LeftRecording> leftRecordings(const QString &folder);
    // Blocks until the notes asked for so far are written or removed (tests).
    static void waitForNotes();

    CallRecorder();
    // Stops a running recording as stop() does.
    ~CallRecorder();

    // Opens the file (0600, its folder made 0700 as needed) and starts the microphone. False, with
    // the reason, when either fails; no file is left on disk then.
    bool start(const QString &path, QString *error);
    // Stops the microphone and finishes the file. False, with the reason, when no whole file came of it.
    bool stop(QString *error = nullptr);
    bool isRecording() const { return bool(m_input); }

private:
    struct Sink {
        std::mutex mutex;
        std::unique_ptr<AacWriter> writer;
        std::unique_ptr<RLMicConverter> converter;
    };

    std::unique_ptr<AudioInput> m_input;
    std::shared_ptr<Sink> m_sink;
};
