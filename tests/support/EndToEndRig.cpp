/*
 * Runs the real program as a desktop user would, with its home, settings, keyring, network
 * services and docker replaced by ones that belong to the rig. The usual order is prepareProfile,
 * which writes the finished setup and starts the keyring, then bringUp, which starts the program
 * and a text field and puts the field in front. Tests then press the trigger key, play speech and
 * wait for the field's text. What the program does is read from its log files, the field's output
 * lines, the requests the fake services captured and the call logs of the fake tools;
 * diagnostics() gathers it all for a failure report.
 */
#include "support/EndToEndRig.h"

#include <QRegularExpression>

#include "platform/GeminiKeyManager.h"
#include "platform/KeychainHelper.h"
#include "core/MachineIdentity.h"
#include "core/UserDefaults.h"
#include "platform/SecretServiceKeyStore.h"
#include "platform/UserEnvironment.h"
#include "support/FakeDocker.h"
#include "support/TestUtil.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>

// GLib's headers use Qt's keyword "signals" as a name.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
// Xlib's macro would clash with KeyStore::Status.
#undef Status

#include <ctime>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

// A file that is missing or cannot be opened reads as empty, so callers can poll for logs and call
// lists that do not exist yet.
QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// One line for each request, such as "POST /process/stream (1200 bytes, 0 parts)". Bodies are
// given by size, which keeps recordings out of the report.
QString describe(const QList<CapturedRequest> &requests)
{
    QString out;
    for (const CapturedRequest &r : requests)
        out += "  " + QString::fromLatin1(r.method) + " " + r.path + " (" + QString::number(r.body.size()) + " bytes, "
            + QString::number(r.parts.size()) + " parts)\n";
    return out.isEmpty() ? QStringLiteral("  (none)\n") : out;
}
} // namespace

EndToEndRig::EndToEndRig(Paths paths)
    : m_paths(std::move(paths))
{
    m_home = m_dir.filePath("home");
    m_config = m_dir.filePath("config");
    m_data = m_dir.filePath("data");
    m_cache = m_dir.filePath("cache");
    m_bin = m_dir.filePath("bin");
    m_tools = m_dir.filePath("tools");
    for (const QString &d : {m_home, m_config, m_data, m_cache, m_bin, m_tools})
        QDir().mkpath(d);
    // The model server and the backend answer as healthy from the start. A test that wants them
    // otherwise has to change these routes.
    modelHealth.route("GET", "/health", FakeReply::json({{"status", "ok"}}));
    backend.peer().route("GET", "/", FakeReply::json({{"status", "ok"}}));
    // Null without a display. The destructor allows for that, but trigger() uses the connection as
    // it is, so a test needs a display before it presses keys.
    m_display = XOpenDisplay(nullptr);
}

EndToEndRig::~EndToEndRig()
{
    if (m_display) {
        // Never leave the trigger held for whatever runs next on this display.
        const KeyCode code = XKeysymToKeycode(m_display, XStringToKeysym(triggerKey));
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        XFlush(m_display);
        XCloseDisplay(m_display);
    }
    // The program goes first and the keyring last, so the program still has its Secret Service and
    // its field while it shuts down.
    if (m_app.state() != QProcess::NotRunning)
        quitApp(5000);
    stopField();
    if (m_keyring.state() != QProcess::NotRunning) {
        m_keyring.terminate();
        if (!m_keyring.waitForFinished(3000))
            m_keyring.kill();
        m_keyring.waitForFinished(1000);
    }
}

bool EndToEndRig::startKeyring(QString *why)
{
    // This process may still hold a session with the keyring of an earlier rig: the new keyring
    // does not know it.
    secret_service_disconnect();
    // A keyring of our own, unlocked with a password given on standard input, serving the session's
    // Secret Service name (replacing one that D-Bus activation may have started).
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", m_data);
    env.insert("HOME", m_home);
    m_keyring.setProcessEnvironment(env);
    m_keyring.setProcessChannelMode(QProcess::MergedChannels);
    // In the foreground the daemon keeps the process id that QProcess knows, which the check of
    // the name's owner below relies on.
    m_keyring.start("gnome-keyring-daemon", {"--replace", "--foreground", "--unlock", "--components=secrets"});
    if (!m_keyring.waitForStarted(5000)) {
        *why = "gnome-keyring-daemon did not start: " + m_keyring.errorString();
        return false;
    }
    // Closing the channel ends the password: the daemon reads it up to the end of its input.
    m_keyring.write("quovell-test-password");
    m_keyring.closeWriteChannel();
    // Up once the name belongs to our keyring: a keyring that D-Bus activation started for a call
    // made meanwhile may hold it until ours replaces it, and a session opened with that one is
    // unknown to ours ("The session wrapping the secret does not exist").
    const uint own = uint(m_keyring.processId());
    const bool up = waitUntil(
        [&] {
            QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
            return bus && bus->servicePid("org.freedesktop.secrets").value() == own
                && QFile::exists(m_data + "/keyrings/login.keyring");
        },
        10000);
    if (!up)
        *why = "the Secret Service did not come up: " + QString::fromUtf8(m_keyring.readAll());
    // Any session opened while the name was another keyring's is dropped.
    secret_service_disconnect();
    return up;
}

