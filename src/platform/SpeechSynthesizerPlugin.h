#pragma once

#include "platform/SpeechSynthesizer.h"

#include <QtPlugin>

#include <memory>

// What the speech module exports: it makes the system's synthesizers. Opened by SpeechSynthesizer.
class SpeechSynthesizerPlugin {
public:
    virtual ~SpeechSynthesizerPlugin() = default;
    virtual std::unique_ptr<SpeechSynthesizer> createSynthesizer() = 0;
};

#define SpeechSynthesizerPlugin_iid "com.quovell.SpeechSynthesizerPlugin/1"
Q_DECLARE_INTERFACE(SpeechSynthesizerPlugin, SpeechSynthesizerPlugin_iid)
