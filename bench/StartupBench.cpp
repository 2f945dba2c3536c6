// What the program costs as a user meets it, run through scripts/x11-session: the time from exec to
// its first visible window (fresh profile, and prepared profile with instant fake peers, also to
// "Ready"), next to a minimal Qt window started the same way; resident memory of the program and of
// the helper processes it started (the web engine's) 10 s after "Ready"; CPU of both over 60 s of
// idle with the main window hidden; then the first call (the Calls tab opened, a call rung and
// answered from its banner) and the longest time the main loop was held up meanwhile; CPU while the
// setup window shows Docker progress. The program runs with the environment a user's start gives
// it (none of the test suite's settings). QUOVELL_BENCH_PROGRAM measures another build of the
// program, QUOVELL_BENCH_APP_ENV ("NAME=value;NAME=value") gives it variables of its own;
// QUOVELL_BENCH_LOG_DIR keeps the program's log of each prepared start there.
#include "support/AtspiFind.h"
#include "support/EndToEndRig.h"
#include "support/TestUtil.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QThread>
#include <benchmark/benchmark.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

#include <algorithm>
#include <cstdio>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace {

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

QString benchDir()
{
    return QCoreApplication::applicationDirPath();
}

QString program()
{
    const QString fromEnv = qEnvironmentVariable("QUOVELL_BENCH_PROGRAM");
    return fromEnv.isEmpty() ? benchDir() + "/../src/app/quovell" : fromEnv;
}

EndToEndRig::Paths rigPaths()
{
    return {program(), benchDir() + "/../tests/voice/quovell_test_textfield",
        QStringLiteral(QUOVELL_BENCH_SOURCE_DIR "/tests/support/fake-bin/docker")};
}

// The program as a user's start runs it, with QUOVELL_BENCH_APP_ENV's variables.
void startAsUsersDo(EndToEndRig &rig)
{
    rig.startAsUsersDo();
    for (const QString &pair : qEnvironmentVariable("QUOVELL_BENCH_APP_ENV").split(';', Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf('=');
        if (eq > 0)
            rig.setAppEnvironment(pair.left(eq), pair.mid(eq + 1));
    }
}

// The X server's view of top-level windows: a window counts once it is mapped and viewable, at
// least 100 × 100 (tray icons and helper windows do not), and carries the _NET_WM_PID of the
// process or of one it started.
class WindowWatcher {
public:
    WindowWatcher()
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return;
        m_pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
        XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
        XSync(m_display, False);
    }
    ~WindowWatcher()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool ok() const { return m_display != nullptr; }

    // Waits for the first window of `pid` to be mapped; the monotonic time of the map event as read
    // here, 0 on time-out.
    qint64 waitForWindow(qint64 pid, int timeoutMs, unsigned long *window = nullptr)
    {
        const qint64 deadline = monotonicNs() + qint64(timeoutMs) * 1000000;
        while (monotonicNs() < deadline) {
            while (XPending(m_display)) {
                XEvent e;
                XNextEvent(m_display, &e);
                if (e.type != MapNotify)
                    continue;
                const qint64 at = monotonicNs();
                if (const Window w = find(e.xmap.window, pid, 0)) {
                    if (window)
                        *window = w;
                    return at;
                }
            }
            pollfd p{ConnectionNumber(m_display), POLLIN, 0};
            ::poll(&p, 1, 5);
        }
        return 0;
    }

    // Asks the window to close, as its title bar's close button does.
    void close(unsigned long window)
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(m_display, window, False, NoEventMask, &e);
        XFlush(m_display);
    }

    bool isViewable(unsigned long window)
    {
        XWindowAttributes a{};
        return XGetWindowAttributes(m_display, window, &a) && a.map_state == IsViewable;
    }