QString EndToEndRig::userDefaultsPath() const
{
    return m_config + "/quovell/defaults.json";
}

// Brings the profile to the state after a finished setup: the setup record, accessibility switched
// on and the key in the rig's own keyring. It has to run before startApp, and the keyring must be
// up before the key is stored, or the key would go to another one.
bool EndToEndRig::prepareProfile(const QString &apiKey, QString *why)
{
    // The setup record, written where the program reads its user defaults.
    {
        UserDefaults defaults(userDefaultsPath());
        defaults.setBool("vesk_setup_completed", true);
        // The record names this machine, as a setup finished here would.
        defaults.setString(MachineIdentity::setupMachineKey, MachineIdentity().machineId());
        if (!defaults.lastError().isEmpty()) {
            *why = "could not write the user defaults: " + defaults.lastError();
            return false;
        }
    }
    // What the user does when setup asks for accessibility.
    QDBusInterface a11y("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties");
    // The reply to Set is not looked at; reading the property back decides.
    a11y.call("Set", "org.a11y.Status", "IsEnabled", QVariant::fromValue(QDBusVariant(true)));
    QDBusReply<QDBusVariant> enabled = a11y.call("Get", "org.a11y.Status", "IsEnabled");
    if (!enabled.isValid() || !enabled.value().variant().toBool()) {
        *why = "accessibility could not be enabled on the session bus";
        return false;
    }
    if (!startKeyring(why))
        return false;
    // Stored the way the setup window stores it, through our own key store.
    UserDefaults scratch;
    // An empty set of defaults stands in as the standard one while the key is saved, so that
    // saving does not touch this process's own. It is taken out again before any return, as
    // scratch ends with this function.
    UserDefaults::setStandard(&scratch);
    SecretServiceKeyStore store;
    KeychainHelper keychain(&store);
    GeminiKeyManager keys(&keychain);
    QString error;
    const bool saved = keys.save(apiKey, &error);
    UserDefaults::setStandard(nullptr);
    if (!saved) {
        *why = "could not store the key: " + error;
        return false;
    }
    // Read through the store itself, below the key manager, to show that the key reached the
    // keyring unchanged.
    const KeyStore::ReadResult back = store.read(KeychainHelper::service, GeminiKeyManager::keychainKey);
    if (back.status != KeyStore::Status::found || back.data != apiKey.toUtf8()) {
        *why = "the stored key does not read back";
        return false;
    }
    return true;
}

