#pragma once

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

    CallRecorder();
    // Stops a running recording as stop() does.
    ~CallRecorder();

    // Opens the file and starts the microphone. False, with the reason, when either fails; nothing
    // is left on disk then.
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
