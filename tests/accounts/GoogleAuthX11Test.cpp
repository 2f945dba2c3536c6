/*
 * Runs a Google sign-in twice through one service against a consent page on loopback, then checks
 * what reached each fake. The consent handler answers with a redirect carrying a code, the service
 * passes that code to the backend, and the test reads it back from there. A second listener holds
 * the redirect port and has to stay silent. The second run also shows that a cookie set in the
 * first one is still sent.
 */
#include "accounts/GoogleAuthService.h"
#include "core/UserDefaults.h"
#include "platform/WebViewFactory.h"
#include "support/FakeBackend.h"
#include "support/FakeHttpPeer.h"
#include "support/TestUtil.h"

#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// Sets an environment variable for one scope and puts the value read beforehand back on
// destruction. It keeps the name pointer itself, so the name must outlive the object, as a string
// literal does.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray &value) : m_name(name), m_old(qgetenv(name)) { qputenv(name, value); }
    ~ScopedEnv() { qputenv(m_name, m_old); }

private:
    const char *m_name;
    QByteArray m_old;
};

} // namespace

// The real page: Google's consent page (a fake on loopback) answers with a redirect to the
// loopback callback, which the page's policy catches before any connection is made.
TEST(GoogleAuthX11, TheConsentRedirectIsCaughtInsideThePageAndTheCodeIsExchanged)
{
    FakeHttpPeer consent;
    FakeHttpPeer listener;  // stands on the redirect port: must hear nothing
    FakeBackend backend;
    QList<QByteArray> cookies;
    // Guards cookies, which the consent handler fills and the test body reads at the end.
    std::mutex mutex;
    consent.route("GET", "/o/oauth2/v2/auth", [&](const CapturedRequest &request) {
        {
            std::lock_guard lock(mutex);
            cookies << request.header("Cookie");
        }
        QUrl target(request.query.queryItemValue("redirect_uri", QUrl::FullyDecoded));
        QUrlQuery query;
        query.addQueryItem("code", "4/consented");
        // OAuth has the state value returned unchanged, so the client can match the answer to its
        // own request.
        query.addQueryItem("state", request.query.queryItemValue("state", QUrl::FullyDecoded));
        target.setQuery(query);
        return FakeReply::text("", 302)
            .withHeader("Location", target.toEncoded())
            .withHeader("Set-Cookie", "consent=yes; Max-Age=3600; Path=/");
    });
    const QByteArray redirect = "http://localhost:" + QByteArray::number(listener.port()) + "/google-callback";
    ScopedEnv oauth("QUOVELL_OAUTH_URL", consent.url("/o/oauth2/v2/auth").toEncoded());
    ScopedEnv redirectEnv("QUOVELL_OAUTH_REDIRECT_URL", redirect);
    ScopedEnv client("QUOVELL_OAUTH_CLIENT_ID", "client-x11");
    UserDefaults defaults;
    GoogleAuthService service(&defaults);

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        std::optional<GoogleAuthService::SignInResult> result;
        service.signIn({"https://www.googleapis.com/auth/calendar"}, [&](const GoogleAuthService::SignInResult &r) { result = r; });
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 60000));
        ASSERT_TRUE(result->ok()) << result->error->description.toStdString();
        EXPECT_EQ(result->account->email, FakeBackend::googleEmail);
        // The backend's list grows over both runs: one exchange after the first, two after the
        // second.
        ASSERT_EQ(backend.googleExchanges().size(), run);
        EXPECT_EQ(backend.googleExchanges().last().json().value("code").toString(), "4/consented");
        EXPECT_EQ(backend.googleExchanges().last().json().value("redirect_uri").toString(), QString::fromUtf8(redirect));
        drainMainQueue();
        EXPECT_EQ(service.authWindow(), nullptr);
        EXPECT_TRUE(service.linkedAccount().has_value());
    }
    EXPECT_EQ(listener.requestCount(), 0);
    std::lock_guard lock(mutex);
    ASSERT_EQ(cookies.size(), 2);
    // The first answer set the cookie, so the second request is the earliest that can carry it.
    EXPECT_TRUE(cookies.at(1).contains("consent=yes")) << cookies.at(1).toStdString();
}