// Prepares the fake docker and the environment, then starts the program. It returns once the
// process runs, which is well before the program is ready: waitUntilAppReady tells that.
bool EndToEndRig::startApp(QString *why)
{
    // The fake docker keeps its state next to itself: a private copy with a stopped container,
    // which "docker start" brings up.
    const QString docker = m_bin + "/docker";
    // QFile::copy does not overwrite, so the copy of an earlier start has to go first.
    QFile::remove(docker);
    if (!QFile::copy(m_paths.fakeDocker, docker)
        || !QFile::setPermissions(docker, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        *why = "could not copy the fake docker from " + m_paths.fakeDocker;
        return false;
    }
    QFile state(m_bin + "/state");
    if (!state.open(QIODevice::WriteOnly) || state.write(m_dockerState) < 0) {
        *why = "could not write the fake docker's state";
        return false;
    }
    state.close();

    // As a user starts it: with the environment this test was started with, not what the test
    // process set for itself as the program does (Qt's main loop, the media backend).
    QProcessEnvironment env = m_asUsersDo ? UserEnvironment::forChildren() : QProcessEnvironment::systemEnvironment();
    env.insert("HOME", m_home);
    env.insert("XDG_CONFIG_HOME", m_config);
    env.insert("XDG_DATA_HOME", m_data);
    env.insert("XDG_CACHE_HOME", m_cache);
    // The fake tools come first, then the fake docker, then the real PATH, so a tool added with
    // addTool hides an installed one of the same name.
    env.insert("PATH", m_tools + ":" + m_bin + ":" + env.value("PATH"));
    env.insert("QUOVELL_DOCKER", docker);
    env.insert("QUOVELL_TRIGGER_KEY", triggerKey);
    env.insert("QUOVELL_ASR_URL", speech.peer().baseUrl().toString());
    env.insert("QUOVELL_AGENT_URL", agent.peer().baseUrl().toString());
    env.insert("QUOVELL_LLM_HEALTH_URL", modelHealth.baseUrl().toString());
    env.insert("QUOVELL_BACKEND_URL", backend.peer().baseUrl().toString());
    // Nothing of the run may leave the machine.
    env.insert("QUOVELL_IDENTITY_URL", backend.peer().url("/identity").toString());
    env.insert("QUOVELL_OAUTH_URL", backend.peer().url("/oauth").toString());
    env.insert("QUOVELL_GEOCODER_URL", backend.peer().url("/geocoder").toString());
    // The program moves its standard error into its log through a pipe, so a sanitizer's report at a
    // crash would be lost there: the sanitizers write theirs to files of their own.
    for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        // Options already set are kept and the path is added after a colon: "a=1" becomes
        // "a=1:log_path=…/sanitizer". The sanitizers append the process id to that name, which is
        // why diagnostics() looks for "sanitizer.*".
        const QString options = env.value(name);
        env.insert(name, (options.isEmpty() ? QString() : options + ":") + "log_path=" + m_dir.filePath("sanitizer"));
    }
    if (m_asUsersDo) {
        // What a test run sets for itself or its web pages does not reach the program.
        for (const char *name : {"QTWEBENGINE_DISABLE_SANDBOX", "QTWEBENGINE_CHROMIUM_FLAGS", "QUOVELL_WEB_ENGINE_WARMUP"})
            env.remove(name);
    } else {
        // The web engine is started ahead of a call only where a test asks for it: elsewhere it
        // would add a browser's start to runs of the program that open the Calls tab.
        env.insert("QUOVELL_WEB_ENGINE_WARMUP", "0");
    }
    // Applied last, so what a test sets for the program wins over everything above.
    for (auto it = m_appEnv.cbegin(); it != m_appEnv.cend(); ++it)
        env.insert(it.key(), it.value());
    m_app.setProcessEnvironment(env);
    m_app.setWorkingDirectory(m_home);
    m_app.setProcessChannelMode(QProcess::MergedChannels);
    // A session of its own, so that whatever it leaves behind can be found by its session id.
    m_app.setChildProcessModifier([] { ::setsid(); });
    // Taken before the start, so that times measured from it include the launch of the process.
    m_appStartedAtNs = monotonicNs();
    m_app.start(m_paths.quovell, {});
    if (!m_app.waitForStarted(scaled(10000))) {
        *why = "quovell did not start: " + m_app.errorString();
        return false;
    }
    // After setsid the session id equals the process id. It is kept because QProcess forgets the
    // id once the program has ended, and that is when sessionProcesses() is of most use.
    m_session = m_app.processId();
    return true;
}

QString EndToEndRig::logDirectory() const
{
    return m_data + "/Quovell/Logs";
}

// Joins all log files of the folder, in whatever order the folder lists them. Callers search or
// count lines in the result and must not rely on the order between files.
QString EndToEndRig::appLog() const
{
    QString out;
    QDirIterator it(logDirectory(), {"*.log"}, QDir::Files);
    while (it.hasNext())
        out += readAll(it.next());
    return out;
}

void EndToEndRig::clearAppLog()
{
    QDir(logDirectory()).removeRecursively();
}

// Ready means that the process is running and its log holds the line. A line left by an earlier
// run counts as long as its file is there, so clear the log before starting the program again.
bool EndToEndRig::waitUntilAppReady(int timeoutMs)
{
    return waitUntil(
        [&] {
            // Output is collected on every look, so diagnostics() still has it if the wait fails.
            m_appOut += m_app.readAll();
            return m_app.state() == QProcess::Running && appLog().contains("All connections warmed up and ready");
        },
        scaled(timeoutMs));
}

