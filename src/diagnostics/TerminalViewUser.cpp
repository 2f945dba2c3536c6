// The user command: who the local user is, as text or as a small JSON object.
#include "diagnostics/TerminalView.h"

#include "accounts/FirebaseAuthService.h"
#include "core/DeviceIdManager.h"
#include "core/GraphemeText.h"
#include "core/UserDefaults.h"
#include "core/UserPreferences.h"
#include "personalisation/ArchetypeService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

namespace {

// The stored zone, even when empty; the system's own when none is stored.
QString timeZone()
{
    const UserDefaults &defaults = UserDefaults::standard();
    // Tests the stored type rather than the text, because an empty string alone would not tell a
    // stored empty zone from a missing one. A value of another type also falls through to the
    // system zone.
    if (defaults.typeOf(UserPreferences::userTimezoneKey) == UserDefaults::Type::String)
        return defaults.stringForKey(UserPreferences::userTimezoneKey);
    return QString::fromUtf8(QTimeZone::systemTimeZoneId());
}

// Shared by the text and the JSON form, so both report the same sign-in state; a present current
// user counts as signed in.
bool signedIn()
{
    return FirebaseAuthService::shared().currentUser().has_value();
}

// Reads the same key as the personality command, so the two commands agree on the test status.
bool testCompleted()
{
    return UserDefaults::standard().boolForKey(UserPreferences::personalityTestCompletedKey);
}

// A JSON string literal: quotes, backslashes and control characters escaped.
QString jsonString(const QString &text)
{
    // A QJsonDocument holds an array or an object at its top level, not a bare string, so the text
    // is wrapped in an array and the brackets are cut off again. For the text hi the compact form
    // is ["hi"], and dropping the first and last byte leaves "hi". The compact format matters: the
    // indented one adds line breaks that this cut would leave in.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

// Prints identity, location and sign-in state, and adds the preferences for verbose or all. The
// JSON flag is tested first and takes over the whole output after the header, so the other flags
// do not change the members of the object.
void TerminalView::handleUserCommand(const QStringList &args)
{
    const ParsedFlags flags = parseFlags(args);
    printSectionHeader(QStringLiteral("👤 "), QStringLiteral("USER INFO"),
        flags.verbose ? QStringList{QStringLiteral(" [full]")} : QStringList{});
    if (flags.json) {
        outputUserAsJSON(UserPreferences::shared());
        return;
    }
    const UserDefaults &defaults = UserDefaults::standard();
    const QString name = defaults.stringForKey(UserPreferences::userNameKey);
    const QString location = defaults.stringForKey(UserPreferences::userLocationKey);
    const QString deviceId = DeviceIdManager::shared().deviceId();

    appendText(QStringLiteral("\n🪪 Identity\n"), Theme::accentOrange());
    appendText(QStringLiteral("  Name:             "), Theme::textMuted());
    appendText((name.isEmpty() ? QStringLiteral("Not set") : name) + u'\n', Theme::accentGreen());
    appendText(QStringLiteral("  Device ID:        "), Theme::textMuted());
    // Only verbose shows the whole id. The all flag opens the preferences below but leaves the id
    // shortened to its first 16.
    appendText(flags.verbose ? deviceId + u'\n' : GraphemeText::prefix(deviceId, 16) + QStringLiteral("...\n"),
        Theme::textSecondary());

    appendText(QStringLiteral("\n🌍 Location\n"), Theme::accentOrange());
    appendText(QStringLiteral("  Location:         "), Theme::textMuted());
    appendText((location.isEmpty() ? QStringLiteral("Not set") : location) + u'\n', Theme::textSecondary());
    appendText(QStringLiteral("  Timezone:         "), Theme::textMuted());
    // Printed without a "Not set" fallback, so a zone stored as an empty string leaves the line
    // blank after its label.
    appendText(timeZone() + u'\n', Theme::textSecondary());

    appendText(QStringLiteral("\n🔐 Authentication\n"), Theme::accentOrange());
    appendText(QStringLiteral("  Firebase:         "), Theme::textMuted());
    if (signedIn())
        appendText(QStringLiteral("Logged in ✓"), Theme::accentGreen());
    else
        appendText(QStringLiteral("Not logged in"), Theme::accentRed());
    // Neither branch above ends its line, so this break serves both.
    appendText(QStringLiteral("\n"), Theme::textPrimary());

    if (!flags.verbose && !flags.all) {
        appendText(QStringLiteral("\n💡 Use '-v' for full preferences\n"), Theme::textMuted());
        return;
    }
    appendText(QStringLiteral("\n⚙️ Preferences\n"), Theme::accentOrange());
    appendText(QStringLiteral("  Personality Test: "), Theme::textMuted());
    if (testCompleted())
        appendText(QStringLiteral("Completed ✓"), Theme::accentGreen());
    else
        appendText(QStringLiteral("Not completed"), Theme::accentRed());
    appendText(QStringLiteral("\n"), Theme::textPrimary());
    // The line is left out when no archetype is stored, whereas the personality command prints
    // "Not assigned".
    if (const std::optional<Archetype> archetype = ArchetypeService::storedArchetype()) {
        appendText(QStringLiteral("  Archetype:        "), Theme::textMuted());
        appendText(archetype->emoji + u' ' + archetype->name + u'\n', Theme::accentPurple());
    }
    appendText(QStringLiteral("  About Me:         "), Theme::textMuted());
    const QString transcript = defaults.stringForKey(UserPreferences::userAboutMeTranscriptKey);
    // Only the length is shown here; the opening lines of the transcript are printed by the
    // personality command with its raw or all flag.
    appendText(transcript.isEmpty() ? QStringLiteral("Not recorded")
                                    : QString::number(GraphemeText::count(transcript)) + QStringLiteral(" chars"),
        Theme::textSecondary());
    appendText(QStringLiteral("\n"), Theme::textPrimary());
}

// Writes the object line by line in a fixed order, which a QJsonObject would not keep, since it
// sorts its members by key. The lines form valid JSON only together, so commas and braces must be
// kept in step by hand.
void TerminalView::outputUserAsJSON(const UserPreferences &prefs)
{
    Q_UNUSED(prefs) // its entries are read from the standard defaults it is built on
    const UserDefaults &defaults = UserDefaults::standard();
    // Puts the value in as it stands and adds only the quotes around the key. Strings must
    // therefore pass through jsonString first, while true and false go in bare; a raw string here
    // would break the JSON.
    const auto member = [](const char *key, const QString &value) {
        return QStringLiteral("  \"") + QLatin1String(key) + QStringLiteral("\": ") + value;
    };
    const auto boolean = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    appendText(QStringLiteral("{\n"), Theme::accentGreen());
    // A name that is not stored does not become "Not set" as in the text form; the value is
    // written as read.
    appendText(member("name", jsonString(defaults.stringForKey(UserPreferences::userNameKey))) + QStringLiteral(",\n"),
        Theme::textSecondary());
    appendText(member("deviceId", jsonString(DeviceIdManager::shared().deviceId())) + QStringLiteral(",\n"),
        Theme::textSecondary());
    appendText(member("location", jsonString(defaults.stringForKey(UserPreferences::userLocationKey))) + QStringLiteral(",\n"),
        Theme::textSecondary());
    // Uses the same lookup as the text form, so the system zone appears here too when none is
    // stored.
    appendText(member("timezone", jsonString(timeZone())) + QStringLiteral(",\n"), Theme::textSecondary());
    appendText(member("loggedIn", boolean(signedIn())) + QStringLiteral(",\n"), Theme::textSecondary());
    // The last member carries no comma, as JSON forbids one before the closing brace. A member
    // added after it needs a comma placed here.
    appendText(member("personalityTestCompleted", boolean(testCompleted())) + u'\n', Theme::textSecondary());
    appendText(QStringLiteral("}\n"), Theme::accentGreen());
}