private:
    Window find(Window w, qint64 pid, int depth)
    {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(m_display, w, &a) || a.map_state != IsViewable)
            return 0;
        if (a.width >= 100 && a.height >= 100 && isSameOrChild(pidOf(w), pid))
            return w;
        if (depth > 3)
            return 0;
        Window root, parent, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(m_display, w, &root, &parent, &children, &n))
            return 0;
        Window found = 0;
        for (unsigned int i = 0; i < n && !found; ++i)
            found = find(children[i], pid, depth + 1);
        if (children)
            XFree(children);
        return found;
    }

    // The process or one started under it (a wrapper such as a debugger may start the program).
    static bool isSameOrChild(qint64 candidate, qint64 pid)
    {
        for (int depth = 0; candidate > 1 && depth < 4; ++depth) {
            if (candidate == pid)
                return true;
            QFile f(QStringLiteral("/proc/%1/stat").arg(candidate));
            if (!f.open(QIODevice::ReadOnly))
                return false;
            const QByteArray line = f.readAll();
            candidate = line.mid(line.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
        }
        return false;
    }

    qint64 pidOf(Window w)
    {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char *data = nullptr;
        qint64 pid = -1;
        if (XGetWindowProperty(m_display, w, m_pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
                == Success
            && data && count == 1)
            pid = qint64(*reinterpret_cast<unsigned long *>(data));
        if (data)
            XFree(data);
        return pid;
    }

    Display *m_display = nullptr;
    Atom m_pidAtom = 0;
};

// CPU time (user + system, all threads) of a process in seconds.
double cpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = f.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// A "Key: value kB" line of a /proc file, in MB.
double procMegabytes(qint64 pid, const char *file, const QByteArray &key)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// Context switches of each thread of a process, by thread id: how often it wakes.
QHash<qint64, qint64> threadSwitches(qint64 pid)
{
    QHash<qint64, qint64> counts;
    const QStringList tasks = QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &t : tasks) {
        QFile f(QStringLiteral("/proc/%1/task/%2/status").arg(pid).arg(t));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        qint64 total = 0;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        counts.insert(t.toLongLong(), total);
    }
    return counts;
}

// Wake-ups of one process over a period, read from its threads' counters. A thread's counter
// vanishes with the thread, so the sum of two snapshots cannot be subtracted: each thread's own
// growth is added up instead, threads started during the period counting from zero and threads
// that end keeping what was last seen of them. Sample it often enough to see short-lived threads.
class WakeupCounter {
public:
    explicit WakeupCounter(qint64 pid) : m_pid(pid), m_start(threadSwitches(pid)) { m_last = m_start; }

    void sample()
    {
        const QHash<qint64, qint64> now = threadSwitches(m_pid);
        for (auto it = now.begin(); it != now.end(); ++it)
            m_last.insert(it.key(), it.value());
    }

    qint64 total() const
    {
        qint64 sum = 0;
        for (auto it = m_last.begin(); it != m_last.end(); ++it)
            sum += it.value() - m_start.value(it.key(), 0);
        return sum;
    }

private:
    qint64 m_pid;
    QHash<qint64, qint64> m_start;
    QHash<qint64, qint64> m_last;
};

// The shared libraries the process has mapped whose names hold one of the words.
QStringList mappedLibraries(qint64 pid, const QStringList &words)
{
    QFile f(QStringLiteral("/proc/%1/maps").arg(pid));
    QStringList found;
    if (!f.open(QIODevice::ReadOnly))
        return found;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QString path = QString::fromUtf8(line.mid(line.indexOf('/')));
        if (!line.contains('/') || found.contains(QFileInfo(path).fileName()))
            continue;
        for (const QString &w : words)
            if (path.contains(w))
                found << QFileInfo(path).fileName();
    }
    return found;
}

// The helper processes the program started that still run (the web engine's), by pid.
QList<qint64> helperProcesses(const EndToEndRig &rig)
{
    QList<qint64> helpers = rig.sessionProcesses();
    helpers.removeAll(rig.appPid());
    // The fake docker's calls come and go; only what stays counts.
    helpers.erase(std::remove_if(helpers.begin(), helpers.end(), [](qint64 pid) {
        QFile f(QStringLiteral("/proc/%1/comm").arg(pid));
        return !f.open(QIODevice::ReadOnly) || !f.readAll().startsWith("QtWebEngine");
    }), helpers.end());
    return helpers;
}

