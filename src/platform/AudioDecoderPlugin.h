#pragma once

#include "platform/AudioDecoder.h"

#include <QtPlugin>

#include <memory>

// What the decoder module exports: it makes FFmpeg's decoders. Opened by AudioDecoder.
class AudioDecoderPlugin {
public:
    virtual ~AudioDecoderPlugin() = default;
    virtual std::unique_ptr<AudioDecoder> createDecoder() = 0;
};

#define AudioDecoderPlugin_iid "com.quovell.AudioDecoderPlugin/1"
Q_DECLARE_INTERFACE(AudioDecoderPlugin, AudioDecoderPlugin_iid)
