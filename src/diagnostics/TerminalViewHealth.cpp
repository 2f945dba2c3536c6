// The health command: the services probed one after another, each for at most five seconds.
#include "diagnostics/TerminalView.h"

#include "core/Config.h"
#include "core/Dispatch.h"
#include "core/GraphemeText.h"
#include "core/NetworkSession.h"
#include "core/Scheduler.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QStringDecoder>

#include <memory>

namespace {

// Probes a list of service addresses one after another and prints a verdict for each. The command
// handler fills a shared run and calls checkNext with index 0; checkNext prints the heading and
// sends the request, and its conclude callback prints the result, then calls checkNext for the
// following index. Past the last index, finish prints the footer. Pending callbacks hold the run
// by shared pointer, so it outlives the handler, which returns without waiting for replies.
struct HealthCheck {
    QString section;
    QString name;
    QString url;
};

// One run of the command: its list, the last heading printed and the terminal it prints into.
struct HealthRun {
    QList<HealthCheck> checks;
    QString lastHeading;
    TerminalView::ParsedFlags flags;
    // A QPointer turns null when the view is destroyed, which can happen while a probe is pending;
    // the printing steps test it before use.
    QPointer<TerminalView> terminal;
};

using Theme = TerminalView::Theme;

void checkNext(const std::shared_ptr<HealthRun> &run, qsizetype index);

// Compares with the last printed heading only, so checks of one section must stand next to each
// other in the list. Backend API and Python Agent share a section, and the second call returns
// early.
void printHeading(const std::shared_ptr<HealthRun> &run, const QString &section)
{
    if (!run->terminal || section == run->lastHeading)
        return;
    run->lastHeading = section;
    run->terminal->appendText(u'\n' + section + u'\n', Theme::accentOrange());
}

void printResult(const std::shared_ptr<HealthRun> &run, const HealthCheck &check, const NetworkResult &result,
    qint64 latency, bool timedOut)
{
    TerminalView *t = run->terminal;
    if (!t)
        return;
    const bool verbose = run->flags.verbose;
    // Only status 200 counts as healthy. A 204 without an error, or an error for which
    // isHttpStatus is true, falls to the last branch and prints as unknown.
    if (!timedOut && result.ok() && result.response.statusCode == 200) {
        t->appendText(QStringLiteral("  ✅ ") + check.name + QStringLiteral(": "), Theme::accentGreen());
        t->appendText(QStringLiteral("Healthy"), Theme::textSecondary());
        if (!verbose) {
            t->appendText(QStringLiteral("\n"), Theme::textPrimary());
        } else {
            t->appendText(QStringLiteral(" (") + QString::number(latency) + QStringLiteral("ms)\n"), Theme::textMuted());
            t->appendText(QStringLiteral("     URL: ") + check.url + u'\n', Theme::textMuted());
            QStringDecoder utf8(QStringDecoder::Utf8);
            // Assigning to a QString is what runs the decoding, and it has to happen before
            // hasError is asked. A body that is not valid UTF-8 loses its Response row and nothing
            // else.
            QString body = utf8(result.response.body);
            if (!utf8.hasError()) {
                body.replace(u'\n', u' ');
                // Counted in graphemes: 50 pass whole, 51 become the first 50 and three dots.
                if (GraphemeText::count(body) > 50)
                    body = GraphemeText::prefix(body, 50) + QStringLiteral("...");
                t->appendText(QStringLiteral("     Response: ") + body + u'\n', Theme::textMuted());
            }
        }
    } else if (timedOut || (result.error && !result.error->isHttpStatus())) {
        const QString description = timedOut ? QStringLiteral("The request timed out.") : result.error->description;
        t->appendText(QStringLiteral("  ❌ ") + check.name + QStringLiteral(": "), Theme::accentRed());
        if (!verbose) {
            t->appendText(GraphemeText::prefix(description, 30) + u'\n', Theme::textMuted());
        } else {
            t->appendText(QStringLiteral("Failed\n"), Theme::textMuted());
            t->appendText(QStringLiteral("     Error: ") + description + u'\n', Theme::textMuted());
            t->appendText(QStringLiteral("     URL: ") + check.url + u'\n', Theme::textMuted());
        }
    } else {
        t->appendText(QStringLiteral("  ⚠️ ") + check.name + QStringLiteral(": "), Theme::accentYellow());
        t->appendText(QStringLiteral("Unknown status\n"), Theme::textMuted());
    }
    t->scrollToBottom();
}

void finish(const std::shared_ptr<HealthRun> &run)
{
    // The view may go away during the delay, so it is tested inside the callback and not before
    // scheduling.
    Scheduler::shared().after(0.5, [run] {
        if (!run->terminal)
            return;
        run->terminal->appendText(u'\n' + QString(53, QChar(0x2500)) + u'\n', Theme::borderSubtle());
        run->terminal->appendText(QStringLiteral("Health check complete.\n"), Theme::textMuted());
        run->terminal->scrollToBottom();
    });
}

void checkNext(const std::shared_ptr<HealthRun> &run, qsizetype index)
{
    // Ends the chain: with three checks, index 3 lands here.
    if (index >= run->checks.size()) {
        finish(run);
        return;
    }
    const HealthCheck check = run->checks.at(index);
    Dispatch::main([run, section = check.section] { printHeading(run, section); });
    const QUrl url(check.url, QUrl::StrictMode);
    // QUrl accepts a relative address such as /health as valid, so scheme and host are tested
    // separately.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        Dispatch::main([run, name = check.name] {
            if (!run->terminal)
                return;
            run->terminal->appendText(QStringLiteral("  ❌ ") + name + QStringLiteral(": Invalid URL\n"), Theme::accentRed());
            run->terminal->scrollToBottom();
        });
        checkNext(run, index + 1);
        return;
    }
    // Whichever comes first, the reply or the five seconds on the application's clock, decides.
    auto decided = std::make_shared<bool>(false);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    // Both callbacks hold copies of this lambda, so the flag and the clock sit behind shared
    // pointers. With a flag of its own, each copy would print a result and start the next check.
    const auto conclude = [run, check, index, decided, started](const NetworkResult &result, bool timedOut) {
        if (*decided)
            return;
        *decided = true;
        printResult(run, check, result, started->elapsed(), timedOut);
        checkNext(run, index + 1);
    };
    // Nothing cancels this callback after a reply; it still fires and then stops at the decided
    // flag.
    Scheduler::shared().after(TerminalView::healthProbeTimeout, [conclude] { conclude(NetworkResult{}, true); });
    NetworkRequest request = NetworkRequest::get(url, TerminalView::healthProbeTimeout);
    request.maxReplyBytes = 256 * 1024;
    NetworkSession::shared().send(request, [conclude](const NetworkResult &result) {
        // The result is copied into the posted lambda, which may run after the reference is gone.
        Dispatch::main([conclude, result] { conclude(result, false); });
    });
}

} // namespace

