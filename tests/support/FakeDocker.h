#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A fake docker command line (tests/support/fake-bin/docker) in a private folder with its state file,
// and fake system tools next to it (tests/support/fake-bin/tool copied under any name). Every call is
// recorded; answers come from the state or from scripted replies.
class FakeDocker {
public:
    struct Reply {
        int exitCode = 0;
        QString out;
        QString err;
        double delay = 0;   // real seconds before answering
        bool hang = false;  // never answers (until killed)
        QString action;     // bash run before answering, with $dir the fake's folder

        Reply &exit(int code) { exitCode = code; return *this; }
        Reply &stdOut(const QString &text) { out = text; return *this; }
        Reply &stdErr(const QString &text) { err = text; return *this; }
        Reply &after(double seconds) { delay = seconds; return *this; }
        Reply &hangs() { hang = true; return *this; }
        Reply &runs(const QString &bash) { action = bash; return *this; }
    };

    FakeDocker();

    QString dir() const { return m_dir.path(); }
    // Path of the docker executable (present unless uninstall() was called).
    QString path() const;
    // Removes docker from its folder (kept as "docker.absent"); install() puts it back.
    void uninstall();
    void install();

    void setState(const QString &key, const QString &value);
    // The daemon is down until the n-th "info" call (counting every call made so far), which finds it up.
    void daemonUpAtCheck(int n);
    QString state(const QString &key) const;

    // A scripted answer of docker's <subcommand> or of a tool's name; nth = 0 for every call,
    // else only for that call (1-based).
    void script(const QString &subcommand, const Reply &reply, int nth = 0);
    // Takes a scripted answer away: the calls are answered from the state again.
    void unscript(const QString &subcommand, int nth = 0);
    // A process of this user named `name` in the fake proc folder (<dir>/proc/<pid>, comm and
    // status); another user's with a uid of its own.
    void addProcess(const QString &name, int pid, bool otherUser = false);
    // An os-release file (<dir>/os-release) naming the distribution.
    void setOsRelease(const QByteArray &text);
    // Copies the fake tool into the folder under this name and returns its path.
    QString addTool(const QString &name);

    // Every recorded call (docker's and the tools'), in order; a tool's call begins with its name.
    QList<QStringList> calls() const;
    QList<QStringList> callsOf(const QString &first) const;
    int callCount(const QString &first) const { return int(callsOf(first).size()); }
    // Runs the event loop until at least n calls of `first` were recorded.
    bool waitForCalls(const QString &first, int n, int timeoutMs = 20000) const;

    static QString fakeBinDir();

private:
    QString replyDir(const QString &subcommand, int nth) const;

    QTemporaryDir m_dir;
};
