#include "login.h"

#include "ui_login.h"

#include "appconstants.h"
#include "cloudreply.h"
#include "commonrequest.h"
#include "config.h"
#include "serviceaddresses.h"
#include "serviceendpoints.h"
#include "userlogin.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

namespace {

const QString configGroup = QStringLiteral("CONFIG");
const QString unreadableReply = QStringLiteral("登录失败：服务器的回复无法识别。");
// The token of the login a summary request was sent for.
constexpr QNetworkRequest::Attribute askedForLogin = QNetworkRequest::User;

// An invalid file reads empty for every key: only a key the file really lacks gets a default,
// so that hosts a school set itself survive.
void writeDefaultHost(const QString &key, const QString &address)
{
    if (readStoredConfig(configGroup, key).isEmpty()) {
        writeConfig(configGroup, key, address);
    }
}

}  // namespace

Login::Login(QWidget *parent) : QDialog(parent), ui(new Ui::UILogin)
{
    ui->setupUi(this);
    connect(&manager, &QNetworkAccessManager::finished, this, &Login::getResponse);

    const QString userName = readConfig(configGroup, QStringLiteral("USERNAME"));
    if (!userName.isEmpty()) {
        ui->lineEditUserName->setText(userName);
    }
}

Login::~Login()
{
    delete ui;
}

void Login::on_btnSubmit_clicked()
{
    const QString userName = ui->lineEditUserName->text();
    const QString password = ui->lineEditPassword->text();
    if (userName.isEmpty() || password.isEmpty()) {
        QMessageBox::about(nullptr, AppConstants::titleTip, QStringLiteral("用户名与密码不能为空"));
        return;
    }
    if (userName.size() >= 2) {
        writeConfig(configGroup, QStringLiteral("USERNAME"), userName);
    }
    if (readConfig(configGroup, ServiceEndpoints::userHostKey).isEmpty()) {
        writeDefaultHost(ServiceEndpoints::userHostKey, ServiceAddresses::userService());
        writeDefaultHost(ServiceEndpoints::examHostKey, ServiceAddresses::examService());
    }

    // Only the digest of the password leaves the program.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("userName"), userName);
    query.addQueryItem(
        QStringLiteral("password"),
        QString::fromLatin1(
            QCryptographicHash::hash(password.toLatin1(), QCryptographicHash::Md5).toHex()));
    query.addQueryItem(QStringLiteral("applicationId"), QStringLiteral("SIM"));
    QUrl url = ServiceEndpoints::login.url();
    url.setQuery(query);
    manager.get(secureRequest(url));
}

void Login::requestUserInfo()
{
    QNetworkRequest request = getCommonRequestHeader(ServiceEndpoints::userSummary.url());
    request.setAttribute(askedForLogin, UserLogin::current().token());
    manager.get(request);
}

void Login::getResponse(QNetworkReply *reply)
{
    reply->deleteLater();
    const QString body = CloudReply::body(reply);
    const QString path = CloudReply::path(reply);
    const bool failed = reply->error() != QNetworkReply::NoError;
    // The summary of a login that another has replaced since names nobody, and is not told.
    if (ServiceEndpoints::userSummary.answers(path) &&
        !UserLogin(reply->request().attribute(askedForLogin).toString()).isCurrent()) {
        qDebug() << "Summary of an earlier login left unused";
        return;
    }
    const std::optional<QJsonObject> object = failed ? std::nullopt : CloudReply::object(body);
    if (object) {
        handleResponse(*object, path);
    } else if (failed) {
        CloudReply::showNetworkError(reply, body);
    } else {
        // Nothing else would tell the user that the login has ended.
        QMessageBox::about(nullptr, AppConstants::titleError, unreadableReply);
    }
}

void Login::handleResponse(const QJsonObject &reply, const QString &path)
{
    if (ServiceEndpoints::login.answers(path)) {
        handleLoginReply(reply);
        return;
    }
    if (!reply.contains(QLatin1String("data"))) {
        return;
    }
    const QJsonObject data = reply.value(QLatin1String("data")).toObject();
    if (!reply.value(QLatin1String("msg")).isNull()) {
        QMessageBox::about(nullptr, AppConstants::titleError,
                           reply.value(QLatin1String("msg")).toString());
    }

    if (ServiceEndpoints::userSummary.answers(path)) {
        const QJsonObject user = data.value(QLatin1String("userInfo")).toObject();
        UserLogin::current().nameUser(user.value(QLatin1String("id")).toString());
        const QString fullName = user.value(QLatin1String("fullName")).toString();
        const QJsonObject auth = data.value(QLatin1String("currentCheckedUserAuth")).toObject();
        const QString roleTypeName =
            auth.isEmpty() ? QString() : auth.value(QLatin1String("fullRoleTypeName")).toString();
        emit signalsData(fullName, roleTypeName);
    }
}

void Login::handleLoginReply(const QJsonObject &reply)
{
    const QJsonValue message = reply.value(QLatin1String("msg"));
    const QString token = reply.value(QLatin1String("data"))
                              .toObject()
                              .value(QLatin1String("access_token"))
                              .toString();
    // A reply without a token is a failed login, whatever else it holds. It must neither leave
    // the user waiting nor touch the session of a user who is logged in: a mistyped password
    // would otherwise send every later request, the automatic upload's included, without one.
    if (token.isEmpty()) {
        const QString reason = message.toString();
        QMessageBox::about(nullptr, AppConstants::titleError,
                           reason.isEmpty() ? unreadableReply : reason);
        return;
    }
    if (!message.isNull()) {
        QMessageBox::about(nullptr, AppConstants::titleError, message.toString());
    }
    UserLogin::accept(token);
    requestUserInfo();
}
