// The logs command: the terminal's copy of the application log.
#include "diagnostics/TerminalView.h"

#include "core/DeviceIdManager.h"
#include "core/GraphemeText.h"
#include "core/UserDefaults.h"
#include "core/UserPreferences.h"
#include "diagnostics/TerminalLogFeed.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace {

// Prints the buffered application log as short rows, boxes or JSON. The handler calls
// TerminalLogFeed::catchUp, parses the flags, and copies from logBuffer the records that pass both
// the category and the text filter. From those it takes a stretch at one end, limited by count,
// and prints it itself or hands it to outputLogsAsJSON. The other helpers choose colours, pad
// columns and escape strings.
QColor levelColor(const QString &level)
{
    if (level == QLatin1String("ERROR"))
        return TerminalView::Theme::accentRed();
    if (level == QLatin1String("WARN"))
        return TerminalView::Theme::accentYellow();
    if (level == QLatin1String("DEBUG"))
        return TerminalView::Theme::textMuted();
    return TerminalView::Theme::accentGreen();
}

// Expects the category in lower case, as the handler passes it. Most categories look for a
// fragment in the source name, but "error" tests the level and ignores the source.
bool keptByCategory(const TerminalView::LogRecord &r, const QString &category)
{
    const QString source = r.source.toLower();
    if (category == QLatin1String("agent"))
        return source.contains(QLatin1String("agent")) || source.contains(QLatin1String("llm"));
    if (category == QLatin1String("research"))
        return source.contains(QLatin1String("research"));
    if (category == QLatin1String("asr"))
        return source.contains(QLatin1String("asr")) || source.contains(QLatin1String("transcri"));
    if (category == QLatin1String("tts"))
        return source.contains(QLatin1String("tts")) || source.contains(QLatin1String("speech"));
    if (category == QLatin1String("error"))
        return r.level == QLatin1String("ERROR");
    // An unrecognised category keeps every record, although the handler still shows the word as a
    // filter in its header.
    return true;
}

// Exactly n UTF-16 units: cut at the end or filled with spaces.
QString fixedWidth(const QString &text, int n)
{
    return text.left(n).leftJustified(n, ' ');
}

