#pragma once

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <cstdlib>

namespace pcmsamples {

// Largest absolute sample of 16-bit little-endian PCM.
inline int peak(const QByteArray &pcm)
{
    int best = 0;
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2)
        best = std::max(best, std::abs(int(qFromLittleEndian<qint16>(pcm.constData() + i))));
    return best;
}

} // namespace pcmsamples
