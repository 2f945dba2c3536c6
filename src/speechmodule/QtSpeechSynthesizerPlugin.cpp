/*
 * Creates a new synthesizer on each call and passes ownership to the caller.
 */
#include "speechmodule/QtSpeechSynthesizerPlugin.h"

#include "speechmodule/QtSpeechSynthesizer.h"

std::unique_ptr<SpeechSynthesizer> QtSpeechSynthesizerPlugin::createSynthesizer()
{
    return std::make_unique<QtSpeechSynthesizer>();
}
