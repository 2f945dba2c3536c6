// The commands that read this device's records on the backend: history and calls.
#include "diagnostics/TerminalView.h"

#include "diagnostics/TerminalReplyFields.h"

#include "accounts/FirebaseAuthService.h"
#include "core/BearerAuthorization.h"
#include "core/Config.h"
#include "core/DeviceIdManager.h"
#include "core/Dispatch.h"
#include "core/GraphemeText.h"
#include "core/NetworkSession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
using F = TerminalReplyFields;
} // namespace

// With both -a and -n given, -a wins. The floor at 0 matters to the JSON listings, which pass the
// smaller of list size and limit to QList::mid, where a length of -1 means everything that is
// left; clamped, "-n -1" lists nothing.
qint64 TerminalView::listLimit(const ParsedFlags &flags, qint64 all)
{
    return flags.all ? all : std::max<qint64>(flags.limit, 0);
}

// Integer division drops the smaller unit instead of rounding: 125 gives "2m 5s", while 3725 gives
// 3725 / 3600 = 1 and 125 / 60 = 2, so "1h 2m" without the last 5 seconds. Hours do not roll over
// into days (90000 is "25h 0m"), and a negative value falls into the first branch, so -5 prints as
// "-5s".
QString TerminalView::formatDuration(qint64 s)
{
    if (s < 60)
        return QString::number(s) + "s";
    if (s < 3600)
        return QString::number(s / 60) + "m " + QString::number(s % 60) + "s";
    return QString::number(s / 3600) + "h " + QString::number((s % 3600) / 60) + "m";
}

// On false nothing has been sent and `done` will not run, so the caller has to print the failure
// itself. True means only that the request was handed on; its outcome arrives later through
// `done`.
bool TerminalView::fetchBackend(const QString &path, double timeout, std::function<void(const NetworkResult &)> done)
{
    const QUrl url = Config::join(Config::backendURL(), path);
    // The host is tested separately because a QUrl holding just a path, such as "/history/x",
    // still counts as valid.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    sendBackend(NetworkRequest::get(url, timeout), std::move(done));
    return true;
}

// The request is taken by value because the authorization is written into it here, just before
// sending.
void TerminalView::sendBackend(NetworkRequest request, std::function<void(const NetworkResult &)> done)
{
    const auto user = FirebaseAuthService::shared().currentUser();
    // A signed-out user passes no token at all rather than an empty one, and the request still
    // goes out.
    setBearerAuthorization(request, user ? std::optional<QString>(user->idToken) : std::nullopt);
    // QPointer turns null when the widget is destroyed, so a reply that outlives the terminal can
    // be noticed; capturing `this` would leave a dangling pointer.
    QPointer<TerminalView> weak(this);
    NetworkSession::shared().send(request, [weak, done = std::move(done)](const NetworkResult &result) {
        // The hop to the main thread comes before the pointer test because the widget lives and
        // dies there. Tested on another thread, it could be destroyed between the test and its
        // use.
        Dispatch::main([weak, done, result] {
            // This test is what allows the callbacks given to fetchBackend to use their own
            // QPointer without checking it again.
            if (!weak)
                return;
            done(result);
            // Scrolling here, after the reply is printed, spares each reply printer from doing it.
            weak->scrollToBottom();
        });
    });
}

// Works in two halves: this one prints the header and sends the request, and printHistoryReply
// prints the entries once the reply is in. Flags and limit are copied into the callback because
// these locals are gone by then.
void TerminalView::handleHistoryCommand(const QStringList &args)
{
    const ParsedFlags flags = parseFlags(args);
    const qint64 limit = listLimit(flags);
    QStringList tags;
    if (flags.verbose)
        tags << QStringLiteral(" [verbose]");
    if (flags.filter)
        tags << QStringLiteral(" [filter: ") + *flags.filter + u']';
    printSectionHeader(QStringLiteral("📜 "), QStringLiteral("VOICE COMMAND HISTORY"), tags);
    QPointer<TerminalView> weak(this);
    const bool sent = fetchBackend("/history/" + DeviceIdManager::shared().deviceId(), 15,
        [weak, flags, limit](const NetworkResult &r) { weak->printHistoryReply(r, flags, limit); });
    // No callback follows an unsent request, so this message is the command's whole result.
    if (!sent) {
        appendText(QStringLiteral("Invalid backend URL\n"), Theme::accentRed());
        return;
    }
    appendText(QStringLiteral("Fetching history from server...\n"), Theme::textMuted());
}