bool EndToEndRig::startField(QString *why, bool gtk, const QStringList &extra)
{
    // Standard output carries the lines that readField() parses; errors mixed into it would break
    // them.
    m_field.setProcessChannelMode(QProcess::SeparateChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = m_fieldEnv.cbegin(); it != m_fieldEnv.cend(); ++it)
        env.insert(it.key(), it.value());
    m_field.setProcessEnvironment(env);
    m_field.start(gtk ? m_paths.gtkFieldApp : m_paths.fieldApp,
        QStringList{"--target-name", "quovell_timed_field", "--target-title", "End to end target", "--target-at", "40,40",
            "--report-changes"}
            + extra);
    if (!m_field.waitForStarted(5000)) {
        *why = "the text field app did not start: " + m_field.errorString();
        return false;
    }
    // Also ends when the process has ended, so that a crash at the start does not cost the full
    // timeout. The check below tells the two cases apart.
    const bool ready = waitUntil(
        [&] {
            readField();
            return m_fieldReady || m_field.state() == QProcess::NotRunning;
        },
        scaled(15000));
    if (!ready || m_field.state() == QProcess::NotRunning) {
        *why = "the text field app never had the focus";
        return false;
    }
    return true;
}

// Nanoseconds of the monotonic clock, which does not jump when the time of day is set.
qint64 EndToEndRig::monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The longest hold-up the program logged as ending between the two moments, without the time it
// merely waited for a processor: 900 ms with 250 ms of waiting counts as 650. One that began
// before fromNs counts if it ended in the range. It is 0 when none is logged. The bounds are
// compared with the logged numbers as they stand, so both must come from the same clock.
int EndToEndRig::longestMainLoopHoldUpMs(qint64 fromNs, qint64 toNs) const
{
    static const QRegularExpression line(
        QStringLiteral("Main loop held up (\\d+) ms until (\\d+) \\((\\d+) ms of it waiting for a processor\\)"));
    int longest = 0;
    auto it = line.globalMatch(appLog());
    while (it.hasNext()) {
        const auto m = it.next();
        const qint64 at = m.captured(2).toLongLong();
        if (at >= fromNs && at <= toNs)
            longest = std::max(longest, m.captured(1).toInt() - m.captured(3).toInt());
    }
    return longest;
}

// Starts the program and then the field, and returns true only with the field in front. The order
// matters: the program raises its window as it starts and would cover a field opened earlier.
bool EndToEndRig::bringUp(QString *why, bool gtk, const QStringList &fieldArgs)
{
    if (!startApp(why))
        return false;
    if (!waitUntilAppReady()) {
        *why = "the program never said it was ready";
        return false;
    }
    // The program shows its window when it starts; the field comes up after it, as a user would
    // open it.
    waitUntil([&] { return isAppFront(); }, scaled(10000));
    if (!startField(why, gtk, fieldArgs))
        return false;
    // A program started again may raise its own window after the field came up: the user clicks
    // into the field.
    if (!waitUntilFieldIsFront(5000)) {
        QProcess activate;
        activate.start("xdotool", {"search", "--onlyvisible", "--pid", QString::number(m_field.processId()),
                                      "windowactivate", "--sync"});
        activate.waitForFinished(5000);
    }
    if (!waitUntilFieldIsFront()) {
        // Asks for the title of the window that is in front instead, for the failure message.
        QProcess xdotool;
        xdotool.start("xdotool", {"getactivewindow", "getwindowname"});
        xdotool.waitForFinished(3000);
        *why = "the field never came to the front (the active window: \""
            + QString::fromUtf8(xdotool.readAllStandardOutput().trimmed()) + "\")";
        return false;
    }
    return true;
}

// Asks the field to quit over its standard input and kills it after three seconds. The ready flag
// is cleared so that the next startField waits for the new process's own READY line.
void EndToEndRig::stopField()
{
    if (m_field.state() != QProcess::NotRunning) {
        m_field.write("quit\n");
        if (!m_field.waitForFinished(3000))
            m_field.kill();
        m_field.waitForFinished(1000);
    }
    m_fieldReady = false;
}

// Compares the process that owns the active window with the field, asking xdotool anew on each
// look. The timeout is scaled here, so callers pass the plain value.
bool EndToEndRig::waitUntilFieldIsFront(int timeoutMs)
{
    return waitUntil(
        [&] {
            QProcess xdotool;
            xdotool.start("xdotool", {"getactivewindow", "getwindowpid"});
            xdotool.waitForFinished(3000);
            return xdotool.readAllStandardOutput().trimmed().toLongLong() == m_field.processId();
        },
        scaled(timeoutMs));
}

