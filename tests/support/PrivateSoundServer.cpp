/*
 * Runs a separate PulseAudio daemon as a child process and drives it with pactl and paplay. One
 * socket in a temporary folder ties them together: the constructor exports its address, start()
 * makes the daemon listen there, and the tools are given it outright. The constructor launches no
 * process, so start() has to come before queries and playback. After kill(), start() brings a
 * server back at the same address.
 */
#include "support/PrivateSoundServer.h"

#include "support/TestUtil.h"

#include <csignal>

QString sineTone(const QTemporaryDir &dir, int hertz, int seconds)
{
    const QString path = dir.filePath(QStringLiteral("tone%1.wav").arg(hertz));
    QProcess sox;
    sox.start("sox", {"-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", QString::number(seconds), "sine",
                      QString::number(hertz), "vol", "0.5"});
    waitUntil([&] { return sox.state() == QProcess::NotRunning; }, 20000);
    return path;
}

PrivateSoundServer::PrivateSoundServer(QStringList sinks)
    : m_sinks(std::move(sinks))
{
    // An unset variable and an empty one both read back as empty, so the flag records which it was
    // for the destructor to restore.
    m_previous = qgetenv("PULSE_SERVER");
    m_hadPrevious = qEnvironmentVariableIsSet("PULSE_SERVER");
    qputenv("PULSE_SERVER", address().toUtf8());
}

PrivateSoundServer::~PrivateSoundServer()
{
    stopPlayer();
    kill();
    if (m_hadPrevious)
        qputenv("PULSE_SERVER", m_previous);
    else
        qunsetenv("PULSE_SERVER");
}

QString PrivateSoundServer::address() const
{
    return "unix:" + m_dir.filePath("native");
}

bool PrivateSoundServer::start()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", m_dir.path());
    env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
    env.insert("HOME", m_dir.path());
    env.remove("DBUS_SESSION_BUS_ADDRESS"); // the session's server holds PulseAudio's bus name
    m_server.setProcessEnvironment(env);
    // With -n only the modules listed here load. Staying in the foreground makes m_server's
    // process id the daemon's own, which freeze() and thaw() signal.
    QStringList args{"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                     "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + m_dir.filePath("native")};
    for (const QString &sink : m_sinks)
        args << "-L" << "module-null-sink norewinds=1 sink_name=" + sink;
    // Comes after the sinks because its master is the first one's monitor; m_sinks must not be
    // empty.
    args << "-L" << "module-remap-source master=" + m_sinks.first() + ".monitor source_name=mic";
    m_server.start("pulseaudio", args);
    // A launched process may not be listening yet, so pactl is retried until it gets an answer.
    return waitUntil([&] { return pactl({"info"}); }, 20000);
}

void PrivateSoundServer::kill()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    thaw();
    m_server.kill();
    waitUntil([&] { return m_server.state() == QProcess::NotRunning; });
}

void PrivateSoundServer::freeze()
{
    // With no process the id is 0, and signalling 0 would stop the test's own process group.
    if (m_server.state() != QProcess::NotRunning)
        ::kill(pid_t(m_server.processId()), SIGSTOP);
}

void PrivateSoundServer::thaw()
{
    if (m_server.state() != QProcess::NotRunning)
        ::kill(pid_t(m_server.processId()), SIGCONT);
}

bool PrivateSoundServer::pactl(const QStringList &args)
{
    return runPactl(args, nullptr);
}

QString PrivateSoundServer::pactlOutput(const QStringList &args)
{
    QString out;
    return runPactl(args, &out) ? out : QString();
}

int PrivateSoundServer::recordingStreams()
{
    int n = 0;
    // The third tab-separated field is the owning client, "-" for none: fields 7, 1, - add 0,
    // while 7, 1, 12 add 1.
    for (const QString &line : pactlOutput({"list", "short", "source-outputs"}).split('\n', Qt::SkipEmptyParts))
        n += line.split('\t').value(2) != QLatin1String("-");
    return n;
}

bool PrivateSoundServer::runPactl(const QStringList &args, QString *out)
{
    QProcess p;
    p.start("pactl", QStringList{"-s", address()} + args);
    waitUntil([&] { return p.state() == QProcess::NotRunning; });
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void PrivateSoundServer::play(const QString &sink, const QString &wav)
{
    stopPlayer();
    m_player.start("paplay", {"-s", address(), "--device=" + sink, wav});
}

bool PrivateSoundServer::playerDone()
{
    return waitUntil([&] { return m_player.state() == QProcess::NotRunning; }, 60000);
}

void PrivateSoundServer::stopPlayer()
{
    if (m_player.state() == QProcess::NotRunning)
        return;
    m_player.kill();
    waitUntil([&] { return m_player.state() == QProcess::NotRunning; });
}
