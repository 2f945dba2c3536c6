#pragma once

#include "incall/RLAudioChannel.h"

#include <QByteArray>
#include <QString>

class RellumoAudioEngine;

// Receives the in-call engine's segments, start notices and the loss of either side, on the
// main thread. The engine holds it weakly. After each segment the delegate calls
// markTranscriptionComplete() for that side.
class RLAudioEngineDelegate {
public:
    virtual ~RLAudioEngineDelegate() = default;
    // One segment: signed 16-bit little-endian, 16 kHz, mono.
    virtual void audioEngineDidSegmentAudio(RellumoAudioEngine *engine, const QByteArray &segment,
                                            RLAudioChannel channel) = 0;
    virtual void audioEngineDidStartCapture(RellumoAudioEngine *engine, RLAudioChannel channel) = 0;
    // The system side is gone and has not come back within a few seconds: the other party cannot
    // be heard until it does. Reconnecting goes on by itself; its return is
    // audioEngineDidStartCapture(system). `reason` is the last failure's description.
    virtual void audioEngineDidLoseSystemAudio(RellumoAudioEngine *engine, const QString &reason) = 0;
    // The same for the microphone: the user cannot be heard until audioEngineDidStartCapture
    // (microphone). Screens show RellumoAudioEngine::microphoneLostNotice(reason); the engine has
    // logged the failures either way.
    virtual void audioEngineDidLoseMicrophone(RellumoAudioEngine *engine, const QString &reason)
    {
        (void)engine;
        (void)reason;
    }
};
