/*
 * Chooses the writer a recording gets: from the replacement factory if one is set, otherwise from
 * the AAC plugin module, otherwise a substitute that carries the reason for the failure. Callers
 * without a factory therefore get an object even when the module cannot be used, and learn of the
 * problem from open().
 */
#include "platform/AacWriter.h"

#include "platform/AacWriterPlugin.h"
#include "platform/AacWriterUnavailable.h"
#include "platform/PlatformModule.h"

#include <mutex>

namespace {
std::mutex factoryMutex;
AacWriter::Factory &factory()
{
    static AacWriter::Factory f;
    return f;
}

PlatformModule &aacModule()
{
    static PlatformModule module(QStringLiteral("libquovell_aac.so"), QStringLiteral("QUOVELL_AAC_MODULE"),
        QStringLiteral(AacWriterPlugin_iid),
        {
#ifdef QUOVELL_AAC_INSTALL_PATH
            QStringLiteral(QUOVELL_AAC_INSTALL_PATH),
#endif
#ifdef QUOVELL_AAC_BUILD_PATH
            QStringLiteral(QUOVELL_AAC_BUILD_PATH),
#endif
        });
    return module;
}
} // namespace

std::unique_ptr<AacWriter> AacWriter::create()
{
    Factory f;
    {
        std::lock_guard lock(factoryMutex);
        // Copied so that the factory runs outside the lock and may itself call setFactory().
        f = factory();
    }
    if (f)
        return f();
    // The cast gives null both for a missing instance and for one that does not implement the
    // interface.
    if (auto *plugin = qobject_cast<AacWriterPlugin *>(aacModule().instance())) {
        if (std::unique_ptr<AacWriter> writer = plugin->createWriter())
            return writer;
        return std::make_unique<AacWriterUnavailable>(QStringLiteral("the AAC module made no writer"));
    }
    return std::make_unique<AacWriterUnavailable>(aacModule().error());
}

void AacWriter::setFactory(Factory f)
{
    std::lock_guard lock(factoryMutex);
    factory() = std::move(f);
}

QStringList AacWriter::modulePaths()
{
    return aacModule().paths();
}

void AacWriter::setModulePaths(const QStringList &paths)
{
    aacModule().setPaths(paths);
}

bool AacWriter::isModuleLoaded()
{
    return aacModule().isLoaded();
}

QString AacWriter::loadError()
{
    return aacModule().error();
}
