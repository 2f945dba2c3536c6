/*
 * Sets up a private folder whose docker executable is a copied fake, and steers that fake purely
 * through files: a key=value state, reply folders, a fake proc tree and an os-release text. The
 * setters write those files, while state() and calls() read them afresh each time, so the folder
 * is the one place where test and fake meet and the object caches nothing. The constructor puts
 * the executable and a first state in place. A reply has to be scripted before the call that it
 * should answer.
 */
#include "support/FakeDocker.h"

#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

// WriteOnly truncates, so the file ends up with just these bytes whatever it held before.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

bool copyExecutable(const QString &from, const QString &to)
{
    // QFile::copy refuses to overwrite, so an earlier copy has to go first.
    QFile::remove(to);
    if (!QFile::copy(from, to))
        return false;
    // The mode is set outright instead of inherited, so the copy can be run and replaced even if
    // the source tree is read-only.
    return QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

QString FakeDocker::fakeBinDir()
{
    return QStringLiteral(QUOVELL_TEST_SOURCE_DIR "/tests/support/fake-bin");
}

FakeDocker::FakeDocker()
{
    // Without its fixture every test would wait for calls that never come: stop at once instead.
    if (!copyExecutable(fakeBinDir() + QStringLiteral("/docker"), path()))
        qFatal("FakeDocker: cannot install the fake docker from %s into %s", qPrintable(fakeBinDir()), qPrintable(dir()));
    // One key=value pair per line is the form that setState() and state() parse.
    writeFile(dir() + QStringLiteral("/state"), "daemon=up\ncontainer=stopped\nmodel=absent\nimage=present\n");
}

QString FakeDocker::path() const
{
    return dir() + QStringLiteral("/docker");
}

void FakeDocker::uninstall()
{
    // Already uninstalled: the kept copy stays for install().
    if (!QFileInfo::exists(path()))
        return;
    // QFile::rename does not replace an existing target, so a leftover kept copy is cleared first.
    QFile::remove(path() + QStringLiteral(".absent"));
    QFile::rename(path(), path() + QStringLiteral(".absent"));
}

void FakeDocker::install()
{
    if (QFileInfo::exists(path() + QStringLiteral(".absent")))
        QFile::rename(path() + QStringLiteral(".absent"), path());
}

// Rewrites the whole file with the key moved to the end: "daemon=up, model=absent" with daemon set
// to down becomes "model=absent, daemon=down". A key therefore appears once, and a missing file
// simply starts a new one.
void FakeDocker::setState(const QString &key, const QString &value)
{
    QFile f(dir() + QStringLiteral("/state"));
    QStringList lines;
    if (f.open(QIODevice::ReadOnly))
        lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    f.close();
    // The '=' belongs to the prefix: without it, setting "daemon" would also delete
    // "daemon_up_at".
    lines.erase(std::remove_if(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(key + '='); }),
        lines.end());
    lines << key + '=' + value;
    writeFile(f.fileName(), (lines.join('\n') + '\n').toUtf8());
}