// Takes in what the field has written and sorts its complete lines: READY sets the flag, LENGTH
// and CHANGED become entries in m_changes, and the others are kept for waitForFieldToSay. The
// waits on the field call it on every look, so nothing else may read the field's standard output.
void EndToEndRig::readField()
{
    // A line may arrive in pieces. Its beginning stays in the buffer until a later read brings the
    // line's end.
    m_fieldOut += m_field.readAllStandardOutput();
    qsizetype end;
    while ((end = m_fieldOut.indexOf('\n')) >= 0) {
        const QByteArray line = m_fieldOut.left(end);
        m_fieldOut.remove(0, end + 1);
        if (line.startsWith("READY "))
            m_fieldReady = true;
        if (line.startsWith("LENGTH ")) {
            const QList<QByteArray> parts = line.split(' ');
            // "LENGTH 123 4000" is a change at 123 to 4000 characters. Its text stays empty, so
            // waitForFieldLength is the wait that fits such reports.
            Change c;
            c.atNs = parts.value(1).toLongLong();
            c.length = parts.value(2).toLongLong();
            m_changes << c;
            continue;
        }
        if (!line.startsWith("CHANGED ")) {
            m_fieldSaid << line;
            continue;
        }
        // The time starts after the eight characters of "CHANGED " and ends at the next blank; the
        // rest is a JSON array. CHANGED 123 ["ab","c"] gives the time 123, the text ab and the
        // second text c.
        const qsizetype space = line.indexOf(' ', 8);
        Change c;
        c.atNs = line.mid(8, space - 8).toLongLong();
        const QJsonArray texts = QJsonDocument::fromJson(line.mid(space + 1)).array();
        c.text = texts.at(0).toString();
        c.secondText = texts.at(1).toString();
        m_changes << c;
    }
}

// Every change since the start or the last clearField, with the field's pending output read first.
QList<EndToEndRig::Change> EndToEndRig::fieldChanges()
{
    readField();
    return m_changes;
}

void EndToEndRig::tellField(const QByteArray &command)
{
    m_field.write(command + '\n');
    m_field.waitForBytesWritten(1000);
}

bool EndToEndRig::waitForFieldToSay(const QByteArray &line, int timeoutMs)
{
    return waitUntil(
        [&] {
            readField();
            // The line is taken out once found, with any repeats of it, so the next wait for the
            // same line needs a new one. A line said before the call counts.
            return m_fieldSaid.removeAll(line) > 0;
        },
        scaled(timeoutMs));
}

// Looks at the newest change only: a text that was there for a moment and then replaced between
// two looks is missed, and a field that has reported no change does not match, even for an empty
// text.
bool EndToEndRig::waitForFieldText(const QString &expected, int timeoutMs)
{
    timeoutMs = scaled(timeoutMs);
    return waitUntil(
        [&] {
            readField();
            return !m_changes.isEmpty() && m_changes.last().text == expected;
        },
        timeoutMs);
}

// For a field that reports lengths. The newest report has to match exactly, so a length passed on
// the way does not end the wait unless a look happens to meet it.
bool EndToEndRig::waitForFieldLength(qint64 length, int timeoutMs)
{
    return waitUntil(
        [&] {
            readField();
            return !m_changes.isEmpty() && m_changes.last().length == length;
        },
        scaled(timeoutMs));
}

// Empties the field and then forgets the changes so far, so that later waits see only what comes
// after it. Lines kept for waitForFieldToSay stay.
void EndToEndRig::clearField()
{
    m_field.write("clear\n");
    waitUntil(
        [&] {
            readField();
            // An emptied field shows as an empty text or as a length of 0, depending on which
            // report it sends; both are accepted.
            return !m_changes.isEmpty() && m_changes.last().text.isEmpty() && m_changes.last().length <= 0;
        },
        5000);
    m_changes.clear();
}

qint64 EndToEndRig::trigger(bool down)
{
    const KeyCode code = XKeysymToKeycode(m_display, XStringToKeysym(triggerKey));
    XTestFakeKeyEvent(m_display, code, down ? True : False, CurrentTime);
    // Xlib buffers requests. Without the flush the key event could stay in this process, and the
    // time returned would be earlier than the press.
    XFlush(m_display);
    return monotonicNs();
}

// Writes the text as speech to a file in the rig's folder and returns its path, empty on failure.
// The name is the same each time, so a second call overwrites the first recording.
QString EndToEndRig::makeSpeech(const QString &text)
{
    const QString path = m_dir.filePath("speech.wav");
    QProcess espeak;
    espeak.start("espeak-ng", {"-w", path, text});
    if (!espeak.waitForFinished(20000) || espeak.exitCode() != 0)
        return {};
    return path;
}

