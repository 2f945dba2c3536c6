// The research command: the research sessions saved for the research identity, listed, one in
// detail, or summed up.
#include "diagnostics/TerminalView.h"

#include "diagnostics/TerminalReplyFields.h"

#include "core/GraphemeText.h"
#include "core/NetworkSession.h"
#include "research/ResearchService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <algorithm>

namespace {
using F = TerminalReplyFields;

// The list of the signed-in account (else of this device), as the Research tab saves it.
std::optional<NetworkRequest> historyRequest(double timeout)
{
    // Two cases give no request: an empty identity and a service that cannot build one. The
    // callers cannot tell them apart and print the same message for both.
    const QString identity = ResearchService::researchIdentity();
    if (identity.isEmpty())
        return std::nullopt;
    std::optional<NetworkRequest> request = ResearchService::historyRequest(identity);
    // The timeout is set only on a request that exists; the list asks for 15, while the detail and
    // the statistics pass the default timeout.
    if (request)
        request->timeout = timeout;
    return request;
}

// The sessions of a reply body; none when the body is not an object with a "sessions" array of objects.
std::optional<QList<QJsonObject>> sessionsOf(const QByteArray &body)
{
    // Text that does not parse yields a null document, which is not an object, so broken JSON and
    // a wrong top-level type both end in the nullopt below.
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return std::nullopt;
    return F::objectArray(doc.object(), "sessions");
}

// Number of elements of "sources", whatever they are.
qsizetype sourceCount(const QJsonObject &session)
{
    // A missing key gives an undefined value, which is not an array, so a session without sources
    // counts as 0 instead of failing.
    const QJsonValue v = session.value(QLatin1String("sources"));
    return v.isArray() ? v.toArray().size() : 0;
}

// True only for an error that carries no HTTP status. A reply with an error status is therefore
// not stopped here; the callers go on to its body, and sessionsOf decides whether it holds a
// usable list.
bool failedTransport(const NetworkResult &r)
{
    return r.error && !r.error->isHttpStatus();
}
} // namespace

// Picks the action from the first positional argument, with the list as default when there is
// none. A word that is not list, show or stats is taken as a session id, so "research abc" does
// the same as "research show abc". A new subcommand must be tested before that last branch, or it
// would be looked up as an id.
void TerminalView::handleResearchCommand(const QStringList &args)
{
    const ParsedFlags flags = parseFlags(args);
    printSectionHeader(QStringLiteral("🔬 "), QStringLiteral("DEEP RESEARCH"),
        flags.verbose ? QStringList{QStringLiteral(" [verbose]")} : QStringList{});
    const QString first = flags.positionalArgs.isEmpty() ? QStringLiteral("list") : flags.positionalArgs.first();
    // Subcommands are words of the language; an id keeps its case.
    const QString subcommand = first.toLower();
    if (subcommand == u"list") {
        fetchResearchSessions(flags);
    } else if (subcommand == u"show") {
        // "show" is itself the first positional argument, so an id is present only from a count of
        // two.
        if (flags.positionalArgs.size() < 2) {
            appendText(QStringLiteral("Usage: research show <id>\n"), Theme::accentYellow());
            return;
        }
        fetchResearchSession(flags.positionalArgs.at(1), flags.verbose);
    } else if (subcommand == u"stats") {
        fetchResearchStats();
    } else {
        // Passes the word as it was typed, not the lower-cased copy, because the id search is
        // case-sensitive.
        fetchResearchSession(first, flags.verbose);
    }
}

// Sends the request and returns; the listing is printed later by printResearchList, when the reply
// arrives.
void TerminalView::fetchResearchSessions(const ParsedFlags &flags)
{
    const std::optional<NetworkRequest> request = historyRequest(15);
    if (!request) {
        appendText(QStringLiteral("❌ Invalid backend URL\n"), Theme::accentRed());
        return;
    }
    appendText(QStringLiteral("Fetching research sessions...\n"), Theme::textMuted());
    // The limit is worked out before sending and captured by value together with the flags, so the
    // reply is printed by the options of the command that asked for it.
    const qint64 limit = listLimit(flags, 50);
    QPointer<TerminalView> weak(this);
    sendBackend(*request, [weak, flags, limit](const NetworkResult &r) { weak->printResearchList(r, flags, limit); });
}

