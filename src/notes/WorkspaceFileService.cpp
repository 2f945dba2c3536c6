#include "notes/WorkspaceFileService.h"

#include "core/Scheduler.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <cstdio>

WorkspaceFileService &WorkspaceFileService::shared()
{
    static WorkspaceFileService service;
    return service;
}

std::optional<QString> WorkspaceFileService::extractWorkspacePath(const QString &windowTitle, const QString &appName) const
{
    const QString app = appName.toLower();
    bool editor = false;
    for (const QString &e : codeEditorApps)
        editor = editor || app.contains(e.toLower());
    if (!editor)
        return std::nullopt;
    const QStringList parts = windowTitle.split(QStringLiteral(" \u2014 "));
    if (parts.size() < 2)
        return std::nullopt;
    const QString project = parts.at(parts.size() - 2);
    if (project.isEmpty() || project.contains('/') || project == "." || project == "..")
        return std::nullopt; // a title must not lead the search out of the candidate folders
    const QString home = homePath.isEmpty() ? QDir::homePath() : homePath;
    for (const QString &sub : {"/Desktop", "/Documents", "/Projects", "/Developer", "/Desktop/work", ""}) {
        const QString root = home + sub;
        if (QFileInfo::exists(root + "/" + project))
            return root + "/" + project;
        QDir dir(root);
        if (!dir.exists())
            continue;
        for (const QString &entry : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::NoSort))
            if (QFileInfo::exists(root + "/" + entry + "/" + project))
                return root + "/" + entry + "/" + project;
    }
    return std::nullopt;
}

QList<WorkspaceFile> WorkspaceFileService::scanWorkspace(const QString &path)
{
    const double now = Scheduler::shared().uptime();
    {
        std::lock_guard lock(m_mutex);
        if (m_cachedWorkspacePath == path && m_lastScanTime && now - *m_lastScanTime < cacheDuration)
            return m_cachedFiles;
    }
    if (!QFileInfo(path).isDir())
        return {};
    static const QStringList skipped{"/node_modules/", "/.git/", "/build/", "/dist/", "/.next/", "/__pycache__/", "/venv/"};
    static const QStringList kinds{"swift", "ts", "js", "py", "json", "md", "css", "html", "yaml"};
    QList<WorkspaceFile> files;
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext() && files.size() < maxFiles) {
        const QString entry = it.next();
        const QFileInfo info = it.fileInfo();
        const QString ext = info.suffix().toLower();
        if (!codeExtensions.contains(ext))
            continue;
        bool skip = false;
        for (const QString &s : skipped)
            skip = skip || entry.contains(s);
        if (skip)
            continue;
        files.append({info.fileName(), entry, entry.mid(path.size() + 1), kinds.contains(ext) ? ext : "other"});
    }
    {
        std::lock_guard lock(m_mutex);
        m_cachedWorkspacePath = path;
        m_cachedFiles = files;
        m_lastScanTime = now;
    }
    std::printf("📁 Scanned %d files in workspace: %s\n", int(files.size()), path.toUtf8().constData());
    std::fflush(stdout);
    return files;
}
