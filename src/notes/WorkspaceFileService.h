#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

// One code file of an editor's project folder.
struct WorkspaceFile {
    QString name;
    QString path;
    QString relativePath;
    QString type; // the extension's kind: "ts", "py", ... or "other"
};

// Finds the project folder an editor's window title names and lists the code files in it, so a
// voice request made in a code editor can carry them.
class WorkspaceFileService {
public:
    static WorkspaceFileService &shared();

    static inline const QStringList codeEditorApps{"Cursor", "Code", "Visual Studio Code", "VSCode", "VSCodium", "Xcode"};
    static inline const QStringList codeExtensions{"swift", "ts", "tsx", "js", "jsx", "py", "json", "md", "css", "scss",
        "html", "yaml", "yml", "go", "rs", "java", "kt", "rb", "php"};
    static constexpr double cacheDuration = 60.0;
    static constexpr int maxFiles = 500;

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
