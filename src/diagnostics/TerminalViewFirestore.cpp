// The firestore command: the backend's store as this device sees it (status, a read check, counts).
#include "diagnostics/TerminalView.h"

#include "core/DeviceIdManager.h"
#include "core/NetworkSession.h"
#include "research/ResearchService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <algorithm>
#include <memory>

// Answers the firestore command entirely through HTTP reads from the backend; the store itself is
// not opened from here. The first positional word picks a status check, a read of this device's
// history, or document counts, and without one the status is shown. Each request goes through
// fetchBackend, which runs callbacks on the main thread and only while the terminal exists, so
// they use their QPointer unchecked. When fetchBackend returns false no callback follows, and the
// sender reports the failure itself. The counts need four replies, which are gathered in one
// shared record and printed together after the last.
void TerminalView::handleFirestoreCommand(const QStringList &args)
{
    const ParsedFlags flags = parseFlags(args);
    // Matched exactly and case-sensitively, so "Status" is an unknown subcommand; words after the
    // first are ignored.
    const QString sub = flags.positionalArgs.isEmpty() ? QStringLiteral("status") : flags.positionalArgs.first();
    appendText(QStringLiteral("\n🔥 "), Theme::accentCyan());
    appendText(QStringLiteral("FIRESTORE\n"), Theme::accentCyan());
    printSectionRule();
    if (sub == u"status") {
        checkFirestoreStatus();
    } else if (sub == u"sync") {
        appendText(QStringLiteral("Syncing with Firestore...\n"), Theme::accentYellow());
        syncFirestore();
    } else if (sub == u"stats") {
        fetchFirestoreStats();
    } else {
        appendText(QStringLiteral("Unknown subcommand: ") + sub + u'\n', Theme::accentRed());
        appendText(QStringLiteral("Available: status, sync, stats\n"), Theme::textMuted());
    }
}

// Judges by the backend's /health answer alone, and only a 200 counts as connected; another
// success code such as 204 does not.
void TerminalView::checkFirestoreStatus()
{
    appendText(QStringLiteral("\nChecking Firestore connection...\n"), Theme::textMuted());
    QPointer<TerminalView> weak(this);
    const bool sent = fetchBackend(QStringLiteral("/health"), NetworkRequest::defaultTimeout, [weak](const NetworkResult &r) {
        if (r.ok() && r.response.statusCode == 200) {
            weak->appendText(QStringLiteral("  ✅ Firestore: Connected\n"), Theme::accentGreen());
            return;
        }
        weak->appendText(QStringLiteral("  ❌ Firestore: Not connected\n"), Theme::accentRed());
        // Only a transport failure adds its description; a plain HTTP error status leaves just the
        // line above.
        if (r.error && !r.error->isHttpStatus())
            weak->appendText(QStringLiteral("     ") + r.error->description + u'\n', Theme::textMuted());
    });
    if (!sent)
        appendText(QStringLiteral("  ❌ Firestore: Not connected\n"), Theme::accentRed());
}

// The request is a GET of this device's history. The reply is only checked for its shape, and
// nothing from it is kept.
void TerminalView::syncFirestore()
{
    QPointer<TerminalView> weak(this);
    const bool sent = fetchBackend("/history/" + DeviceIdManager::shared().deviceId(), NetworkRequest::defaultTimeout,
        [weak](const NetworkResult &r) {
            // Only a successful read of the history counts as a sync.
            const QJsonDocument doc = QJsonDocument::fromJson(r.response.body);
            // An empty history array passes. A missing key yields an undefined value, for which
            // isArray is false, so it fails like a wrong type.
            if (r.ok() && doc.isObject() && doc.object().value(QLatin1String("history")).isArray()) {
                weak->appendText(QStringLiteral("  ✅ Sync complete\n"), Theme::accentGreen());
                return;
            }
            weak->appendText(QStringLiteral("  ❌ Sync failed\n"), Theme::accentRed());
            // The detail line takes one of three forms: the transport's description, a bare status
            // such as "HTTP 404", or "HTTP 200: no history in the reply" when the request worked
            // but the body did not fit.
            if (r.error && !r.error->isHttpStatus())
                weak->appendText(QStringLiteral("     ") + r.error->description + u'\n', Theme::textMuted());
            else
                weak->appendText(QStringLiteral("     HTTP ") + QString::number(r.response.statusCode)
                        + (r.ok() ? QStringLiteral(": no history in the reply\n") : QStringLiteral("\n")),
                    Theme::textMuted());
        });
    if (!sent)
        appendText(QStringLiteral("  ❌ Sync failed\n"), Theme::accentRed());
}

namespace {
// Why a list's reply gave no count: the transport's failure, the status, or what the body lacked.
QString unreadReason(const NetworkResult &r, const QString &key)
{
    // Tested first because a transport failure brings no meaningful HTTP status to report.
    if (r.error && !r.error->isHttpStatus())
        return r.error->description;
    if (!r.ok())
        return QStringLiteral("HTTP ") + QString::number(r.response.statusCode);
    // Reached only when the request itself succeeded, so the fault lies in the body, for example
    // "no notes list in the reply".
    return QStringLiteral("no %1 list in the reply").arg(key);
}
} // namespace

