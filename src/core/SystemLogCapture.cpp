/*
 * Routes the process's stdout and stderr through two pipes into the logger and on to the
 * descriptors that stood there before. A poller thread reads the pipes, an assembler per stream
 * cuts the bytes into lines, and a bounded queue under m_pendingMutex hands them to a writer
 * thread that parses, logs and writes them in batches. start() posts the set-up to a serial queue;
 * stop() waits for that queue, ends the poller, restores the descriptors, reads what is left and
 * only then ends the writer. The crash drain uses neither threads nor locks, just two static
 * descriptor arrays.
 */
#include "core/SystemLogCapture.h"

#include "core/LogFileRedirector.h"

#include <QRegularExpression>

#include <chrono>
#include <cstring>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {
void closeFd(int &fd)
{
    // Resetting to -1 makes a second call harmless: it cannot close a number the system has since
    // given to another file.
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}
} // namespace

SystemLogCapture &SystemLogCapture::shared()
{
    // No destructor runs at exit, which matters because destroying a std::thread that is still
    // joinable ends the process with std::terminate.
    static SystemLogCapture *capture = new SystemLogCapture; // lives as long as the process
    return *capture;
}

SystemLogCapture::SystemLogCapture() = default;

void SystemLogCapture::start()
{
    // exchange lets one caller through. The flag stays set, even when setUp() gives up early,
    // until stop() clears it.
    if (m_isCapturing.exchange(true))
        return;
    m_stopRequested = false;
    // Through the main queue first: a redirection started later in the same main-thread turn
    // takes the descriptors before the pipes do.
    Dispatch::main([this] { m_captureQueue.async([this] { setUp(); }); });
}

void SystemLogCapture::setUp()
{
    // A stop() made before the main-queue hop has run finds the capture queue idle and returns;
    // m_stopRequested then keeps this late set-up from installing pipes.
    if (m_stopRequested || m_active)
        return;
    int out[2], err[2];
    // Close-on-exec keeps these pipe ends out of child programs. The copies dup2 puts on 1 and 2
    // do not carry the flag, so a child's prints are still captured.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return;
    }
    if (::pipe2(m_wake, O_CLOEXEC) != 0) {
        // Descriptors 1 and 2 are untouched so far, so closing these four ends undoes the set-up.
        for (int fd : {out[0], out[1], err[0], err[1]})
            ::close(fd);
        return;
    }
    // Text buffered before the switch belongs to the old targets; flushed after dup2 it would land
    // in the pipes.
    std::fflush(stdout);
    std::fflush(stderr);
    // These duplicates must be taken before dup2 replaces 1 and 2: afterwards they are the way to
    // the old targets, for the writer and for stop().
    m_original[standardOutput] = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    m_original[standardError] = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::close(out[1]);
    ::close(err[1]);
    m_readEnd[standardOutput] = out[0];
    m_readEnd[standardError] = err[0];
    // readPipe() and drainAfterCrash() read until nothing is left; on a blocking descriptor that
    // last read would hang them.
    for (int fd : m_readEnd)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    {
        std::lock_guard lock(m_pendingMutex);
        // An earlier stop() left this true, which would end the new writer after its first batch.
        m_writerStop = false;
    }
    m_fellBack[0] = m_fellBack[1] = false;
    // From here on a crash handler can find both ends of each stream.
    for (int s = 0; s < 2; ++s) {
        s_crashTarget[s] = m_original[s];
        s_crashRead[s] = m_readEnd[s];
    }
    m_active = true;
    // The threads start last because they use the descriptors set above without a lock.
    m_writer = std::thread([this] { writerLoop(); });
    m_poller = std::thread([this] { pollLoop(); });
    Dispatch::main([] {
        Logger::shared().log("SystemLogCapture", LogLevel::info, QStringLiteral("✅ Started capturing stdout/stderr"));
    });
}

