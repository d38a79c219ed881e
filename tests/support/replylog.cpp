#include "replylog.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

ReplyLog::ReplyLog(QNetworkAccessManager *manager) : manager(manager)
{
    connect(manager, &QNetworkAccessManager::finished, this,
            [this](QNetworkReply *reply) { handledPaths << reply->url().path(); });
}

int ReplyLog::handled(const QString &path) const
{
    return handledPaths.count(path);
}

int ReplyLog::sent(const QString &path) const
{
    int underWay = 0;
    if (manager) {
        // A reply belongs to the manager that made it until the client lets it go.
        const QList<QNetworkReply *> replies = manager->findChildren<QNetworkReply *>();
        for (const QNetworkReply *reply : replies) {
            underWay += reply->isFinished() || reply->url().path() != path ? 0 : 1;
        }
    }
    return handled(path) + underWay;
}

bool ReplyLog::waitForHandled(const QString &path, int count) const
{
    // Only a hang takes this long: a slow machine is still waited for.
    return QTest::qWaitFor([&] { return handled(path) >= count; }, 60000);
}
