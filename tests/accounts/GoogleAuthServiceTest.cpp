/*
 * Drives GoogleAuthService through sign-ins, scope changes and sign-outs with a fake web view, a
 * fake backend and addresses set in the environment. A sign-in loads the provider's page in a
 * window. The tests play the provider by sending the fake view to the redirect address; the
 * service stops that navigation, checks the state and has the backend exchange the code. Exchange
 * results arrive later, so tests wait for them and drain the main queue before counting. The
 * linked account lives in UserDefaults, which some tests read or write directly.
 */
#include "accounts/GoogleAuthService.h"
#include "core/DeviceIdManager.h"
#include "core/UserDefaults.h"
#include "platform/WebViewFactory.h"
#include "support/FakeBackend.h"
#include "support/FakeWebView.h"
#include "support/TestUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// The fixture hands this address to the service through the environment and callback builds on it,
// so the two agree.
const QString kRedirect = QStringLiteral("http://localhost:9876/google-callback");
const QString kCalendar = QStringLiteral("https://www.googleapis.com/auth/calendar");
const QString kGmail = QStringLiteral("https://www.googleapis.com/auth/gmail.modify");

// Sets an environment variable for one scope and then puts back what was there, so later tests are
// not affected. The name is kept as a pointer and must outlive the object; the tests pass string
// literals.
class ScopedEnv {
public:
    // The former state is read in the initialiser list, before the body overwrites it.
    ScopedEnv(const char *name, const QByteArray &value) : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        // m_had separates a variable that was set to empty text from one that was not set: the
        // first is written back, the second removed.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// Uses a fixed link time, so a test can work out the exact number that should be stored for it.
GoogleAccount account(const QStringList &scopes = {kCalendar})
{
    GoogleAccount a;
    a.email = "ada@gmail.com";
    a.linkedAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    a.enabledScopes = scopes;
    return a;
}

class GoogleAuthServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WebViewFactory::setMaker(FakeWebView::maker(&made));
    }
    void TearDown() override
    {
        // Queued work runs while the fixture's members still exist. The maker is cleared after
        // that, because it holds a pointer to made, which is about to be destroyed.
        drainMainQueue();
        WebViewFactory::setMaker({});
    }

    // Starts a sign-in and returns its page.
    FakeWebView *start(const QStringList &scopes = {})
    {
        // Results are appended, not overwritten, so a test can tell one report from two.
        service.signIn(scopes, [this](const GoogleAuthService::SignInResult &r) {
            results << r;
        });
        drainMainQueue();
        // made holds guarded pointers, so a view the service has deleted reads as null. The last
        // entry belongs to the newest sign-in.
        return made.isEmpty() ? nullptr : made.last().data();
    }
    // The query is used as given, so tests can pass values that are already percent-encoded.
    QUrl callback(const QString &query) const { return QUrl(kRedirect + "?" + query); }
    QString state() const { return service.pendingState(); }

    std::optional<NetworkError> runUpdate(const QStringList &scopes)
    {
        // The outer optional says whether the callback ran, the inner one whether it brought an
        // error. A single optional would make success look like no answer yet.
        std::optional<std::optional<NetworkError>> got;
        service.updateScopes(scopes, [&](const std::optional<NetworkError> &e) { got = e; });
        EXPECT_TRUE(waitUntil([&] { return got.has_value(); }));
        // After a timeout this returns no error, but the expectation above has already failed the
        // test.
        return got.value_or(std::nullopt);
    }
    std::optional<NetworkError> runSignOut()
    {
        // Nested for the same reason as in runUpdate.
        std::optional<std::optional<NetworkError>> got;
        service.signOut([&](const std::optional<NetworkError> &e) { got = e; });
        EXPECT_TRUE(waitUntil([&] { return got.has_value(); }));
        return got.value_or(std::nullopt);
    }

    // The members' order matters. The environment is set before the backend and the service are
    // built and put back after they are gone, and defaults comes before the service, which takes a
    // pointer to it.
    ScopedEnv clientId{"QUOVELL_OAUTH_CLIENT_ID", "client-123.apps.example"};
    ScopedEnv oauth{"QUOVELL_OAUTH_URL", "https://accounts.example.test/o/oauth2/v2/auth"};
    ScopedEnv redirect{"QUOVELL_OAUTH_REDIRECT_URL", kRedirect.toUtf8()};
    FakeBackend backend;
    UserDefaults defaults;
    GoogleAuthService service{&defaults};
    QList<QPointer<FakeWebView>> made;
    QList<GoogleAuthService::SignInResult> results;
};

} // namespace

