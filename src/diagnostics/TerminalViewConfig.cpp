// The config command: version, addresses and, in full, limits, storage and sign-in state.
#include "diagnostics/TerminalView.h"

#include "accounts/FirebaseAuthService.h"
#include "core/Config.h"
#include "core/UserDefaults.h"
#include "diagnostics/TerminalLogFeed.h"

#include "BuildNumber.h"

#include <QStandardPaths>

namespace {

QString portOf(const QUrl &url)
{
    return QString::number(url.port(url.scheme() == u"https" ? 443 : 80));
}

} // namespace

// The macro has to expand to a string literal, because QStringLiteral builds the string at compile
// time; a bare number would not compile.
QString TerminalView::buildNumber()
{
    return QStringLiteral(QUOVELL_BUILD_NUMBER);
}

// The dots are added whatever the length: a 60-character path keeps its first 40, "/home/a"
// becomes "/home/a...", and an empty path gives "Unknown...".
QString TerminalView::documentsLine(const QString &path)
{
    return (path.isEmpty() ? QStringLiteral("Unknown") : path.left(40)) + QStringLiteral("...\n");
}

// Prints in two stages: application and network rows for everyone, then limits, storage and
// sign-in state when -v or -a is given. Everything is read locally, so it finishes without waiting
// for a reply.
void TerminalView::handleConfigCommand(const QStringList &args)
{
    // Runs ahead of the Log Buffer row further down, which reports the buffer's size.
    TerminalLogFeed::catchUp();
    const ParsedFlags flags = parseFlags(args);
    const bool full = flags.verbose || flags.all;
    printSectionHeader(QStringLiteral("⚙️ "), QStringLiteral("APP CONFIGURATION"),
        full ? QStringList{QStringLiteral(" [full]")} : QStringList{});

    // Labels are padded by hand to 20 characters so the values line up; a new row needs the same
    // width. The text goes through fromUtf8 because labels come as plain char pointers.
    auto row = [this](const char *label, const QString &value) {
        appendText(QString::fromUtf8(label), Theme::textMuted());
        appendText(value + '\n', Theme::textSecondary());
    };

    appendText(QStringLiteral("\n📦 Application\n"), Theme::accentOrange());
    appendText(QStringLiteral("  Version:          "), Theme::textMuted());
    appendText(QStringLiteral("1.0.0\n"), Theme::accentGreen());
    appendText(QStringLiteral("  Build:            "), Theme::textMuted());
    appendText(buildNumber(), Theme::textSecondary());
    appendText(QStringLiteral("\n"), Theme::textPrimary());

    // The backend's base: scheme, host and port, without path or trailing slash.
    const QUrl backend = Config::backendURL();
    const QString backendBase = backend.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment
                                                 | QUrl::RemoveUserInfo).toString(QUrl::StripTrailingSlash);
    appendText(QStringLiteral("\n🌐 Network\n"), Theme::accentOrange());
    row("  Backend URL:      ", backendBase);
    // The addresses in use; by default http://localhost:8765/process and 8001.
    row("  Agent URL:        ", Config::join(Config::agentURL(), QStringLiteral("/process")).toString());
    // Both ports are derived from the configured addresses, so they follow any change to those.
    row("  Agent Port:       ", portOf(Config::agentURL()));
    row("  ASR Port:         ", portOf(Config::asrURL()));

    if (!full) {
        appendText(QStringLiteral("\n💡 Use '-a' or '-v' for full configuration\n"), Theme::textMuted());
        return;
    }

    appendText(QStringLiteral("\n📊 Limits\n"), Theme::accentOrange());
    // A fixed text, not read from the code that keeps the history, so it has to be edited by hand
    // if that limit changes.
    row("  Max History:      ", QStringLiteral("50"));
    // Shows use against capacity, for example "37/500".
    row("  Log Buffer:       ", QStringLiteral("%1/%2").arg(logBuffer().size()).arg(logBufferCapacity));

    appendText(QStringLiteral("\n💾 Storage\n"), Theme::accentOrange());
    appendText(QStringLiteral("  Documents:        "), Theme::textMuted());
    appendText(documentsLine(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)), Theme::textSecondary());

    appendText(QStringLiteral("\n🔐 Auth Status\n"), Theme::accentOrange());
    appendText(QStringLiteral("  Firebase:         "), Theme::textMuted());
    // Tests only that a user is signed in; the token is not checked with the server.
    if (FirebaseAuthService::shared().currentUser())
        appendText(QStringLiteral("Authenticated ✓"), Theme::accentGreen());
    else
        appendText(QStringLiteral("Not authenticated"), Theme::accentRed());
    appendText(QStringLiteral("\n"), Theme::textPrimary());
    appendText(QStringLiteral("  Google:           "), Theme::textMuted());
    // The linked account is what the application stores; its value is never shown.
    if (UserDefaults::standard().contains(QStringLiteral("linkedGoogleAccount")))
        appendText(QStringLiteral("Connected ✓"), Theme::accentGreen());
    else
        appendText(QStringLiteral("Not connected"), Theme::accentRed());
    appendText(QStringLiteral("\n"), Theme::textPrimary());
}
