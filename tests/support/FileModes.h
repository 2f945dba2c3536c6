#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>

// The permission bits of a file or folder (of a link itself, not what it points at); -1 when there
// is nothing at path.
inline int fileMode(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The process umask for a test's scope; the programs the test starts meanwhile inherit it. By
// default that of a user whose files everybody may read.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask = 022) : m_previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_previous); }
    ScopedUmask(const ScopedUmask &) = delete;
    ScopedUmask &operator=(const ScopedUmask &) = delete;

private:
    mode_t m_previous;
};
