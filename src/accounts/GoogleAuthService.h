#pragma once

#include "accounts/GoogleAccount.h"
#include "core/NetworkError.h"
#include "platform/WebView.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class GoogleSignInWindow;
struct NetworkResult;
class UserDefaults;

// Links the user's Google account: the consent page in a window of our own, its redirect to the
// loopback address caught inside the page (nothing listens there), the code handed to the backend,
// which keeps the Google tokens. Locally only the account's description is kept, in the user
// defaults under "linkedGoogleAccount". One sign-in at a time; main thread, except where noted.
class GoogleAuthService : public QObject {
    Q_OBJECT
public:
    static inline const QString errorDomain = QStringLiteral("GoogleAuth");
    static inline const QString linkedAccountKey = QStringLiteral("linkedGoogleAccount");
    static inline const QStringList baseScopes{QStringLiteral("openid"), QStringLiteral("email"), QStringLiteral("profile")};
    static constexpr int pageLoadTimeoutMs = 60000;
    static constexpr double exchangeTimeout = 25.0;
    static constexpr double scopeTimeout = 20.0;
    static constexpr qint64 maxReplyBytes = 256 * 1024;

    struct SignInResult {
        std::optional<GoogleAccount> account;
        std::optional<NetworkError> error;
        bool ok() const { return account.has_value(); }
    };
    using SignInCompletion = std::function<void(const SignInResult &)>;
    // No error: success.
    using Completion = std::function<void(const std::optional<NetworkError> &)>;

    static GoogleAuthService &shared();
    // defaults: nullptr means UserDefaults::standard() at each use.
    explicit GoogleAuthService(UserDefaults *defaults = nullptr, QObject *parent = nullptr);
    ~GoogleAuthService() override;

    // Read afresh on every call; none when missing or unreadable. Any thread.
    std::optional<GoogleAccount> linkedAccount() const;
    void setLinkedAccount(const std::optional<GoogleAccount> &account);

    void signIn(const QStringList &scopes, SignInCompletion completion);
    void updateScopes(const QStringList &scopes, Completion completion);
    void signOut(Completion completion);

    bool isOAuthCallback(const QUrl &url) const;
    static std::optional<QString> extractAuthCode(const QUrl &url);
    static std::optional<QString> extractError(const QUrl &url);
    void handleAuthCode(const QString &code);
    void handleAuthError(const NetworkError &error);

    // The web view's entries.
    WebView::NavigationDecision decideNavigation(const WebView::Navigation &navigation);
    void navigationFailed(WebView::FailureKind kind, const QString &description, bool provisional);
    void windowWillClose();

    bool isProcessingCallback() const { return m_isProcessingCallback; }
    QStringList requestedScopes() const { return m_requestedScopes; }
    QWidget *authWindow() const;
    WebView *webView() const { return m_webView.get(); }
    // The state sent with the current sign-in.
    QString pendingState() const { return m_state; }

    static NetworkError error(int code, const QString &description);
    // The authorisation address with its seven parameters in order.
    static QUrl authorizationURL(const QStringList &scopes, const QString &state);
    static QString makeState();

private:
    void showAuthWindow(const QUrl &url);
    void closeAuthWindow();
    void exchangeCodeForTokens(const QString &code);
    void finishSignIn(const SignInResult &result);
    SignInResult readExchangeReply(const NetworkResult &result, const QStringList &requestedScopes);
    UserDefaults &defaults() const;

    UserDefaults *m_defaults;
    std::unique_ptr<WebView> m_webView;
    QPointer<GoogleSignInWindow> m_authWindow;
    SignInCompletion m_authCompletion;
    QStringList m_requestedScopes;
    bool m_isProcessingCallback = false;
    QString m_state;
};
