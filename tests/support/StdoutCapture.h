#pragma once

#include <QFile>
#include <QString>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

// Lines written to standard output (or to the given descriptor, STDERR_FILENO) from its making
// until text() is first read (so test failures, printed later, stay on the terminal).
class StdoutCapture {
public:
    explicit StdoutCapture(int fd = STDOUT_FILENO)
        : m_fd(fd)
    {
        flush();
        m_file.open();
        m_saved = dup(m_fd);
        dup2(m_file.handle(), m_fd);
    }
    ~StdoutCapture() { restore(); }
    QString text()
    {
        restore();
        QFile f(m_file.fileName());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // What was written so far, still capturing.
    QString sofar()
    {
        flush();
        QFile f(m_file.fileName());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    void restore()
    {
        if (m_saved < 0)
            return;
        flush();
        dup2(m_saved, m_fd);
        close(m_saved);
        m_saved = -1;
    }

private:
    static void flush()
    {
        std::fflush(stdout);
        std::fflush(stderr);
    }

    QTemporaryFile m_file;
    int m_fd;
    int m_saved = -1;
};
