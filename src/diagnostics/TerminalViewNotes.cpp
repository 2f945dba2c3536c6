// The notes command: this device's voice notes on the backend, listed or one in full.
#include "diagnostics/TerminalView.h"

#include "diagnostics/TerminalReplyFields.h"

#include "core/Config.h"
#include "core/DeviceIdManager.h"
#include "core/GraphemeText.h"
#include "core/NetworkSession.h"
#include "notes/NotesService.h"

#include <QJsonDocument>
#include <QPointer>

#include <algorithm>

namespace {
using F = TerminalReplyFields;

// Fetches this device's notes from the backend and prints them as a list, as JSON or as one full
// note. handleNotesCommand checks the address, sends the request and returns; the reply arrives
// later in printNotesReply together with the flags, subcommand and limit captured at the start.
// There the filter is applied first, so everything after it, including the search for a single
// note, works on the kept notes only. Both views take a note's text from this helper, which names
// processed_note as the second field to content.
QString content(const QJsonObject &note)
{
    return F::textOr(note, "content", "processed_note");
}
} // namespace

void TerminalView::handleNotesCommand(const QStringList &args)
{
    const ParsedFlags flags = parseFlags(args);
    const QString subcommand = flags.positionalArgs.isEmpty() ? QStringLiteral("list") : flags.positionalArgs.first();
    const qint64 limit = listLimit(flags);
    printSectionHeader(QStringLiteral("📝 "), QStringLiteral("VOICE NOTES"),
        flags.verbose ? QStringList{QStringLiteral(" [verbose]")} : QStringList{});

    const QUrl url = Config::join(Config::backendURL(), "/notes/" + DeviceIdManager::shared().deviceId());
    // Stops before the fetching line is printed, so a bad address leaves only the error under the
    // header.
    if (!url.isValid() || url.host().isEmpty()) {
        appendText(QStringLiteral("❌ Invalid backend URL\n"), Theme::accentRed());
        return;
    }
    appendText(QStringLiteral("Fetching notes...\n"), Theme::textMuted());
    NetworkRequest request = NetworkRequest::get(url, 15);
    request.maxReplyBytes = NotesService::maxListReplyBytes;
    QPointer<TerminalView> weak(this);
    // The flags, subcommand and limit are captured by value, since this method's locals are gone
    // when the reply comes.
    sendBackend(request, [weak, flags, subcommand, limit](const NetworkResult &r) {
        weak->printNotesReply(r, flags, subcommand, limit);
    });
}