// A missing file, a missing key and an empty value all read as an empty text. A value may itself
// contain '=', because the cut comes right after the key.
QString FakeDocker::state(const QString &key) const
{
    QFile f(dir() + QStringLiteral("/state"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const QString &l : QString::fromUtf8(f.readAll()).split('\n'))
        if (l.startsWith(key + '='))
            return l.mid(key.size() + 1);
    return {};
}

void FakeDocker::daemonUpAtCheck(int n)
{
    setState(QStringLiteral("daemon"), QStringLiteral("down"));
    // This key stays in the file when a later setState() changes "daemon".
    setState(QStringLiteral("daemon_up_at"), QString::number(n));
}

// "info" with nth 0 gives replies/info, and with nth 2 gives replies/info.2, so a general reply
// and one for a single call can exist side by side.
QString FakeDocker::replyDir(const QString &subcommand, int nth) const
{
    return dir() + QStringLiteral("/replies/") + subcommand + (nth > 0 ? QStringLiteral(".%1").arg(nth) : QString());
}

void FakeDocker::script(const QString &subcommand, const Reply &reply, int nth)
{
    const QString d = replyDir(subcommand, nth);
    // Optional parts are written only when set, so a "hang" or "delay" file of the former reply
    // would otherwise carry over into this one.
    QDir(d).removeRecursively();
    QDir().mkpath(d);
    writeFile(d + QStringLiteral("/exit"), QByteArray::number(reply.exitCode));
    if (!reply.out.isEmpty())
        writeFile(d + QStringLiteral("/stdout"), reply.out.toUtf8());
    if (!reply.err.isEmpty())
        writeFile(d + QStringLiteral("/stderr"), reply.err.toUtf8());
    if (reply.delay > 0)
        writeFile(d + QStringLiteral("/delay"), QByteArray::number(reply.delay));
    if (reply.hang)
        writeFile(d + QStringLiteral("/hang"), "1");
    if (!reply.action.isEmpty())
        writeFile(d + QStringLiteral("/action"), reply.action.toUtf8());
}

void FakeDocker::unscript(const QString &subcommand, int nth)
{
    // Only this one folder goes: taking away the general reply leaves those for single calls in
    // place.
    QDir(replyDir(subcommand, nth)).removeRecursively();
}

void FakeDocker::addProcess(const QString &name, int pid, bool otherUser)
{
    const QString at = dir() + QStringLiteral("/proc/%1").arg(pid);
    QDir().mkpath(at);
    // The next uid is enough to differ from ours, for example 1001 when the tests run as 1000.
    const uint uid = otherUser ? ::getuid() + 1 : ::getuid();
    QFile comm(at + QStringLiteral("/comm"));
    if (!comm.open(QIODevice::WriteOnly) || comm.write(name.toUtf8() + '\n') < 0)
        qFatal("FakeDocker: cannot write %s", qPrintable(comm.fileName()));
    QFile status(at + QStringLiteral("/status"));
    // As in a real proc status file, the Uid line has four tab-separated columns (real, effective,
    // saved, filesystem), all filled here with the same uid.
    if (!status.open(QIODevice::WriteOnly)
        || status.write(QStringLiteral("Name:\t%1\nUid:\t%2\t%2\t%2\t%2\n").arg(name).arg(uid).toUtf8()) < 0)
        qFatal("FakeDocker: cannot write %s", qPrintable(status.fileName()));
}

void FakeDocker::setOsRelease(const QByteArray &text)
{
    QFile f(dir() + QStringLiteral("/os-release"));
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        qFatal("FakeDocker: cannot write the os-release file");
}

QString FakeDocker::addTool(const QString &name)
{
    const QString to = dir() + '/' + name;
    if (!copyExecutable(fakeBinDir() + QStringLiteral("/tool"), to))
        qFatal("FakeDocker: cannot install the fake tool %s from %s", qPrintable(name), qPrintable(fakeBinDir()));
    return to;
}

QList<QStringList> FakeDocker::calls() const
{
    QList<QStringList> result;
    QFile f(dir() + QStringLiteral("/calls.log"));
    if (!f.open(QIODevice::ReadOnly))
        return result;
    for (const QString &line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)) {
        // Arguments are split at the unit separator character, so one with spaces stays whole. A
        // separator after the last argument yields one empty piece, which is dropped: "info" plus
        // separator gives just "info".
        QStringList args = line.split(QChar(0x1f));
        if (!args.isEmpty() && args.last().isEmpty())
            args.removeLast();
        result << args;
    }
    return result;
}

QList<QStringList> FakeDocker::callsOf(const QString &first) const
{
    QList<QStringList> result;
    for (const QStringList &c : calls())
        if (!c.isEmpty() && c.first() == first)
            result << c;
    return result;
}

bool FakeDocker::waitForCalls(const QString &first, int n, int timeoutMs) const
{
    // Each check reads the log again. The count runs from the creation of the folder, so n is a
    // total and not the number of further calls.
    return waitUntil([&] { return callCount(first) >= n; }, timeoutMs);
}
