#pragma once

#include "core/Dispatch.h"
#include "core/LogLineAssembler.h"
#include "core/Logger.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// Puts pipes on descriptors 1 and 2 so that every printed line becomes a log entry (level and
// source guessed from its text) and is written on, trimmed, to the descriptor that stood there
// before (the daily log file at run time).
//
// The pipes are drained at once on a thread of their own, so a print never waits on the disk;
// another thread writes the lines on in batches and syncs the file at most once a second and at
// stop. A target that cannot be written falls back to the standard error the process had before
// the log file was put in place.
class SystemLogCapture {
public:
    struct ParsedLine {
        LogLevel level;
        QString source;
        QString message;
    };

    static constexpr double syncInterval = 1.0; // seconds
    // Lines waiting for a writer that cannot keep up are dropped beyond this many bytes.
    static constexpr qsizetype maxPendingBytes = 8 * 1024 * 1024;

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

    // A line's level and source: from the tag of a Qt message (formatQtMessage), of a Chromium log
    // line ("[pid:tid:time:LEVEL:file.cc(12)] text", the web engine's own) or of a GLib message
    // ("(process:123): GLib-GObject-CRITICAL **: 12:00:00.000: text", kept whole and named by its
    // domain), else guessed from its words, standard error counting as an error.
    static ParsedLine parseLine(const QString &trimmedLine, bool fromStandardError);

    // Qt's messages (qDebug … qFatal, of the program and of the libraries it loads, the web engine
    // among them) as the capture reads them: "[Qt <level> <category>] text", one line per line of
    // the message, empty lines left out, so each is logged at the message's own level.
    static QByteArray formatQtMessage(QtMsgType type, const char *category, const QString &message);
    // Prints every Qt message that way on standard error (Qt still ends the process on a fatal one).
    static void installQtMessageHandler();

    // For a handler of a fatal signal (async-signal-safe): passes what still waits in the pipes, as
    // it is, straight to the descriptors that stood there before, and returns where standard error
    // goes then, so the last words of a dying process (an abort's message) are not lost.
    static int drainAfterCrash();

private:
    SystemLogCapture();
    enum Stream { standardOutput = 0, standardError = 1 };
    struct PendingLine {
        Stream stream;
        QString text;
    };

    void setUp();
    void pollLoop();
    void writerLoop();
    // Reads until the pipe is empty; false at end of stream.
    bool readPipe(Stream stream);
    void queueLines(Stream stream, const QStringList &lines);
    void writeLines(const std::deque<PendingLine> &lines);
    bool writeAll(int fd, const QByteArray &bytes);

    SerialQueue m_captureQueue{QStringLiteral("com.quovell.logcapture")};
    std::atomic<bool> m_isCapturing{false};
    std::atomic<bool> m_active{false};
    std::atomic<bool> m_stopRequested{false};
    std::mutex m_stopMutex;
    int m_original[2] = {-1, -1};
    int m_readEnd[2] = {-1, -1};
    // The same descriptors, for drainAfterCrash; -1 while not capturing.
    static std::atomic<int> s_crashRead[2];
    static std::atomic<int> s_crashTarget[2];
    int m_wake[2] = {-1, -1};
    LogLineAssembler m_assembler[2]; // poller thread, then stop()
    std::thread m_poller;

    // Lines read but not yet written on.
    std::mutex m_pendingMutex;
    std::condition_variable m_pendingChanged;
    std::deque<PendingLine> m_pending;
    qsizetype m_pendingBytes = 0;
    qsizetype m_droppedLines = 0;
    bool m_writerStop = false;
    std::thread m_writer;

    // Writer thread only.
    bool m_fellBack[2] = {false, false};
};
