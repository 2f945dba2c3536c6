#pragma once

#include "core/User.h"

#include <QString>

#include <mutex>
#include <optional>

// The signed-in account. It is restored from the user file when the service is created; readers on
// any thread take it without waiting and never refresh its token.
class FirebaseAuthService {
public:
    static FirebaseAuthService &shared();
    explicit FirebaseAuthService(QString userFilePath = defaultUserFilePath());

    std::optional<User> currentUser() const;
    // Keeps the account after a sign-in or sign-up and stores it, readable by this user only.
    bool setCurrentUser(const User &user);
    void signOut();

    static QString defaultUserFilePath();
    QString userFilePath() const { return m_path; }

private:
    QString m_path;
    mutable std::mutex m_mutex;
    std::optional<User> m_user;
};
