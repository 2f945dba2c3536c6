#pragma once

#include <QList>
#include <QString>
#include <QUrl>

// A Google service the user can link, with the OAuth scope it needs.
struct GoogleScope {
    QString id;
    QString name;
    QString description;
    QString scope;
};

// The one place that says where the peers are. Each value is taken from its environment variable
// when set, else from the user defaults key "config_<name>", else the built-in default.
class Config {
public:
    static QUrl asrURL();          // QUOVELL_ASR_URL, local speech service
    static QUrl agentURL();        // QUOVELL_AGENT_URL, local agent
    static QUrl llmHealthURL();    // QUOVELL_LLM_HEALTH_URL, local model server health
    static QUrl backendURL();      // QUOVELL_BACKEND_URL, cloud backend base
    static QUrl identityURL();     // QUOVELL_IDENTITY_URL, e-mail/password identity service
    static QString identityApiKey(); // QUOVELL_IDENTITY_API_KEY
    static QUrl oauthURL();        // QUOVELL_OAUTH_URL, Google authorisation page
    static QString oauthClientId(); // QUOVELL_OAUTH_CLIENT_ID, the installed-application client
    static QUrl oauthRedirectURL(); // QUOVELL_OAUTH_REDIRECT_URL, the loopback address caught in the sign-in page
    static QString extraDockerPath(); // QUOVELL_DOCKER, one more docker executable to look for
    static QString triggerKey();
    static QUrl downloadPageURL(); // QUOVELL_DOWNLOAD_URL, the page offered when an update names none
    static QUrl geocoderURL();     // QUOVELL_GEOCODER_URL, reverse geocoding (Nominatim-style "/reverse")   // QUOVELL_TRIGGER_KEY, X keysym name standing in for fn; empty = automatic

    static QUrl gmailWebURL();     // QUOVELL_GMAIL_WEB_URL, origin of the web mail client

    // The linkable Google services, in the order the settings page shows them.
    static const QList<GoogleScope> &googleScopes();

    // Joins a base address and a path ("/transcribe/pcm") without doubling or losing slashes.
    static QUrl join(const QUrl &base, const QString &path);

private:
    static QString value(const char *env, const QString &key, const QString &fallback);
};
