/*
 * Runs the consent page in a web view and turns its redirect into a linked account. signIn stores
 * the completion, the scopes and a fresh state, then opens the window; decideNavigation watches
 * the page's addresses until the redirect arrives and its code goes to exchangeCodeForTokens,
 * whose reply is read on the session's queue. Results then come back through finishSignIn, which
 * gives the completion away once, while m_isProcessingCallback lets the first code or failure win.
 * updateScopes and signOut stand apart from that path: each sends one backend request and changes
 * the stored account after a successful reply.
 */
#include "accounts/GoogleAuthService.h"

#include "accounts/GoogleSignInWindow.h"
#include "accounts/SecureAddress.h"
#include "core/Config.h"
#include "core/DeviceIdManager.h"
#include "core/Dispatch.h"
#include "core/NetworkSession.h"
#include "core/UserDefaults.h"
#include "platform/WebViewFactory.h"

#include <QApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QScreen>
#include <QTimer>
#include <QUrlQuery>

#include <cstdio>

namespace {
void printLine(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    // Flushed per line, because stdout is block-buffered when it goes to a pipe or file and the
    // line would otherwise show up late.
    std::fflush(stdout);
}

int defaultPort(const QUrl &url)
{
    return url.scheme() == QLatin1String("https") ? 443 : url.scheme() == QLatin1String("http") ? 80 : -1;
}

std::optional<QString> firstQueryValue(const QUrl &url, const QString &name)
{
    if (!url.isValid() || !url.hasQuery())
        return std::nullopt;
    const QUrlQuery query(url);
    // The first item with the name decides, and an empty value counts as absent: "code=&code=x"
    // gives none. Values come back percent-decoded, so "%2F" is returned as "/".
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == name)
            return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
    }
    return std::nullopt;
}

// Carries the web view's failure kinds over to NetworkError's codes, so completions can tell a
// timeout from an unknown host as they do for requests; the domain still shows that the page
// failed.
NetworkError webViewError(WebView::FailureKind kind, const QString &description)
{
    NetworkError e;
    e.domain = QStringLiteral("WebView");
    switch (kind) {
    case WebView::FailureKind::cancelled: e.code = NetworkError::cancelled; break;
    case WebView::FailureKind::cannotFindHost: e.code = NetworkError::cannotFindHost; break;
    case WebView::FailureKind::cannotConnect: e.code = NetworkError::cannotConnectToHost; break;
    case WebView::FailureKind::timedOut: e.code = NetworkError::timedOut; break;
    case WebView::FailureKind::other: e.code = NetworkError::unknown; break;
    }
    e.description = description;
    return e;
}

// A transport failure (no reply at all); an HTTP status error still has a body to read.
bool isTransportFailure(const NetworkResult &result)
{
    return result.error && !result.error->isHttpStatus();
}

QUrl backendURL(const QString &path)
{
    return Config::join(Config::backendURL(), path);
}

void raiseApplicationWindow(QWidget *window)
{
    if (!window)
        return;
    window->raise();
    window->activateWindow();
}
} // namespace

GoogleAuthService &GoogleAuthService::shared()
{
    // The application object becomes the parent, so the first call has to come after it was
    // created; the service is then destroyed along with it.
    static GoogleAuthService *service = new GoogleAuthService(nullptr, qApp);
    return *service;
}