// Turns the reply into JSON, a compact list or framed blocks. The limit applies to all three
// forms, and the sessions keep the order of the reply.
void TerminalView::printResearchList(const NetworkResult &result, const ParsedFlags &flags, qint64 limit)
{
    // A reply that fails this check ends the listing before the body is searched for sessions.
    if (!replyObject(result))
        return;
    // A body without a usable list is treated as an empty one, so both lead to the message below.
    // The detail and the statistics keep the two cases apart.
    const QList<QJsonObject> sessions = sessionsOf(result.response.body).value_or(QList<QJsonObject>{});
    if (sessions.isEmpty()) {
        appendText(QStringLiteral("\nNo research sessions found\n"), Theme::textMuted());
        appendText(QStringLiteral("💡 Use Deep Research tab to create sessions\n"), Theme::textMuted());
        return;
    }
    // The smaller of the two numbers bounds both the slice and the loop, so sessions.at(i) cannot
    // run past the end.
    const qint64 shown = std::min<qint64>(sessions.size(), limit);
    if (flags.json) {
        outputJSONList(sessions.mid(0, shown));
        return;
    }
    // The first number is the full count and the second the part listed: 60 sessions under a limit
    // of 50 read as found 60, showing 50.
    appendText(QStringLiteral("\n📊 Found ") + QString::number(sessions.size()) + QStringLiteral(" sessions"),
        Theme::accentGreen());
    appendText(QStringLiteral(" (showing ") + QString::number(shown) + QStringLiteral(")\n\n"), Theme::textMuted());
    for (qint64 i = 0; i < shown; ++i) {
        const QJsonObject &s = sessions.at(i);
        const QString id = F::textOr(s, "id", nullptr, QStringLiteral("unknown"));
        const QString query = F::textOr(s, "query", nullptr);
        const QString summary = F::textOr(s, "summary", nullptr);
        const QString created = F::textOr(s, "createdAt", nullptr);
        const QString sources = QString::number(sourceCount(s));
        if (!flags.verbose) {
            appendText(F::numbered(i + 1), Theme::accentYellow());
            // The shortened id is enough for "research show", since the lookup accepts any part of
            // an id. The dots follow whatever the length of the id.
            appendText(u'[' + GraphemeText::prefix(id, 8) + QStringLiteral("...] "), Theme::textMuted());
            appendText(F::cut(query, 40) + u'\n', Theme::accentGreen());
            // Date and source count share one line, which is printed only for a session with a
            // creation time. For an ISO 8601 stamp the first 10 characters are the calendar date.
            if (!created.isEmpty()) {
                appendText(QStringLiteral("    📅 ") + GraphemeText::prefix(created, 10) + u' ', Theme::textMuted());
                appendText(QStringLiteral("📚 ") + sources + QStringLiteral(" sources\n"), Theme::textSecondary());
            }
            continue;
        }
        appendText(QStringLiteral("┌─ Session #") + QString::number(i + 1) + u' ', Theme::borderSubtle());
        appendText(u'[' + GraphemeText::prefix(id, 12) + QStringLiteral("...]\n"), Theme::textMuted());
        // Nineteen characters of an ISO 8601 stamp reach from the year to the seconds and leave
        // out fractions and zone.
        if (!created.isEmpty())
            appendText(QStringLiteral("│ 📅 ") + GraphemeText::prefix(created, 19) + u'\n', Theme::textMuted());
        appendText(QStringLiteral("│ 🔍 Query:\n"), Theme::borderSubtle());
        appendText(QStringLiteral("│   ") + query + u'\n', Theme::accentGreen());
        appendText(QStringLiteral("│ 📚 Sources: ") + sources + u'\n', Theme::borderSubtle());
        if (!summary.isEmpty()) {
            appendText(QStringLiteral("│ 📋 Summary:\n"), Theme::borderSubtle());
            const QStringList lines = summary.split(u'\n');
            // The summary is limited twice: to five lines, and to 60 for each line. The "more"
            // line below reports only left-out lines, so a summary of exactly five lines has none.
            for (qsizetype l = 0; l < lines.size() && l < 5; ++l)
                appendText(QStringLiteral("│   ") + F::cut(lines.at(l), 60) + u'\n', Theme::textSecondary());
            if (lines.size() > 5)
                appendText(QStringLiteral("│   ... (more)\n"), Theme::textMuted());
        }
        appendText(F::boxClosing(), Theme::borderSubtle());
    }
    // The hint appears only when the limit really held sessions back, so a list that fits ends
    // without it.
    if (sessions.size() > limit)
        appendText(QStringLiteral("\n💡 Use '-a' for all, '-v' for details, 'research show <id>' for full session\n"),
            Theme::textMuted());
}

