#pragma once

#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>

// The two ways a module loaded at first use can be broken: no file where it is looked for, and a
// file there that is not a library. Each with what the load error must mention.
struct BrokenModule {
    QString path;
    QString inError;
};

inline QList<BrokenModule> brokenModules(const QTemporaryDir &dir, const QString &fileName)
{
    const QString notALibrary = dir.filePath(fileName);
    QFile f(notALibrary);
    if (f.open(QIODevice::WriteOnly))
        f.write("not an ELF file");
    return {{dir.filePath("absent/" + fileName), QStringLiteral("not found")}, {notALibrary, notALibrary}};
}