GoogleAuthService::GoogleAuthService(UserDefaults *defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
{
}

GoogleAuthService::~GoogleAuthService()
{
    // The view goes before the window that was built around its widget. If the window is already
    // gone, the QPointer gives null and the delete does nothing.
    m_webView.reset();
    delete m_authWindow.data();
}

UserDefaults &GoogleAuthService::defaults() const
{
    return m_defaults ? *m_defaults : UserDefaults::standard();
}

NetworkError GoogleAuthService::error(int code, const QString &description)
{
    NetworkError e;
    e.domain = errorDomain;
    e.code = code;
    e.description = description;
    return e;
}

std::optional<GoogleAccount> GoogleAuthService::linkedAccount() const
{
    const UserDefaults &d = defaults();
    // setLinkedAccount stores a byte array, so a value of another type under this key is treated
    // as no account and never reaches the decoder.
    if (d.typeOf(linkedAccountKey) != UserDefaults::Type::Data)
        return std::nullopt;
    return GoogleAccount::decode(d.dataForKey(linkedAccountKey));
}

void GoogleAuthService::setLinkedAccount(const std::optional<GoogleAccount> &account)
{
    if (account)
        defaults().set(linkedAccountKey, QVariant(account->encoded()));
    else
        defaults().removeObject(linkedAccountKey);
}

QString GoogleAuthService::makeState()
{
    // 192 bits from the system's generator, URL-safe.
    QByteArray bytes(24, Qt::Uninitialized);
    // The generator fills whole 32-bit words, so the byte count must stay a multiple of four. Here
    // 24 bytes are six words, and they encode to 32 characters.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
        reinterpret_cast<quint32 *>(bytes.data() + bytes.size()));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QUrl GoogleAuthService::authorizationURL(const QStringList &scopes, const QString &state)
{
    QUrl url = Config::oauthURL();
    // An unusable configured address gives an empty URL, which signIn reports as error 1 without
    // opening a window.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return {};
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("client_id"), Config::oauthClientId());
    query.addQueryItem(QStringLiteral("redirect_uri"), Config::oauthRedirectURL().toString());
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    // The scopes travel as one space-separated value with the base ones first, so the sign-in can
    // name the account even when the caller passes an empty list.
    query.addQueryItem(QStringLiteral("scope"), (baseScopes + scopes).join(QLatin1Char(' ')));
    // Offline access asks Google for a refresh token, and the forced consent makes it issue one
    // again for an account that agreed earlier.
    query.addQueryItem(QStringLiteral("access_type"), QStringLiteral("offline"));
    query.addQueryItem(QStringLiteral("prompt"), QStringLiteral("consent"));
    query.addQueryItem(QStringLiteral("state"), state);
    // Every reserved character of a value percent-encoded, spaces as %20.
    QString text;
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (!text.isEmpty())
            text += QLatin1Char('&');
        text += QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=')
            + QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    // This replaces any query the configured address already had. Strict mode takes the text as
    // already encoded, so the escapes made above are not altered.
    url.setQuery(text, QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

// Resets all state of the previous sign-in before the address is built, as the new state value is
// part of it. Clearing m_isProcessingCallback matters most: left set, it would make the new
// redirect look like a duplicate and drop it.
void GoogleAuthService::signIn(const QStringList &scopes, SignInCompletion completion)
{
    m_authCompletion = std::move(completion);
    m_requestedScopes = scopes;
    m_isProcessingCallback = false;
    m_state = makeState();
    const QUrl url = authorizationURL(scopes, m_state);
    if (url.isEmpty()) {
        // Taken out of the member before the call, so the completion may start another sign-in
        // without its own completion being cleared afterwards. It runs directly, before signIn
        // returns.
        auto pending = std::move(m_authCompletion);
        m_authCompletion = nullptr;
        if (pending)
            pending(SignInResult{std::nullopt, error(1, QStringLiteral("Failed to build OAuth URL"))});
        return;
    }
    printLine(QStringLiteral("🔵 Starting Google OAuth with redirect: ") + Config::oauthRedirectURL().toString());
    // The guarded pointer turns the queued call into a no-op if the service is destroyed before
    // the main queue gets to it.
    QPointer<GoogleAuthService> self(this);
    Dispatch::main([self, url] {
        if (self)
            self->showAuthWindow(url);
    });
}

QWidget *GoogleAuthService::authWindow() const
{
    return m_authWindow.data();
}

void GoogleAuthService::showAuthWindow(const QUrl &url)
{
    // A window still open from an earlier sign-in goes first.
    if (m_authWindow || m_webView)
        closeAuthWindow();
    WebView::Options options;
    options.persistentStorage = true;
    m_webView = WebViewFactory::create(options);
    QPointer<GoogleAuthService> self(this);
    // The policy and the failure signal are in place before load(), so that the first navigation
    // is already seen. The lambda holds a guarded pointer because the view may still ask after the
    // service is gone.
    m_webView->setNavigationPolicy([self](const WebView::Navigation &navigation) {
        return self ? self->decideNavigation(navigation) : WebView::NavigationDecision::allow;
    });
    connect(m_webView.get(), &WebView::navigationFailed, this, &GoogleAuthService::navigationFailed);
    auto *window = new GoogleSignInWindow(m_webView->widget());
    connect(window, &GoogleSignInWindow::userClosed, this, &GoogleAuthService::windowWillClose);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        // Centres within the part of the screen not taken by panels: in an area of 1920x1080 at
        // the origin the centre is (959, 539), so a 500x700 window goes to (709, 189).
        const QRect area = screen->availableGeometry();
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    m_authWindow = window;
    m_webView->load(url, pageLoadTimeoutMs);
    window->show();
    raiseApplicationWindow(window);
}

// Ends the window and the view without reporting anything to the caller; the result is delivered
// separately through finishSignIn. It does nothing when neither exists.
void GoogleAuthService::closeAuthWindow()
{
    // Taken now so that no later entry of this sign-in reaches the old window.
    std::unique_ptr<WebView> view = std::move(m_webView);
    QPointer<GoogleSignInWindow> window = m_authWindow;
    m_authWindow = nullptr;
    if (view) {
        // Cuts both ways back into the service, the policy and the signals, since the view lives
        // on until the event loop deletes it and could otherwise disturb a newer sign-in.
        view->setNavigationPolicy({});
        disconnect(view.get(), nullptr, this, nullptr);
    }
    if (window) {
        // Disconnected before closing, so that this close cannot reach windowWillClose and be
        // reported as a cancelled sign-in.
        disconnect(window, nullptr, this, nullptr);
        window->closeQuietly();
    }
    // The page may be inside its own navigation callback: free it from the event loop.
    if (view)
        view.release()->deleteLater();
    if (window)
        window->deleteLater();
}

// Decides for the page whether a navigation may go on. Ordinary addresses pass; the redirect
// address is cancelled in each case, as nothing listens there and its query is all that is needed.
WebView::NavigationDecision GoogleAuthService::decideNavigation(const WebView::Navigation &navigation)
{
    const QUrl &url = navigation.url;
    if (url.isEmpty())
        return WebView::NavigationDecision::allow;
    // The code travels in the query: the log sees only the address before it.
    const QString shown = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString().left(100);
    printLine(QStringLiteral("🌐 WebView navigating to: ") + shown + QStringLiteral("..."));
    if (!isOAuthCallback(url))
        return WebView::NavigationDecision::allow;
    printLine(QStringLiteral("🎯 Detected OAuth callback!"));
    const auto code = extractAuthCode(url);
    const auto oauthError = extractError(url);
    // A code or an error counts only with the state made by this signIn. A missing or empty state
    // reads as none, which differs from an optional holding m_state, so it fails the test even
    // while m_state is still empty.
    if ((code || oauthError) && firstQueryValue(url, QStringLiteral("state")) != std::optional<QString>(m_state)) {
        printLine(QStringLiteral("❌ OAuth error in callback: invalid_state"));
        handleAuthError(error(6, QStringLiteral("Authorization denied: invalid_state")));
        return WebView::NavigationDecision::cancel;
    }
    // Tested before the error, so a redirect carrying both is treated as granted.
    if (code) {
        printLine(QStringLiteral("✅ Found auth code in callback"));
        handleAuthCode(*code);
        return WebView::NavigationDecision::cancel;
    }
    if (oauthError) {
        printLine(QStringLiteral("❌ OAuth error in callback: ") + *oauthError);
        handleAuthError(error(6, QStringLiteral("Authorization denied: ") + *oauthError));
        return WebView::NavigationDecision::cancel;
    }
    // With neither a code nor an error there is nothing to report: the sign-in stays pending and
    // the window stays open.
    printLine(QStringLiteral("⚠️ Callback URL without code, cancelling"));
    return WebView::NavigationDecision::cancel;
}

bool GoogleAuthService::isOAuthCallback(const QUrl &url) const
{
    const QUrl redirect = Config::oauthRedirectURL();
    return url.isValid() && url.scheme() == redirect.scheme() && url.host() == redirect.host()
        && url.port(defaultPort(url)) == redirect.port(defaultPort(redirect)) && url.path() == redirect.path();
}

std::optional<QString> GoogleAuthService::extractAuthCode(const QUrl &url)
{
    return firstQueryValue(url, QStringLiteral("code"));
}

std::optional<QString> GoogleAuthService::extractError(const QUrl &url)
{
    return firstQueryValue(url, QStringLiteral("error"));
}

// The flag is set before anything else happens, so a page that navigates to the redirect twice
// causes one exchange. It stays set until the next signIn, which also keeps a later window close
// or page failure from ending the sign-in early.
void GoogleAuthService::handleAuthCode(const QString &code)
{
    if (m_isProcessingCallback) {
        printLine(QStringLiteral("⚠️ Already processing callback, ignoring duplicate"));
        return;
    }
    m_isProcessingCallback = true;
    printLine(QStringLiteral("✅ Got auth code, exchanging for tokens..."));
    QPointer<GoogleAuthService> self(this);
    // Closing is handed to the main queue because this runs inside the view's navigation callback.
    // The exchange does not need the window and starts at once.
    Dispatch::main([self] {
        if (self)
            self->closeAuthWindow();
    });
    exchangeCodeForTokens(code);
}

// Shares the flag with handleAuthCode, so a failure arriving after a code, or a second failure, is
// dropped and the completion keeps one outcome. The window closes before the completion runs,
// which lets the caller show its own message or start again.
void GoogleAuthService::handleAuthError(const NetworkError &failure)
{
    if (m_isProcessingCallback)
        return;
    m_isProcessingCallback = true;
    QPointer<GoogleAuthService> self(this);
    Dispatch::main([self, failure] {
        if (!self)
            return;
        self->closeAuthWindow();
        self->finishSignIn(SignInResult{std::nullopt, failure});
    });
}

void GoogleAuthService::finishSignIn(const SignInResult &result)
{
    // Emptied before the call: a second result finds nothing to run, and a completion that calls
    // signIn keeps the new completion it sets. The explicit null is needed because a moved-from
    // std::function has an unspecified content.
    auto completion = std::move(m_authCompletion);
    m_authCompletion = nullptr;
    if (completion)
        completion(result);
}

void GoogleAuthService::exchangeCodeForTokens(const QString &code)
{
    QPointer<GoogleAuthService> self(this);
    // Brings each outcome to the main thread, since the reply is read on the session's queue. If
    // the service is gone by then, the result is dropped.
    auto finish = [self](const SignInResult &result) {
        Dispatch::main([self, result] {
            if (self)
                self->finishSignIn(result);
        });
    };
    const QUrl url = backendURL(QStringLiteral("/google/exchange-token"));
    if (!url.isValid() || url.host().isEmpty()) {
        finish(SignInResult{std::nullopt, error(1, QStringLiteral("Invalid URL"))});
        return;
    }
    // The code can be traded for tokens, so it is held back when the address does not allow
    // credentials. The caller sees the same error 1 as for a malformed address; the log names the
    // scheme and host.
    if (!SecureAddress::allowsCredentials(url)) {
        printLine(QStringLiteral("❌ Backend address refused: the code is not sent over \"") + url.scheme()
            + QStringLiteral("\" to ") + url.host());
        finish(SignInResult{std::nullopt, error(1, QStringLiteral("Invalid URL"))});
        return;
    }
    // The redirect address must equal the one sent in authorizationURL, as OAuth ties the code to
    // it; both read it from Config.
    const QJsonObject body{{"code", code}, {"redirect_uri", Config::oauthRedirectURL().toString()},
        {"device_user_id", DeviceIdManager::shared().deviceId()},
        {"scopes", QJsonArray::fromStringList(m_requestedScopes)}};
    NetworkRequest request = NetworkRequest::postJSON(url, body, exchangeTimeout);
    request.maxReplyBytes = maxReplyBytes;
    printLine(QStringLiteral("🔄 Exchanging auth code for tokens..."));
    // Copied for the reply, because another signIn may replace m_requestedScopes while the request
    // is under way.
    const QStringList requested = m_requestedScopes;
    // Read on the session's queue; the service is process-wide and outlives its requests.
    NetworkSession::shared().send(request, [this, requested, finish](const NetworkResult &result) {
        finish(readExchangeReply(result, requested));
    });
}

// Turns the backend's reply into a result and, on success, stores the account before returning it,
// so linkedAccount() already gives the new account when the completion runs. The checks go from
// transport to body to content, and the first that fails sets the error.
GoogleAuthService::SignInResult GoogleAuthService::readExchangeReply(const NetworkResult &result,
    const QStringList &requestedScopes)
{
    // An HTTP error status passes this test, so that the backend's own "error" text can be
    // reported further down.
    if (isTransportFailure(result)) {
        printLine(QStringLiteral("❌ Token exchange network error: ") + result.error->description);
        return {std::nullopt, result.error};
    }
    const QByteArray &body = result.response.body;
    if (body.isEmpty()) {
        printLine(QStringLiteral("❌ No data received from token exchange"));
        return {std::nullopt, error(2, QStringLiteral("No data received"))};
    }
    // The reply holds the account's details: its size only goes to the log.
    printLine(QStringLiteral("📦 Token exchange response: ") + QString::number(body.size()) + QStringLiteral(" bytes"));
    QJsonParseError parse;
    // Text that is no JSON keeps the parser's code under the domain "JSON"; valid JSON that is not
    // an object, such as "[]", gets error 5 below.
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parse);
    if (parse.error != QJsonParseError::NoError) {
        printLine(QStringLiteral("❌ JSON parsing error: ") + parse.errorString());
        NetworkError e;
        e.domain = QStringLiteral("JSON");
        e.code = int(parse.error);
        e.description = parse.errorString();
        return {std::nullopt, e};
    }
    if (!doc.isObject()) {
        printLine(QStringLiteral("❌ Failed to parse JSON response"));
        return {std::nullopt, error(5, QStringLiteral("Invalid JSON response"))};
    }
    const QJsonObject json = doc.object();
    // Looked at before "success", so a reply with both counts as failed.
    if (json.value("error").isString()) {
        printLine(QStringLiteral("❌ Backend error: ") + json.value("error").toString());
        return {std::nullopt, error(3, json.value("error").toString())};
    }
    // "success" must be the JSON value true: 1 or "true" falls through to error 4, as does a
    // missing e-mail. Name and picture are optional, and a wrong type there just leaves them
    // unset.
    if (json.value("success").isBool() && json.value("success").toBool() && json.value("email").isString()) {
        GoogleAccount account;
        account.email = json.value("email").toString();
        if (json.value("name").isString())
            account.name = json.value("name").toString();
        if (json.value("picture").isString())
            account.picture = json.value("picture").toString();
        account.linkedAt = QDateTime::currentDateTimeUtc();
        // The requested scopes stand in until the reply names the granted ones, which may be
        // fewer.
        account.enabledScopes = requestedScopes;
        if (json.value("scopes").isArray()) {
            QStringList granted;
            bool allText = true;
            for (const QJsonValue &v : json.value("scopes").toArray()) {
                // One entry that is not text makes the whole list unusable: ["a", 3] keeps the
                // requested scopes. An empty list is accepted and leaves the account without
                // scopes.
                allText = allText && v.isString();
                granted << v.toString();
            }
            if (allText)
                account.enabledScopes = granted;
        }
        setLinkedAccount(account);
        printLine(QStringLiteral("✅ Google account linked: ") + account.email);
        return {account, std::nullopt};
    }
    printLine(QStringLiteral("❌ Unexpected response format"));
    return {std::nullopt, error(4, QStringLiteral("Unexpected response format"))};
}

void GoogleAuthService::windowWillClose()
{
    // Counts as cancelled while no code or error has been taken from the page. Once one has, its
    // own path delivers the result and the close just cleans up.
    if (m_authCompletion && !m_isProcessingCallback) {
        printLine(QStringLiteral("⚠️ User closed auth window before completion"));
        finishSignIn(SignInResult{std::nullopt, error(7, QStringLiteral("Sign-in cancelled"))});
    }
    std::unique_ptr<WebView> view = std::move(m_webView);
    if (view) {
        // Detached and then deleted from the event loop, for the same reasons as in
        // closeAuthWindow.
        view->setNavigationPolicy({});
        disconnect(view.get(), nullptr, this, nullptr);
        view.release()->deleteLater();
    }
    if (m_authWindow)
        m_authWindow->deleteLater();
    // Cleared by hand because the window exists until the event loop deletes it, and authWindow()
    // should give null from now on.
    m_authWindow = nullptr;
}

void GoogleAuthService::navigationFailed(WebView::FailureKind kind, const QString &description, bool provisional)
{
    // Cancelling the redirect in decideNavigation can come back as a failure of this kind, so it
    // must not end the sign-in.
    if (kind == WebView::FailureKind::cancelled)
        return;
    // The redirect address has no listener, so a failed connection is an expected sight there. It
    // is logged, and the sign-in stays pending.
    if (provisional && (kind == WebView::FailureKind::cannotFindHost || kind == WebView::FailureKind::cannotConnect)) {
        QString host = Config::oauthRedirectURL().host();
        // For the log line: "localhost" is shown as "Localhost". The first character may be
        // touched only when the host is not empty.
        if (!host.isEmpty())
            host[0] = host.at(0).toUpper();
        printLine(QStringLiteral("⚠️ ") + host + QStringLiteral(" connection failed (expected for callback interception)"));
        return;
    }
    printLine((provisional ? QStringLiteral("❌ WebView provisional navigation failed: ")
                           : QStringLiteral("❌ WebView navigation failed: "))
        + description);
    if (!m_isProcessingCallback)
        handleAuthError(webViewError(kind, description));
}

// Sends the full new list, which replaces the old one instead of adding to it. The completion must
// be callable: checks that fail before the request run it directly on the calling thread, while a
// reply runs it on the main queue.
void GoogleAuthService::updateScopes(const QStringList &scopes, Completion completion)
{
    const auto account = linkedAccount();
    if (!account) {
        completion(error(4, QStringLiteral("No linked account")));
        return;
    }
    const QUrl url = backendURL(QStringLiteral("/google/update-scopes"));
    if (!url.isValid() || url.host().isEmpty()) {
        completion(error(1, QStringLiteral("Invalid URL")));
        return;
    }
    NetworkRequest request = NetworkRequest::postJSON(url,
        QJsonObject{{"device_user_id", DeviceIdManager::shared().deviceId()}, {"scopes", QJsonArray::fromStringList(scopes)}},
        scopeTimeout);
    request.maxReplyBytes = maxReplyBytes;
    // The account is captured as read before the request, so the other fields are written back as
    // they were then.
    NetworkSession::shared().send(request, [this, account, scopes, completion](const NetworkResult &result) {
        // Only a 2xx reply changes the kept list.
        if (result.ok()) {
            GoogleAccount changed = *account;
            changed.enabledScopes = scopes;
            setLinkedAccount(changed);
        }
        // Copied out because the reply is passed by reference and the queued call may run after it
        // is gone.
        const std::optional<NetworkError> failure = result.error;
        Dispatch::main([completion, failure] { completion(failure); });
    });
}

// Asks the backend to undo the link and then removes the local account. On an error the account
// stays stored, so the user still appears linked and can try again. The completion is called as in
// updateScopes, directly or on the main queue, and must be callable.
void GoogleAuthService::signOut(Completion completion)
{
    const QUrl url = backendURL(QStringLiteral("/google/unlink"));
    if (!url.isValid() || url.host().isEmpty()) {
        completion(error(1, QStringLiteral("Invalid URL")));
        return;
    }
    NetworkRequest request = NetworkRequest::postJSON(url,
        QJsonObject{{"device_user_id", DeviceIdManager::shared().deviceId()}}, scopeTimeout);
    request.maxReplyBytes = maxReplyBytes;
    NetworkSession::shared().send(request, [this, completion](const NetworkResult &result) {
        // The link is forgotten only once the backend has undone it.
        if (result.ok())
            setLinkedAccount(std::nullopt);
        const std::optional<NetworkError> failure = result.error;
        Dispatch::main([completion, failure] { completion(failure); });
    });
}
