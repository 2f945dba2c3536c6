/*
 * Turns research data into what the page shows: history grouped by date, chat messages rebuilt
 * from a stored session, short titles, domains and card heights. The functions work from their
 * arguments and touch no state of a particular view. messagesOfSession builds a message list from
 * a session, while contextOf and userQueriesOf read such a list back, one for the answers and the
 * other for the questions. The height functions compute pixel sizes from text and row counts
 * without building widgets.
 */
#include "research/ResearchView.h"

#include "research/ResearchService.h"
#include "research/ResearchViewStyle.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QUrl>
#include <QUuid>

using namespace ResearchViewStyle;

namespace {
QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// An internet date-time without fractional seconds, as a default ISO 8601 formatter reads it.
std::optional<QDateTime> parseInternetDate(const QString &text)
{
    // Qt::ISODate alone also takes looser text, such as a bare date, so the pattern first demands
    // a full time and a zone. The colon in the offset is optional; a time like 10:00:00.5Z is
    // refused.
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:?\\d{2})$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
    // Text can fit the pattern and still name no real day, such as month 13.
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}
} // namespace

const QList<ResearchView::Suggestion> &ResearchView::suggestions()
{
    static const QList<Suggestion> table = {
        {QStringLiteral("🚀"), QStringLiteral("Latest AI developments"), QStringLiteral("Explore cutting-edge AI research")},
        {QStringLiteral("🎙️"), QStringLiteral("Best open-source TTS"), QStringLiteral("Compare text-to-speech models")},
        {QStringLiteral("⚛️"), QStringLiteral("Quantum computing"), QStringLiteral("Understand the future of computing")},
        {QStringLiteral("💰"), QStringLiteral("Startup funding trends"), QStringLiteral("Analyze investment patterns")},
    };
    return table;
}

std::optional<ResearchView::ProgressStep::StepType> ResearchView::ProgressStep::typeFromText(const QString &text)
{
    static const QList<QPair<QString, StepType>> table = {
        {QStringLiteral("starting"), StepType::starting},   {QStringLiteral("thinking"), StepType::thinking},
        {QStringLiteral("searching"), StepType::searching}, {QStringLiteral("reading"), StepType::reading},
        {QStringLiteral("analyzing"), StepType::analyzing}, {QStringLiteral("summarizing"), StepType::summarizing},
    };
    // The match is exact and case-sensitive. An unknown name gives nullopt, on which
    // handleStreamEvent adds no step.
    for (const auto &[name, type] : table)
        if (name == text)
            return type;
    return std::nullopt;
}

QString ResearchView::ProgressStep::symbolName(StepType type)
{
    switch (type) {
    case StepType::starting:
        return QStringLiteral("play.circle.fill");
    case StepType::thinking:
        return QStringLiteral("brain");
    case StepType::searching:
        return QStringLiteral("magnifyingglass");
    case StepType::reading:
        return QStringLiteral("doc.text.fill");
    case StepType::analyzing:
        return QStringLiteral("chart.bar.fill");
    // Leaves the switch for the shared return below, which also gives every path a value.
    case StepType::summarizing:
        break;
    }
    return QStringLiteral("text.alignleft");
}

ResearchView::ConversationMessage ResearchView::ConversationMessage::user(const QString &question)
{
    return {newId(), MessageType::user, question, std::nullopt, std::nullopt};
}

// The id comes from the caller, unlike in the other factories, so that a card can be rebuilt with
// new steps and still be found under the same id.
ResearchView::ConversationMessage ResearchView::ConversationMessage::progress(const QString &id,
                                                                              const QList<ProgressStep> &steps)
{
    return {id, MessageType::progress, QString(), std::nullopt, steps};
}

ResearchView::ConversationMessage
ResearchView::ConversationMessage::result(const QString &summary, const QList<ResearchSession::ResearchSource> &sources)
{
    return {newId(), MessageType::result, summary, sources, std::nullopt};
}

ResearchView::ConversationMessage ResearchView::ConversationMessage::error(const QString &text)
{
    return {newId(), MessageType::error, text, std::nullopt, std::nullopt};
}

