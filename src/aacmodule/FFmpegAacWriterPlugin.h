#pragma once

#include "platform/AacWriterPlugin.h"

#include <QObject>

// The AAC module's entry point, opened by AacWriter.
class FFmpegAacWriterPlugin : public QObject, public AacWriterPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID AacWriterPlugin_iid)
    Q_INTERFACES(AacWriterPlugin)
public:
    std::unique_ptr<AacWriter> createWriter() override;
};