void TerminalView::handleHealthCommand(const QStringList &args)
{
    auto run = std::make_shared<HealthRun>();
    run->flags = parseFlags(args);
    run->terminal = this;
    printSectionHeader(QStringLiteral("🏥 "), QStringLiteral("HEALTH CHECK"),
        run->flags.verbose ? QStringList{QStringLiteral(" [verbose]")} : QStringList{});
    appendText(QStringLiteral("\nChecking services...\n"), Theme::textMuted());
    run->checks = {
        {QStringLiteral("🔌 Core Services"), QStringLiteral("Backend API"),
            Config::join(Config::backendURL(), QStringLiteral("/health")).toString()},
        {QStringLiteral("🔌 Core Services"), QStringLiteral("Python Agent"),
            Config::join(Config::agentURL(), QStringLiteral("/health")).toString()},
        {QStringLiteral("🎤 Speech Services"), QStringLiteral("Docker ASR"),
            Config::join(Config::asrURL(), QStringLiteral("/")).toString()},
    };
    // The extra check requests the root path of the same backend address that the first check
    // uses.
    if (run->flags.all || run->flags.verbose)
        run->checks.append({QStringLiteral("☁️ Cloud Services"), QStringLiteral("Firestore"),
            Config::join(Config::backendURL(), QStringLiteral("/")).toString()});
    checkNext(run, 0);
}
