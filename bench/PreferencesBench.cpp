// The Preferences page: building the whole page offscreen (aim: under 100 ms), and measuring a
// folder of 10,000 files off the main thread, as the storage rows do.
#include "accounts/PreferencesStorage.h"
#include "accounts/PreferencesView.h"
#include "core/Dispatch.h"
#include "core/NetworkSession.h"
#include "core/UserDefaults.h"
#include "support/FakeAudioDevices.h"
#include "support/FakeKeyStore.h"
#include "support/FakePermissions.h"
#include "support/FakeSpeechSynthesizer.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>

namespace {

// Two timings run one after the other from a main that sets up an offscreen application. The page
// timing builds, sizes and paints a new view on each pass, over fakes that outlive all the passes,
// and handles the events still queued off the clock. The folder timing writes its files once, then
// times the trip through Dispatch to the size calculation and back.
void BM_BuildPreferencesPage(benchmark::State &state)
{
    UserDefaults defaults;
    FakeAudioDevices devices;
    FakePermissions permissions;
    FakeSpeechSynthesizer::Recorder speech;
    FakeKeyStore keyStore;
    QStringList voices;
    for (int i = 0; i < 12; ++i)
        voices << QString("voice %1").arg(i);
    speech.setVoiceNames(voices);
    qputenv("QUOVELL_BACKEND_URL", "http://127.0.0.1:9");
    for (auto _ : state) {
        PreferencesView view(defaults, NetworkSession::shared());
        view.resize(900, 700);
        view.grab(); // laid out and painted once
        state.PauseTiming();
        QCoreApplication::processEvents();
        // The view is destroyed at the end of the pass, so its teardown is timed too.
        state.ResumeTiming();
    }
    Dispatch::waitForWaitingWork(5000);
}

void BM_MeasureTenThousandFiles(benchmark::State &state)
{
    QTemporaryDir dir;
    for (int d = 0; d < 100; ++d) {
        const QString folder = dir.path() + QString("/f%1").arg(d);
        QDir().mkpath(folder);
        for (int f = 0; f < 100; ++f) {
            QFile file(folder + QString("/%1.json").arg(f));
            file.open(QIODevice::WriteOnly);
            // Each folder holds files of 100 to 199 bytes, 14,950 in all, so the tree adds up to
            // 1,495,000 bytes.
            file.write(QByteArray(100 + f, 'x'));
        }
    }
    for (auto _ : state) {
        std::atomic<qint64> size{-1};
        Dispatch::waiting([&] { size = PreferencesStorage::calculateDirectorySize(dir.path()); });
        // The task refers to this pass's size, so the pass must not end before it has run.
        Dispatch::waitForWaitingWork();
        benchmark::DoNotOptimize(size.load());
    }
}

} // namespace

BENCHMARK(BM_BuildPreferencesPage)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_MeasureTenThousandFiles)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    // Qt picks its platform when the application is constructed, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
