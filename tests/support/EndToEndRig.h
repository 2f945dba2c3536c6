#pragma once

#include "support/FakeAgent.h"
#include "support/FakeBackend.h"
#include "support/FakeHttpPeer.h"
#include "support/FakeSpeechService.h"

#include <QMap>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <optional>

struct _XDisplay;

// The running application as a user meets it, on a private desktop session (scripts/x11-session):
// the `quovell` program started as its own process with a profile of its own (home, config and data
// folders), setup recorded as done, the language-model key in a private Secret Service keyring, a
// fake docker command line whose container starts, and every peer (speech service, agent, local
// model health, backend) faked on loopback. A second process holds a focused text field that stamps
// each change of its text; the trigger key is pressed through XTest and speech is played into the
// session's "mic" source.
class EndToEndRig {
public:
    struct Paths {
        QString quovell;     // the program
        QString fieldApp;    // tests/support/apps/TextFieldApp with --report-changes
        QString fakeDocker;  // tests/support/fake-bin/docker
        QString gtkFieldApp{}; // tests/support/apps/GtkTextFieldApp (a GTK 3 text view)
    };
    // One change of the target field's text, stamped with CLOCK_MONOTONIC. A field started with
    // --report-lengths gives only its length in characters (code points), text stays empty.
    struct Change {
        qint64 atNs = 0;
        QString text;
        qint64 length = -1;
        QString secondText; // the GTK field's second window's (--second-window)
    };

    static constexpr const char *triggerKey = "Control_R";
    // CLOCK_MONOTONIC in nanoseconds, the clock the program and the field apps stamp with.
    static qint64 monotonicNs();

    explicit EndToEndRig(Paths paths);
    ~EndToEndRig();
    EndToEndRig(const EndToEndRig &) = delete;
    EndToEndRig &operator=(const EndToEndRig &) = delete;

    FakeSpeechService speech;
    FakeAgent agent;
    FakeBackend backend;
    FakeHttpPeer modelHealth;

    // The agent answers the voice requests (a transcript with its application context) with
    // `replies` in turn, the last one again after that; other streams, as the connection warm-up's,
    // get an empty one. The count is of the voice requests that came.
    std::shared_ptr<std::atomic<int>> answerVoiceRequestsWith(const QList<FakeReply> &replies);

    // Makes every condition of the setup gate hold for the private profile: the setup record for
    // this machine, accessibility enabled on the session's bus, the key stored in a keyring of the
    // Secret Service (a private gnome-keyring). The microphone is the session's "mic" source.
    bool prepareProfile(const QString &apiKey, QString *why);
    // The file the program keeps its user defaults in: written before a start, read after.
    QString userDefaultsPath() const;
    bool startApp(QString *why);
    // An environment variable for the program's next start.
    void setAppEnvironment(const QString &name, const QString &value) { m_appEnv.insert(name, value); }
    // From the next start on, the program gets the environment as a user's start gives it: none of
    // the tests' own settings (the web engine started only where a test asks for it, its sandbox
    // off, the address sanitizer's pass for the engine's own report), only the rig's profile,
    // peers and fake docker.
    void startAsUsersDo() { m_asUsersDo = true; }
    // CLOCK_MONOTONIC time right before the program was started.
    qint64 appStartedAtNs() const { return m_appStartedAtNs; }
    // The fake docker's state at start (its `state` file); by default a stopped container with
    // image and model present, which "docker start" brings up.
    void setDockerState(const QByteArray &state) { m_dockerState = state; }
    // Until the warm-up reported every service ready.
    bool waitUntilAppReady(int timeoutMs = 30000);
    // An environment variable for the field application's next start.
    void setFieldEnvironment(const QString &name, const QString &value) { m_fieldEnv.insert(name, value); }
    // The Qt text field, or with gtk the GTK 3 text view; extra arguments go to the application.
    bool startField(QString *why, bool gtk = false, const QStringList &extra = {});
    // Ends the text field application, so that another run can start it again.
    void stopField();
    // Until the field's window is the active one (the application's own window came up first).
    bool waitUntilFieldIsFront(int timeoutMs = 15000);
    // The program started and ready, then the field started and in front; why names the step that
    // failed.
    bool bringUp(QString *why, bool gtk = false, const QStringList &fieldArgs = {});
    // The longest hold-up of the program's main loop it reported (QUOVELL_MAIN_LOOP_WATCH) between two
    // CLOCK_MONOTONIC times, less what of it the main thread only waited for a processor: what the
    // program held it up, not what a busy machine did.
    int longestMainLoopHoldUpMs(qint64 fromNs, qint64 toNs) const;

