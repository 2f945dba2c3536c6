#pragma once

#include "incall/RLAudioChannel.h"

#include <QDateTime>
#include <QString>

// One transcribed turn of the in-call chat.
struct RLChatMessage {
    const QString id;       // a fresh UUID per message
    const QDateTime timestamp;
    const QString text;
    const RLAudioChannel channel = RLAudioChannel::microphone;
    const QString metadata; // the one-line display form of the segment's labels
    const int speakerNumber = 1;
    const bool speakerChanged = false;
};
