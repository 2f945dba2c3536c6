/*
 * Keeps what the program registers and shows, and plays the user's answers back through
 * onResponse, all on the caller's thread.
 */
#include "support/FakeUserNotifications.h"

void FakeUserNotifications::setNotificationCategories(const QList<Category> &c)
{
    ++setCategoriesCalls;
    categories = c;
}

void FakeUserNotifications::add(const Request &request, std::function<void(const QString &)> completion)
{
    // A failed request isn't added to shown; an empty failWith tells the completion that all went
    // well.
    if (failWith.isEmpty())
        shown.append(request);
    if (completion)
        completion(failWith);
}

void FakeUserNotifications::respond(const QString &actionIdentifier, int index)
{
    if (shown.isEmpty())
        return;
    // With three shown, -1 picks position 2; other indexes must exist.
    respondTo(shown.at(index < 0 ? shown.size() - 1 : index), actionIdentifier);
}

void FakeUserNotifications::respondTo(const Request &request, const QString &actionIdentifier)
{
    if (onResponse)
        onResponse(Response{actionIdentifier, request});
}
