#pragma once

#include <QtGlobal>

// Usage figures of the user, all zero until fetched.
struct UserStats {
    qint64 totalWords = 0;
    qint64 averageWPM = 0;
    qint64 streak = 0;
    qint64 transcriptionCount = 0;
};