// Fetches the same list as the other subcommands and searches it here for the id; no request for a
// single session is made. The result is printed from the callback, after this method has returned.
void TerminalView::fetchResearchSession(const QString &id, bool verbose)
{
    Q_UNUSED(verbose) // the detail is the same either way
    const std::optional<NetworkRequest> request = historyRequest(NetworkRequest::defaultTimeout);
    if (!request) {
        appendText(QStringLiteral("❌ Invalid backend URL\n"), Theme::accentRed());
        return;
    }
    appendText(QStringLiteral("Fetching session ") + id + QStringLiteral("...\n"), Theme::textMuted());
    QPointer<TerminalView> weak(this);
    sendBackend(*request, [weak, id](const NetworkResult &r) {
        // Gives no value both for a transport failure and for a body without a session list, and
        // the check below answers both with one message. An empty list does hold a value and ends
        // in "not found" instead.
        const auto sessions = failedTransport(r) ? std::nullopt : sessionsOf(r.response.body);
        if (!sessions) {
            weak->appendText(QStringLiteral("❌ Could not fetch session\n"), Theme::accentRed());
            return;
        }
        // Matches any part of the id, case-sensitively, and takes the first hit in reply order. A
        // typed "b2" finds "a1b2c3", but also an earlier "b2ff", so a longer piece is needed when
        // several ids share it.
        const auto match = std::find_if(sessions->cbegin(), sessions->cend(),
            [&](const QJsonObject &s) { return F::textOr(s, "id", nullptr).contains(id); });
        if (match == sessions->cend()) {
            weak->appendText(QStringLiteral("❌ Session not found: ") + id + u'\n', Theme::accentRed());
            return;
        }
        // Refers into the list held by the local optional, so it is valid only inside this
        // callback and must not be kept for later work.
        const QJsonObject &s = *match;
        const QString created = F::textOr(s, "createdAt", nullptr);
        const QString summary = F::textOr(s, "summary", nullptr);
        weak->appendText(QStringLiteral("\n📄 Research Session\n"), Theme::accentOrange());
        weak->printSectionRule();
        weak->appendText(QStringLiteral("\n  ID:         "), Theme::textMuted());
        weak->appendText(F::textOr(s, "id", nullptr) + u'\n', Theme::textSecondary());
        if (!created.isEmpty()) {
            weak->appendText(QStringLiteral("  Created:    "), Theme::textMuted());
            weak->appendText(created + u'\n', Theme::textSecondary());
        }
        weak->appendText(QStringLiteral("\n🔍 Query\n"), Theme::accentOrange());
        weak->appendText(QStringLiteral("  ") + F::textOr(s, "query", nullptr) + u'\n', Theme::accentGreen());
        // Titles and links need objects, so the sources are read through objectArray, and a
        // missing result counts as empty. sourceCount takes elements of any type, so the list and
        // the statistics can count sources for a session whose section is left out here.
        const QList<QJsonObject> sources = F::objectArray(s, "sources").value_or(QList<QJsonObject>{});
        if (!sources.isEmpty()) {
            weak->appendText(QStringLiteral("\n📚 Sources (") + QString::number(sources.size()) + QStringLiteral(")\n"),
                Theme::accentOrange());
            for (qsizetype i = 0; i < sources.size(); ++i) {
                const QString url = F::textOr(sources.at(i), "url", nullptr);
                weak->appendText(QStringLiteral("  ") + QString::number(i + 1) + QStringLiteral(". ")
                        + F::textOr(sources.at(i), "title", nullptr, QStringLiteral("Untitled")) + u'\n',
                    Theme::textSecondary());
                if (!url.isEmpty())
                    weak->appendText(QStringLiteral("     ") + GraphemeText::prefix(url, 60) + u'\n', Theme::accentBlue());
            }
        }
        if (!summary.isEmpty()) {
            weak->appendText(QStringLiteral("\n📋 Summary\n"), Theme::accentOrange());
            // Unlike the list, the detail prints the whole summary, with blank lines kept.
            for (const QString &line : summary.split(u'\n'))
                weak->appendText(QStringLiteral("  ") + line + u'\n', Theme::textPrimary());
        }
    });
}

// Computes the totals from the same session list once it has arrived; the reply's own elements are
// counted, and no ready-made figures are read from it.
void TerminalView::fetchResearchStats()
{
    const std::optional<NetworkRequest> request = historyRequest(NetworkRequest::defaultTimeout);
    if (!request) {
        appendText(QStringLiteral("❌ Invalid backend URL\n"), Theme::accentRed());
        return;
    }
    appendText(QStringLiteral("Calculating research statistics...\n"), Theme::textMuted());
    QPointer<TerminalView> weak(this);
    sendBackend(*request, [weak](const NetworkResult &r) {
        const auto sessions = failedTransport(r) ? std::nullopt : sessionsOf(r.response.body);
        if (!sessions) {
            weak->appendText(QStringLiteral("Could not fetch research data\n"), Theme::accentRed());
            return;
        }
        qint64 sources = 0;
        for (const QJsonObject &s : *sessions)
            sources += sourceCount(s);
        // An empty list is a valid answer, so the division is guarded and the figures come out as
        // zeros. Sessions with 4, 0 and 3 sources give 7 / 3, printed as 2.3; the conversion to
        // double keeps the fraction.
        const double average = sessions->isEmpty() ? 0.0 : double(sources) / double(sessions->size());
        weak->appendText(QStringLiteral("\n📊 Research Statistics\n"), Theme::accentGreen());
        weak->appendText(QStringLiteral("  Total Sessions:    ") + QString::number(sessions->size()) + u'\n', Theme::textSecondary());
        weak->appendText(QStringLiteral("  Total Sources:     ") + QString::number(sources) + u'\n', Theme::textSecondary());
        weak->appendText(QStringLiteral("  Avg Sources/Query: ") + QString::asprintf("%.1f", average) + u'\n', Theme::textSecondary());
    });
}
