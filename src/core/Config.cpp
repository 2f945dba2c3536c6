/*
 * Resolves the addresses and keys of the services the program talks to, and joins paths onto them.
 * Each getter passes its three sources to value() and keeps nothing, so a changed setting counts
 * from the next call.
 */
#include "core/Config.h"

#include "core/UserDefaults.h"

QString Config::value(const char *env, const QString &key, const QString &fallback)
{
    const QString fromEnv = qEnvironmentVariable(env);
    // A variable that is set but empty counts as unset, so it cannot be used to blank out a stored
    // value.
    if (!fromEnv.isEmpty())
        return fromEnv;
    const QString stored = UserDefaults::standard().stringForKey("config_" + key);
    return stored.isEmpty() ? fallback : stored;
}

QUrl Config::asrURL() { return QUrl(value("QUOVELL_ASR_URL", "asrURL", "http://localhost:8001")); }
QUrl Config::agentURL() { return QUrl(value("QUOVELL_AGENT_URL", "agentURL", "http://localhost:8765")); }
QUrl Config::llmHealthURL() { return QUrl(value("QUOVELL_LLM_HEALTH_URL", "llmHealthURL", "http://localhost:8082")); }
QUrl Config::backendURL() { return QUrl(value("QUOVELL_BACKEND_URL", "backendURL", "https://api.quovell.app")); }
QUrl Config::identityURL()
{
    return QUrl(value("QUOVELL_IDENTITY_URL", "identityURL", "https://identitytoolkit.googleapis.com/v1"));
}
// With no default, an empty result means that nothing is configured; the same holds for the other
// getters that fall back to QString().
QString Config::identityApiKey() { return value("QUOVELL_IDENTITY_API_KEY", "identityApiKey", QString()); }
QUrl Config::oauthURL()
{
    return QUrl(value("QUOVELL_OAUTH_URL", "oauthURL", "https://accounts.google.com/o/oauth2/v2/auth"));
}
QString Config::oauthClientId() { return value("QUOVELL_OAUTH_CLIENT_ID", "oauthClientId", QString()); }
QUrl Config::oauthRedirectURL()
{
    return QUrl(value("QUOVELL_OAUTH_REDIRECT_URL", "oauthRedirectURL", "http://localhost:9876/google-callback"));
}
QString Config::extraDockerPath() { return value("QUOVELL_DOCKER", "dockerPath", QString()); }
QString Config::triggerKey() { return value("QUOVELL_TRIGGER_KEY", "triggerKey", QString()); }

QUrl Config::downloadPageURL()
{
    return QUrl(value("QUOVELL_DOWNLOAD_URL", "downloadPageURL", "https://quovell.app/download"));
}

QUrl Config::geocoderURL()
{
    return QUrl(value("QUOVELL_GEOCODER_URL", "geocoderURL", "https://nominatim.openstreetmap.org"));
}

QUrl Config::gmailWebURL()
{
    return QUrl(value("QUOVELL_GMAIL_WEB_URL", "gmailWebURL", "https://mail.google.com"));
}

QUrl Config::join(const QUrl &base, const QString &path)
{
    QString b = base.toString();
    // Removes all trailing slashes, not just one.
    while (b.endsWith('/'))
        b.chop(1);
    QString p = path;
    // An empty path adds no slash, so the result is the trimmed base.
    if (!p.isEmpty() && !p.startsWith('/'))
        p.prepend('/');
    return QUrl(b + p);
}

const QList<GoogleScope> &Config::googleScopes()
{
    // Must stand before the list, which is built from it once, on the first call; the returned
    // reference stays valid until the program exits.
    static const QString base = QStringLiteral("https://www.googleapis.com");
    static const QList<GoogleScope> scopes{
        {"calendar", "Calendar", "View and edit your calendars", base + "/auth/calendar"},
        {"gmail", "Gmail", "Read and send emails", base + "/auth/gmail.modify"},
        {"youtube", "YouTube", "Manage your YouTube account", base + "/auth/youtube"},
        {"drive", "Drive", "View your files", base + "/auth/drive.readonly"},
        {"contacts", "Contacts", "View your contacts", base + "/auth/contacts.readonly"},
    };
    return scopes;
}
