/*
 * Checks how desktop entries are parsed, matched, found and launched. Command splitting and name
 * matching work on plain DesktopEntry values; the other tests write .desktop files into temporary
 * folders and question a DesktopWorkspace laid over them. The local folder is listed before the
 * system one, so a local file hides the system file of the same relative path. Entries are written
 * before the first question, except where a test adds one later to see it picked up.
 */
#include "platform/DesktopEntry.h"
#include "platform/DesktopWorkspace.h"

#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Makes the parent folder first, so a path such as kde/konsole.desktop works. A failed ASSERT in a
// helper returns from the helper only: the test is marked failed but runs on. The file is closed
// when f goes out of scope, so the content is written out before the caller continues.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

TEST(DesktopEntry, ExecSplitting)
{
    struct Case {
        QString exec;
        // No value means the command line is refused, which differs from a list holding one empty
        // argument.
        std::optional<QStringList> argv;
    };
    // List and icon codes (%U, %F, %i) vanish along with their argument, %c and %k become the name
    // and path passed below, and %% becomes one percent sign. Inside double quotes a backslash is
    // removed and the next character kept, so \$HOME arrives as the literal text $HOME. An unknown
    // code, an open quote, a leading assignment or an empty line refuses the whole command.
    const QList<Case> cases{
        {"gedit %U", QStringList{"gedit"}},
        {"/usr/bin/code --new-window %F", QStringList{"/usr/bin/code", "--new-window"}},
        {"\"/opt/My App/run\" --name=%c --desktop %k", QStringList{"/opt/My App/run", "--name=Editor", "--desktop", "/a/e.desktop"}},
        {"sh -c \"echo \\\"hi\\\" \\$HOME\"", QStringList{"sh", "-c", "echo \"hi\" $HOME"}},
        {"app 100%%", QStringList{"app", "100%"}},
        {"app \"\"", QStringList{"app", ""}},
        {"app  --x   %i", QStringList{"app", "--x"}},
        {"app \"unterminated", std::nullopt},
        {"app %z", std::nullopt},
        {"FOO=1 app", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DesktopEntry::splitExec(c.exec, "Editor", "/a/e.desktop"), c.argv) << c.exec.toStdString();
}

TEST(DesktopEntry, MatchesByNameIdAndWindowClass)
{
    // The id counts with or without its .desktop ending, and by its last dotted part:
    // org.gnome.TextEditor also answers to TextEditor. Letter case is ignored for the name and the
    // window class.
    DesktopEntry e;
    e.id = "org.gnome.TextEditor.desktop";
    e.name = "Text Editor";
    e.startupWMClass = "gnome-text-editor";
    for (const char *name : {"Text Editor", "text editor", "org.gnome.TextEditor", "org.gnome.TextEditor.desktop",
                             "TextEditor", "GNOME-Text-Editor"})
        EXPECT_TRUE(e.matches(name)) << name;
    // A fragment is not a match: "Text" only begins the name, and "gnome" is just one part of the
    // id and of the class. The empty string matches nothing.
    for (const char *name : {"", "Text", "gnome", "Editor; rm -rf ~"})
        EXPECT_FALSE(e.matches(name)) << name;
}

class DesktopWorkspaceTest : public ::testing::Test {
protected:
    QTemporaryDir local;
    QTemporaryDir system;
    // Holds files the tests create or look for outside the searched folders, so none of them can
    // be taken for an entry.
    QTemporaryDir out;

    // The order of the list is the precedence: local first, then system.
    DesktopWorkspace workspace() { return DesktopWorkspace({local.path(), system.path()}); }
};

TEST_F(DesktopWorkspaceTest, FindsVisibleApplicationsEarlierFoldersFirst)
{
    // Both files have the id editor.desktop. The local one must win because of its folder's place
    // in the list, not because of when it was written.
    writeFile(system.filePath("editor.desktop"), "[Desktop Entry]\nType=Application\nName=Editor\nExec=system-editor\n");
    writeFile(local.filePath("editor.desktop"), "[Desktop Entry]\nType=Application\nName=Editor\nExec=local-editor\n");
    writeFile(system.filePath("gone.desktop"), "[Desktop Entry]\nType=Application\nName=Gone\nExec=gone\nHidden=true\n");
    writeFile(system.filePath("link.desktop"), "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.com\n");
    // A subfolder becomes part of the id, joined by a dash: kde/konsole.desktop is found as
    // kde-konsole. Name[de] is a key apart from Name, and the keys under the action's group must
    // not overwrite those of the main group.
    writeFile(system.filePath("kde/konsole.desktop"),
              "# comment\n[Desktop Entry]\nType=Application\nName=Konsole\nName[de]=Konsole DE\nExec=konsole\n"
              "[Desktop Action new]\nName=Other\nExec=evil\n");

    auto ws = workspace();
    ASSERT_TRUE(ws.findApplication("editor"));
    EXPECT_EQ(ws.findApplication("editor")->exec, "local-editor");
    EXPECT_FALSE(ws.findApplication("Gone"));
    EXPECT_FALSE(ws.findApplication("Site"));
    const auto konsole = ws.findApplication("kde-konsole");
    ASSERT_TRUE(konsole);
    EXPECT_EQ(konsole->name, "Konsole");
    EXPECT_EQ(konsole->exec, "konsole");
    EXPECT_FALSE(ws.findApplication("Other"));
}

TEST_F(DesktopWorkspaceTest, NamesAWindowsApplicationAsItsEntryDoes)
{
    const auto entry = [](const QByteArray &keys) { return "[Desktop Entry]\nType=Application\n" + keys + "\n"; };
    writeFile(system.filePath("libreoffice-writer.desktop"),
              entry("Name=LibreOffice Writer\nExec=libreoffice --writer %U\nStartupWMClass=libreoffice-writer"));
    writeFile(system.filePath("xfce4-terminal.desktop"), entry("Name=Xfce Terminal\nExec=xfce4-terminal"));
    writeFile(system.filePath("org.gnome.gedit.desktop"), entry("Name=gedit\nExec=gedit %U"));
    writeFile(system.filePath("debian-xterm.desktop"), entry("Name=XTerm\nExec=xterm"));
    writeFile(system.filePath("firefox-esr.desktop"),
              entry("Name=Firefox ESR\nExec=/usr/lib/firefox-esr/firefox-esr %u\nStartupWMClass=firefox-esr"));
    // Its id would match as well, but the class of another entry is surer.
    writeFile(system.filePath("navigator.desktop"), entry("Name=Navigator Launcher\nExec=navigator"));
    // The same class for an entry kept out of menus and one shown: the shown one names it.
    writeFile(system.filePath("tool-helper.desktop"), entry("Name=Tool Helper\nExec=tool\nStartupWMClass=Tool\nNoDisplay=true"));
    writeFile(system.filePath("tool.desktop"), entry("Name=The Tool\nExec=tool\nStartupWMClass=Tool"));
    // Its id equals the window class "Gedit" apart from case, but a hidden entry names nothing, so
    // the answer stays "gedit" from org.gnome.gedit.
    writeFile(local.filePath("gedit.desktop"), entry("Name=My gedit\nExec=gedit\nHidden=true"));

    struct Case {
        QString windowClass, instance, program, name;
    };
    // Rows go from the surest match to the weakest. In the Firefox row the instance "Navigator" is
    // also the id of navigator.desktop, and the StartupWMClass match on firefox-esr must still
    // win.
    const Case cases[] = {
        {"libreoffice-writer", "libreoffice", "soffice.bin", "LibreOffice Writer"}, // StartupWMClass
        {"Xfce4-terminal", "xfce4-terminal", "xfce4-terminal", "Xfce Terminal"},     // id, any case
        {"Gedit", "gedit", "gedit", "gedit"},                                        // id's last part
        {"XTerm", "xterm", "xterm", "XTerm"},                                        // program
        {"firefox-esr", "Navigator", "firefox-esr", "Firefox ESR"},
        {"Tool", "tool", "tool", "The Tool"},
        {"Gimp-2.10", "gimp", "gimp-2.10", ""}, // none: the caller keeps the class
    };
    // The same workspace serves the cases and the later installation, so it has to notice the new
    // file by itself.
    auto ws = workspace();
    for (const Case &c : cases)
        EXPECT_EQ(ws.applicationNameForWindow(c.windowClass, c.instance, c.program), c.name) << c.windowClass.toStdString();

    // An application installed later is named once its entry is in a folder.
    const QDateTime before = QFileInfo(system.path()).lastModified();
    writeFile(system.filePath("gimp.desktop"), entry("Name=GNU Image Manipulation Program\nExec=gimp-2.10 %U"));
    // The folder's time tells the change; a file system that keeps coarse times is given another.
    ASSERT_TRUE(waitUntil([&] {
        if (QFileInfo(system.path()).lastModified() != before)
            return true;
        // Rewriting an existing file leaves the folder's time alone; only adding or removing a
        // name changes it. Hence the removal before each new write.
        QFile::remove(system.filePath("touch"));
        writeFile(system.filePath("touch"), "");
        return false;
    }));
    EXPECT_EQ(ws.applicationNameForWindow("Gimp-2.10", "gimp", "gimp-2.10"), "GNU Image Manipulation Program");
}

TEST_F(DesktopWorkspaceTest, LaunchesWithTheEntrysOwnArgumentsAndNoShell)
{
    // The space and $(id) would be split or substituted by a shell. A file with exactly this name
    // shows that the quoted text reached the program as one untouched argument.
    const QString marker = out.filePath("launched $(id)");
    writeFile(local.filePath("toucher.desktop"),
              "[Desktop Entry]\nType=Application\nName=Toucher\nExec=/usr/bin/touch \"" + marker.toUtf8() + "\" %U\n");
    auto ws = workspace();
    // "touch" is the program the entry runs, not a name of the entry, so it launches nothing.
    EXPECT_FALSE(ws.launchApplication("touch"));
    EXPECT_FALSE(ws.launchApplication("Toucher; touch " + out.filePath("injected")));
    EXPECT_TRUE(ws.launchApplication("toucher"));
    // The launched program runs on its own, so its file may appear only after the launch call has
    // returned.
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(marker); }));
    EXPECT_FALSE(QFileInfo::exists(out.filePath("injected")));
}

