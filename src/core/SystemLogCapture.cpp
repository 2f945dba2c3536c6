#include "core/SystemLogCapture.h"

#include <QRegularExpression>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {
void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}
} // namespace

SystemLogCapture &SystemLogCapture::shared()
{
    static SystemLogCapture *capture = new SystemLogCapture; // lives as long as the process
    return *capture;
}

SystemLogCapture::SystemLogCapture() = default;

void SystemLogCapture::start()
{
    if (m_isCapturing.exchange(true))
        return;
    m_stopRequested = false;
    // Through the main queue first: a redirection started later in the same main-thread turn
    // takes the descriptors before the pipes do.
    Dispatch::main([this] { m_captureQueue.async([this] { setUp(); }); });
}

void SystemLogCapture::setUp()
{
    if (m_stopRequested || m_active)
        return;
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return;
    }
    if (::pipe2(m_wake, O_CLOEXEC) != 0) {
        for (int fd : {out[0], out[1], err[0], err[1]})
            ::close(fd);
        return;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    m_original[standardOutput] = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    m_original[standardError] = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::close(out[1]);
    ::close(err[1]);
    m_readEnd[standardOutput] = out[0];
    m_readEnd[standardError] = err[0];
    for (int fd : m_readEnd)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    m_active = true;
    m_poller = std::thread([this] { pollLoop(); });
    Dispatch::main([] {
        Logger::shared().log("SystemLogCapture", LogLevel::info, QStringLiteral("✅ Started capturing stdout/stderr"));
    });
}

// Waits for output and has each read done on the capture queue, one chunk at a time.
void SystemLogCapture::pollLoop()
{
    bool ended[2] = {false, false};
    for (;;) {
        // A negative descriptor is skipped by poll: a stream at its end is not watched again.
        pollfd fds[3] = {{ended[0] ? -1 : m_readEnd[0], POLLIN, 0}, {ended[1] ? -1 : m_readEnd[1], POLLIN, 0},
            {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[2].revents)
            return;
        for (int s = 0; s < 2; ++s)
            if (fds[s].revents & (POLLIN | POLLHUP))
                ended[s] = !m_captureQueue.syncValue<bool>([this, s] { return readPipe(Stream(s), false); });
    }
}

bool SystemLogCapture::readPipe(Stream stream, bool untilEmpty)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_readEnd[stream], buffer, sizeof buffer);
        if (n > 0) {
            handleLines(stream, m_assembler[stream].feed(QByteArray(buffer, n)));
            if (!untilEmpty)
                return true;
            continue;
        }
        if (n == 0)
            return false;
        if (errno == EINTR)
            continue;
        return true; // nothing more for now
    }
}

void SystemLogCapture::handleLines(Stream stream, const QStringList &lines)
{
    const int target = m_original[stream];
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        const ParsedLine parsed = parseLine(trimmed, stream == standardError);
        Logger::shared().log(parsed.source, parsed.level, parsed.message);
        if (target < 0)
            continue;
        const QByteArray bytes = trimmed.toUtf8() + '\n';
        qsizetype written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(target, bytes.constData() + written, size_t(bytes.size() - written));
            if (n <= 0 && errno != EINTR)
                break;
            if (n > 0)
                written += n;
        }
        ::fsync(target);
    }
}

void SystemLogCapture::stop()
{
    std::lock_guard lock(m_stopMutex);
    if (!m_isCapturing)
        return;
    m_stopRequested = true;
    m_captureQueue.waitIdle();
    if (!m_active) {
        m_isCapturing = false;
        return;
    }
    if (m_wake[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wake[1], &byte, 1);
    }
    if (m_poller.joinable())
        m_poller.join();
    m_captureQueue.sync([this] {
        // Put the old descriptors back, then read what is left and pass on unfinished last lines.
        std::fflush(stdout);
        std::fflush(stderr);
        for (int s = 0; s < 2; ++s)
            if (m_original[s] >= 0)
                ::dup2(m_original[s], s == standardOutput ? STDOUT_FILENO : STDERR_FILENO);
        for (int s = 0; s < 2; ++s) {
            // Non-blocking: a child process may still hold a copy of the write end.
            readPipe(Stream(s), true);
            handleLines(Stream(s), m_assembler[s].flush());
            closeFd(m_readEnd[s]);
            closeFd(m_original[s]);
        }
        closeFd(m_wake[0]);
        closeFd(m_wake[1]);
    });
    m_active = false;
    m_isCapturing = false;
}

SystemLogCapture::ParsedLine SystemLogCapture::parseLine(const QString &line, bool fromStandardError)
{
    ParsedLine p{fromStandardError ? LogLevel::error : LogLevel::info, QStringLiteral("System"), line};
    const QString lower = line.toLower();
    static const std::pair<const char *, LogLevel> rules[] = {{"error", LogLevel::error}, {"❌", LogLevel::error},
        {"failed", LogLevel::error}, {"exception", LogLevel::error}, {"warning", LogLevel::warning},
        {"⚠️", LogLevel::warning}, {"warn", LogLevel::warning}, {"debug", LogLevel::debug}, {"🔍", LogLevel::debug}};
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
        p.message = line.mid(m.capturedEnd(0) + 1).trimmed();
    } else if (named.match(line).hasMatch()) {
        QStringList parts = line.split(':');
        p.source = parts.takeFirst().trimmed();
        p.message = parts.join(':').trimmed();
    }

    static const QRegularExpression fileReference(QStringLiteral("([^/]+\\.(?:cpp|h)):\\d+"));
    if (const QRegularExpressionMatch m = fileReference.match(p.message); m.hasMatch())
        p.source = m.captured(0).section(':', 0, 0);
    if (p.message.isEmpty())
        p.message = line;
    return p;
}
