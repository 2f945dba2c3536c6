#pragma once

#include "accounts/FirebaseAuthService.h"
#include "core/Logger.h"

#include <QStringList>

// Research log lines since the test began.
class ResearchLog {
public:
    ResearchLog() { Logger::shared().clear(); }
    QStringList lines() const
    {
        QStringList out;
        for (const LogEntry &e : Logger::shared().getEntries())
            if (e.source == u"Research")
                out << e.message;
        return out;
    }
    bool has(const QString &line) const { return lines().contains(line); }
};

// Signs an account in for one test and out again after it.
class SignedIn {
public:
    explicit SignedIn(const QString &localId, const QString &idToken = QStringLiteral("token-123"))
    {
        User u;
        u.localId = localId;
        u.idToken = idToken;
        u.email = QStringLiteral("a@example.com");
        FirebaseAuthService::shared().setCurrentUser(u);
    }
    // The stored account is forgotten on the service's own thread: done before the next test
    // changes the environment that thread reads.
    ~SignedIn()
    {
        FirebaseAuthService::shared().signOut();
        FirebaseAuthService::shared().waitForStorage();
    }
};
