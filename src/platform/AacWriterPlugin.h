#pragma once

#include "platform/AacWriter.h"

#include <QtPlugin>

#include <memory>

// What the AAC module exports: it makes FFmpeg's writers. Opened by AacWriter.
class AacWriterPlugin {
public:
    virtual ~AacWriterPlugin() = default;
    virtual std::unique_ptr<AacWriter> createWriter() = 0;
};

#define AacWriterPlugin_iid "com.quovell.AacWriterPlugin/1"
Q_DECLARE_INTERFACE(AacWriterPlugin, AacWriterPlugin_iid)
