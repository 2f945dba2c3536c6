#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// An application from the distribution's packages (a text editor, a terminal), started in the
// test's desktop session as a user would start it, with a document of its own, and ended when the
// test ends.
class DesktopApplication {
public:
    // program is looked up on PATH; {file} in the arguments becomes the path of a document holding
    // documentText, written before the start.
    DesktopApplication(const QString &program, const QStringList &arguments, const QString &documentText = {});
    ~DesktopApplication();
    DesktopApplication(const DesktopApplication &) = delete;
    DesktopApplication &operator=(const DesktopApplication &) = delete;

    static bool installed(const QString &program);

    // Until a window of the started process (or of a process it started) is the active one; why
    // says what was seen instead. Started so that it keeps its own process (no hand-over to a
    // running instance).
    bool waitUntilFront(int timeoutMs, QString *why);
    qint64 pid() const { return m_pid; }
    // The started process, before any window shows.
    qint64 processId() const { return m_process.processId(); }
    quint64 window() const { return m_window; }
    QString documentPath() const { return m_document; }
    QString output() const;

private:
    QTemporaryDir m_dir;
    QString m_document;
    QProcess m_process;
    qint64 m_pid = 0;
    quint64 m_window = 0;
};