    // XTest press or release of the trigger; the CLOCK_MONOTONIC time right after the flush.
    qint64 trigger(bool down);
    // espeak-ng speaks the text into a WAV file; empty path on failure.
    QString makeSpeech(const QString &text);
    // Plays the file into the null sink the "mic" source listens to; waits for its end.
    bool playIntoMicrophone(const QString &wavPath);
    // Presses the trigger, waits for the program to say its recording started, plays the speech
    // and lets go: the release's CLOCK_MONOTONIC time, or nothing (the trigger let go) when the
    // recording did not start.
    std::optional<qint64> speakWithTriggerHeld(const QString &wavPath);

    QList<Change> fieldChanges();
    // A command line to the field application ("hold", "go", …).
    void tellField(const QByteArray &command);
    // Until the field application has said this line (HOLDING, HELD, …) since it was last asked.
    bool waitForFieldToSay(const QByteArray &line, int timeoutMs = 15000);
    bool waitForFieldText(const QString &expected, int timeoutMs = 20000);
    // With --report-lengths: until the field holds that many characters.
    bool waitForFieldLength(qint64 length, int timeoutMs = 20000);
    void clearField();
    bool isOverlayVisible();
    // Where the session's tray host (trayer) is on screen, once it shows: it maps its window when the
    // first icon docks, a moment after the program starts. Empty if none shows within timeoutMs.
    QRect trayArea(int timeoutMs = 15000);
    // A PNG of the whole screen under the given name, private to this rig (a copy is kept in
    // `keepIn` when given, for people to look at); the private path, empty on failure.
    QString screenshot(const QString &name, const QString &keepIn = {});

    // Asks the application to end as the session would (SIGTERM); its exit code, -1 on a crash or hang.
    int quitApp(int timeoutMs = 15000);
    // The same with any signal (SIGHUP, SIGINT, …).
    int signalApp(int signal, int timeoutMs = 15000);
    // Starts the program a second time with the same profile and waits for it to end; its exit
    // code, -1 when it crashed or did not end.
    int startSecondInstance(int timeoutMs = 20000);
    // Processes of the application's last session (it runs as a session leader): itself and every
    // child it started, unless one left the session on purpose; also after it ended.
    QList<qint64> sessionProcesses() const;
    // Whether a window of the application is the active one.
    bool isAppFront();

    // Waits scale with QUOVELL_TEST_WAIT_FACTOR (default 3) for loaded machines.
    static double waitFactor();
    static int scaled(int ms) { return int(ms * waitFactor()); }
    // Everything useful after a failure: the application's output and log files, the fakes' requests,
    // the docker calls.
    QString diagnostics();
    QString logDirectory() const; // where the program writes its daily log files
    // The profile's XDG folders, as the program is given them (made by the rig, empty at first).
    QString homeDirectory() const { return m_home; }
    QString dataDirectory() const { return m_data; }
    QString configDirectory() const { return m_config; }
    QString appLog() const;
    // Removes the program's log files (before starting it again on the same profile).
    void clearAppLog();
    QStringList dockerCalls() const;
    // A fake desktop command (tests/support/fake-bin/tool) on the program's PATH under this name from
    // its next start, ahead of the system's: it records each call and does nothing (an opener
    // that opens no browser).
    bool addTool(const QString &name, QString *why);
    // The arguments of each call of that tool, in order.
    QList<QStringList> toolCalls(const QString &name) const;
    // The environment the fake docker's last call of a subcommand ran with, as `export -p` lists it
    // (declare -x NAME="value" lines); empty when it never ran.
    QString dockerEnvironment(const QString &subcommand) const;
    // From now on the fake docker answers this subcommand only after the delay (exit code 0).
    bool delayDockerCommand(const QString &subcommand, double seconds);
    qint64 appPid() const { return m_app.processId(); }
    // Whether the program's last start is still running (it has not ended by itself).
    bool isAppRunning() const { return m_app.state() != QProcess::NotRunning; }
    qint64 fieldPid() const { return m_field.processId(); }

private:
    bool startKeyring(QString *why);
    void readField();

    Paths m_paths;
    QTemporaryDir m_dir;
    QString m_home, m_config, m_data, m_cache, m_bin, m_tools;
    QProcess m_keyring;
    QProcess m_app;
    qint64 m_session = 0; // the last start's session id (its pid), kept after it ended
    QProcess m_field;
    QByteArray m_fieldOut;
    QByteArray m_appOut;
    QMap<QString, QString> m_appEnv;
    bool m_asUsersDo = false;
    QMap<QString, QString> m_fieldEnv;
    QByteArray m_dockerState = "daemon=up\ncontainer=stopped\nimage=present\nmodel=present\n";
    qint64 m_appStartedAtNs = 0;
    QList<Change> m_changes;
    QList<QByteArray> m_fieldSaid; // its other lines, not yet waited for
    bool m_fieldReady = false;
    _XDisplay *m_display = nullptr;
};
