#pragma once

#include "support/FakeHttpPeer.h"

#include <QJsonObject>

// The e-mail/password identity service on loopback: POST "/v1/accounts:signInWithPassword" and
// "/v1/accounts:signUp" with scripted replies (default: a signed-in user). Points
// Config::identityURL() at its "/v1" and sets an API key for its lifetime.
class FakeIdentityService {
public:
    static inline const QString apiKey = QStringLiteral("test-identity-key");
    static inline const QString signInPath = QStringLiteral("/v1/accounts:signInWithPassword");
    static inline const QString signUpPath = QStringLiteral("/v1/accounts:signUp");

    FakeIdentityService();
    ~FakeIdentityService();

    FakeHttpPeer &peer() { return m_peer; }

    // A success body of the identity service.
    static QJsonObject userJson(const QString &email = QStringLiteral("ada@example.com"),
        const QString &localId = QStringLiteral("uid-1"), const QString &idToken = QStringLiteral("id-token-1"),
        const QString &refreshToken = QStringLiteral("refresh-token-1"));
    // {"error": {"code": status, "message": message}} with that status.
    static FakeReply errorReply(const QString &message, int status = 400);

    void signInReply(FakeReply reply);
    void signUpReply(FakeReply reply);
    QList<CapturedRequest> signIns() const { return m_peer.requests(signInPath); }
    QList<CapturedRequest> signUps() const { return m_peer.requests(signUpPath); }

private:
    FakeHttpPeer m_peer;
    QByteArray m_previousUrl;
    QByteArray m_previousKey;
    bool m_hadUrl = false;
    bool m_hadKey = false;
};
