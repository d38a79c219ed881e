/*
 * Keeps the globals accessToken and userId in step: accept sets the token and clears the user,
 * nameUser sets the user only for the login still current, and every query compares the held token
 * with accessToken.
 */
#include "userlogin.h"

#include "globals.h"

UserLogin UserLogin::current()
{
    return UserLogin(accessToken);
}

UserLogin UserLogin::accept(const QString &token)
{
    accessToken = token;
    // The user of the login before is not this one's.
    userId.clear();
    return UserLogin(token);
}

bool UserLogin::nameUser(const QString &id) const
{
    if (!isCurrent()) {
        return false;
    }
    userId = id;
    return true;
}

bool UserLogin::isCurrent() const
{
    return token_ == accessToken;
}

bool UserLogin::hasNamedUser() const
{
    return !token_.isEmpty() && isCurrent() && !userId.isEmpty();
}

QString UserLogin::user() const
{
    return hasNamedUser() ? userId : QString();
}