// Holds the trigger while the recording plays and returns the moment of release, from which a test
// can measure how long the text took. Nothing is returned when the recording did not start or
// could not be played; the trigger is released in that case too.
std::optional<qint64> EndToEndRig::speakWithTriggerHeld(const QString &wavPath)
{
    // Spoken once the recording runs, as a user speaks once the overlay shows it: a busy program
    // may take seconds to start it, and what is played before goes nowhere.
    const QString startedLine = QStringLiteral("🎙️ Recording started");
    // The line is counted rather than looked for, as earlier recordings leave theirs in the log:
    // with two there already, the third is the one to wait for.
    const qsizetype startsBefore = appLog().count(startedLine);
    trigger(true);
    const bool started = waitUntil([&] { return appLog().count(startedLine) > startsBefore; }, scaled(15000));
    if (!started || !playIntoMicrophone(wavPath)) {
        trigger(false);
        return std::nullopt;
    }
    return trigger(false);
}

// Plays the file to the sink named "null" and returns once it has been heard to its end. A player
// still running after 20 s counts as failed and is killed with its QProcess.
bool EndToEndRig::playIntoMicrophone(const QString &wavPath)
{
    QProcess player;
    player.setProcessChannelMode(QProcess::MergedChannels);
    player.start("paplay", {"--device=null", wavPath});
    const bool ended = waitUntil([&] { return player.state() == QProcess::NotRunning; }, 20000);
    return ended && player.exitStatus() == QProcess::NormalExit && player.exitCode() == 0;
}

bool EndToEndRig::isOverlayVisible()
{
    QProcess xdotool;
    // The name is a regular expression, anchored at both ends so that a window whose title merely
    // contains it does not count.
    xdotool.start("xdotool", {"search", "--onlyvisible", "--name", "^Quovell Overlay$"});
    xdotool.waitForFinished(3000);
    return xdotool.exitCode() == 0 && !xdotool.readAllStandardOutput().trimmed().isEmpty();
}

// The place of the tray's window on the screen, or an empty rectangle when none shows in time.
// With several windows of that class the first one listed is taken.
QRect EndToEndRig::trayArea(int timeoutMs)
{
    QByteArray window;
    waitUntil(
        [&] {
            QProcess search;
            search.start("xdotool", {"search", "--onlyvisible", "--class", "trayer"});
            search.waitForFinished(3000);
            window = search.readAllStandardOutput().split('\n').value(0).trimmed();
            return !window.isEmpty();
        },
        scaled(timeoutMs));
    if (window.isEmpty())
        return {};
    QProcess geometry;
    geometry.start("xdotool", {"getwindowgeometry", "--shell", QString::fromLatin1(window)});
    geometry.waitForFinished(3000);
    // The tool prints lines such as X=10, Y=0, WIDTH=200 and HEIGHT=24, which become the rectangle
    // (10, 0, 200, 24). Lines without a key before an equals sign are skipped.
    QMap<QByteArray, int> v;
    for (const QByteArray &line : geometry.readAllStandardOutput().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            v.insert(line.left(eq), line.mid(eq + 1).toInt());
    }
    return QRect(v.value("X"), v.value("Y"), v.value("WIDTH"), v.value("HEIGHT"));
}

// Captures the whole screen and returns the picture in the rig's temporary folder, empty on
// failure. The copy in keepIn is the one that outlives the rig; whether copying worked is not
// reported.
QString EndToEndRig::screenshot(const QString &name, const QString &keepIn)
{
    const QString path = m_dir.filePath(name + ".png");
    QProcess import;
    import.start("import", {"-window", "root", path});
    if (!import.waitForFinished(15000) || import.exitCode() != 0)
        return {};
    if (!keepIn.isEmpty() && QDir().mkpath(keepIn)) {
        // QFile::copy refuses to overwrite, so a picture kept by an earlier run is removed first.
        QFile::remove(keepIn + "/" + name + ".png");
        QFile::copy(path, keepIn + "/" + name + ".png");
    }
    return path;
}

int EndToEndRig::quitApp(int timeoutMs)
{
    return signalApp(SIGTERM, timeoutMs);
}

