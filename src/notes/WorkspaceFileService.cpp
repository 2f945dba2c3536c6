/*
 * Derives a project folder from an editor's window title and lists the code files below a given
 * folder. The path found by extractWorkspacePath is meant for scanWorkspace, which keeps its last
 * result for cacheDuration. The mutex guards only that cached result and is not held during the
 * walk, so two threads may scan at once and the last to finish sets the cache. homePath is read
 * without the mutex, so set it before other threads make calls.
 */
#include "notes/WorkspaceFileService.h"

#include "core/Scheduler.h"
#include "core/ConsoleLine.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <memory>
#include <vector>

WorkspaceFileService &WorkspaceFileService::shared()
{
    static WorkspaceFileService service;
    return service;
}

std::optional<QString> WorkspaceFileService::extractWorkspacePath(const QString &windowTitle, const QString &appName) const
{
    const QString app = appName.toLower();
    bool editor = false;
    // Matches by substring in lower case, so the entry "Code" also accepts longer names such as
    // "Visual Studio Code - Insiders".
    for (const QString &e : codeEditorApps)
        editor = editor || app.contains(e.toLower());
    if (!editor)
        return std::nullopt;
    // Linux editors join the parts of their titles with a hyphen ("main.cpp - quovell - Visual Studio Code").
    QStringList parts = windowTitle.split(QStringLiteral(" \u2014 "));
    if (parts.size() < 2)
        parts = windowTitle.split(QStringLiteral(" - "));
    if (parts.size() < 2)
        return std::nullopt;
    // The project is the part before the last: "main.cpp - demo - Visual Studio Code" gives
    // "demo". A title of only two parts gives its first.
    const QString project = parts.at(parts.size() - 2);
    if (project.isEmpty() || project.contains('/') || project == "." || project == "..")
        return std::nullopt; // a title must not lead the search out of the candidate folders
    const QString home = homePath.isEmpty() ? QDir::homePath() : homePath;
    // The first match wins, so the order matters. Each root is tried directly and then one folder
    // deeper; the empty entry, the home folder itself, comes last.
    for (const QString sub : {"/Desktop", "/Documents", "/Projects", "/Developer", "/Desktop/work", ""}) {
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
    // Taken before the walk and stored with the result, so the time spent scanning counts towards
    // the age of the cache.
    const double now = Scheduler::shared().uptime();
    {
        std::lock_guard lock(m_mutex);
        if (m_cachedWorkspacePath == path && m_lastScanTime && now - *m_lastScanTime < cacheDuration)
            return m_cachedFiles;
    }
    const QFileInfo root(path);
    if (!root.isDir() || !root.isReadable())
        return {};
    // The fragments carry a slash on both sides, so "/build/" does not match "/rebuild/". A
    // folder's path therefore needs a trailing slash when it is tested, which enter adds.
    auto excluded = [](const QString &p) {
        for (const QString &fragment : excludedFragments)
            if (p.contains(fragment))
                return true;
        return false;
    };
    const QString prefix = path + "/";
    QList<WorkspaceFile> files;
    int visited = 0;
    // Depth first, each folder's entries in the order the file system gives them.
    std::vector<std::unique_ptr<QDirIterator>> stack;
    auto enter = [&](const QString &dir) {
        // Every entry below an excluded folder would be skipped: the folder is not walked.
        if (!excluded(dir + "/"))
            stack.push_back(std::make_unique<QDirIterator>(dir, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot));
    };
    enter(path);
    // Reaching either limit ends the whole walk, and the partial list is cached and returned like
    // a full one.
    while (!stack.empty() && files.size() < maxFiles && visited < maxVisitedEntries) {
        QDirIterator &it = *stack.back();
        if (!it.hasNext()) {
            // This destroys the iterator that "it" refers to, so the pass must end here; the next
            // one resumes the parent folder where it stopped.
            stack.pop_back();
            continue;
        }
        const QString entry = it.next();
        ++visited;
        const QFileInfo info = it.fileInfo();
        // isDir also holds for a link to a folder, hence the second test; following such links
        // could lead the walk round in circles.
        if (info.isDir() && !info.isSymLink())
            enter(entry);
        const QString ext = info.suffix().toLower();
        if (!codeExtensions.contains(ext) || excluded(entry))
            continue;
        // For the path "/work/demo", the entry "/work/demo/src/a.ts" becomes "src/a.ts".
        const QString relative = entry.startsWith(prefix) ? entry.mid(prefix.size()) : entry;
        files.append({info.fileName(), entry, relative, WorkspaceFile::from(ext)});
    }
    {
        std::lock_guard lock(m_mutex);
        m_cachedWorkspacePath = path;
        m_cachedFiles = files;
        m_lastScanTime = now;
    }
    printLine("📁 Scanned " + QString::number(files.size()) + " files in workspace: " + path);
    return files;
}