// Drains the pipes as soon as anything arrives; the writer thread does the rest.
void SystemLogCapture::pollLoop()
{
    bool ended[2] = {false, false};
    for (;;) {
        // A negative descriptor is skipped by poll: a stream at its end is not watched again.
        pollfd fds[3] = {{ended[0] ? -1 : m_readEnd[0], POLLIN, 0}, {ended[1] ? -1 : m_readEnd[1], POLLIN, 0},
            {m_wake[0], POLLIN, 0}};
        // No time-out is needed, as stop() ends the wait through the wake pipe.
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Bytes still in the stream pipes are not lost by returning here: stop() reads them after
        // joining this thread.
        if (fds[2].revents)
            return;
        // Once the last write end is closed, POLLHUP can come without POLLIN. The read then gives
        // 0 and the stream is marked ended; otherwise poll would return at once, over and over.
        for (int s = 0; s < 2; ++s)
            if (fds[s].revents & (POLLIN | POLLHUP))
                ended[s] = !readPipe(Stream(s));
    }
}

// Runs on the poller and, after that thread is joined, in stop(). The two never overlap, so
// m_assembler needs no lock.
bool SystemLogCapture::readPipe(Stream stream)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(m_readEnd[stream], buffer, sizeof buffer);
        if (n > 0) {
            queueLines(stream, m_assembler[stream].feed(QByteArray(buffer, n)));
            continue;
        }
        // Zero means that no write end is open any more, here or in a child process.
        if (n == 0)
            return false;
        if (errno == EINTR)
            continue;
        return true; // nothing more for now
    }
}

void SystemLogCapture::queueLines(Stream stream, const QStringList &lines)
{
    if (lines.isEmpty())
        return;
    {
        std::lock_guard lock(m_pendingMutex);
        for (const QString &line : lines) {
            // Older lines are kept and the one that does not fit is dropped. With 8388600 of
            // 8388608 taken, a line of size 10 is dropped, yet a following one of size 5 still
            // goes in.
            if (m_pendingBytes + line.size() > maxPendingBytes) {
                ++m_droppedLines;
                continue;
            }
            m_pendingBytes += line.size();
            m_pending.push_back({stream, line});
        }
    }
    // Notified after the lock is released, so the writer does not wake only to wait for the mutex.
    m_pendingChanged.notify_one();
}

void SystemLogCapture::writerLoop()
{
    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(syncInterval));
    auto lastSync = Clock::now();
    bool dirty[2] = {false, false};
    // dirty marks the streams written since the last sync, so an idle one costs no disk flush.
    auto sync = [&] {
        for (int s = 0; s < 2; ++s)
            if (dirty[s] && m_original[s] >= 0)
                ::fdatasync(m_original[s]);
        dirty[0] = dirty[1] = false;
        lastSync = Clock::now();
    };
    for (;;) {
        std::deque<PendingLine> batch;
        qsizetype dropped = 0;
        bool stopping = false;
        {
            std::unique_lock lock(m_pendingMutex);
            // The wait is timed so that quiet periods still reach the sync below. Lines written
            // 0.2 s after a sync are too early for the next one; with no more output the wait runs
            // out a second later and they are synced then.
            m_pendingChanged.wait_for(lock, interval, [this] { return !m_pending.empty() || m_writerStop; });
            // Swapping takes the whole queue in one short step, so the slow parsing and writing
            // happen without the lock and do not hold up the poller.
            batch.swap(m_pending);
            m_pendingBytes = 0;
            std::swap(dropped, m_droppedLines);
            // Read under the same lock as the swap: stop() queues its last lines before it sets
            // the flag, so the batch taken with the flag set is the final one.
            stopping = m_writerStop;
        }
        // The notice travels as an ordinary line, so it reaches both the logger and the old
        // standard error.
        if (dropped > 0)
            batch.push_back({standardError, QString("⚠️ SystemLogCapture: %1 lines dropped").arg(dropped)});
        for (const PendingLine &line : batch)
            dirty[line.stream] = true;
        writeLines(batch);
        if (stopping) {
            sync();
            return;
        }
        if ((dirty[0] || dirty[1]) && Clock::now() - lastSync >= interval)
            sync();
    }
}

bool SystemLogCapture::writeAll(int fd, const QByteArray &bytes)
{
    // write() may take only part of the bytes, so the loop goes on from where it stopped. After a
    // failed write() errno is left as it was, for writeLines() to report.
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n > 0)
            written += n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return false;
    }
    return true;
}

