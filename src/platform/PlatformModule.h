#pragma once

#include <QString>
#include <QStringList>

#include <mutex>

class QObject;
class QPluginLoader;

// A part of the program kept in a module of its own and opened with QPluginLoader the first time
// it is needed, so the libraries it links are mapped only then. Looked for, in order: the file in
// $<variable> when set, else next to the program's library folder (lib/quovell/<file>), then the
// given places (installed path, build tree). A module that is missing or broken is reported by
// error() and logged; nothing else happens. Thread-safe; a module once open stays open.
class PlatformModule {
public:
    PlatformModule(QString fileName, QString variable, QString interfaceId, QStringList builtInPaths);
    ~PlatformModule();

    // The module's entry object, opened at the first call; nullptr when it cannot be opened.
    QObject *instance();
    // Where the module is looked for.
    QStringList paths() const;
    // Replaces the places looked in (tests); an empty list restores them. Takes effect for a module
    // not open yet.
    void setPaths(const QStringList &paths);
    bool isLoaded() const;
    // Why the module could not be opened; empty when it was or has not been tried.
    QString error() const;

private:
    QStringList pathsLocked() const;

    const QString m_fileName;
    const QString m_variable;
    const QString m_interfaceId;
    const QStringList m_builtInPaths;
    mutable std::mutex m_mutex;
    QStringList m_paths;
    QPluginLoader *m_loader = nullptr;
    QObject *m_instance = nullptr;
    bool m_tried = false;
    QString m_error;
};
