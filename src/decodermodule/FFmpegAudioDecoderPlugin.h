#pragma once

#include "platform/AudioDecoderPlugin.h"

#include <QObject>

// The decoder module's entry point, opened by AudioDecoder.
class FFmpegAudioDecoderPlugin : public QObject, public AudioDecoderPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID AudioDecoderPlugin_iid)
    Q_INTERFACES(AudioDecoderPlugin)
public:
    std::unique_ptr<AudioDecoder> createDecoder() override;
};