// Turns a reply into an object for the printers; on nullopt the reason is already on screen and
// the caller just returns. Errors that are only an HTTP status are let through, so an error body
// in JSON comes back as an ordinary object and the caller finds its list missing.
std::optional<QJsonObject> TerminalView::replyObject(const NetworkResult &result)
{
    if (result.error && !result.error->isHttpStatus()) {
        appendText(QStringLiteral("❌ Error: ") + result.error->description + u'\n', Theme::accentRed());
        return std::nullopt;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(result.response.body);
    // An empty body, broken JSON and a top-level array all end here, since the callers look their
    // lists up by key.
    if (!doc.isObject()) {
        appendText(QStringLiteral("❌ Invalid response from server\n"), Theme::accentRed());
        return std::nullopt;
    }
    return doc.object();
}

// Filters first and limits afterwards, so the count speaks of matches: with 30 entries, 12 of them
// matching, and a limit of 10, it prints "Found 12 entries (showing 10)".
void TerminalView::printHistoryReply(const NetworkResult &result, const ParsedFlags &flags, qint64 limit)
{
    const std::optional<QJsonObject> reply = replyObject(result);
    if (!reply)
        return;
    const auto items = F::objectArray(*reply, "history");
    // A reply without a usable list is told apart from an empty list, which goes on to the "No
    // history entries found" text below.
    if (!items) {
        appendText(QStringLiteral("No history data in response\n"), Theme::textMuted());
        return;
    }
    QList<QJsonObject> kept;
    // The filter is a case-insensitive substring of the mode, so "mail" keeps "Email". An entry
    // without a mode is dropped whenever a filter is set, and kept when none is.
    for (const QJsonObject &item : *items)
        if (!flags.filter || (F::text(item, "mode") && F::text(item, "mode")->contains(*flags.filter, Qt::CaseInsensitive)))
            kept << item;
    // Also reached when the filter matched nothing. It comes before the JSON branch, so an empty
    // result prints these hints even with the JSON flag.
    if (kept.isEmpty()) {
        appendText(QStringLiteral("No history entries found\n"), Theme::textMuted());
        appendText(QStringLiteral("💡 Use voice commands to build history\n"), Theme::textMuted());
        return;
    }
    const qint64 shown = std::min<qint64>(kept.size(), limit);
    // Branches off before the "Found" line so that the count is not mixed into the JSON; the JSON
    // flag also takes precedence over verbose.
    if (flags.json) {
        outputJSONList(kept.mid(0, shown));
        return;
    }
    appendText(QStringLiteral("\n📊 Found ") + QString::number(kept.size()) + QStringLiteral(" entries"),
        Theme::accentGreen());
    appendText(QStringLiteral(" (showing ") + QString::number(shown) + QStringLiteral(")\n\n"), Theme::textMuted());
    for (qint64 i = 0; i < shown; ++i) {
        const QJsonObject &e = kept[i];
        const QString mode = F::textOr(e, "mode", nullptr, QStringLiteral("unknown"));
        const QString input = F::textOr(e, "input", nullptr);
        const QString output = F::textOr(e, "output", nullptr);
        const QString app = F::textOr(e, "app_context", nullptr);
        const QString time = F::textOr(e, "timestamp", "created_at");
        if (!flags.verbose) {
            appendText(F::numbered(i + 1), Theme::accentYellow());
            // The mode fills a column of 8 visible characters, counted as graphemes so that an
            // emoji made of several code units counts once. "chat" gets 4 spaces; a 9-character
            // mode is cut to 8, and max keeps the padding at 0 instead of -1.
            appendText(u'[' + GraphemeText::prefix(mode, 8) + QString(std::max(0, 8 - GraphemeText::count(mode)), u' ')
                    + QStringLiteral("] "),
                Theme::accentPurple());
            appendText(F::cut(input, 50) + u'\n', Theme::textPrimary());
            continue;
        }
        appendText(QStringLiteral("┌─ Entry #") + QString::number(i + 1) + u' ', Theme::borderSubtle());
        appendText(u'[' + mode + u']', Theme::accentPurple());
        if (!app.isEmpty()) {
            appendText(QStringLiteral(" in "), Theme::textMuted());
            appendText(app, Theme::accentBlue());
        }
        appendText(QStringLiteral("\n"), Theme::textPrimary());
        // For an ISO timestamp, 19 characters end at the seconds: "2026-01-05T10:20:30.123Z"
        // becomes "2026-01-05T10:20:30".
        if (!time.isEmpty())
            appendText(QStringLiteral("│ 📅 ") + GraphemeText::prefix(time, 19) + u'\n', Theme::textMuted());
        if (!input.isEmpty()) {
            appendText(QStringLiteral("│ 🎤 Input:\n"), Theme::textMuted());
            appendText(QStringLiteral("│   ") + input + u'\n', Theme::textPrimary());
        }
        if (!output.isEmpty()) {
            appendText(QStringLiteral("│ 💬 Output:\n"), Theme::textMuted());
            // An output of 8 lines prints the first 5 and then "... (3 more lines)".
            const QStringList lines = output.split(u'\n');
            for (qsizetype l = 0; l < lines.size() && l < 5; ++l)
                appendText(QStringLiteral("│   ") + lines[l] + u'\n', Theme::textSecondary());
            if (lines.size() > 5)
                appendText(QStringLiteral("│   ... (") + QString::number(lines.size() - 5) + QStringLiteral(" more lines)\n"),
                    Theme::textMuted());
        }
        appendText(QStringLiteral("└") + QString(40, QChar(0x2500)) + QStringLiteral("\n\n"), Theme::borderSubtle());
    }
    // Compares the filtered count, so entries hidden by the filter alone do not bring up the hint.
    if (kept.size() > limit) {
        appendText(QStringLiteral("\n💡 Use '-a' or '--all' to show all entries\n"), Theme::textMuted());
        appendText(QStringLiteral("💡 Use '-v' for verbose output with full details\n"), Theme::textMuted());
    }
}

// Follows the same two steps as handleHistoryCommand, with printCallsReply as the second half.
void TerminalView::handleCallsCommand(const QStringList &args)
{
    const ParsedFlags flags = parseFlags(args);
    const qint64 limit = listLimit(flags);
    printSectionHeader(QStringLiteral("📞 "), QStringLiteral("CALL HISTORY"),
        flags.verbose ? QStringList{QStringLiteral(" [verbose]")} : QStringList{});
    QPointer<TerminalView> weak(this);
    const bool sent = fetchBackend("/calls/history/" + DeviceIdManager::shared().deviceId(), 15,
        [weak, flags, limit](const NetworkResult &r) { weak->printCallsReply(r, flags, limit); });
    if (!sent) {
        appendText(QStringLiteral("❌ Invalid backend URL\n"), Theme::accentRed());
        return;
    }
    appendText(QStringLiteral("Fetching call history...\n"), Theme::textMuted());
}

void TerminalView::printCallsReply(const NetworkResult &result, const ParsedFlags &flags, qint64 limit)
{
    const std::optional<QJsonObject> reply = replyObject(result);
    if (!reply)
        return;
    // A missing list is treated as an empty one here, so both lead to the "No calls recorded yet"
    // text.
    const QList<QJsonObject> calls = F::objectArray(*reply, "calls").value_or(QList<QJsonObject>{});
    if (calls.isEmpty()) {
        appendText(QStringLiteral("\nNo calls recorded yet\n"), Theme::textMuted());
        appendText(QStringLiteral("💡 Make calls using the Calls tab\n"), Theme::textMuted());
        return;
    }
    const qint64 shown = std::min<qint64>(calls.size(), limit);
    if (flags.json) {
        outputJSONList(calls.mid(0, shown));
        return;
    }
    appendText(QStringLiteral("\n📊 Found ") + QString::number(calls.size()) + QStringLiteral(" calls"), Theme::accentGreen());
    appendText(QStringLiteral(" (showing ") + QString::number(shown) + QStringLiteral(")\n\n"), Theme::textMuted());
    for (qint64 i = 0; i < shown; ++i) {
        const QJsonObject &c = calls[i];
        const QString caller = F::textOr(c, "caller_name", "caller", QStringLiteral("Unknown"));
        const QJsonValue d = c.value(QLatin1String("duration"));
        // Anything but a JSON number, a numeric string included, counts as 0 seconds.
        const double seconds = d.isDouble() ? d.toDouble() : 0;
        // JSON numbers arrive as doubles, and converting one that does not fit qint64 is undefined
        // behaviour. Only finite whole values below 9.0e15 are converted, a range in which doubles
        // hold integers exactly; the rest become 0. So 65.0 prints "1m 5s" and 65.5 prints "0s".
        const qint64 duration = std::isfinite(seconds) && std::trunc(seconds) == seconds
                && std::abs(seconds) < 9.0e15 ? qint64(seconds) : 0;
        const QString status = F::textOr(c, "status", nullptr);
        const QString date = F::textOr(c, "created_at", "timestamp");
        const QString transcript = F::textOr(c, "transcript", nullptr);
        const QString summary = F::textOr(c, "summary", nullptr);
        if (!flags.verbose) {
            appendText(F::numbered(i + 1), Theme::accentYellow());
            // leftJustified pads but does not shorten by default, so left(20) is needed to keep a
            // long name inside the column.
            appendText(caller.left(20).leftJustified(20, u' ') + u' ', Theme::accentGreen());
            appendText(formatDuration(duration) + u' ', Theme::textMuted());
            // The comparison is exact and case-sensitive; an empty or unlisted status takes the
            // yellow.
            const QColor colour = status == u"completed" ? Theme::accentGreen()
                : status == u"missed"                    ? Theme::accentRed()
                                                         : Theme::accentYellow();
            appendText(u'[' + status + QStringLiteral("]\n"), colour);
            continue;
        }
        appendText(QStringLiteral("┌─ Call #") + QString::number(i + 1) + u' ', Theme::borderSubtle());
        appendText(u'[' + status + QStringLiteral("]\n"), Theme::accentPurple());
        appendText(QStringLiteral("│ 👤 "), Theme::borderSubtle());
        appendText(caller + u'\n', Theme::accentGreen());
        if (!date.isEmpty())
            appendText(QStringLiteral("│ 📅 ") + GraphemeText::prefix(date, 19) + u'\n', Theme::textMuted());
        appendText(QStringLiteral("│ ⏱️  Duration: "), Theme::borderSubtle());
        appendText(formatDuration(duration) + u'\n', Theme::textSecondary());
        if (!summary.isEmpty()) {
            appendText(QStringLiteral("│ 📋 Summary:\n"), Theme::borderSubtle());
            // At most three summary lines are printed, with no mark for those left out.
            const QStringList lines = summary.split(u'\n');
            for (qsizetype l = 0; l < lines.size() && l < 3; ++l)
                appendText(QStringLiteral("│   ") + lines[l] + u'\n', Theme::textSecondary());
        }
        if (!transcript.isEmpty()) {
            appendText(QStringLiteral("│ 🎤 Transcript:\n"), Theme::borderSubtle());
            const QStringList lines = transcript.split(u'\n');
            // Limited both ways: five lines at most, each cut to 60 characters, with "... (more)"
            // when further lines exist.
            for (qsizetype l = 0; l < lines.size() && l < 5; ++l)
                appendText(QStringLiteral("│   ") + F::cut(lines[l], 60) + u'\n', Theme::textMuted());
            if (lines.size() > 5)
                appendText(QStringLiteral("│   ... (more)\n"), Theme::textMuted());
        }
        appendText(QStringLiteral("└") + QString(40, QChar(0x2500)) + QStringLiteral("\n\n"), Theme::borderSubtle());
    }
    // The limit cannot be negative here, so this is true exactly when some calls were not printed.
    if (calls.size() > limit)
        appendText(QStringLiteral("\n💡 Use '-a' to show all, '-v' for transcripts\n"), Theme::textMuted());
}