// CPU share of one core over `seconds`, with the wake-ups per second; with helpers, theirs too.
struct CpuSample {
    double percent = -1;
    double wakeupsPerSecond = -1;
    double helpersPercent = 0;
};
CpuSample sampleCpu(qint64 pid, int seconds, const QList<qint64> &helpers = {})
{
    double helpers0 = 0;
    for (qint64 h : helpers)
        helpers0 += std::max(0.0, cpuSeconds(h));
    const double cpu0 = cpuSeconds(pid);
    WakeupCounter wakeups(pid);
    const qint64 t0 = monotonicNs();
    qint64 sampledAt = t0;
    waitUntil(
        [&] {
            const qint64 now = monotonicNs();
            if (now - sampledAt >= 200000000LL) {
                wakeups.sample();
                sampledAt = now;
            }
            return now - t0 >= qint64(seconds) * 1000000000LL;
        },
        seconds * 1000 + 5000);
    wakeups.sample();
    const double wall = double(monotonicNs() - t0) / 1e9;
    double helpers1 = 0;
    for (qint64 h : helpers)
        helpers1 += std::max(0.0, cpuSeconds(h));
    return {100.0 * (cpuSeconds(pid) - cpu0) / wall, double(wakeups.total()) / wall,
        100.0 * (helpers1 - helpers0) / wall};
}

// The first call of the run as a user makes it: the main window brought back (a second start),
// the Calls tab opened, a few seconds later a call rings and is answered from its banner. The
// longest main-loop hold-up from the tab's click to 8 s after the answer, and the part of it from
// the answer on (the call page); -1 where a step failed (said on standard error).
struct FirstCall {
    int longestMs = -1;
    int afterAnswerMs = -1;
};
FirstCall firstCall(EndToEndRig &rig)
{
    using namespace atspifind;
    FirstCall result;
    rig.startSecondInstance();
    atspifind::connect();
    const qint64 pid = rig.appPid();
    Found tab{waitFor(pid, named(QStringLiteral("Calls"), QStringLiteral("label")), 20000)};
    if (!tab.element) {
        std::fputs("first call: no Calls tab\n", stderr);
        return result;
    }
    const qint64 from = monotonicNs();
    Found video;
    for (int attempt = 0; attempt < 4 && !video.element; ++attempt) {
        clickCentre(tab.element);
        video.element = waitFor(pid, named(QStringLiteral("🎥 Video"), QStringLiteral("push button")), 5000);
    }
    if (!video.element) {
        std::fputs("first call: the Calls tab did not open\n", stderr);
        return result;
    }
    waitUntil([] { return false; }, 4000);
    rig.backend.incomingCall(QStringLiteral("room-bench"), QStringLiteral("u-bench"), QStringLiteral("Bench"));
    Found answer{waitFor(pid, named(QStringLiteral("✓ Answer"), QStringLiteral("push button")), 20000)};
    if (!answer.element) {
        std::fputs("first call: no banner rang\n", stderr);
        return result;
    }
    // A person reads who calls first.
    waitUntil([] { return false; }, 2000);
    rig.backend.callIncomingReply(FakeReply::json({{"hasIncoming", false}}));
    const qint64 answered = monotonicNs();
    clickCentre(answer.element);
    if (!waitUntil([&] { return !rig.backend.callRequests(QStringLiteral("answer")).isEmpty(); }, 20000))
        std::fputs("first call: the call was not answered\n", stderr);
    waitUntil([] { return false; }, 8000);
    const qint64 to = monotonicNs();
    result.longestMs = rig.longestMainLoopHoldUpMs(from, to);
    result.afterAnswerMs = rig.longestMainLoopHoldUpMs(answered, to);
    return result;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void skipWithoutDisplay(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        state.SkipWithError("no display: run through scripts/x11-session");
}

void summarise(benchmark::State &state, const char *what, const std::vector<double> &ms)
{
    if (ms.empty())
        return;
    state.counters[std::string(what) + "_median_ms"] = median(ms);
    std::printf("%s: median %.0f ms, min %.0f, max %.0f over %zu starts\n", what, median(ms),
        *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()), ms.size());
}

