/*
 * Tests finding a project folder from an editor's window title and listing the code files below a
 * folder. Title lookups run against folders made below a temporary home, either given through
 * homePath or taken from HOME. Scans run on trees of empty files, so names and places decide what
 * is listed, not contents. A scan's result is reused for sixty seconds, measured by a fake clock
 * that the caching test advances by hand.
 */
#include "notes/WorkspaceFileService.h"
#include "support/FakeScheduler.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

const QString sep = QStringLiteral(" \u2014 ");

// Creates missing parent folders first, since QFile::open does not, and leaves an empty file.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
}

struct Home {
    Home() { service.homePath = dir.path(); }
    QString operator()(const QString &rel) const { return dir.path() + "/" + rel; }
    void mkdir(const QString &rel) const { QDir().mkpath((*this)(rel)); }
    std::optional<QString> extract(const QString &title, const QString &app = QStringLiteral("Visual Studio Code")) const
    {
        return service.extractWorkspacePath(title, app);
    }
    // Declared before service, so it is destroyed after it; its destructor deletes the whole tree.
    QTemporaryDir dir;
    WorkspaceFileService service;
};

// Sorted, so comparisons do not depend on the order in which the walk meets the folders.
QStringList relativePaths(const QList<WorkspaceFile> &files)
{
    QStringList out;
    for (const WorkspaceFile &f : files)
        out << f.relativePath;
    out.sort();
    return out;
}

} // namespace

TEST(WorkspaceFileService, FindsTheProjectInTheCandidateRootsInOrder)
{
    {
        Home home;
        home.mkdir("Desktop/misc");
        home.mkdir("Documents/old");
        home.mkdir("Projects/shop");
        EXPECT_EQ(home.extract("index.ts" + sep + "shop" + sep + "Visual Studio Code"), home("Projects/shop"));
        // Two parts: the first names the project.
        EXPECT_EQ(home.extract("shop" + sep + "Visual Studio Code"), home("Projects/shop"));
        // The title and folders are the same in this call and the next; only the app name decides
        // whether the project is looked up.
        EXPECT_EQ(home.extract("index.ts" + sep + "shop" + sep + "x", "Firefox"), std::nullopt);
        EXPECT_EQ(home.extract("index.ts" + sep + "shop" + sep + "x", "Xcode"), home("Projects/shop"));
        EXPECT_EQ(home.extract("a" + sep + "nothing" + sep + "b"), std::nullopt);
        // Names that would lead out of the candidate folders.
        for (const QString &name : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../Projects/shop"),
                                    QStringLiteral("/etc")})
            EXPECT_EQ(home.extract("f" + sep + name + sep + "Code"), std::nullopt) << name.toStdString();
    }
    {
        Home home;
        home.mkdir("Desktop/work/shop");
        home.mkdir("Projects/shop");
        // Found through the Desktop listing, before the "Desktop/work" root and before Projects.
        EXPECT_EQ(home.extract("f" + sep + "shop" + sep + "Code"), home("Desktop/work/shop"));
    }
    {
        Home home;
        touch(home("Desktop/shop"));
        EXPECT_EQ(home.extract("f" + sep + "shop" + sep + "Code"), home("Desktop/shop")); // a plain file counts
    }
}

TEST(WorkspaceFileService, LinuxTitlesWithHyphensNameTheProject)
{
    // The user's real home folder, as the running program finds it.
    QTemporaryDir home;
    // HOME belongs to the whole process, so the old value is put back at the end; the checks in
    // between are non-fatal, so that line is reached.
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    for (const char *folder : {"Projects/quovell", "Projects/my-app", "Documents/notes - old"})
        QDir().mkpath(home.path() + "/" + folder);
    // homePath is left alone here, so the service finds the home folder by itself from the HOME
    // set above.
    WorkspaceFileService service;
    struct Case {
        QString title;
        QString app;
        QString project; // below the home folder; empty: none
    };
    // The part before the last names the project, so "a - b - quovell - Code" still gives quovell.
    // Only a hyphen with spaces around it separates: main.cpp-quovell-Code stays whole and gives
    // nothing. Untitled-1 would be the project in its title, but no such folder exists.
    const Case cases[] = {
        {"main.cpp - quovell - Visual Studio Code", "Code", "Projects/quovell"},
        {"quovell - VSCodium", "VSCodium", "Projects/quovell"},
        {"● main.cpp - my-app - Visual Studio Code", "Code", "Projects/my-app"},
        {"a - b - quovell - Code", "Code", "Projects/quovell"},
        // The em dash goes first: a hyphen inside its parts stays.
        {"todo.md — notes - old — Cursor", "Cursor", "Documents/notes - old"},
        {"main.cpp — quovell — Visual Studio Code", "Code", "Projects/quovell"},
        {"Untitled-1 - Visual Studio Code", "Code", ""},
        {"main.cpp-quovell-Code", "Code", ""},
        {"main.cpp - quovell - Firefox", "Firefox", ""},
    };
    for (const Case &c : cases) {
        const std::optional<QString> found = service.extractWorkspacePath(c.title, c.app);
        EXPECT_EQ(found, c.project.isEmpty() ? std::nullopt : std::optional<QString>(home.path() + "/" + c.project))
            << c.title.toStdString();
    }
    qputenv("HOME", savedHome);
}

