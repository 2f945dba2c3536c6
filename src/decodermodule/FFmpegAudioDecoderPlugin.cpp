/*
 * Each call makes a new, unopened decoder that the caller owns.
 */
#include "decodermodule/FFmpegAudioDecoderPlugin.h"

#include "decodermodule/FFmpegAudioDecoder.h"

std::unique_ptr<AudioDecoder> FFmpegAudioDecoderPlugin::createDecoder()
{
    return std::make_unique<FFmpegAudioDecoder>();
}
