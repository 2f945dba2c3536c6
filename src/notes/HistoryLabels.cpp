/*
 * Turns the raw mode and application names of a history entry into what its card shows. Both
 * lookups read tables built once, on first use, and keep no other state. A mode must match a key
 * exactly, upper and lower case included, while an application name matches by any part of it.
 */
#include "notes/HistoryLabels.h"

#include <QHash>
#include <QList>

#include <utility>

std::optional<HistoryLabels::ModeLabel> HistoryLabels::mode(const QString &mode)
{
    static const QHash<QString, ModeLabel> table{
        {"email", {"📧", "Email"}},
        {"code", {"💻", "Code"}},
        {"chat", {"💬", "Chat"}},
        {"slack", {"📢", "Slack"}},
        {"draw", {"🎨", "Image Prompt"}},
        {"doctor_notes", {"🏥", "SOAP Notes"}},
        {"order", {"🍽️", "Order"}},
        {"command", {"⚡", "Command"}},
        {"social", {"🐦", "Social"}},
        {"notes", {"📓", "Notes"}},
        {"meeting", {"📅", "Meeting"}},
        {"search", {"🔍", "Search"}},
        {"translate", {"🌍", "Translate"}},
        {"task", {"✅", "Task"}},
        {"calendar", {"📆", "Calendar"}},
        {"legal", {"⚖️", "Legal"}},
        {"summarize", {"📋", "Summary"}},
        {"ide_assist", {"🤖", "IDE Assist"}},
        {"plain", {"📝", "Plain Text"}},
    };
    // A miss gives no label, and the caller picks its own fallback text.
    const auto it = table.constFind(mode);
    if (it == table.constEnd())
        return std::nullopt;
    return *it;
}

QString HistoryLabels::getAppIcon(const QString &appName)
{
    // A list, not a hash, because order decides: the first needle found wins. "Xcode" contains
    // both "xcode" and "code", so "xcode" must stay ahead of "code" to give 🔨.
    static const QList<std::pair<QString, QString>> table{
        {"chrome", "🌐"}, {"safari", "🧭"}, {"firefox", "🦊"}, {"edge", "🌐"}, {"arc", "🌈"}, {"slack", "💬"},
        {"discord", "🎮"}, {"teams", "👥"}, {"zoom", "📹"}, {"mail", "📧"}, {"messages", "💬"}, {"cursor", "⚡"},
        {"xcode", "🔨"}, {"code", "💻"}, {"terminal", "🖥️"}, {"iterm", "🖥️"}, {"notion", "📓"}, {"notes", "📝"},
        {"pages", "📄"}, {"word", "📄"}, {"docs", "📄"}, {"sheets", "📊"}, {"excel", "📊"}, {"figma", "🎨"},
        {"sketch", "✏️"}, {"finder", "📁"}, {"system", "⚙️"},
    };
    const QString name = appName.toLower();
    for (const auto &[needle, emoji] : table)
        if (name.contains(needle))
            return emoji;
    return QStringLiteral("📱");
}
