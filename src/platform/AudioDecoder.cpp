/*
 * Makes decoders through a plugin module described once in a function-local static, so creation,
 * path changes and the loaded query all act on the same module object. Creation turns a failed
 * load or an empty result into one readable message.
 */
#include "platform/AudioDecoder.h"

#include "platform/AudioDecoderPlugin.h"
#include "platform/PlatformModule.h"

namespace {
PlatformModule &decoderModule()
{
    static PlatformModule module(QStringLiteral("libquovell_decoder.so"), QStringLiteral("QUOVELL_DECODER_MODULE"),
        QStringLiteral(AudioDecoderPlugin_iid),
        {
#ifdef QUOVELL_DECODER_INSTALL_PATH
            QStringLiteral(QUOVELL_DECODER_INSTALL_PATH),
#endif
#ifdef QUOVELL_DECODER_BUILD_PATH
            QStringLiteral(QUOVELL_DECODER_BUILD_PATH),
#endif
        });
    return module;
}
} // namespace

std::unique_ptr<AudioDecoder> AudioDecoder::create(QString *error)
{
    // The cast gives null both when there is no instance and when the instance does not implement
    // the interface.
    auto *plugin = qobject_cast<AudioDecoderPlugin *>(decoderModule().instance());
    std::unique_ptr<AudioDecoder> decoder = plugin ? plugin->createDecoder() : nullptr;
    if (!decoder && error) {
        // Line breaks in the reason become "; ", so "a\nb" reads "a; b" inside the parentheses.
        const QString reason = plugin ? QStringLiteral("the decoder module made no decoder") : decoderModule().error();
        *error = QStringLiteral("Audio cannot be played because the decoder component of Quovell is missing or broken (")
            + QString(reason).replace(QLatin1Char('\n'), QStringLiteral("; ")) + QStringLiteral(")");
    }
    return decoder;
}

QStringList AudioDecoder::modulePaths()
{
    return decoderModule().paths();
}

void AudioDecoder::setModulePaths(const QStringList &paths)
{
    decoderModule().setPaths(paths);
}

bool AudioDecoder::isModuleLoaded()
{
    return decoderModule().isLoaded();
}