// The running desktop's settings program among entries as the desktops install them.
TEST_F(DesktopWorkspaceTest, FindsTheSettingsProgramOfTheRunningDesktop)
{
    writeFile(system.filePath("org.gnome.Settings.desktop"), "[Desktop Entry]\nType=Application\nName=Settings\n"
              "Exec=gnome-control-center\nCategories=GNOME;GTK;Settings;\nOnlyShowIn=GNOME;Unity;\n");
    // Runs the same program in the same desktop as the entry above, but for a single panel. It
    // must not be chosen in its place.
    writeFile(system.filePath("gnome-network-panel.desktop"), "[Desktop Entry]\nType=Application\nName=Network\n"
              "Exec=gnome-control-center network\nCategories=GNOME;GTK;Settings;X-GNOME-NetworkSettings;\n"
              "OnlyShowIn=GNOME;\nNoDisplay=true\nX-GNOME-Settings-Panel=network\n");
    writeFile(system.filePath("org.kde.systemsettings.desktop"), "[Desktop Entry]\nType=Application\n"
              "Name=System Settings\nExec=systemsettings\nCategories=Qt;KDE;Settings;\nOnlyShowIn=KDE;\n");
    // Has the same categories and OnlyShowIn as the settings manager below, so those keys alone
    // cannot tell the two apart.
    writeFile(system.filePath("xfce4-appearance-settings.desktop"), "[Desktop Entry]\nType=Application\n"
              "Name=Appearance\nExec=xfce4-appearance-settings\nCategories=XFCE;GTK;Settings;DesktopSettings;\n"
              "OnlyShowIn=XFCE;\n");
    writeFile(system.filePath("xfce-settings-manager.desktop"), "[Desktop Entry]\nType=Application\n"
              "Name=Settings Manager\nExec=xfce4-settings-manager\nCategories=XFCE;GTK;Settings;DesktopSettings;\n"
              "OnlyShowIn=XFCE;\n");
    writeFile(system.filePath("cinnamon-settings.desktop"), "[Desktop Entry]\nType=Application\nName=System Settings\n"
              "Exec=cinnamon-settings\nCategories=Settings;\nOnlyShowIn=X-Cinnamon;\n");
    // Has the id of the system entry and no other keys: Hidden in an earlier folder is enough to
    // take the later entry away.
    writeFile(local.filePath("cinnamon-settings.desktop"), "[Desktop Entry]\nHidden=true\n"); // the user removed it
    writeFile(system.filePath("foo-control.desktop"), "[Desktop Entry]\nType=Application\nName=Foo Control\n"
              "Exec=foo-control\nCategories=Settings;\nOnlyShowIn=FOO;\n");
    // In the Settings category but tied to no desktop. It must not fill in where a desktop has no
    // program of its own, as in the X-Cinnamon row.
    writeFile(system.filePath("pavucontrol.desktop"), "[Desktop Entry]\nType=Application\nName=Volume Control\n"
              "Exec=pavucontrol\nCategories=AudioVideo;Audio;Mixer;GTK;Settings;\n");
    struct Case {
        QStringList desktops; // XDG_CURRENT_DESKTOP
        QString id;           // empty: none
    };
    // The names are tried beyond the first: "ubuntu" and "Budgie" have no entry here, so GNOME
    // decides.
    const Case cases[] = {
        {{"GNOME"}, "org.gnome.Settings.desktop"},
        {{"ubuntu", "GNOME"}, "org.gnome.Settings.desktop"},
        {{"KDE"}, "org.kde.systemsettings.desktop"},
        {{"XFCE"}, "xfce-settings-manager.desktop"},
        // A desktop of its own: its settings entry shown there alone.
        {{"FOO"}, "foo-control.desktop"},
        // Cinnamon's is removed, and no other desktop's program is meant to run in Cinnamon.
        {{"X-Cinnamon"}, ""},
        {{"Cinnamon"}, ""},
        {{"Budgie", "GNOME"}, "org.gnome.Settings.desktop"},
        // No desktop named: the first known program.
        {{}, "org.gnome.Settings.desktop"},
    };
    auto ws = workspace();
    for (const Case &c : cases) {
        const auto entry = ws.findDesktopSettings(c.desktops);
        // No entry becomes a null QString, which compares equal to the empty id of the "none"
        // rows.
        EXPECT_EQ(entry ? entry->id : QString(), c.id) << c.desktops.join(':').toStdString();
    }
}

TEST_F(DesktopWorkspaceTest, OpensOnlyExistingFolders)
{
    auto ws = workspace();
    EXPECT_FALSE(ws.openFolder(out.filePath("missing")));
    writeFile(out.filePath("file.txt"), "x");
    // The path exists by now, so existence alone is not enough: it has to be a folder.
    EXPECT_FALSE(ws.openFolder(out.filePath("file.txt")));
    EXPECT_FALSE(ws.openFolder(""));
}

} // namespace