TEST(WorkspaceFileService, ScanListsCodeFilesWithTheirKinds)
{
    FakeScheduler clock;
    Home home;
    const QString root = home("Projects/app");
    // Five of the sixteen files are listed. Hidden names and folders such as node_modules, dist,
    // build, venv and __pycache__ are skipped, also when nested, and extensions match without
    // regard to case, as main.TSX shows. style.less and page.htm are left out although
    // WorkspaceFile::from knows their kinds.
    for (const char *f : {"src/main.TSX", "src/server.go", "src/style.less", "README.md", "lib/util.py",
                          "node_modules/pkg/index.js", "src/dist/out.js", "a/b/build/gen.ts", "deep/x/venv/lib/site.py",
                          "src/__pycache__/m.py", ".hidden.json", ".config/settings.json", "docs/.next/page.js",
                          "notes.txt", "web/index.html", "web/page.htm"})
        touch(root + "/" + f);
    const QList<WorkspaceFile> files = home.service.scanWorkspace(root);
    EXPECT_EQ(relativePaths(files),
              (QStringList{"README.md", "lib/util.py", "src/main.TSX", "src/server.go", "web/index.html"}));
    for (const WorkspaceFile &f : files) {
        EXPECT_EQ(f.path, root + "/" + f.relativePath);
        EXPECT_EQ(f.name, QFileInfo(f.path).fileName());
        if (f.name == "main.TSX") {
            EXPECT_EQ(f.type, WorkspaceFile::FileType::typescript);
        }
        // A Go file is listed even though it has no kind of its own, so other does not mean
        // skipped.
        if (f.name == "server.go") {
            EXPECT_EQ(f.type, WorkspaceFile::FileType::other);
        }
    }
    // A folder whose own path holds an excluded fragment lists nothing.
    touch(home("build/app/main.ts"));
    EXPECT_TRUE(home.service.scanWorkspace(home("build/app")).isEmpty());
    EXPECT_TRUE(home.service.scanWorkspace(home("missing")).isEmpty());
}

TEST(WorkspaceFileService, FileKinds)
{
    using T = WorkspaceFile::FileType;
    const std::pair<const char *, T> cases[] = {{"swift", T::swift}, {"ts", T::typescript}, {"TSX", T::typescript},
        {"js", T::javascript}, {"jsx", T::javascript}, {"py", T::python}, {"json", T::json}, {"md", T::markdown},
        {"css", T::css}, {"scss", T::css}, {"less", T::css}, {"html", T::html}, {"htm", T::html}, {"yaml", T::yaml},
        {"YML", T::yaml}, {"go", T::other}, {"rs", T::other}, {"", T::other}};
    for (const auto &[ext, type] : cases)
        EXPECT_EQ(WorkspaceFile::from(ext), type) << ext;
    EXPECT_EQ(WorkspaceFile::rawValue(T::typescript), "ts");
    EXPECT_EQ(WorkspaceFile::fromRawValue("md"), T::markdown);
    // Raw values are matched exactly, unlike the extensions above: MD is refused here, while from
    // takes YML and TSX.
    EXPECT_EQ(WorkspaceFile::fromRawValue("MD"), std::nullopt);
    EXPECT_EQ(WorkspaceFile::fromRawValue("markdown"), std::nullopt);
}

TEST(WorkspaceFileService, StopsAtFiveHundredFiles)
{
    FakeScheduler clock;
    Home home;
    const QString root = home("Projects/big");
    // Spreads the files over eight folders of 100 each, so the limit has to hold across folders,
    // not just within one.
    for (int i = 0; i < 800; ++i)
        touch(root + "/d" + QString::number(i % 8) + "/f" + QString::number(i) + ".ts");
    const QList<WorkspaceFile> files = home.service.scanWorkspace(root);
    EXPECT_EQ(files.size(), 500);
    const QStringList paths = relativePaths(files);
    // The set drops duplicates, so its size shows that the 500 entries are 500 different files.
    EXPECT_EQ(QSet<QString>(paths.begin(), paths.end()).size(), 500);
}

TEST(WorkspaceFileService, SymlinkLoopsAndUnreadableFoldersEndTheWalkCleanly)
{
    FakeScheduler clock;
    Home home;
    const QString root = home("Projects/loop");
    touch(root + "/a/main.ts");
    // The link points back at root, so following it would lead to a/again/a/again without end and
    // list main.ts repeatedly.
    ASSERT_TRUE(QFile::link(root, root + "/a/again"));
    touch(root + "/locked/secret.ts");
    touch(root + "/open/ok.ts");
    QFile::setPermissions(root + "/locked", QFileDevice::Permissions());
    const QList<WorkspaceFile> files = home.service.scanWorkspace(root);
    // Access must return before the temporary folder is deleted, or its contents could not be
    // removed.
    QFile::setPermissions(root + "/locked", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QStringList expected{"a/main.ts", "open/ok.ts"};
    if (geteuid() == 0)
        expected = QStringList{"a/main.ts", "locked/secret.ts", "open/ok.ts"}; // root reads any folder
    EXPECT_EQ(relativePaths(files), expected);
}

TEST(WorkspaceFileService, ReusesAScanForSixtySeconds)
{
    FakeScheduler clock;
    Home home;
    const QString root = home("Projects/c");
    touch(root + "/one.ts");
    EXPECT_EQ(home.service.scanWorkspace(root).size(), 1);
    touch(root + "/two.ts");
    clock.advance(59.9);
    // two.ts exists by now, so a count of 1 shows the list came from the first scan.
    EXPECT_EQ(home.service.scanWorkspace(root).size(), 1);
    touch(home("Projects/d/x.py"));
    EXPECT_EQ(home.service.scanWorkspace(home("Projects/d")).size(), 1); // another folder walks
    // Brings the clock to 60.1 s after the first scan of root, so its age alone would also force a
    // new walk.
    clock.advance(0.2);
    EXPECT_EQ(home.service.scanWorkspace(root).size(), 2);               // not the cached folder anymore
    touch(root + "/three.ts");
    clock.advance(61);
    EXPECT_EQ(home.service.scanWorkspace(root).size(), 3);
}