// Sessions keep their incoming order inside a group. Days are calendar days in the given zone, so
// a session from 23:50 last night counts as yesterday even a few minutes after midnight.
QList<ResearchView::HistoryGroup> ResearchView::groupSessionsByDate(const QList<ResearchSession> &sessions,
                                                                    const QDateTime &now, const QTimeZone &zone)
{
    QList<HistoryGroup> groups = {{QStringLiteral("Today"), {}},
                                  {QStringLiteral("Yesterday"), {}},
                                  {QStringLiteral("This Week"), {}},
                                  {QStringLiteral("Older"), {}}};
    const QDateTime localNow = now.toTimeZone(zone);
    const QDate today = localNow.date();
    // The week is measured to the minute, not by calendar day: if it is the 10th at 15:00, a
    // session from the 3rd at 16:00 is in This Week and one from 14:00 that day is in Older.
    const QDateTime weekAgo = localNow.addDays(-7);
    for (const ResearchSession &session : sessions) {
        // The numbers are positions in the list above, so its order must not change alone. A date
        // that cannot be read stays in Older.
        int group = 3;
        if (const auto date = parseInternetDate(session.createdAt)) {
            const QDate day = date->toTimeZone(zone).date();
            if (day == today)
                group = 0;
            else if (day == today.addDays(-1))
                group = 1;
            else if (weekAgo.isValid() && *date > weekAgo)
                group = 2;
        }
        groups[group].sessions.append(session);
    }
    // Empty groups go only after the loop, because removing one earlier would shift the positions
    // it uses.
    groups.removeIf([](const HistoryGroup &g) { return g.sessions.isEmpty(); });
    return groups;
}

// Counts graphemes rather than UTF-16 units, so an emoji or accented letter is never cut in half.
// The cut is remembered at the limit but used only if one more grapheme follows: with a limit of
// 3, "abc" stays whole and "abcd" becomes "abc...".
QString ResearchView::historyTitle(const QString &query)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, query);
    int count = 0;
    qsizetype cut = -1;
    while (finder.toNextBoundary() != -1) {
        ++count;
        if (count == maxTitleCharacters)
            cut = finder.position();
        if (count > maxTitleCharacters)
            return query.left(cut) + QStringLiteral("...");
    }
    return query;
}

// A session holds a single summary for all its questions, so the answer goes after the first one:
// "A → B → C" gives user A, the result, user B, user C. Splitting an empty query still yields one
// empty piece, which keeps first() valid.
QList<ResearchView::ConversationMessage> ResearchView::messagesOfSession(const ResearchSession &session)
{
    const QStringList pieces = session.query.split(QStringLiteral(" \u2192 "));
    QList<ConversationMessage> out;
    out << ConversationMessage::user(pieces.first());
    out << ConversationMessage::result(session.summary, session.sources);
    for (qsizetype i = 1; i < pieces.size(); ++i)
        out << ConversationMessage::user(pieces.at(i));
    return out;
}

QString ResearchView::contextOf(const QList<ConversationMessage> &messages)
{
    QStringList results;
    for (const ConversationMessage &m : messages)
        if (m.type == ConversationMessage::MessageType::result)
            results << m.content;
    return ResearchService::joinContext(results);
}

QStringList ResearchView::userQueriesOf(const QList<ConversationMessage> &messages)
{
    QStringList out;
    for (const ConversationMessage &m : messages)
        if (m.type == ConversationMessage::MessageType::user)
            out << m.content;
    return out;
}

// Text that strict parsing rejects, or that has no host, is returned unchanged, so a source row
// still has something to show.
QString ResearchView::domainOf(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return url;
    QString host = parsed.host();
    host.remove(QStringLiteral("www."));
    return host;
}

// Needs a web scheme and a host: "mailto:" and "file:" links are refused, and so is "https:" with
// nothing after it.
bool ResearchView::isOpenableURL(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && (scheme == u"http" || scheme == u"https") && !parsed.host().isEmpty();
}

// The text part is at least 30, so the smallest bubble is 62; text measuring 60 gives 70 + 32 =
// 102.
int ResearchView::bubbleHeight(const QString &question, int contentWidth)
{
    const int t = std::max(30, 10 + measuredHeight(question, systemFont(17, QFont::Medium), contentWidth - 48));
    return t + 32;
}

// Each source row adds 56, up to maxSourceRows. With text measuring 40 and two rows shown, the
// card is 50 + 112 + 170 = 332.
int ResearchView::resultCardHeight(const ConversationMessage &message, int contentWidth)
{
    const int t = std::max(30, 10 + measuredHeight(message.content, systemFont(15), contentWidth - 48));
    const int s = std::min<int>(message.sources ? int(message.sources->size()) : 0, maxSourceRows);
    return t + 56 * s + 170;
}

namespace {
bool justStarting(const QList<ResearchView::ProgressStep> &steps)
{
    return steps.isEmpty()
           || (steps.size() == 1 && steps.first().type == ResearchView::ProgressStep::StepType::starting);
}
} // namespace

// Steps count only when the card is expanded and has got past its starting step: three steps give
// 3 * 44 + 80 = 212, otherwise the height is 70.
int ResearchView::progressCardHeight(const QList<ProgressStep> &steps, bool expanded)
{
    if (expanded && !justStarting(steps))
        return int(steps.size()) * 44 + 80;
    return 70;
}
