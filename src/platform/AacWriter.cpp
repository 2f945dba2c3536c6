#include "platform/AacWriter.h"

#include "platform/FFmpegAacWriter.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace {
std::mutex factoryMutex;
AacWriter::Factory &factory()
{
    static AacWriter::Factory f;
    return f;
}
} // namespace

std::unique_ptr<AacWriter> AacWriter::create()
{
    Factory f;
    {
        std::lock_guard lock(factoryMutex);
        f = factory();
    }
    if (f)
        return f();
    return std::make_unique<FFmpegAacWriter>();
}

void AacWriter::setFactory(Factory f)
{
    std::lock_guard lock(factoryMutex);
    factory() = std::move(f);
}

QString AacWriter::temporaryPath(const QString &path)
{
    const QFileInfo info(path);
    return info.dir().filePath(QStringLiteral(".") + info.fileName() + QStringLiteral(".part"));
}
