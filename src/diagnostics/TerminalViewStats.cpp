// The stats command: the usage counters as bars.
#include "diagnostics/TerminalView.h"

#include "core/UsageCounters.h"
#include "core/UserDefaults.h"
#include "diagnostics/TerminalLogFeed.h"

#include <algorithm>

void TerminalView::handleStatsCommand(const QStringList &args)
{
    // Runs before anything is printed, so the log buffer size further down is read after the
    // catch-up.
    TerminalLogFeed::catchUp();
    const ParsedFlags flags = parseFlags(args);
    printSectionHeader(QStringLiteral("📊 "), QStringLiteral("APP STATISTICS"),
        flags.verbose ? QStringList{QStringLiteral(" [detailed]")} : QStringList{});

    const UserDefaults &defaults = UserDefaults::standard();
    struct Bar {
        const char *label;
        QString key;
        // The number of uses one cell stands for. It is a divisor and must not be 0; with 20
        // cells, a value of 5 gives a full bar at 100.
        qint64 perCell;
    };
    const Bar bars[] = {
        {"  Voice Commands:   ", UsageCounters::totalVoiceCommandsKey, 5},
        {"  Notes Created:    ", UsageCounters::totalNotesKey, 2},
        {"  Research:         ", UsageCounters::totalResearchSessionsKey, 1},
        {"  Calls:            ", UsageCounters::totalCallsKey, 1},
    };
    appendText(QStringLiteral("\n📈 Usage Metrics\n"), Theme::accentOrange());
    for (const Bar &bar : bars) {
        // The bar uses whole-number division and the clamp, while the printed number is the stored
        // count itself. For 37 voice commands, 37 / 5 gives 7 full and 13 light cells; 250 fills
        // all 20 and still prints 250.
        const qint64 count = defaults.integerForKey(bar.key);
        // A negative stored count draws an empty bar.
        const int filled = int(std::clamp<qint64>(count / bar.perCell, 0, 20));
        appendText(QString::fromUtf8(bar.label), Theme::textMuted());
        appendText(QString(filled, QChar(0x2588)) + QString(20 - filled, QChar(0x2591)) + ' ' + QString::number(count) + '\n',
            Theme::accentGreen());
    }
    // The plain command stops after the bars; verbose or all adds the memory, session and mode
    // sections.
    if (!flags.verbose && !flags.all)
        return;

    appendText(QStringLiteral("\n🧠 Memory\n"), Theme::accentOrange());
    appendText(QStringLiteral("  Log Buffer:       "), Theme::textMuted());
    appendText(QString::number(logBuffer().size()) + QStringLiteral(" entries\n"), Theme::textSecondary());
    appendText(QStringLiteral("  Command History:  "), Theme::textMuted());
    appendText(QString::number(m_commandHistory.size()) + QStringLiteral(" entries\n"), Theme::textSecondary());

    appendText(QStringLiteral("\n📅 Session\n"), Theme::accentOrange());
    appendText(QStringLiteral("  Started:          "), Theme::textMuted());
    appendText(mediumDateShortTime(processStartTime()) + '\n', Theme::textSecondary());

    appendText(QStringLiteral("\n📊 By Mode\n"), Theme::accentOrange());
    // The words are also the endings of the stored keys, joined to the prefix below, so changing
    // one here reads a different counter. Their order is the order of the output.
    for (const char *mode : {"email", "chat", "compose", "notes", "dictation", "search", "command"}) {
        const QString name = QString::fromLatin1(mode);
        const qint64 uses = defaults.integerForKey(UsageCounters::modeUsagePrefix + name);
        // Skips modes with a zero or negative count, so the heading stands alone when no mode has
        // been used.
        if (uses < 1)
            continue;
        // Capitalises the first letter and pads to 12 so the counts line up: "email" becomes
        // "Email" and seven spaces.
        appendText(QStringLiteral("  ") + (name.left(1).toUpper() + name.mid(1)).leftJustified(12), Theme::textMuted());
        appendText(QString::number(uses) + '\n', Theme::textSecondary());
    }
}
