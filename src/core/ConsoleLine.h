#pragma once

#include <QString>

#include <cstdio>

// Writes one line to standard output, from where the output capture turns it into a log entry.
inline void printLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}
