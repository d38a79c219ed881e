#pragma once

#include <QString>

// One login to the user service, and whether it has named its user. The globals hold the login
// of the moment: `accessToken` its token, `userId` its user once the summary sent for it has
// named them, empty until then. Login changes them only through accept and nameUser, so that
// neither the previous account's id nor a late summary of an earlier login ever stands for
// the current one.
//
// Whatever acts for a login holds one (a sheet on its road, the session a user opens) and asks
// it whether it is still the login of the moment: nothing goes out under an account other than
// the one it began for, and nothing is filed for a user the service has not named.
//
// A value; the globals it reads and writes belong to the GUI thread.
class UserLogin
{
public:
    // The login that `token` opened.
    explicit UserLogin(const QString &token = QString()) : token_(token) {}

    // The login of the moment.
    static UserLogin current();
    // A login was accepted with `token`: it is now the current one, and names nobody yet.
    static UserLogin accept(const QString &token);

    // Its summary names `id` as its user; false, naming nobody, when another login has been
    // accepted since.
    bool nameUser(const QString &id) const;

    const QString &token() const { return token_; }
    // No other login has been accepted since.
    bool isCurrent() const;
    // It is current and its user is known.
    bool hasNamedUser() const;
    // Its user; empty until named and once another login is current.
    QString user() const;

private:
    QString token_;
};