void BM_MinimalQtWindow(benchmark::State &state)
{
    skipWithoutDisplay(state);
    std::vector<double> ms;
    for (auto _ : state) {
        WindowWatcher watcher;
        QProcess p;
        const qint64 t0 = monotonicNs();
        p.start(benchDir() + "/bench_startup_window", {});
        const qint64 shown = p.waitForStarted(5000) ? watcher.waitForWindow(p.processId(), 15000) : 0;
        p.terminate();
        p.waitForFinished(5000);
        if (!shown) {
            state.SkipWithError("the minimal window did not show");
            return;
        }
        ms.push_back(double(shown - t0) / 1e6);
        state.SetIterationTime(ms.back() / 1e3);
    }
    summarise(state, "minimal Qt window: exec → first window", ms);
}
BENCHMARK(BM_MinimalQtWindow)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// A new user: nothing recorded, so the setup window comes first. The fake docker's image is
// absent and its pull takes minutes, so the setup window's Docker progress keeps running.
void BM_FreshProfile(benchmark::State &state)
{
    skipWithoutDisplay(state);
    std::vector<double> ms;
    CpuSample progress;
    QString dockerCalls;
    const int iterations = int(state.max_iterations);
    int run = 0;
    for (auto _ : state) {
        EndToEndRig rig(rigPaths());
        startAsUsersDo(rig);
        rig.setDockerState("daemon=up\ncontainer=missing\nimage=absent\nmodel=absent\n");
        for (const char *sub : {"pull", "run", "create", "start"})
            rig.delayDockerCommand(sub, 600);
        // The local services answer nothing yet.
        rig.speech.peer().route("*", "/", FakeReply::text("", 503));
        rig.modelHealth.route("*", "/", FakeReply::text("", 503));
        WindowWatcher watcher;
        QString why;
        if (!rig.startApp(&why)) {
            state.SkipWithError(why.toStdString().c_str());
            return;
        }
        const qint64 shown = watcher.waitForWindow(rig.appPid(), 30000);
        if (!shown) {
            std::fputs(rig.diagnostics().toUtf8().constData(), stderr);
            state.SkipWithError("no window came up");
            return;
        }
        ms.push_back(double(shown - rig.appStartedAtNs()) / 1e6);
        state.SetIterationTime(ms.back() / 1e3);
        if (++run == iterations) {
            state.PauseTiming();
            // The setup window with its Docker progress running.
            waitUntil([] { return false; }, 3000);
            progress = sampleCpu(rig.appPid(), 20);
            dockerCalls = rig.dockerCalls().join(" | ");
            state.ResumeTiming();
        }
        rig.quitApp();
    }
    summarise(state, "fresh profile: exec → setup window", ms);
    state.counters["setup_docker_progress_cpu_percent"] = progress.percent;
    std::printf("setup window with Docker progress: %.2f %% of a core, %.0f wake-ups/s over 20 s (docker calls: %s)\n",
        progress.percent, progress.wakeupsPerSecond, qPrintable(dockerCalls.left(300)));
}
BENCHMARK(BM_FreshProfile)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// A returning user with peers that answer at once: first window, then "Ready"; then the footprint
// of waiting.
void BM_PreparedProfile(benchmark::State &state)
{
    skipWithoutDisplay(state);
    std::vector<double> ms, readyMs;
    double rss = -1, pss = -1, helpersRss = 0;
    int helpers = 0;
    CpuSample idle;
    FirstCall call;
    QStringList heavy;
    const int iterations = int(state.max_iterations);
    int run = 0;
    // One profile for every start: the key store's client in this process keeps its session with
    // the first keyring it met.
    EndToEndRig rig(rigPaths());
    startAsUsersDo(rig);
    QString why;
    if (!rig.prepareProfile(QStringLiteral("AIza-bench-key"), &why)) {
        state.SkipWithError(why.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        rig.clearAppLog();
        WindowWatcher watcher;
        state.ResumeTiming();
        if (!rig.startApp(&why)) {
            state.SkipWithError(why.toStdString().c_str());
            return;
        }
        unsigned long window = 0;
        const qint64 shown = watcher.waitForWindow(rig.appPid(), 30000, &window);
        if (!shown || !rig.waitUntilAppReady(60000)) {
            std::fputs(rig.diagnostics().toUtf8().constData(), stderr);
            state.SkipWithError("the program did not come up");
            return;
        }
        const qint64 ready = monotonicNs();
        // The program's own log of its start, beside the moments seen from outside, for people to
        // read where the time goes (wall-clock, as the log writes it).
        if (!qEnvironmentVariableIsEmpty("QUOVELL_BENCH_LOG_DIR")) {
            const auto wall = [&](qint64 ns) {
                return QDateTime::currentDateTime()
                    .addMSecs(-(monotonicNs() - ns) / 1000000)
                    .toString(QStringLiteral("HH:mm:ss.zzz"));
            };
            QFile out(qEnvironmentVariable("QUOVELL_BENCH_LOG_DIR") + QStringLiteral("/prepared-%1.log").arg(run));
            if (out.open(QIODevice::WriteOnly))
                out.write(QStringLiteral("exec %1\nfirst window %2\nready %3\n---\n%4")
                              .arg(wall(rig.appStartedAtNs()), wall(shown), wall(ready), rig.appLog())
                              .toUtf8());
        }
        ms.push_back(double(shown - rig.appStartedAtNs()) / 1e6);
        readyMs.push_back(double(ready - rig.appStartedAtNs()) / 1e6);
        state.SetIterationTime(ms.back() / 1e3);
        if (++run == iterations) {
            state.PauseTiming();
            waitUntil([] { return false; }, 10000);
            rss = procMegabytes(rig.appPid(), "status", "VmRSS");
            pss = procMegabytes(rig.appPid(), "smaps_rollup", "Pss");
            const QList<qint64> helperPids = helperProcesses(rig);
            helpers = int(helperPids.size());
            for (qint64 h : helperPids)
                helpersRss += std::max(0.0, procMegabytes(h, "status", "VmRSS"));
            heavy = mappedLibraries(rig.appPid(), {"WebEngine", "Qt6Quick", "Qt6Qml", "avcodec", "TextToSpeech", "ical"});
            watcher.close(window);
            waitUntil([&] { return !watcher.isViewable(window); }, 5000);
            waitUntil([] { return false; }, 2000);
            idle = sampleCpu(rig.appPid(), 60, helperProcesses(rig));
            state.ResumeTiming();
        }
        rig.quitApp();
    }
    // The first call in a start of its own, in which the program says when its main loop was held up
    // (its watch wakes it 100 times a second, so not in the starts above); 10 s after Ready, with the
    // engine as users get it.
    rig.setAppEnvironment(QStringLiteral("QUOVELL_MAIN_LOOP_WATCH"), QStringLiteral("1"));
    if (rig.startApp(&why) && rig.waitUntilAppReady(60000)) {
        waitUntil([] { return false; }, 10000);
        call = firstCall(rig);
    } else {
        std::fputs(rig.diagnostics().toUtf8().constData(), stderr);
    }
    rig.quitApp();
    summarise(state, "prepared profile: exec → first window", ms);
    summarise(state, "prepared profile: exec → Ready", readyMs);
    state.counters["rss_mb_10s_after_ready"] = rss;
    state.counters["idle_cpu_percent"] = idle.percent;
    state.counters["helper_processes_10s_after_ready"] = helpers;
    state.counters["first_call_longest_hold_up_ms"] = call.longestMs;
    std::printf("10 s after Ready: %.1f MB resident (%.1f MB proportional); heavy libraries mapped: %s\n", rss, pss,
        heavy.isEmpty() ? "none" : qPrintable(heavy.join(", ")));
    std::printf("10 s after Ready: %d helper process(es), %.1f MB resident together\n", helpers, helpersRss);
    std::printf("idle, main window hidden: %.2f %% of a core (helpers %.2f %%), %.1f wake-ups/s over 60 s\n",
        idle.percent, idle.helpersPercent, idle.wakeupsPerSecond);
    std::printf("first call (Calls tab, a call rung and answered): longest main-loop hold-up %d ms; from the answer "
                "on %d ms\n",
        call.longestMs, call.afterAnswerMs);
}
BENCHMARK(BM_PreparedProfile)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
