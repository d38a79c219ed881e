#include "replylog.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

#include <algorithm>

namespace {

// Only a hang takes this long: a slow machine is still waited for.
constexpr int hangMs = 60000;

}  // namespace

ReplyLog::ReplyLog(QNetworkAccessManager *manager) : manager(manager)
{
    connect(manager, &QNetworkAccessManager::finished, this, [this](QNetworkReply *reply) {
        handledPaths << reply->url().path();
        handledReplies << reply;
        // The next reply may take the address of this one once it is gone.
        connect(reply, &QObject::destroyed, this, [this, reply] { handledReplies.remove(reply); });
    });
}

QList<QNetworkReply *> ReplyLog::underWay() const
{
    // A reply belongs to the manager that made it until the client lets it go.
    QList<QNetworkReply *> replies =
        manager ? manager->findChildren<QNetworkReply *>() : QList<QNetworkReply *>();
    replies.erase(std::remove_if(replies.begin(), replies.end(),
                                 [this](const QNetworkReply *reply) {
                                     return handledReplies.contains(reply);
                                 }),
                  replies.end());
    return replies;
}

int ReplyLog::handled(const QString &path) const
{
    return handledPaths.count(path);
}

int ReplyLog::sent(const QString &path) const
{
    int count = path.isEmpty() ? handledPaths.size() : handled(path);
    const QList<QNetworkReply *> replies = underWay();
    for (const QNetworkReply *reply : replies) {
        count += path.isEmpty() || reply->url().path() == path ? 1 : 0;
    }
    return count;
}

bool ReplyLog::waitForHandled(const QString &path, int count) const
{
    return QTest::qWaitFor([&] { return handled(path) >= count; }, hangMs);
}

bool ReplyLog::waitUntilIdle() const
{
    return QTest::qWaitFor([this] { return underWay().isEmpty(); }, hangMs);
}