void SystemLogCapture::writeLines(const std::deque<PendingLine> &lines)
{
    // One buffer per stream means one write per stream and batch. The logger sees lines in queue
    // order, but the targets are written stdout first: for a batch of stderr "A" then stdout "B",
    // a file shared by both gets B before A.
    QByteArray bytes[2];
    for (const PendingLine &line : lines) {
        const QString trimmed = line.text.trimmed();
        if (trimmed.isEmpty())
            continue;
        const ParsedLine parsed = parseLine(trimmed, line.stream == standardError);
        Logger::shared().log(parsed.source, parsed.level, parsed.message);
        bytes[line.stream] += trimmed.toUtf8() + '\n';
    }
    for (int s = 0; s < 2; ++s) {
        // Without an old descriptor the lines have still reached the logger above.
        if (bytes[s].isEmpty() || m_original[s] < 0)
            continue;
        if (writeAll(m_original[s], bytes[s]))
            continue;
        // Taken before any other call can overwrite errno.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        const int fallback = LogFileRedirector::fallbackDescriptor();
        // The failure is logged once per stream and capture, not again for each batch, while the
        // fallback write below is tried every time.
        if (!m_fellBack[s]) {
            m_fellBack[s] = true;
            Logger::shared().log("SystemLogCapture", LogLevel::error,
                QString("❌ Failed to write log file: %1; writing to standard error").arg(reason));
        }
        if (fallback >= 0)
            writeAll(fallback, bytes[s]);
    }
}

// Atomic because a signal handler may read them at any moment while setUp() or stop() changes
// them; -1 makes it skip the stream.
std::atomic<int> SystemLogCapture::s_crashRead[2] = {-1, -1};
std::atomic<int> SystemLogCapture::s_crashTarget[2] = {-1, -1};

int SystemLogCapture::drainAfterCrash()
{
    // Only atomics, a stack buffer, read() and write() are used: the crashed thread may hold the
    // heap's or the queue's lock, and taking either could hang here.
    for (int s = 0; s < 2; ++s) {
        const int from = s_crashRead[s];
        const int to = s_crashTarget[s];
        if (from < 0 || to < 0)
            continue;
        char buffer[4096];
        ssize_t n;
        // The read end is non-blocking: this stops when the pipe is empty.
        while ((n = ::read(from, buffer, sizeof buffer)) > 0) {
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = ::write(to, buffer + done, size_t(n - done));
                if (w <= 0)
                    break;
                done += w;
            }
        }
    }
    // When nothing is captured, descriptor 2 itself is the real standard error.
    const int target = s_crashTarget[standardError];
    return target >= 0 ? target : STDERR_FILENO;
}

void SystemLogCapture::stop()
{
    // Concurrent calls take turns; the later one finds m_isCapturing false and returns.
    std::lock_guard lock(m_stopMutex);
    if (!m_isCapturing)
        return;
    m_stopRequested = true;
    // After this a queued setUp() has finished, so m_active tells whether there is anything to
    // take down.
    m_captureQueue.waitIdle();
    if (!m_active) {
        m_isCapturing = false;
        return;
    }
    if (m_wake[1] >= 0) {
        // The byte's value does not matter and it is never read; its arrival alone makes poll
        // return.
        const char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wake[1], &byte, 1);
    }
    // Joined before the pipes are read below, so that one thread at a time uses the read ends and
    // assemblers.
    if (m_poller.joinable())
        m_poller.join();
    // Put the old descriptors back, then read what is left and pass on unfinished last lines.
    std::fflush(stdout);
    // Flushed while 1 and 2 are still the pipes, so buffered text becomes log lines too.
    std::fflush(stderr);
    for (int s = 0; s < 2; ++s)
        if (m_original[s] >= 0)
            ::dup2(m_original[s], s == standardOutput ? STDOUT_FILENO : STDERR_FILENO);
    for (int s = 0; s < 2; ++s) {
        // Non-blocking: a child process may still hold a copy of the write end.
        readPipe(Stream(s));
        queueLines(Stream(s), m_assembler[s].flush());
    }
    {
        std::lock_guard pendingLock(m_pendingMutex);
        // Set only after the last lines are queued, as the writer leaves with the batch it takes
        // once it sees this.
        m_writerStop = true;
    }
    // Needed even after queueLines(), which does not notify when it has no lines.
    m_pendingChanged.notify_one();
    if (m_writer.joinable())
        m_writer.join();
    // The crash copies are cleared before their descriptors are closed, so a crash in between does
    // not use a closed or reused number.
    for (int s = 0; s < 2; ++s) {
        s_crashRead[s] = -1;
        s_crashTarget[s] = -1;
        closeFd(m_readEnd[s]);
        closeFd(m_original[s]);
    }
    closeFd(m_wake[0]);
    closeFd(m_wake[1]);
    m_active = false;
    // Cleared last: a start() during the teardown is ignored instead of mixing with it.
    m_isCapturing = false;
}

