#include "mainwindow/DetectedMode.h"

#include <QHash>

DetectedMode DetectedMode::forMode(const QString &mode)
{
    static const QHash<QString, DetectedMode> table = {
        {"email", {"📧", "Email"}},
        {"code", {"💻", "Code"}},
        {"chat", {"💬", "Chat"}},
        {"slack", {"📢", "Slack"}},
        {"draw", {"🎨", "Image Prompt"}},
        {"doctor_notes", {"🏥", "SOAP Notes"}},
        {"order", {"🍽\uFE0F", "Order"}},
        {"command", {"⚡", "Command"}},
        {"social", {"🐦", "Social"}},
        {"notes", {"📓", "Notes"}},
        {"meeting", {"📅", "Meeting"}},
        {"search", {"🔍", "Search"}},
        {"translate", {"🌍", "Translate"}},
        {"task", {"✅", "Task"}},
        {"calendar", {"📆", "Calendar"}},
        {"legal", {"⚖\uFE0F", "Legal"}},
        {"summarize", {"📋", "Summary"}},
        {"ide_assist", {"🤖", "IDE Assist"}},
        {"plain", {"📝", "Plain Text"}},
    };
    return table.value(mode, DetectedMode{"📝", "Plain Text"});
}

QString DetectedMode::badgeText() const
{
    return emoji + " Detected: " + displayName + " Mode";
}

QString DetectedMode::smartModeHint()
{
    return QStringLiteral("✨ Smart Mode: Auto-detects based on context");
}
