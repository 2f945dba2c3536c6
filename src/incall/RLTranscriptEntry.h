#pragma once

#include <QDateTime>
#include <QString>

// One line of one side's running transcript.
struct RLTranscriptEntry {
    QDateTime timestamp;
    QString text;
    bool isFinal = false;
    QString emotion;
};
