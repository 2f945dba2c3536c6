#pragma once

#include <QString>

#include <cstdio>

// Progress lines of the typing path go to standard output, where the output capture turns them
// into log entries.
inline void printLine(const QString &line)
{
    const QByteArray utf8 = line.toUtf8();
    std::fprintf(stdout, "%s\n", utf8.constData());
    std::fflush(stdout);
}
