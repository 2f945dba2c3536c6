#pragma once

#include "incall/RLAudioChannel.h"

#include <QByteArray>

class RellumoAudioEngine;

// Receives the in-call engine's segments and start notices, on the main thread. The engine holds
// it weakly. After each segment the delegate calls markTranscriptionComplete() for that side.
class RLAudioEngineDelegate {
public:
    virtual ~RLAudioEngineDelegate() = default;
    // One segment: signed 16-bit little-endian, 16 kHz, mono.
    virtual void audioEngineDidSegmentAudio(RellumoAudioEngine *engine, const QByteArray &segment,
                                            RLAudioChannel channel) = 0;
    virtual void audioEngineDidStartCapture(RellumoAudioEngine *engine, RLAudioChannel channel) = 0;
};
