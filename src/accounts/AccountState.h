#pragma once

#include "core/User.h"

#include <QObject>
#include <QString>

#include <optional>

// The account every view shows: the signed-in user, or a guest when there is none. The identity
// service tells it of each sign-in, sign-out and restored account, wherever they came from (the
// sign-in window, Settings' Unlink, the user menu, the start); each view reads it when it is made
// and follows changed() from then on. Main thread only.
class AccountState : public QObject {
    Q_OBJECT

public:
    static AccountState &shared();

    // The signed-in account; nothing for a guest.
    std::optional<User> user() const { return m_user; }
    std::optional<QString> email() const;
    bool isGuest() const { return !m_user.has_value(); }

    // Takes the identity service's account as it is now; changed() when that is another one than
    // before (signed in, signed out, another user).
    void refresh();
    // Any thread: refresh() on the main thread, at once when called there.
    static void accountMayHaveChanged();

signals:
    void changed();

private:
    AccountState() = default;

    std::optional<User> m_user;
};
