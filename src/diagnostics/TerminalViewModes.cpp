// The modes command: each voice-request mode with the prompt and creativity the Modes page keeps.
#include "diagnostics/TerminalView.h"

#include "diagnostics/TerminalReplyFields.h"

#include "core/UserPreferences.h"

namespace {
using F = TerminalReplyFields;

// Shows, for one voice-request mode or all of them, whether its prompt and temperature are
// customised. The handler narrows modeList to the named mode, reads the stored prompts and
// temperatures from UserPreferences once, and then prints each mode either as a compact row or,
// with the verbose or all flag, as a box. Nothing is written back to the preferences.
QString capitalised(const QString &mode)
{
    return mode.isEmpty() ? mode : mode.left(1).toUpper() + mode.mid(1);
}
} // namespace

// The order here is the order of printing. Names must stay in lower case, because the handler
// lowers the typed name and looks for an exact match.
const QStringList &TerminalView::modeList()
{
    static const QStringList modes{QStringLiteral("email"), QStringLiteral("chat"), QStringLiteral("compose"),
        QStringLiteral("notes"), QStringLiteral("dictation"), QStringLiteral("search"), QStringLiteral("command"),
        QStringLiteral("draw")};
    return modes;
}

void TerminalView::handleModesCommand(const QStringList &args)
{
    const ParsedFlags flags = parseFlags(args);
    printSectionHeader(QStringLiteral("⚡ "), QStringLiteral("MODE SETTINGS"),
        flags.verbose ? QStringList{QStringLiteral(" [verbose]")} : QStringList{});

    QStringList modes = modeList();
    if (!flags.positionalArgs.isEmpty()) {
        // Mode names are words of the language: any case names the mode.
        const QString name = flags.positionalArgs.first().toLower();
        // Leaves either the one named mode or an empty list, which the next test treats as
        // unknown: EMAIL becomes email and is found, mail is not.
        modes = modes.contains(name) ? QStringList{name} : QStringList{};
        if (modes.isEmpty()) {
            appendText(QStringLiteral("Unknown mode: ") + name + u'\n', Theme::accentRed());
            appendText(QStringLiteral("Available modes: ") + modeList().join(QStringLiteral(", ")) + u'\n', Theme::textMuted());
            return;
        }
    }
    appendText(QStringLiteral("\n"), Theme::textPrimary());

    const UserPreferences &prefs = UserPreferences::shared();
    const QMap<QString, QString> prompts = prefs.customPrompts();
    const QMap<QString, double> temperatures = prefs.modeTemperatures();
    const bool boxes = flags.verbose || flags.all;
    for (const QString &mode : modes) {
        const bool customPrompt = prefs.hasCustomPrompt(mode);
        const bool customTemperature = prefs.hasCustomTemperature(mode);
        // Looks in the stored temperatures first, then in the built-in table, and settles on 0.5
        // for a mode missing from both.
        const double temperature = temperatures.value(mode, UserPreferences::defaultModeTemperatures().value(mode, 0.5));
        if (!boxes) {
            // Padding to 12 lines up the second column: Dictation has 9 letters and gets 3 spaces.
            appendText(QStringLiteral("  ") + capitalised(mode).leftJustified(12), Theme::accentGreen());
            if (customPrompt)
                appendText(QStringLiteral("📝 Custom "), Theme::accentYellow());
            if (customTemperature)
                appendText(QStringLiteral("🌡️ ") + QString::asprintf("%.1f", temperature) + u' ', Theme::accentOrange());
            // The two markers above are independent and may both appear; this word stands only
            // when neither did.
            if (!customPrompt && !customTemperature)
                appendText(QStringLiteral("Default"), Theme::textMuted());
            appendText(QStringLiteral("\n"), Theme::textPrimary());
            continue;
        }
        appendText(QStringLiteral("┌─ "), Theme::borderSubtle());
        appendText(capitalised(mode) + u'\n', Theme::accentGreen());
        appendText(QStringLiteral("│ Status:      "), Theme::borderSubtle());
        if (customPrompt || customTemperature)
            appendText(QStringLiteral("Customized ✓\n"), Theme::accentYellow());
        else
            appendText(QStringLiteral("Default\n"), Theme::textMuted());
        appendText(QStringLiteral("│ Temperature: "), Theme::borderSubtle());
        // Two decimals here against one in the compact row: a stored 0.72 reads 0.72 in the box
        // and 0.7 in the row.
        if (customTemperature) {
            appendText(QString::asprintf("%.2f", temperature) + u'\n', Theme::accentOrange());
        } else {
            // The mode's own built-in creativity, which is what its requests use.
            const double builtIn = UserPreferences::defaultModeTemperatures().value(mode, 0.5);
            appendText(QString::asprintf("%.1f", builtIn) + QStringLiteral(" (default)\n"), Theme::textMuted());
        }
        appendText(QStringLiteral("│ Prompt:      "), Theme::borderSubtle());
        if (!customPrompt) {
            appendText(QStringLiteral("Default system prompt\n"), Theme::textMuted());
        } else {
            appendText(QStringLiteral("Custom\n"), Theme::accentYellow());
            // Splitting an empty prompt still yields one empty line, so a custom prompt has at
            // least one row.
            const QStringList lines = prompts.value(mode).split(u'\n');
            for (qsizetype l = 0; l < lines.size() && l < 3; ++l)
                appendText(QStringLiteral("│   ") + F::cut(lines.at(l), 50) + u'\n', Theme::textSecondary());
            // A prompt of 5 lines shows 3 and then "2 more lines"; one of exactly 3 gets no such
            // row.
            if (lines.size() > 3)
                appendText(QStringLiteral("│   ... (") + QString::number(lines.size() - 3) + QStringLiteral(" more lines)\n"),
                    Theme::textMuted());
        }
        appendText(F::boxClosing(), Theme::borderSubtle());
    }
    // The boxes already show what this hint offers, so it follows the compact rows only.
    if (!boxes)
        appendText(QStringLiteral("\n💡 Use '-v' to see prompt details, 'modes <name>' for specific mode\n"),
            Theme::textMuted());
}
