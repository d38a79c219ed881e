#pragma once

#include "timednetworkaccessmanager.h"

#include <QDialog>
#include <QString>

class QJsonObject;
class QNetworkReply;

namespace Ui {
class UILogin;
}

// Signs a member of school staff in to the user service: the bearer token goes to
// `accessToken`, the user id to `userId`, and the user's name and role are announced.
class Login : public QDialog
{
    Q_OBJECT

public:
    explicit Login(QWidget *parent = nullptr);
    ~Login() override;

signals:
    void signalsData(const QString &fullName, const QString &roleTypeName);

private slots:
    void on_btnSubmit_clicked();
    void getResponse(QNetworkReply *reply);
    void requestUserInfo();

private:
    // Routes a reply that holds a JSON object by its path.
    void handleResponse(const QJsonObject &reply, const QString &path);
    // An accepted login keeps its token and asks for the user's summary; a reply without a
    // token is a failed login, told as such.
    void handleLoginReply(const QJsonObject &reply);

    Ui::UILogin *ui;
    TimedNetworkAccessManager manager{this};
};
