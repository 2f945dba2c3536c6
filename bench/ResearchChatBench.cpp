// Rebuilding the research conversation: renderChat for a reopened session of 200 messages (199
// questions of one to three lines and the saved answer with its sources), offscreen. Bound: 200 ms.
#include "research/ResearchView.h"
#include "support/FakeBackend.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QStringList>

namespace {
ResearchSession longSession()
{
    QStringList questions;
    for (int i = 0; i < 199; ++i)
        questions << QStringLiteral("Question %1: %2").arg(i).arg(QString(20 + (i % 3) * 60, QLatin1Char('w')).replace(
                         QLatin1String("wwwww"), QLatin1String("word ")));
    ResearchSession s;
    s.id = QStringLiteral("BENCH");
    s.query = questions.join(QStringLiteral(" \u2192 "));
    s.summary = QString(1200, QLatin1Char('s')).replace(QLatin1String("sssss"), QLatin1String("text "));
    for (int i = 0; i < 7; ++i)
        s.sources << ResearchSession::ResearchSource{QStringLiteral("Source %1").arg(i),
                                                     QStringLiteral("https://www.example%1.org/a").arg(i), QString()};
    return s;
}

void BM_RenderChat200(benchmark::State &state)
{
    FakeBackend backend; // the page's history load goes to loopback
    ResearchView view;
    view.resize(1100, 760);
    view.show();
    view.loadSession(longSession());
    if (view.conversationMessages().size() != 200)
        state.SkipWithError("conversation is not 200 messages");
    for (auto _ : state) {
        view.renderChat();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_RenderChat200)->Unit(benchmark::kMillisecond)->Iterations(20);
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
