// The personality command: the test's state, the stored archetype and the personality texts.
#include "diagnostics/TerminalView.h"

#include "core/GraphemeText.h"
#include "core/UserDefaults.h"
#include "core/UserPreferences.h"
#include "personalisation/ArchetypeService.h"

#include <algorithm>
#include <cmath>

namespace {

// Ten cells, one filled per started tenth; a confidence outside 0…1 fills none or all.
QString confidenceBar(double confidence)
{
    // The percentage feeds both the bar and the printed number. A cell fills only when its tenth
    // is complete: 0.87 becomes 87, 87 / 10 truncates to 8, so the line shows eight full cells,
    // two light ones and 87%. The printed number is not clamped, so 1.2 draws a full bar beside
    // 120%.
    const double p = confidence * 100;
    // NaN and infinity are turned into 0 here, because converting a non-finite double to int is
    // undefined; the clamp then keeps both repeat counts below within 0 to 10.
    const double tenths = std::isfinite(p) ? std::clamp(std::trunc(p / 10), 0.0, 10.0) : 0.0;
    const int k = int(tenths);
    return QString(k, QChar(0x2588)) + QString(10 - k, QChar(0x2591)) + u' ' + QString::asprintf("%.0f%%", p) + u'\n';
}

} // namespace

// Prints the report top to bottom: test status, archetype, then the stored texts. Verbose
// lengthens the archetype part, raw replaces the short personality line with the full texts, and
// all does both.
void TerminalView::handlePersonalityCommand(const QStringList &args)
{
    const ParsedFlags flags = parseFlags(args);
    QStringList tags;
    if (flags.verbose)
        tags << QStringLiteral(" [verbose]");
    if (flags.raw)
        tags << QStringLiteral(" [raw]");
    printSectionHeader(QStringLiteral("🧠 "), QStringLiteral("PERSONALITY PROFILE"), tags);

    const UserDefaults &defaults = UserDefaults::standard();
    appendText(QStringLiteral("\n"), Theme::textPrimary());
    appendText(QStringLiteral("  Test Status:    "), Theme::textMuted());
    if (defaults.boolForKey(UserPreferences::personalityTestCompletedKey)) {
        appendText(QStringLiteral("Completed ✓\n"), Theme::accentGreen());
    } else {
        appendText(QStringLiteral("Not completed\n"), Theme::accentRed());
        appendText(QStringLiteral("\n💡 Complete the personality test in the Personality tab\n"), Theme::textMuted());
    }

    // The archetype is read on its own and does not depend on the completed flag above, so a
    // stored one is shown even beside "Not completed".
    if (const std::optional<Archetype> archetype = ArchetypeService::storedArchetype()) {
        appendText(QStringLiteral("\n📊 Archetype Analysis\n"), Theme::accentOrange());
        appendText(QStringLiteral("  Name:           "), Theme::textMuted());
        appendText(archetype->emoji + u' ' + archetype->name + u'\n', Theme::accentPurple());
        appendText(QStringLiteral("  Confidence:     "), Theme::textMuted());
        appendText(confidenceBar(archetype->confidence), Theme::accentGreen());
        if (flags.verbose || flags.all) {
            appendText(QStringLiteral("\n  All Traits:\n"), Theme::textMuted());
            for (const QString &trait : archetype->traits)
                appendText(QStringLiteral("    • ") + trait + u'\n', Theme::textSecondary());
            appendText(QStringLiteral("\n  Style Prompt:\n"), Theme::textMuted());
            // Splitting on a period and a space removes the separator, so the loop adds a period
            // to each piece it prints. It stops after five pieces, and nothing marks a longer
            // prompt as shortened.
            const QStringList pieces = archetype->stylePrompt.split(QStringLiteral(". "));
            for (qsizetype i = 0; i < pieces.size() && i < 5; ++i)
                appendText(QStringLiteral("    ") + pieces.at(i) + QStringLiteral(".\n"), Theme::textSecondary());
        } else {
            appendText(QStringLiteral("  Traits:         "), Theme::textMuted());
            // mid(0, 3) copes with fewer than three traits, and with an empty list the line stays
            // blank after its label.
            appendText(archetype->traits.mid(0, 3).join(QStringLiteral(", ")) + u'\n', Theme::textSecondary());
        }
    } else {
        appendText(QStringLiteral("\n  Archetype:      "), Theme::textMuted());
        appendText(QStringLiteral("Not assigned\n"), Theme::textMuted());
    }

    const QString personality = defaults.stringForKey(UserPreferences::userPersonalityKey);
    // Without raw or all the command ends in this block: one line with at most the start of the
    // personality text, and the usage hint unless verbose is already on.
    if (!flags.raw && !flags.all) {
        appendText(QStringLiteral("\n  Personality:    "), Theme::textMuted());
        appendText((personality.isEmpty() ? QStringLiteral("Not set") : GraphemeText::prefix(personality, 50)) + u'\n',
            Theme::textSecondary());
        if (!flags.verbose)
            appendText(QStringLiteral("\n💡 Use '-v' for full details, '-r' for raw data\n"), Theme::textMuted());
        return;
    }

    appendText(QStringLiteral("\n📋 Raw Personality Data\n"), Theme::accentOrange());
    appendText(QStringLiteral("  Personality:    "), Theme::textMuted());
    if (personality.isEmpty()) {
        appendText(QStringLiteral("Not set\n"), Theme::textMuted());
    } else {
        appendText(QStringLiteral("\n"), Theme::textPrimary());
        // The default split keeps empty parts, so blank lines between paragraphs survive as
        // indented empty lines.
        for (const QString &line : personality.split(u'\n'))
            appendText(QStringLiteral("    ") + line + u'\n', Theme::textSecondary());
    }
    appendText(QStringLiteral("\n  About Me Transcript:\n"), Theme::textMuted());
    const QString transcript = defaults.stringForKey(UserPreferences::userAboutMeTranscriptKey);
    if (transcript.isEmpty()) {
        appendText(QStringLiteral("    Not recorded\n"), Theme::textMuted());
        return;
    }
    // Only the first ten lines of the transcript are printed. The closing line appears from the
    // eleventh line on, and its count covers the whole transcript, not just the part left out.
    const QStringList lines = transcript.split(u'\n');
    for (qsizetype l = 0; l < lines.size() && l < 10; ++l)
        appendText(QStringLiteral("    ") + lines.at(l) + u'\n', Theme::textSecondary());
    if (lines.size() > 10)
        appendText(QStringLiteral("    ... (") + QString::number(GraphemeText::count(transcript)) + QStringLiteral(" chars total)\n"),
            Theme::textMuted());
}