// Sends one request per list without waiting in between. Each outcome, good or bad, is recorded in
// the shared Run and followed by one call to `finish`, and the call that brings the counter to 0
// prints the table.
void TerminalView::fetchFirestoreStats()
{
    appendText(QStringLiteral("\nFetching collection statistics...\n"), Theme::textMuted());
    // Held by shared_ptr because the callbacks run after this function has returned; the last of
    // them to go frees it. It needs no lock, since sendBackend delivers the replies on the main
    // thread.
    struct Run {
        QList<QPair<QString, qint64>> rows;
        QStringList unread; // lists that could not be read, with why
        // Must equal the number of entries in `lists` below: too high and the table is never
        // printed, too low and it is printed before the last replies are in.
        int pending = 4;
    };
    auto run = std::make_shared<Run>();
    QPointer<TerminalView> weak(this);
    const QString id = DeviceIdManager::shared().deviceId();
    const auto finish = [weak, run, id] {
        // The decrement stands first so that each call counts. With four lists the first three
        // calls leave 3, 2 and 1 and return; the fourth reaches 0 and prints.
        if (--run->pending > 0 || !weak)
            return;
        // Replies can arrive in any order, so sorting by name keeps the table the same from run to
        // run: Calls, History, Notes, Research Sessions.
        std::stable_sort(run->rows.begin(), run->rows.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        run->unread.sort();
        const QString rule = QString(41, QChar(0x2500)) + u'\n';
        weak->appendText(QStringLiteral("\n📊 Collection Statistics\n"), Theme::accentOrange());
        weak->appendText(rule, Theme::borderSubtle());
        // No list read: there is nothing to count, and a total of 0 would say there is nothing stored.
        if (run->rows.isEmpty()) {
            weak->appendText(QStringLiteral("  ❌ The lists could not be read\n"), Theme::accentRed());
            for (const QString &line : std::as_const(run->unread))
                weak->appendText(QStringLiteral("     ") + line + u'\n', Theme::textMuted());
            weak->appendText(QStringLiteral("\n  User ID: "), Theme::textMuted());
            weak->appendText(id.left(16) + QStringLiteral("...\n"), Theme::textSecondary());
            return;
        }
        // Sums only the lists that were read: Calls 3 and History 12 with Notes unread gives 15,
        // and Notes is named in the warning below.
        qint64 total = 0;
        for (const auto &[name, count] : run->rows) {
            weak->appendText(QStringLiteral("  ") + name.leftJustified(20, u' ', true), Theme::textMuted());
            weak->appendText(QString::number(count) + QStringLiteral(" documents\n"), Theme::accentGreen());
            total += count;
        }
        weak->appendText(rule, Theme::borderSubtle());
        weak->appendText(QStringLiteral("  Total                 "), Theme::textMuted());
        weak->appendText(QString::number(total) + QStringLiteral(" documents\n"), Theme::accentGreen());
        if (!run->unread.isEmpty()) {
            weak->appendText(QStringLiteral("  ⚠️ Not counted, could not be read:\n"), Theme::accentYellow());
            for (const QString &line : std::as_const(run->unread))
                weak->appendText(QStringLiteral("     ") + line + u'\n', Theme::textMuted());
        }
        weak->appendText(QStringLiteral("\n  User ID: "), Theme::textMuted());
        weak->appendText(id.left(16) + QStringLiteral("...\n"), Theme::textSecondary());
    };
    // Each row gives the path to read, the key of the array in its reply and the name to print. A
    // new row also needs `pending` raised by one.
    const struct {
        QString path;
        const char *key;
        QString name;
    } lists[] = {
        {"/history/" + id, "history", QStringLiteral("History")},
        {"/notes/" + id, "notes", QStringLiteral("Notes")},
        // Research sessions are saved under the research identity, as the Research tab lists them.
        {"/research/history/" + QString::fromLatin1(QUrl::toPercentEncoding(ResearchService::researchIdentity())),
            "sessions", QStringLiteral("Research Sessions")},
        {"/calls/history/" + id, "calls", QStringLiteral("Calls")},
    };
    for (const auto &list : lists) {
        // Name and key are copied into the callback because `lists` is gone when the reply comes.
        // QLatin1String stores only a pointer, which stays valid because the keys are string
        // literals.
        const QString name = list.name;
        const QLatin1String key(list.key);
        const bool sent = fetchBackend(list.path, NetworkRequest::defaultTimeout, [run, name, key, finish](const NetworkResult &r) {
            // The count is the length of the array in this reply, so it covers what the backend
            // chose to send.
            const QJsonDocument doc = QJsonDocument::fromJson(r.response.body);
            if (r.ok() && doc.isObject() && doc.object().value(key).isArray())
                run->rows.append({name, doc.object().value(key).toArray().size()});
            else
                run->unread << name + QStringLiteral(": ") + unreadReason(r, QString(key));
            finish();
        });
        // An unsent request gets no callback, so it is recorded and counted off here; otherwise
        // `pending` would never reach 0. If none can be sent, the fourth pass prints the failure
        // text at once.
        if (!sent) {
            run->unread << name + QStringLiteral(": no backend address");
            finish();
        }
    }
}
