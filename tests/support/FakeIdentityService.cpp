/*
 * Answers sign-in and sign-up requests from a loopback peer and redirects the program to it
 * through two environment variables. The constructor saves both variables, overwrites them and
 * scripts a success for each route; the destructor puts the variables back.
 */
#include "support/FakeIdentityService.h"

FakeIdentityService::FakeIdentityService()
{
    // Whether a variable was set is kept apart from its value, because qgetenv() gives an empty
    // array both for an unset variable and for an empty one.
    m_hadUrl = qEnvironmentVariableIsSet("QUOVELL_IDENTITY_URL");
    m_previousUrl = qgetenv("QUOVELL_IDENTITY_URL");
    m_hadKey = qEnvironmentVariableIsSet("QUOVELL_IDENTITY_API_KEY");
    m_previousKey = qgetenv("QUOVELL_IDENTITY_API_KEY");
    qputenv("QUOVELL_IDENTITY_URL", (m_peer.baseUrl().toString() + "/v1").toUtf8());
    qputenv("QUOVELL_IDENTITY_API_KEY", apiKey.toUtf8());
    signInReply(FakeReply::json(userJson()));
    signUpReply(FakeReply::json(userJson()));
}

FakeIdentityService::~FakeIdentityService()
{
    m_peer.stop();
    if (m_hadUrl)
        qputenv("QUOVELL_IDENTITY_URL", m_previousUrl);
    else
        qunsetenv("QUOVELL_IDENTITY_URL");
    if (m_hadKey)
        qputenv("QUOVELL_IDENTITY_API_KEY", m_previousKey);
    else
        qunsetenv("QUOVELL_IDENTITY_API_KEY");
}

QJsonObject FakeIdentityService::userJson(const QString &email, const QString &localId, const QString &idToken,
    const QString &refreshToken)
{
    return QJsonObject{{"kind", "identitytoolkit#VerifyPasswordResponse"}, {"localId", localId}, {"email", email},
        {"displayName", ""}, {"idToken", idToken}, {"registered", true}, {"refreshToken", refreshToken},
        {"expiresIn", "3600"}};
}

FakeReply FakeIdentityService::errorReply(const QString &message, int status)
{
    // The status goes into the body and into the HTTP reply, so the two agree: by default both say
    // 400.
    return FakeReply::json(QJsonObject{{"error", QJsonObject{{"code", status}, {"message", message}}}}, status);
}

void FakeIdentityService::signInReply(FakeReply reply)
{
    m_peer.route("POST", signInPath, std::move(reply));
}

void FakeIdentityService::signUpReply(FakeReply reply)
{
    m_peer.route("POST", signUpPath, std::move(reply));
}
