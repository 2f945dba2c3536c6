#pragma once

#include "incall/RLAudioChannel.h"

#include <QDateTime>
#include <QString>

// One transcribed turn of the in-call chat.
struct RLChatMessage {
    QString id;       // a fresh UUID per message
    QDateTime timestamp;
    QString text;
    RLAudioChannel channel = RLAudioChannel::microphone;
    QString metadata; // the one-line display form of the segment's labels
    int speakerNumber = 1;
    bool speakerChanged = false;
};