// Sends the signal and waits for the end. The result is the program's exit code, or -1 when it
// ended by a signal or had to be killed. For a program that has already ended nothing is sent and
// its earlier result is returned.
int EndToEndRig::signalApp(int signal, int timeoutMs)
{
    if (m_app.state() == QProcess::NotRunning)
        return m_app.exitStatus() == QProcess::NormalExit ? m_app.exitCode() : -1;
    ::kill(pid_t(m_app.processId()), signal);
    const bool ended = waitUntil([&] { return m_app.state() == QProcess::NotRunning; }, scaled(timeoutMs));
    m_appOut += m_app.readAll();
    if (!ended) {
        // Where it hangs, for the failure report: its children and its threads.
        QProcess ps;
        // Children and stacks can be read only while the process lives, so both are collected
        // before the kill. Each tool has a time limit of its own, as it may hang along with the
        // program.
        ps.start("ps", {"-o", "pid,ppid,stat,wchan:24,args", "--ppid", QString::number(m_app.processId())});
        if (ps.waitForFinished(5000))
            m_appOut += "--- quovell children after SIGTERM\n" + ps.readAll();
        QProcess gdb;
        gdb.setProcessChannelMode(QProcess::MergedChannels);
        gdb.start("gdb", {"-p", QString::number(m_app.processId()), "-batch", "-ex", "thread apply all bt"});
        if (gdb.waitForFinished(60000))
            m_appOut += "--- quovell stacks after SIGTERM\n" + gdb.readAll();
        m_app.kill();
        m_app.waitForFinished(3000);
        return -1;
    }
    if (m_app.exitStatus() != QProcess::NormalExit) {
        // Qt gives the signal that ended it as the exit code.
        m_appOut += "--- quovell ended by signal " + QByteArray::number(m_app.exitCode()) + " ("
            + QByteArray(strsignal(m_app.exitCode())) + ")\n";
        return -1;
    }
    return m_app.exitCode();
}

// The commands the fake docker was called with, oldest first. Its log separates arguments with the
// character 0x1f; here they are joined with blanks for easy comparison, so empty arguments are
// lost.
QStringList EndToEndRig::dockerCalls() const
{
    QStringList calls;
    for (const QString &line : readAll(m_bin + "/calls.log").split('\n', Qt::SkipEmptyParts))
        calls << line.split(QChar(0x1f), Qt::SkipEmptyParts).join(' ');
    return calls;
}

bool EndToEndRig::addTool(const QString &name, QString *why)
{
    const QString to = m_tools + "/" + name;
    QFile::remove(to);
    if (!QFile::copy(FakeDocker::fakeBinDir() + "/tool", to)
        || !QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        *why = "could not copy the fake tool to " + to;
        return false;
    }
    return true;
}

// The arguments of each call of that tool. The tools share one log whose first field is the tool's
// name, so calls of others are skipped. Unlike dockerCalls, it keeps the arguments apart and empty
// ones in place.
QList<QStringList> EndToEndRig::toolCalls(const QString &name) const
{
    QList<QStringList> calls;
    for (const QString &line : readAll(m_tools + "/calls.log").split('\n', Qt::SkipEmptyParts)) {
        QStringList fields = line.split(QChar(0x1f));
        if (fields.value(0) != name)
            continue;
        fields.removeFirst();
        // A separator after the last argument leaves an empty field at the end. Just that one is
        // dropped: the fields a, empty, b, empty become the arguments a, empty, b.
        if (!fields.isEmpty() && fields.constLast().isEmpty())
            fields.removeLast();
        calls << fields;
    }
    return calls;
}

QString EndToEndRig::dockerEnvironment(const QString &subcommand) const
{
    return readAll(m_bin + "/environment." + subcommand);
}

// Leaves a number of seconds, such as 0.5, where the fake docker keeps its replies for that
// subcommand. startApp renews only the program file and the state, so the delay stays for later
// starts in the same rig.
bool EndToEndRig::delayDockerCommand(const QString &subcommand, double seconds)
{
    const QString dir = m_bin + "/replies/" + subcommand;
    QFile delay(dir + "/delay");
    return QDir().mkpath(dir) && delay.open(QIODevice::WriteOnly)
        && delay.write(QByteArray::number(seconds) + "\n") > 0;
}