// Starts two sign-ins on one service, the first without extra scopes. Besides the address, this
// shows what changes between them: the state is new and the earlier window is replaced.
TEST_F(GoogleAuthServiceTest, TheAuthorisationAddressCarriesItsSevenParametersInOrder)
{
    struct Case {
        QStringList requested;
        QString scope;
    };
    QStringList states;
    // Requested scopes are appended to the three base ones and duplicates stay: asking for email
    // gives "openid email profile email" and then the calendar scope.
    for (const Case &c : QList<Case>{{{}, "openid email profile"},
             {{"email", kCalendar}, "openid email profile email " + kCalendar}}) {
        SCOPED_TRACE(c.scope.toStdString());
        FakeWebView *view = start(c.requested);
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->loads().size(), 1);
        EXPECT_EQ(view->loads().first().timeoutMs, 60000);
        EXPECT_TRUE(view->options().persistentStorage);
        const QUrl url = view->loads().first().url;
        states << QUrlQuery(url).queryItemValue("state");
        EXPECT_EQ(url.adjusted(QUrl::RemoveQuery).toString(), "https://accounts.example.test/o/oauth2/v2/auth");
        // This list keeps the order in which the parameters stand in the address, which the
        // lookups by name further down could not show.
        const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
        QStringList names;
        for (const auto &item : items)
            names << item.first;
        EXPECT_EQ(names, (QStringList{"client_id", "redirect_uri", "response_type", "scope", "access_type", "prompt", "state"}));
        const QUrlQuery q(url);
        EXPECT_EQ(q.queryItemValue("client_id", QUrl::FullyDecoded), "client-123.apps.example");
        EXPECT_EQ(q.queryItemValue("redirect_uri", QUrl::FullyDecoded), kRedirect);
        EXPECT_EQ(q.queryItemValue("response_type"), "code");
        EXPECT_EQ(q.queryItemValue("scope", QUrl::FullyDecoded), c.scope);
        EXPECT_EQ(q.queryItemValue("access_type"), "offline");
        EXPECT_EQ(q.queryItemValue("prompt"), "consent");
        // Looks at the encoded address, because the checks above decode it first: the spaces
        // between scopes must be sent as %20.
        EXPECT_TRUE(url.toString(QUrl::FullyEncoded).contains("scope=openid%20email%20profile"));
        // Holds what the caller asked for, without the base scopes added to the address.
        EXPECT_EQ(service.requestedScopes(), c.requested);

        QWidget *window = service.authWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->windowTitle(), "Sign in with Google");
        EXPECT_EQ(window->size(), QSize(500, 650));
        EXPECT_TRUE(window->isVisible());
    }
    // A fresh, URL-safe state of at least 128 bits for each sign-in.
    ASSERT_EQ(states.size(), 2);
    const QString first = states.at(0);
    EXPECT_NE(first, states.at(1));
    // A character of this alphabet carries 6 bits, so 22 of them give 132, the smallest length to
    // reach 128; 21 would give 126.
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9_-]{22,}$").match(first).hasMatch()) << first.toStdString();
    // The second sign-in replaced the first window.
    drainMainQueue();
    // Null means the first view was destroyed, not merely hidden.
    EXPECT_TRUE(made.at(0).isNull());
    EXPECT_FALSE(made.at(1).isNull());
}

