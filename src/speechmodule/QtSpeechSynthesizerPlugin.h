#pragma once

#include "platform/SpeechSynthesizerPlugin.h"

#include <QObject>

// The speech module's entry point, opened by SpeechSynthesizer.
class QtSpeechSynthesizerPlugin : public QObject, public SpeechSynthesizerPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID SpeechSynthesizerPlugin_iid)
    Q_INTERFACES(SpeechSynthesizerPlugin)
public:
    std::unique_ptr<SpeechSynthesizer> createSynthesizer() override;
};