// A JSON string literal (quotes, backslashes and control characters escaped).
QString jsonString(const QString &text)
{
    // The text is wrapped in a one-element array because a QJsonDocument holds an array or object
    // at its top. For hi the compact form is ["hi"], 6 bytes, and the middle 4 are the quoted
    // literal.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

// The buffer is created on the first call and lives until the program ends. Callers receive a
// reference to the one shared list, so a change through it is seen by every later reader.
QList<TerminalView::LogRecord> &TerminalView::logBuffer()
{
    static QList<LogRecord> buffer;
    return buffer;
}

void TerminalView::handleLogsCommand(const QStringList &args)
{
    // Keep this ahead of the loop over logBuffer, which reads whatever the buffer holds at that
    // moment.
    TerminalLogFeed::catchUp();
    const ParsedFlags flags = parseFlags(args);
    const QString category = flags.positionalArgs.isEmpty() ? QStringLiteral("all") : flags.positionalArgs.first().toLower();
    // A negative count takes nothing.
    const qint64 limit = flags.all ? 100 : std::max<qint64>(flags.limit, 0);

    appendText(QStringLiteral("\n📋 "), Theme::accentCyan());
    appendText(QStringLiteral("APPLICATION LOGS"), Theme::accentCyan());
    if (category != QLatin1String("all"))
        appendText(QStringLiteral(" (filter: ") + category + ')', Theme::textMuted());
    if (flags.verbose)
        appendText(QStringLiteral(" [verbose]"), Theme::accentYellow());
    appendText(QStringLiteral("\n"), Theme::textPrimary());
    printSectionRule();

    QList<LogRecord> kept;
    const QString filter = flags.filter ? flags.filter->toLower() : QString();
    for (const LogRecord &r : logBuffer()) {
        if (category != QLatin1String("all") && !keptByCategory(r, category))
            continue;
        // Matches the message only, in any case; a word found just in the source or level does not
        // count. Both sides are lowered, the filter once before the loop.
        if (flags.filter && !r.message.toLower().contains(filter))
            continue;
        kept.append(r);
    }
    const qsizetype total = kept.size();

    // Tested before the JSON branch, so an empty selection prints this session text in JSON mode
    // too.
    if (total == 0) {
        appendText(QStringLiteral("No logs found"), Theme::textMuted());
        appendText(QStringLiteral(" - logs are captured during app usage\n"), Theme::textMuted());
        appendText(QStringLiteral("\n📊 Current Session Info:\n"), Theme::accentYellow());
        appendText(QStringLiteral("  • App started: ") + mediumDateShortTime(processStartTime()) + '\n', Theme::textSecondary());
        appendText(QStringLiteral("  • User: ") + UserDefaults::standard().stringForKey(UserPreferences::userNameKey) + '\n',
            Theme::textSecondary());
        appendText(QStringLiteral("  • Device ID: ") + DeviceIdManager::shared().deviceId().left(12) + QStringLiteral("...\n"),
            Theme::textSecondary());
        appendText(QStringLiteral("\n💡 Tip: Use the app to generate logs, then run 'logs' again\n"), Theme::textMuted());
        return;
    }

    // Never more than total, so total - shown cannot go negative. With 250 kept records and the
    // all flag, the limit is 100 and the last stretch starts at index 150.
    const qsizetype shown = qsizetype(std::min<qint64>(total, limit));
    if (flags.json) {
        // JSON takes the end of the list whether or not the tail flag is set, unlike the rows
        // below.
        outputLogsAsJSON(kept.mid(total - shown));
        return;
    }
    appendText(QStringLiteral("\nShowing %1 of %2 log entries\n\n").arg(shown).arg(total), Theme::textMuted());
    // With 30 kept records and a limit of 20, tail gives indexes 10 to 29; without it the rows are
    // 0 to 19.
    const QList<LogRecord> records = flags.tail ? kept.mid(total - shown) : kept.mid(0, shown);
    for (const LogRecord &r : records) {
        // The boxed form prints level, source and message in full; only the short rows are cut.
        if (flags.verbose) {
            appendText(QStringLiteral("┌─ "), Theme::borderSubtle());
            appendText(mediumDateShortTime(r.timestamp), Theme::textMuted());
            appendText(QStringLiteral("\n│ "), Theme::borderSubtle());
            appendText(QStringLiteral("Level: "), Theme::textMuted());
            appendText(r.level + ' ', levelColor(r.level));
            appendText(QStringLiteral("Source: "), Theme::textMuted());
            appendText(r.source + '\n', Theme::accentBlue());
            appendText(QStringLiteral("│ "), Theme::borderSubtle());
            appendText(r.message + '\n', Theme::textPrimary());
            appendText(QStringLiteral("└") + QString(40, QChar(0x2500)) + '\n', Theme::borderSubtle());
            continue;
        }
        appendText(QStringLiteral("[") + r.timestamp.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("] "), Theme::textMuted());
        // Five units hold ERROR and DEBUG exactly, and WARN gets one space, which keeps the
        // columns aligned.
        appendText(QStringLiteral("[") + fixedWidth(r.level, 5) + QStringLiteral("] "), levelColor(r.level));
        appendText(QStringLiteral("[") + fixedWidth(r.source, 10) + QStringLiteral("] "), Theme::accentBlue());
        // Counting and cutting by grapheme keeps an emoji or accented letter whole at the cut. A
        // message of 60 stays as it is, one of 61 gets the dots.
        const QString message = GraphemeText::count(r.message) > 60 ? GraphemeText::prefix(r.message, 60) + QStringLiteral("...")
                                                                    : r.message;
        appendText(message + '\n', Theme::textPrimary());
    }
}

// The layout is written by hand and only the values pass through jsonString, so any field added
// here needs the same escaping. An empty list gives just the two brackets.
void TerminalView::outputLogsAsJSON(const QList<LogRecord> &records)
{
    appendText(QStringLiteral("[\n"), Theme::accentGreen());
    for (qsizetype i = 0; i < records.size(); ++i) {
        const LogRecord &r = records.at(i);
        appendText(QStringLiteral("  {\n"), Theme::textPrimary());
        // Converted to UTC, so the text ends in Z, while the rows and boxes print the timestamp
        // without this conversion.
        const QString timestamp = r.timestamp.toUTC().toString(Qt::ISODate);
        appendText(QStringLiteral("    \"timestamp\": ") + jsonString(timestamp) + QStringLiteral(",\n"), Theme::textSecondary());
        appendText(QStringLiteral("    \"level\": ") + jsonString(r.level) + QStringLiteral(",\n"), Theme::textSecondary());
        appendText(QStringLiteral("    \"source\": ") + jsonString(r.source) + QStringLiteral(",\n"), Theme::textSecondary());
        appendText(QStringLiteral("    \"message\": ") + jsonString(r.message) + QStringLiteral("\n"), Theme::textSecondary());
        appendText(i + 1 < records.size() ? QStringLiteral("  },\n") : QStringLiteral("  }\n"), Theme::textPrimary());
    }
    appendText(QStringLiteral("]\n"), Theme::accentGreen());
}
