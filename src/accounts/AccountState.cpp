#include "accounts/AccountState.h"

#include "accounts/FirebaseAuthService.h"
#include "core/Dispatch.h"

AccountState &AccountState::shared()
{
    // Lives for the whole process: a sign-in may be told after the windows have gone.
    static auto *state = new AccountState;
    return *state;
}

std::optional<QString> AccountState::email() const
{
    if (!m_user)
        return std::nullopt;
    return m_user->email;
}

void AccountState::refresh()
{
    std::optional<User> now = FirebaseAuthService::shared().currentUser();
    const bool same = now.has_value() == m_user.has_value()
        && (!now || (now->localId == m_user->localId && now->email == m_user->email));
    // A new token of the same account changes nothing a view shows.
    m_user = std::move(now);
    if (!same)
        emit changed();
}

void AccountState::accountMayHaveChanged()
{
    if (Dispatch::isMainThread()) {
        shared().refresh();
        return;
    }
    Dispatch::main([] { shared().refresh(); });
}