void TerminalView::printNotesReply(const NetworkResult &result, const ParsedFlags &flags, const QString &subcommand,
                                   qint64 limit)
{
    // Without a reply object nothing more is printed from here.
    const std::optional<QJsonObject> reply = replyObject(result);
    if (!reply)
        return;
    QList<QJsonObject> kept;
    // A reply without a usable notes array counts as an empty list and ends in "No notes found".
    for (const QJsonObject &note : F::objectArray(*reply, "notes").value_or(QList<QJsonObject>{})) {
        // One match is enough, in the title or the text, and case is ignored. Without a filter
        // every note is kept.
        if (!flags.filter || F::textOr(note, "title", nullptr).contains(*flags.filter, Qt::CaseInsensitive)
            || content(note).contains(*flags.filter, Qt::CaseInsensitive))
            kept << note;
    }

    // Needs an id as second argument; a bare "show" falls through to the list, as does any other
    // subcommand.
    if (subcommand.compare(QLatin1String("show"), Qt::CaseInsensitive) == 0 && flags.positionalArgs.size() >= 2) {
        const QString &id = flags.positionalArgs.at(1);
        // The id must match in full and in the same case, so the 8 characters shown in the verbose
        // list do not suffice for a longer id. A note without an id yields an empty optional and
        // never matches.
        const auto found = std::find_if(kept.cbegin(), kept.cend(),
            [&](const QJsonObject &note) { return F::text(note, "id") == id; });
        if (found == kept.cend())
            appendText(QStringLiteral("Note not found: ") + id + u'\n', Theme::accentRed());
        else
            displayNoteDetails(*found);
        return;
    }

    if (kept.isEmpty()) {
        appendText(QStringLiteral("No notes found\n"), Theme::textMuted());
        appendText(QStringLiteral("💡 Create notes using voice commands in Notes mode\n"), Theme::textMuted());
        return;
    }
    // The heading below prints both numbers: 30 kept notes with a limit of 20 read as found 30,
    // showing 20.
    const qint64 shown = std::min<qint64>(kept.size(), limit);
    if (flags.json) {
        // Passes on the note objects as they came from the backend, with all their fields and no
        // shortening.
        outputJSONList(kept.mid(0, shown));
        return;
    }
    appendText(QStringLiteral("\n📊 Found ") + QString::number(kept.size()) + QStringLiteral(" notes"), Theme::accentGreen());
    appendText(QStringLiteral(" (showing ") + QString::number(shown) + QStringLiteral(")\n\n"), Theme::textMuted());
    for (qint64 i = 0; i < shown; ++i) {
        const QJsonObject &note = kept.at(i);
        const QString title = F::textOr(note, "title", nullptr, QStringLiteral("Untitled"));
        const QString created = F::textOr(note, "created_at", nullptr);
        const QString body = content(note);
        if (!flags.verbose) {
            appendText(F::numbered(i + 1), Theme::accentYellow());
            appendText(F::fitted(title, 30), Theme::accentGreen());
            // For a date such as 2025-01-31T08:15:00 the first 10 characters are the day; the
            // verbose box takes 19, which includes the time.
            if (!created.isEmpty())
                appendText(u' ' + GraphemeText::prefix(created, 10), Theme::textMuted());
            appendText(QStringLiteral("\n"), Theme::textPrimary());
            QString preview = body;
            // Line breaks become spaces before the cut, so the preview stays on one row.
            preview.replace(u'\n', u' ');
            appendText(QStringLiteral("    ") + F::cut(preview, 60) + u'\n', Theme::textSecondary());
            continue;
        }
        const QString id = F::textOr(note, "id", nullptr);
        const QString transcript = F::textOr(note, "raw_transcript", nullptr);
        // Kept as an optional, unlike the id and transcript, because its row depends on whether a
        // value exists at all.
        const std::optional<QString> category = F::text(note, "category");
        appendText(QStringLiteral("┌─ Note #") + QString::number(i + 1) + u' ', Theme::borderSubtle());
        if (!id.isEmpty())
            appendText(u'[' + GraphemeText::prefix(id, 8) + QStringLiteral("...]"), Theme::textMuted());
        appendText(QStringLiteral("\n"), Theme::textPrimary());
        appendText(QStringLiteral("│ 📌 "), Theme::borderSubtle());
        appendText(title + u'\n', Theme::accentGreen());
        if (category)
            appendText(QStringLiteral("│ 🏷️  Category: ") + *category + u'\n', Theme::accentPurple());
        if (!created.isEmpty())
            appendText(QStringLiteral("│ 📅 ") + GraphemeText::prefix(created, 19) + u'\n', Theme::textMuted());
        if (!transcript.isEmpty()) {
            appendText(QStringLiteral("│ 🎤 Raw transcript:\n"), Theme::textMuted());
            appendText(QStringLiteral("│   \"") + transcript + QStringLiteral("\"\n"), Theme::textSecondary());
        }
        appendText(QStringLiteral("│ 📄 Content:\n"), Theme::textMuted());
        const QStringList lines = body.split(u'\n');
        // Only the number of lines is limited, not their width: 12 lines print as 10 and a note of
        // 2 more.
        for (qsizetype l = 0; l < lines.size() && l < 10; ++l)
            appendText(QStringLiteral("│   ") + lines.at(l) + u'\n', Theme::textPrimary());
        if (lines.size() > 10)
            appendText(QStringLiteral("│   ... (") + QString::number(lines.size() - 10) + QStringLiteral(" more lines)\n"),
                Theme::textMuted());
        appendText(F::boxClosing(), Theme::borderSubtle());
    }
    // Compares with the limit, not with the count shown, so it appears only when notes were left
    // out. The single-note and JSON paths have returned before this.
    if (kept.size() > limit)
        appendText(QStringLiteral("\n💡 Use '-a' to show all notes, '-v' for details\n"), Theme::textMuted());
}

// Prints the date, transcript and text uncut, whatever the flags say. An empty date or transcript
// drops its whole section, while the content heading is printed even when no text follows.
void TerminalView::displayNoteDetails(const QJsonObject &note)
{
    const QString created = F::textOr(note, "created_at", nullptr);
    const QString transcript = F::textOr(note, "raw_transcript", nullptr);
    appendText(QStringLiteral("\n📌 "), Theme::accentYellow());
    appendText(F::textOr(note, "title", nullptr, QStringLiteral("Untitled")) + u'\n', Theme::accentGreen());
    appendText(QString(41, QChar(0x2500)) + u'\n', Theme::borderSubtle());
    if (!created.isEmpty())
        appendText(QStringLiteral("📅 Created: ") + created + u'\n', Theme::textMuted());
    if (!transcript.isEmpty()) {
        appendText(QStringLiteral("\n🎤 Original transcript:\n"), Theme::textMuted());
        appendText(u'"' + transcript + QStringLiteral("\"\n"), Theme::textSecondary());
    }
    appendText(QStringLiteral("\n📄 Content:\n"), Theme::textMuted());
    appendText(content(note) + u'\n', Theme::textPrimary());
}
