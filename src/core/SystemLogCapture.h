#pragma once

#include "core/Dispatch.h"
#include "core/LogLineAssembler.h"
#include "core/Logger.h"

#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

// Puts pipes on descriptors 1 and 2 so that every printed line becomes a log entry (level and
// source guessed from its text) and is written on, trimmed, to the descriptor that stood there
// before (the daily log file at run time).
class SystemLogCapture {
public:
    struct ParsedLine {
        LogLevel level;
        QString source;
        QString message;
    };

    static SystemLogCapture &shared();

    // The set-up runs later on "com.quovell.logcapture", after the main thread's current work
    // (so a redirection started right after this call in the same turn comes first). Call
    // LogFileRedirector::start() in the same turn, or before.
    void start();
    // Drains what was printed so far, passes on any unfinished last line, and restores 1 and 2.
    void stop();
    bool isCapturing() const { return m_isCapturing; }
    // True once the pipes are in place.
    bool isActive() const { return m_active; }

    static ParsedLine parseLine(const QString &trimmedLine, bool fromStandardError);

private:
    SystemLogCapture();
    enum Stream { standardOutput = 0, standardError = 1 };

    void setUp();
    void pollLoop();
    // Reads what is there (at most 4096 bytes per read); false at end of stream.
    bool readPipe(Stream stream, bool untilEmpty);
    void handleLines(Stream stream, const QStringList &lines);

    SerialQueue m_captureQueue{QStringLiteral("com.quovell.logcapture")};
    std::atomic<bool> m_isCapturing{false};
    std::atomic<bool> m_active{false};
    std::atomic<bool> m_stopRequested{false};
    std::mutex m_stopMutex;
    int m_original[2] = {-1, -1};
    int m_readEnd[2] = {-1, -1};
    int m_wake[2] = {-1, -1};
    LogLineAssembler m_assembler[2]; // capture queue only
    std::thread m_poller;
};
