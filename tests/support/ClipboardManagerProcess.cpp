/*
 * Starts a clipboard manager in a temporary home and holds the constructor until the manager has
 * read a text this process offered. setupOf gives the executable and, for two of the kinds, a
 * settings file that must be on disk before the start. Each failure ends the constructor with a
 * reason in m_why, and an empty m_why stands for success, so a caller has to look at it before
 * relying on the manager. The destructor asks the process to end and kills it if it does not.
 */
#include "support/ClipboardManagerProcess.h"

#include "platform/QtClipboard.h"
#include "support/EndToEndRig.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace {

struct Setup {
    const char *program;
    const char *settings = nullptr; // under the manager's home; none: its defaults
    const char *rc = nullptr;
};

Setup setupOf(ClipboardManagerProcess::Kind kind)
{
    switch (kind) {
    case ClipboardManagerProcess::Kind::clipItSynchronising:
        return {"clipit.real", ".config/clipit/clipitrc",
            "[rc]\nuse_copy=true\nuse_primary=true\nsynchronize=true\nsave_history=false\nno_icon=true\n"};
    case ClipboardManagerProcess::Kind::parcelliteRestoring:
        return {"parcellite", ".config/parcellite/parcelliterc",
            "[rc]\nuse_copy=true\nuse_primary=false\nrestore_empty=true\nsave_history=false\nno_icon=true\n"};
    case ClipboardManagerProcess::Kind::diodon:
        return {"diodon"};
    }
    return {};
}

} // namespace

const char *ClipboardManagerProcess::name(Kind kind)
{
    return setupOf(kind).program;
}

ClipboardManagerProcess::ClipboardManagerProcess(Kind kind)
{
    const Setup setup = setupOf(kind);
    const QString program = QString::fromLatin1(setup.program);
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        m_why = program + " is not installed (scripts/install-deps)";
        return;
    }
    // A kind without settings writes no file and meets an empty home, so it runs on its defaults.
    // The file object ends with this block, which closes it and puts the text on disk before the
    // manager starts.
    if (setup.settings) {
        const QString rcPath = m_home.filePath(QString::fromLatin1(setup.settings));
        QDir().mkpath(QFileInfo(rcPath).path());
        QFile file(rcPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(setup.rc) < 0) {
            m_why = "cannot write " + rcPath;
            return;
        }
    }
    // The rest of the environment is kept, as the manager needs this session's display and bus.
    // The XDG folders are set besides HOME because values inherited from the session would win
    // over it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral(".local/share")));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Both take a text piped to them as a new copy and read it to its end before anything else.
    m_process.setStandardInputFile(QProcess::nullDevice());
    m_process.start(program, {});
    if (!m_process.waitForStarted(EndToEndRig::scaled(10000))) {
        m_why = program + " did not start";
        return;
    }
    // Watching once it has read a copy of this process's (the display tells who asked). It reads a
    // new copy, not one made before it started: a new one until it has.
    QtClipboard probe;
    bool watching = false;
    // Each round offers a different text (probe 1, probe 2, up to 30), so that every offer is a
    // new copy. A manager that has ended stops the rounds at once.
    for (int copy = 1; !watching && copy <= 30 && m_process.state() == QProcess::Running; ++copy) {
        probe.offerUtf8Text("clipboard manager probe " + QByteArray::number(copy), Clipboard::Selection::clipboard, {},
            Clipboard::Use::copy);
        watching = waitUntil([&] { return probe.readBy(Clipboard::Selection::clipboard, 0); }, EndToEndRig::scaled(1000));
    }
    if (m_process.state() != QProcess::Running)
        m_why = program + " ended: " + QString::fromUtf8(m_process.readAll());
    else if (!watching)
        m_why = program + " never read the clipboard";
}

ClipboardManagerProcess::~ClipboardManagerProcess()
{
    m_process.terminate();
    if (!m_process.waitForFinished(5000))
        m_process.kill();
}
