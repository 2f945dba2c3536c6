/*
 * Takes the build folder from the environment, or the compiled-in one when that is empty, and
 * creates missing parents too.
 */
#include "support/TestOutput.h"

#include <QDir>

QString testOutputFolder(const QString &name)
{
    QString build = qEnvironmentVariable("QUOVELL_BUILD_DIR");
    if (build.isEmpty())
        build = QStringLiteral(QUOVELL_TEST_BUILD_DIR);
    const QString folder = QDir(build).filePath(name);
    QDir().mkpath(folder);
    return folder;
}
