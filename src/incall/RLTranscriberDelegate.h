#pragma once

#include "incall/RLAudioChannel.h"
#include "incall/RLTranscriptionMetadata.h"

#include <QString>

class RellumoTranscriber;

// Receives the outcome of each segment sent to the speech service, on the main thread. Held
// weakly. The failure text "empty" means the segment held no usable speech.
class RLTranscriberDelegate {
public:
    virtual ~RLTranscriberDelegate() = default;
    virtual void transcriberDidTranscribe(RellumoTranscriber *transcriber, const QString &text, RLAudioChannel channel,
                                          const RLTranscriptionMetadata &metadata) = 0;
    virtual void transcriberDidFail(RellumoTranscriber *transcriber, RLAudioChannel channel, const QString &error) = 0;
};