// Scheme, host, port and path must all match, while the query is free. Rows marked false show why
// comparing beginnings is not enough: the path ending in /more starts with the whole redirect
// address, and port 98760 starts with the digits of the right one.
TEST_F(GoogleAuthServiceTest, OnlyTheExactRedirectAddressIsTheCallback)
{
    const QList<QPair<QString, bool>> cases{
        {kRedirect, true},
        {kRedirect + "?code=abc&state=x", true},
        {"http://localhost:9877/google-callback?code=abc", false},
        {"http://localhost:98760/google-callback?code=abc", false},
        {"http://localhost/google-callback?code=abc", false},
        {"http://localhost:9876/other?code=abc", false},
        {"http://localhost:9876/google-callback/more?code=abc", false},
        {"http://localhost:9876/?code=abc", false},
        {"https://localhost:9876/google-callback?code=abc", false},
        {"http://127.0.0.1:9876/google-callback?code=abc", false},
        {"http://evil.example:9876/google-callback?code=abc", false},
        {"http://localhost:9876.evil.example/google-callback?code=abc", false},
    };
    for (const auto &[address, expected] : cases)
        EXPECT_EQ(service.isOAuthCallback(QUrl(address)), expected) << address.toStdString();
}

// First reads values from addresses alone, then plays a callback that carries both an error and a
// code; the code is exchanged and the error ignored.
TEST_F(GoogleAuthServiceTest, CodeAndErrorValuesTakeTheFirstItemAndACodeBeatsAnError)
{
    // The value is returned decoded, and the second code in the query is passed over.
    EXPECT_EQ(GoogleAuthService::extractAuthCode(QUrl(kRedirect + "?code=a%2Fb&code=second")), std::optional<QString>("a/b"));
    // An empty code counts as none, so there would be nothing to exchange. The same goes for a key
    // that merely begins with "code", as in the row with "codes".
    EXPECT_EQ(GoogleAuthService::extractAuthCode(QUrl(kRedirect + "?code=")), std::nullopt);
    EXPECT_EQ(GoogleAuthService::extractAuthCode(QUrl(kRedirect)), std::nullopt);
    EXPECT_EQ(GoogleAuthService::extractAuthCode(QUrl(kRedirect + "?codes=x")), std::nullopt);
    EXPECT_EQ(GoogleAuthService::extractError(QUrl(kRedirect + "?error=access_denied&error=x")),
        std::optional<QString>("access_denied"));

    FakeWebView *view = start();
    // False means the service has stopped the view from opening the address.
    EXPECT_FALSE(view->navigate(callback("error=access_denied&code=c1&state=" + state()), WebView::NavigationType::redirect));
    ASSERT_TRUE(waitUntil([&] { return !results.isEmpty(); }));
    EXPECT_EQ(backend.googleExchanges().size(), 1);
    EXPECT_TRUE(results.first().ok());
}