// Everything known about the run as one text. Pending output of the program and the field is read
// first, so the report includes their last words.
QString EndToEndRig::diagnostics()
{
    m_appOut += m_app.readAll();
    readField();
    QString out;
    // First, as a long report is cut in the middle.
    QDirIterator reports(m_dir.path(), {"sanitizer.*"}, QDir::Files);
    while (reports.hasNext()) {
        const QString path = reports.next();
        out += "--- " + QFileInfo(path).fileName() + "\n" + readAll(path);
    }
    out += "--- quovell output (before its own redirection)\n" + QString::fromUtf8(m_appOut);
    out += "--- quovell log files\n" + appLog();
    out += "--- speech service requests\n" + describe(speech.peer().requests());
    out += "--- agent requests\n" + describe(agent.peer().requests());
    out += "--- model health requests\n" + describe(modelHealth.requests());
    out += "--- backend requests\n" + describe(backend.peer().requests());
    out += "--- docker calls\n  " + dockerCalls().join("\n  ") + "\n";
    out += "--- text field changes\n";
    for (const Change &c : std::as_const(m_changes))
        out += "  " + QString::number(c.atNs) + " " + (c.length >= 0 ? QString::number(c.length) + " characters" : c.text)
            + "\n";
    // Reading empties the buffer and the text is not kept, so a second report lacks the keyring
    // output of the first.
    out += "--- keyring\n" + QString::fromUtf8(m_keyring.readAll());
    return out;
}

// The factor for waits on this machine: "1.5" gives 1.5, while an unset variable, a word, zero or
// a negative number gives 3.
double EndToEndRig::waitFactor()
{
    bool ok = false;
    const double factor = qEnvironmentVariable("QUOVELL_TEST_WAIT_FACTOR").toDouble(&ok);
    return ok && factor > 0 ? factor : 3.0;
}

// Starts the program once more with the first one's environment, so both share the same home and
// settings; startApp must have run before. It returns the exit code, or -1 when the second
// instance did not start, crashed or was still running at the timeout. It gets no session of its
// own, so sessionProcesses() does not list it.
int EndToEndRig::startSecondInstance(int timeoutMs)
{
    QProcess second;
    second.setProcessEnvironment(m_app.processEnvironment());
    second.setWorkingDirectory(m_home);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(m_paths.quovell, {});
    if (!second.waitForStarted(scaled(10000)))
        return -1;
    const bool ended = waitUntil([&] { return second.state() == QProcess::NotRunning; }, scaled(timeoutMs));
    m_appOut += "--- second instance\n" + second.readAll();
    if (!ended) {
        second.kill();
        second.waitForFinished(3000);
        return -1;
    }
    return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
}

// The processes still alive in the session that startApp opened for the program, the program
// itself included while it runs. Children are found even after their parent has ended, as the
// session id stays with them. One that opens a session of its own is not found.
QList<qint64> EndToEndRig::sessionProcesses() const
{
    QList<qint64> found;
    const qint64 session = m_session;
    if (session <= 0)
        return found;
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        // Fields after the command's closing parenthesis: state ppid pgrp session …
        const QByteArray stat = readAll("/proc/" + entry + "/stat").toUtf8();
        // A process may end between the listing and the read. Its text is then empty, without a
        // parenthesis, and it is skipped.
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        // "4243 (a b) S 4242 4242 4242 0" leaves S, 4242, 4242, 4242, so the fourth field is the
        // session. Zombies (Z) have ended and merely await their parent, so they do not count.
        if (fields.size() > 3 && fields.at(0) != "Z" && fields.at(3).toLongLong() == session)
            found << pid;
    }
    return found;
}

bool EndToEndRig::isAppFront()
{
    QProcess xdotool;
    xdotool.start("xdotool", {"getactivewindow", "getwindowpid"});
    xdotool.waitForFinished(3000);
    return xdotool.readAllStandardOutput().trimmed().toLongLong() == m_app.processId();
}

// Answers voice requests with the given replies in turn and repeats the last one: with two
// replies, the third request gets the second again. The list must not be empty. The returned
// counter is shared with the route, so a test can read how many voice requests have come so far.
std::shared_ptr<std::atomic<int>> EndToEndRig::answerVoiceRequestsWith(const QList<FakeReply> &replies)
{
    auto counter = std::make_shared<std::atomic<int>>(0);
    agent.peer().route("POST", QStringLiteral("/process/stream"), [counter, replies](const CapturedRequest &r) {
        // A request without both fields is not a voice request: it gets an empty answer and uses
        // up none of the replies.
        const QJsonObject body = r.json();
        if (!body.contains("transcript") || !body.contains("app_context"))
            return FakeReply::split(QByteArray(), {});
        const int n = counter->fetch_add(1);
        return replies.at(std::min<qsizetype>(n, replies.size() - 1));
    });
    return counter;
}