namespace {
// These words must match the ones in the qtTag pattern of parseLine(), which reads them back.
const char *qtLevelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "warning";
}

void printQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QByteArray lines = SystemLogCapture::formatQtMessage(type, context.category, message);
    // One write, so the lines of one message stay together.
    std::fwrite(lines.constData(), 1, size_t(lines.size()), stderr);
    // Pushed out now, because Qt ends the process after this handler returns from a fatal message.
    std::fflush(stderr);
}
} // namespace

QByteArray SystemLogCapture::formatQtMessage(QtMsgType type, const char *category, const QString &message)
{
    // The tag is repeated on each line since the capture parses lines one by one. A warning
    // "a\n\nb" in category "qt.qpa" becomes "[Qt warning qt.qpa] a" and "[Qt warning qt.qpa] b". A
    // null or empty category is printed as "default".
    const QByteArray tag = QByteArray("[Qt ") + qtLevelName(type) + ' '
        + (category && *category ? QByteArray(category) : QByteArray("default")) + "] ";
    QByteArray out;
    for (const QString &line : message.split(QLatin1Char('\n'))) {
        const QString text = line.trimmed();
        if (!text.isEmpty())
            out += tag + text.toUtf8() + '\n';
    }
    return out;
}

void SystemLogCapture::installQtMessageHandler()
{
    qInstallMessageHandler(printQtMessage);
}