// Plays a complete sign-in, from the provider's own pages through the callback to the stored
// account.
TEST_F(GoogleAuthServiceTest, ACodeIsExchangedOnceAndTheWindowClosesWithoutACancellation)
{
    FakeWebView *view = start({"email", kCalendar});
    // Pages of the provider pass.
    EXPECT_TRUE(view->navigate(QUrl("https://accounts.example.test/signin?x=1")));
    EXPECT_FALSE(view->navigate(callback("code=4%2F0Abc&scope=email&state=" + state()), WebView::NavigationType::redirect));
    // A second callback while the first is being exchanged changes nothing.
    EXPECT_FALSE(view->navigate(callback("code=again&state=" + state()), WebView::NavigationType::redirect));
    ASSERT_TRUE(waitUntil([&] { return !results.isEmpty(); }));
    // Gives a second result, such as a cancellation from the closing window, the chance to arrive
    // before the count.
    drainMainQueue();
    ASSERT_EQ(results.size(), 1);
    ASSERT_TRUE(results.first().ok()) << results.first().error->description.toStdString();
    EXPECT_EQ(service.authWindow(), nullptr);
    EXPECT_EQ(service.webView(), nullptr);
    // The flag stays set after the sign-in has ended. Tests that sign in repeatedly on one service
    // show that a new sign-in takes callbacks again.
    EXPECT_TRUE(service.isProcessingCallback());

    ASSERT_EQ(backend.googleExchanges().size(), 1);
    const CapturedRequest exchange = backend.googleExchanges().first();
    EXPECT_EQ(exchange.header("Content-Type"), "application/json");
    // The code reaches the backend decoded: 4%2F0Abc in the address becomes 4/0Abc in the body.
    EXPECT_EQ(exchange.json(),
        (QJsonObject{{"code", "4/0Abc"}, {"redirect_uri", kRedirect},
            {"device_user_id", DeviceIdManager::shared().deviceId()}, {"scopes", QJsonArray{"email", kCalendar}}}));

    // The backend sent no scopes: the requested ones are kept (never the base scopes).
    const auto linked = service.linkedAccount();
    ASSERT_TRUE(linked.has_value());
    EXPECT_EQ(linked->email, FakeBackend::googleEmail);
    EXPECT_EQ(linked->name, std::optional<QString>("Ada"));
    EXPECT_EQ(linked->enabledScopes, (QStringList{"email", kCalendar}));
    // The time is taken during the exchange, so a few seconds of difference either way are
    // allowed.
    EXPECT_LE(std::abs(linked->linkedAt.secsTo(QDateTime::currentDateTimeUtc())), 5);
}

// The state ties a callback to the sign-in that asked for it. A wrong and a missing one end the
// sign-in alike. The third query pairs a provider error with a wrong state and still gives
// invalid_state, so the state is checked before the error is read.
TEST_F(GoogleAuthServiceTest, AWrongOrMissingStateEndsTheSignInAndNothingIsExchanged)
{
    for (const QString &query : {QStringLiteral("code=abc&state=forged"), QStringLiteral("code=abc"),
             QStringLiteral("error=access_denied&state=forged")}) {
        SCOPED_TRACE(query.toStdString());
        // One service runs all the rounds, so the former round's result has to go before the wait.
        results.clear();
        FakeWebView *view = start();
        EXPECT_FALSE(view->navigate(callback(query), WebView::NavigationType::redirect));
        ASSERT_TRUE(waitUntil([&] { return !results.isEmpty(); }));
        ASSERT_TRUE(results.first().error.has_value());
        EXPECT_EQ(results.first().error->domain, "GoogleAuth");
        EXPECT_EQ(results.first().error->code, 6);
        EXPECT_EQ(results.first().error->description, "Authorization denied: invalid_state");
        EXPECT_EQ(service.authWindow(), nullptr);
    }
    // Covers all three rounds: none of the codes may have gone to the backend.
    EXPECT_TRUE(backend.googleExchanges().isEmpty());
    EXPECT_FALSE(service.linkedAccount().has_value());
}

// With the right state the provider's own error goes into the description. Code 6 is shared with a
// state mismatch, so the description is what tells the two apart.
TEST_F(GoogleAuthServiceTest, AnErrorCallbackEndsTheSignInWithErrorSix)
{
    FakeWebView *view = start();
    EXPECT_FALSE(view->navigate(callback("error=access_denied&state=" + state())));
    ASSERT_TRUE(waitUntil([&] { return !results.isEmpty(); }));
    drainMainQueue();
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.first().error->code, 6);
    EXPECT_EQ(results.first().error->description, "Authorization denied: access_denied");
    EXPECT_EQ(service.authWindow(), nullptr);
    EXPECT_TRUE(backend.googleExchanges().isEmpty());
}

