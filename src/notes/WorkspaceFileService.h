#pragma once

#include "notes/WorkspaceFile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

// Finds the project folder an editor's window title names and lists the code files in it, so a
// voice request made in a code editor can carry them. Callable from any thread (the scan walks
// the disk and so never runs on the main thread).
//
// The walk skips hidden entries and everything inside hidden folders, prunes the excluded
// folders (node_modules, .git, build, dist, .next, __pycache__, venv), never follows a symbolic
// link to a folder, skips what cannot be read, and stops after 500 files or 20,000 visited
// entries. Linux has no package folders, so no folder is treated as one.
class WorkspaceFileService {
public:
    static WorkspaceFileService &shared();

    static inline const QStringList codeEditorApps{"Cursor", "Code", "Visual Studio Code", "VSCode", "VSCodium", "Xcode"};
    static inline const QStringList codeExtensions{"swift", "ts", "tsx", "js", "jsx", "py", "json", "md", "css", "scss",
        "html", "yaml", "yml", "go", "rs", "java", "kt", "rb", "php"};
    static inline const QStringList excludedFragments{"/node_modules/", "/.git/", "/build/", "/dist/", "/.next/",
        "/__pycache__/", "/venv/"};
    static constexpr double cacheDuration = 60.0;
    static constexpr int maxFiles = 500;
    static constexpr int maxVisitedEntries = 20000;

    // The home folder the candidate roots are taken from (tests point it elsewhere).
    QString homePath;

    std::optional<QString> extractWorkspacePath(const QString &windowTitle, const QString &appName) const;
    QList<WorkspaceFile> scanWorkspace(const QString &path);

private:
    std::mutex m_mutex;
    std::optional<QString> m_cachedWorkspacePath;
    QList<WorkspaceFile> m_cachedFiles;
    std::optional<double> m_lastScanTime;
};
