// The first call page of a run: from asking for it to the page shown (loaded in its window), and
// the longest time the main loop was held up meanwhile; once with the web engine cold and once
// after the program's start of the engine ahead of a call (whose own longest hold-up, while nothing
// else waits, is printed beside). Each way runs in a fresh process: the engine starts once per process.
//   bench_CallPageBench [--rounds N]
#include "app/WebEngineWarmup.h"
#include "calls/VideoCallPage.h"
#include "platform/WebViewFactory.h"
#include "support/StubVideoSdk.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdio>

namespace {

// Lateness of a 5 ms timer: how long the main loop could not run it.
class LoopWatch {
public:
    LoopWatch()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_longest = std::max(m_longest, now - m_last - 5);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    void reset()
    {
        m_longest = 0;
        m_last = m_clock.elapsed();
    }
    // Includes a hold-up still going on.
    qint64 longest() const { return std::max(m_longest, m_clock.elapsed() - m_last - 5); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

int runOnce(bool warm)
{
    StubVideoSdk sdk;
    sdk.installInFactory();
    LoopWatch watch;
    qint64 warmHoldUp = -1;
    WebEngineWarmup warmup;
    if (warm) {
        warmup.schedule();
        if (!waitFor([&] { return warmup.isWarming(); }, 60000) || !waitFor([&] { return !warmup.isWarming(); }, 120000)) {
            std::printf("warm-up did not finish\n");
            return 1;
        }
        warmHoldUp = watch.longest();
        waitFor([] { return false; }, 1000);
    }
    watch.reset();
    QElapsedTimer clock;
    clock.start();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    WebView::Options options;
    options.allowMediaCapture = true;
    std::unique_ptr<WebView> view = WebViewFactory::create(options);
    layout->addWidget(view->widget());
    window.resize(900, 600);
    window.show();
    bool finished = false;
    bool ok = false;
    QObject::connect(view.get(), &WebView::loadFinished, [&](bool success) {
        finished = true;
        ok = success;
    });
    view->loadHtml(VideoCallPage::createVideoHTML("tok", "bench-room", false), VideoCallPage::baseURL);
    waitFor([&] { return finished; }, 120000);
    const qint64 shown = clock.elapsed();
    std::printf("%s: first call page -> page shown %lld ms (%s), longest main-loop hold-up %lld ms",
        warm ? "warm" : "cold", static_cast<long long>(shown), ok ? "loaded" : "not loaded",
        static_cast<long long>(watch.longest()));
    if (warm)
        std::printf("; the engine's start ahead of it held it up %lld ms", static_cast<long long>(warmHoldUp));
    std::printf("\n");
    std::fflush(stdout);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int mode = int(args.indexOf(QStringLiteral("--page")));
    if (mode > 0 && mode + 1 < args.size())
        return runOnce(args.at(mode + 1) == QLatin1String("warm"));

    const int roundsAt = int(args.indexOf(QStringLiteral("--rounds")));
    const int rounds = roundsAt > 0 && roundsAt + 1 < args.size() ? std::max(1, args.at(roundsAt + 1).toInt()) : 3;
    int failures = 0;
    for (int i = 0; i < rounds; ++i) {
        for (const char *way : {"cold", "warm"}) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(app.applicationFilePath(), {QStringLiteral("--page"), QString::fromLatin1(way)});
            child.waitForFinished(-1);
            failures += child.exitCode() != 0;
        }
    }
    return failures == 0 ? 0 : 1;
}