// A callback with a valid state but neither code nor error is stopped, yet it ends nothing: the
// sign-in stays open until the user closes the window.
TEST_F(GoogleAuthServiceTest, ACallbackWithNeitherKeepsTheWindowAndClosingItCancelsOnce)
{
    FakeWebView *view = start();
    EXPECT_FALSE(view->navigate(callback("state=" + state())));
    drainMainQueue();
    EXPECT_TRUE(results.isEmpty());
    ASSERT_NE(service.authWindow(), nullptr);
    EXPECT_TRUE(service.authWindow()->isVisible());

    service.authWindow()->close();
    // Closing reports at once, so there is no wait here. The drain further down shows that no
    // second report follows.
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.first().error->domain, "GoogleAuth");
    EXPECT_EQ(results.first().error->code, 7);
    EXPECT_EQ(results.first().error->description, "Sign-in cancelled");
    EXPECT_EQ(service.authWindow(), nullptr);
    drainMainQueue();
    EXPECT_EQ(results.size(), 1);
    EXPECT_TRUE(backend.googleExchanges().isEmpty());
}

// The last argument of fail marks a provisional failure. A cancelled load is ignored with either
// value; a refused connection or an unknown host is ignored while provisional.
TEST_F(GoogleAuthServiceTest, ExpectedPageFailuresAreIgnoredOthersEndTheSignInOnce)
{
    FakeWebView *view = start();
    view->fail(WebView::FailureKind::cancelled, "cancelled", false);
    view->fail(WebView::FailureKind::cancelled, "cancelled", true);
    view->fail(WebView::FailureKind::cannotConnect, "refused", true);
    view->fail(WebView::FailureKind::cannotFindHost, "no host", true);
    drainMainQueue();
    EXPECT_TRUE(results.isEmpty());
    EXPECT_NE(service.authWindow(), nullptr);

    // The same kind as above, but no longer provisional, so it ends the sign-in.
    view->fail(WebView::FailureKind::cannotConnect, "Connection refused", false);
    // Comes right after the failure that ended the sign-in, and must neither add a result nor
    // replace the first one's text.
    view->fail(WebView::FailureKind::other, "second", true);
    ASSERT_TRUE(waitUntil([&] { return !results.isEmpty(); }));
    drainMainQueue();
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.first().error->domain, "WebView");
    EXPECT_EQ(results.first().error->description, "Connection refused");
    EXPECT_EQ(service.authWindow(), nullptr);

    // A provisional failure of another kind ends a sign-in too.
    results.clear();
    view = start();
    view->fail(WebView::FailureKind::timedOut, "timed out", true);
    ASSERT_TRUE(waitUntil([&] { return !results.isEmpty(); }));
    EXPECT_EQ(results.first().error->description, "timed out");
}