SystemLogCapture::ParsedLine SystemLogCapture::parseLine(const QString &line, bool fromStandardError)
{
    // The exact formats are tried before the guesses below, so a word such as "failed" in a tagged
    // message does not change its level. Critical and fatal both become error.
    static const QRegularExpression qtTag(
        QStringLiteral("^\\[Qt (debug|info|warning|critical|fatal) ([^\\]\\s]+)\\] ?(.*)$"));
    if (const QRegularExpressionMatch m = qtTag.match(line); m.hasMatch()) {
        const QString level = m.captured(1);
        const QString category = m.captured(2);
        return {level == QLatin1String("debug")       ? LogLevel::debug
                : level == QLatin1String("info")      ? LogLevel::info
                : level == QLatin1String("warning")   ? LogLevel::warning
                                                      : LogLevel::error,
            category == QLatin1String("default") ? QStringLiteral("Qt") : category, m.captured(3)};
    }
    // Chromium's own: [pid:tid:MMDD/HHMMSS.micro:LEVEL:file.cc(line)] text; VERBOSEn is debugging.
    static const QRegularExpression chromium(
        QStringLiteral("^\\[\\d+:\\d+:[\\d/.]+:(INFO|WARNING|ERROR|FATAL|VERBOSE\\d*):([^\\]]+)\\] ?(.*)$"));
    // "[12:34:0102/030405.678:VERBOSE1:foo.cc(7)] hi" gives level debug, source "Web engine
    // foo.cc(7)" and message "hi".
    if (const QRegularExpressionMatch m = chromium.match(line); m.hasMatch()) {
        const QString level = m.captured(1);
        return {level == QLatin1String("INFO")      ? LogLevel::info
                : level == QLatin1String("WARNING") ? LogLevel::warning
                : level.startsWith(QLatin1String("VERBOSE")) ? LogLevel::debug
                                                    : LogLevel::error,
            QStringLiteral("Web engine ") + m.captured(2), m.captured(3)};
    }
    // GLib's own (of the libraries that print through it: GObject, the accessibility library as
    // "dbind", GIO, GTK): "[** ](prgname:pid): [Domain-]LEVEL[ **]: HH:MM:SS.mmm: text". Kept whole,
    // named by its domain, at its own level. A bare "WARNING: …" of another program is not taken
    // for one: the process part, or a domain with the time, must be there.
    static const QRegularExpression glib(QStringLiteral(
        "^(?:\\*\\* )?(\\([^()\\s]+:\\d+\\): )?(?:([A-Za-z][\\w.+-]*)-)?(ERROR|CRITICAL|WARNING|Message|INFO|DEBUG)"
        "(?: \\*\\*)?: (\\d{2}:\\d{2}:\\d{2}\\.\\d{3}: )?"));
    // Group 1 is the process part, 2 the domain, 4 the time. In "GLib-GObject-CRITICAL" the domain
    // runs to the last hyphen before the level, giving "GLib-GObject". "WARNING: x" matches the
    // pattern but has none of the three, so it goes on to the guesses.
    if (const QRegularExpressionMatch m = glib.match(line);
        m.hasMatch() && (m.hasCaptured(1) || (m.hasCaptured(2) && m.hasCaptured(4)))) {
        const QString level = m.captured(3);
        return {level == QLatin1String("ERROR") || level == QLatin1String("CRITICAL") ? LogLevel::error
                : level == QLatin1String("WARNING")                                   ? LogLevel::warning
                : level == QLatin1String("DEBUG")                                     ? LogLevel::debug
                                                                                      : LogLevel::info,
            m.hasCaptured(2) ? m.captured(2) : QStringLiteral("GLib"), line};
    }
    ParsedLine p{fromStandardError ? LogLevel::error : LogLevel::info, QStringLiteral("System"), line};
    const QString lower = line.toLower();
    static const std::pair<const char *, LogLevel> rules[] = {{"error", LogLevel::error}, {"❌", LogLevel::error},
        {"failed", LogLevel::error}, {"exception", LogLevel::error}, {"warning", LogLevel::warning},
        {"⚠️", LogLevel::warning}, {"warn", LogLevel::warning}, {"debug", LogLevel::debug}, {"🔍", LogLevel::debug}};
    // The first word found wins, so order matters: "warning: build failed" is an error because
    // "failed" stands before "warning". A match also replaces the standard-error default, so
    // "debug: x" printed there is logged as debug.
    for (const auto &[word, level] : rules) {
        if (lower.contains(QString::fromUtf8(word))) {
            p.level = level;
            break;
        }
    }

    static const QRegularExpression bracket(QStringLiteral("\\[([^\\]]+)\\]"));
    static const QRegularExpression named(QStringLiteral("^([^:]+):\\s*(.+)$"));
    if (const QRegularExpressionMatch m = bracket.match(line); m.hasMatch()) {
        p.source = m.captured(1);
        // For "[Net] connected" the bracket ends at 5 and the + 1 steps over the space, leaving
        // "connected".
        p.message = line.mid(m.capturedEnd(0) + 1).trimmed();
    } else if (named.match(line).hasMatch()) {
        // Only the first colon separates: "Net: got 10:30" gives source "Net" and message "got
        // 10:30".
        QStringList parts = line.split(':');
        p.source = parts.takeFirst().trimmed();
        p.message = parts.join(':').trimmed();
    }

    static const QRegularExpression fileReference(QStringLiteral("([^/]+\\.(?:cpp|h)):\\d+"));
    // A file reference in the message beats the source found above: "at src/main.cpp:42" gives
    // "main.cpp".
    if (const QRegularExpressionMatch m = fileReference.match(p.message); m.hasMatch())
        p.source = m.captured(0).section(':', 0, 0);
    // A line such as "[Net]" leaves no message, so the whole line is logged instead.
    if (p.message.isEmpty())
        p.message = line;
    return p;
}
