/*
 * Hands out a new FFmpegAacWriter per call, owned by the caller.
 */
#include "aacmodule/FFmpegAacWriterPlugin.h"

#include "aacmodule/FFmpegAacWriter.h"

std::unique_ptr<AacWriter> FFmpegAacWriterPlugin::createWriter()
{
    return std::make_unique<FFmpegAacWriter>();
}