// An error text wins over everything else in the reply. After it, success must be the boolean
// true, not the text "true", and an email must be present. Where a reply cannot be read that far,
// separate codes tell an empty body from JSON that is not an object.
TEST_F(GoogleAuthServiceTest, ExchangeRepliesAreReadInTheirOrder)
{
    struct Case {
        const char *name;
        FakeReply reply;
        QString domain;  // empty: success
        int code;
        QString description;
        QJsonObject stored;  // expected stored JSON without "linkedAt"
    };
    // Mistyped extras do not fail an exchange. In the last row the name 3 is dropped, and the
    // scopes list is discarded whole because of its one number, so the requested Gmail scope is
    // stored instead.
    const QList<Case> cases{
        {"error beats success", FakeReply::json({{"error", "invalid_grant"}, {"success", true}, {"email", "a@b"}}),
            "GoogleAuth", 3, "invalid_grant", {}},
        {"error with a 400", FakeReply::json({{"error", "bad code"}}, 400), "GoogleAuth", 3, "bad code", {}},
        {"success false", FakeReply::json({{"success", false}, {"email", "a@b"}}), "GoogleAuth", 4,
            "Unexpected response format", {}},
        {"success as text", FakeReply::json({{"success", "true"}, {"email", "a@b"}}), "GoogleAuth", 4,
            "Unexpected response format", {}},
        {"no email", FakeReply::json({{"success", true}}), "GoogleAuth", 4, "Unexpected response format", {}},
        {"array", FakeReply::text("[]", 200, "application/json"), "GoogleAuth", 5, "Invalid JSON response", {}},
        {"plain text", FakeReply::text("Bad Gateway", 502), "JSON", -1, {}, {}},
        {"empty body", FakeReply::text("", 200), "GoogleAuth", 2, "No data received", {}},
        {"bare minimum", FakeReply::json({{"success", true}, {"email", "me@gmail.com"}}), {}, 0, {},
            QJsonObject{{"email", "me@gmail.com"}, {"enabledScopes", QJsonArray{kGmail}}}},
        {"full", FakeReply::json({{"success", true}, {"email", "me@gmail.com"}, {"name", "Me"}, {"picture", "https://p/x.png"},
                     {"scopes", QJsonArray{kCalendar, kGmail}}}),
            {}, 0, {},
            QJsonObject{{"email", "me@gmail.com"}, {"name", "Me"}, {"picture", "https://p/x.png"},
                {"enabledScopes", QJsonArray{kCalendar, kGmail}}}},
        {"mistyped extras", FakeReply::json({{"success", true}, {"email", "me@gmail.com"}, {"name", 3},
                                {"scopes", QJsonArray{kCalendar, 4}}}),
            {}, 0, {}, QJsonObject{{"email", "me@gmail.com"}, {"enabledScopes", QJsonArray{kGmail}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        results.clear();
        // Linked anew in each round, so a failing row can show that the former account survived
        // and a succeeding one that it was replaced.
        defaults.set(GoogleAuthService::linkedAccountKey, QVariant(account().encoded()));
        backend.googleExchangeReply(c.reply);
        // Asks for Gmail while the seeded account has the calendar scope, so the stored list shows
        // where its scopes came from.
        FakeWebView *view = start({kGmail});
        view->navigate(callback("code=c&state=" + state()));
        ASSERT_TRUE(waitUntil([&] { return !results.isEmpty(); }));
        const auto &r = results.first();
        if (c.domain.isEmpty()) {
            ASSERT_TRUE(r.ok()) << r.error->description.toStdString();
            QJsonObject stored = QJsonDocument::fromJson(defaults.dataForKey(GoogleAuthService::linkedAccountKey)).object();
            // The value depends on the clock, so just its type is checked. It is then taken out to
            // allow an exact comparison of the rest.
            EXPECT_TRUE(stored.value("linkedAt").isDouble());
            stored.remove("linkedAt");
            EXPECT_EQ(stored, c.stored);
        } else {
            ASSERT_TRUE(r.error.has_value());
            EXPECT_EQ(r.error->domain, c.domain);
            // The row with plain text leaves the parser's code open by giving -1.
            if (c.code != -1) {
                EXPECT_EQ(r.error->code, c.code);
            }
            if (!c.description.isEmpty()) {
                EXPECT_EQ(r.error->description, c.description);
            }
            // A failed exchange keeps the account linked before.
            EXPECT_EQ(service.linkedAccount()->email, "ada@gmail.com");
        }
    }
}

// Covers two ways for an exchange to fail before any reply: a backend that cannot be reached, and
// an address the service refuses to use.
TEST_F(GoogleAuthServiceTest, AnExchangeThatCannotReachTheBackendPassesTheTransportError)
{
    FakeWebView *view = start();
    {
        // The variable stays changed during the wait as well, so the exchange cannot pick up the
        // fake backend's address halfway.
        ScopedEnv closed("QUOVELL_BACKEND_URL", "http://127.0.0.1:9");
        view->navigate(callback("code=c&state=" + state()));
        ASSERT_TRUE(waitUntil([&] { return !results.isEmpty(); }));
    }
    ASSERT_TRUE(results.first().error.has_value());
    EXPECT_EQ(results.first().error->domain, NetworkError::transportDomain);
    results.clear();
    // A code is never sent in clear text to another host.
    view = start();
    {
        ScopedEnv plain("QUOVELL_BACKEND_URL", "http://backend.example.com");
        view->navigate(callback("code=c&state=" + state()));
        ASSERT_TRUE(waitUntil([&] { return !results.isEmpty(); }));
    }
    // The service's own domain with code 1, not the transport domain, shows that the address was
    // turned down and no connection was tried.
    EXPECT_EQ(results.first().error->domain, "GoogleAuth");
    EXPECT_EQ(results.first().error->code, 1);
    EXPECT_TRUE(backend.googleExchanges().isEmpty());
}

TEST_F(GoogleAuthServiceTest, ScopeChangesNeedALinkedAccountAndASuccessfulReply)
{
    // Without an account: at once, nothing sent.
    std::optional<NetworkError> immediate;
    bool called = false;
    // The check comes right after the call, without a wait, so the callback has to run before
    // updateScopes returns. called separates that from a callback without an error.
    service.updateScopes({kCalendar}, [&](const std::optional<NetworkError> &e) { immediate = e; called = true; });
    ASSERT_TRUE(called);
    ASSERT_TRUE(immediate.has_value());
    EXPECT_EQ(immediate->code, 4);
    EXPECT_EQ(immediate->description, "No linked account");
    EXPECT_TRUE(backend.googleScopeUpdates().isEmpty());

    service.setLinkedAccount(account({kCalendar}));
    // No error means success, and the requested list then replaces the stored one.
    EXPECT_FALSE(runUpdate({kCalendar, kGmail}).has_value());
    EXPECT_EQ(service.linkedAccount()->enabledScopes, (QStringList{kCalendar, kGmail}));
    ASSERT_EQ(backend.googleScopeUpdates().size(), 1);
    EXPECT_EQ(backend.googleScopeUpdates().first().json(),
        (QJsonObject{{"device_user_id", DeviceIdManager::shared().deviceId()}, {"scopes", QJsonArray{kCalendar, kGmail}}}));

    backend.googleUpdateScopesReply(FakeReply::json({{"error", "boom"}}, 500));
    // An empty request would clear the list if it were applied, so the unchanged scopes below show
    // that a failure stores nothing.
    const auto failed = runUpdate({});
    ASSERT_TRUE(failed.has_value());
    // Here an error status gives the HTTP domain and its status code, unlike in the code exchange,
    // where an error text in the body is reported as GoogleAuth.
    EXPECT_EQ(failed->domain, NetworkError::httpDomain);
    EXPECT_EQ(failed->statusCode, 500);
    EXPECT_EQ(service.linkedAccount()->enabledScopes, (QStringList{kCalendar, kGmail}));

    {
        ScopedEnv closed("QUOVELL_BACKEND_URL", "http://127.0.0.1:9");
        const auto lost = runUpdate({});
        ASSERT_TRUE(lost.has_value());
        EXPECT_EQ(lost->domain, NetworkError::transportDomain);
    }
    EXPECT_EQ(service.linkedAccount()->enabledScopes, (QStringList{kCalendar, kGmail}));
}

// The backend has to confirm before the link is forgotten here; otherwise a failed request would
// leave no account to sign out again. A server error and a lost connection are both tried before
// the success.
TEST_F(GoogleAuthServiceTest, SignOutForgetsTheLinkOnlyAfterTheBackendUndidIt)
{
    service.setLinkedAccount(account());
    backend.googleUnlinkReply(FakeReply::json({{"error", "down"}}, 500));
    const auto failed = runSignOut();
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->statusCode, 500);
    EXPECT_TRUE(service.linkedAccount().has_value());
    {
        ScopedEnv closed("QUOVELL_BACKEND_URL", "http://127.0.0.1:9");
        const auto lost = runSignOut();
        ASSERT_TRUE(lost.has_value());
        EXPECT_EQ(lost->domain, NetworkError::transportDomain);
        EXPECT_TRUE(service.linkedAccount().has_value());
    }
    backend.googleUnlinkReply(FakeReply::json({{"success", true}}));
    EXPECT_FALSE(runSignOut().has_value());
    EXPECT_FALSE(service.linkedAccount().has_value());
    // Checks the key itself, because linkedAccount also returns nothing for data it cannot read.
    EXPECT_FALSE(defaults.contains(GoogleAuthService::linkedAccountKey));
    // Two of the three attempts arrived; the one sent to the closed port did not.
    ASSERT_EQ(backend.googleUnlinks().size(), 2);
    EXPECT_EQ(backend.googleUnlinks().last().json(), (QJsonObject{{"device_user_id", DeviceIdManager::shared().deviceId()}}));
}

// Writes variants of a stored account straight into the defaults and checks which of them read as
// an account.
TEST_F(GoogleAuthServiceTest, TheStoredAccountReadsAsNoneWhenAnythingIsMissingOrMistyped)
{
    // The half second in linkedAt is there to show that fractions survive the reading.
    const QJsonObject good{{"email", "a@b"}, {"linkedAt", 722980800.5}, {"enabledScopes", QJsonArray{kCalendar}}};
    // This helper and the next change a copy, so each row differs from the good account in one
    // field.
    auto without = [&](const char *key) {
        QJsonObject o = good;
        o.remove(key);
        return o;
    };
    auto with = [&](const char *key, const QJsonValue &v) {
        QJsonObject o = good;
        o[key] = v;
        return o;
    };
    // Stores the JSON as bytes. The "stored as text" row holds the same JSON as a string and must
    // read as none.
    auto data = [](const QJsonObject &o) { return QVariant(QJsonDocument(o).toJson()); };
    QJsonObject named = with("name", "A");
    named["picture"] = "p";
    // A missing name or picture is fine, but a name of the wrong type makes the whole account
    // unreadable. That is stricter than the exchange reply, where such a name is dropped.
    const QList<std::tuple<const char *, QVariant, bool>> cases{
        {"complete", data(good), true},
        {"with name and picture", data(named), true},
        {"no enabledScopes", data(without("enabledScopes")), false},
        {"no email", data(without("email")), false},
        {"no linkedAt", data(without("linkedAt")), false},
        {"scopes not a list", data(with("enabledScopes", "calendar")), false},
        {"a scope not text", data(with("enabledScopes", QJsonArray{1})), false},
        {"name not text", data(with("name", 1)), false},
        {"email not text", data(with("email", 1)), false},
        {"stored as text", QVariant(QString::fromUtf8(QJsonDocument(good).toJson())), false},
        {"not JSON", QVariant(QByteArray("{cut")), false},
        {"nothing", QVariant(), false},
    };
    for (const auto &[name, value, readable] : cases) {
        SCOPED_TRACE(name);
        defaults.set(GoogleAuthService::linkedAccountKey, value);
        EXPECT_EQ(service.linkedAccount().has_value(), readable);
    }
    // linkedAt counts seconds from 2001-01-01 UTC.
    defaults.set(GoogleAuthService::linkedAccountKey, data(good));
    // The 978307200 seconds from 1970 to 2001 plus 722980800 make 1701288000; times 1000, with 500
    // for the half second, that is the expected count of milliseconds.
    EXPECT_EQ(service.linkedAccount()->linkedAt.toMSecsSinceEpoch(), (978307200LL + 722980800LL) * 1000 + 500);
    service.setLinkedAccount(account());
    // The opposite direction: 1700000000 less 978307200 means 721692800 must be stored.
    EXPECT_DOUBLE_EQ(QJsonDocument::fromJson(defaults.dataForKey(GoogleAuthService::linkedAccountKey)).object()
                         .value("linkedAt").toDouble(),
        1700000000.0 - 978307200.0);
    // The type matters because the same JSON kept as text would not be read back.
    EXPECT_EQ(defaults.typeOf(GoogleAuthService::linkedAccountKey), UserDefaults::Type::Data);
}
