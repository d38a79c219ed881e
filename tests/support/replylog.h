#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

class QNetworkAccessManager;
class QNetworkReply;

// What a client does with its network access manager: the requests it sends and the replies it
// has handled, by the path of their URL. Made once the client has connected its own handler to
// the manager, it learns of a finished reply only after the client has handled it.
class ReplyLog : public QObject
{
    Q_OBJECT

public:
    explicit ReplyLog(QNetworkAccessManager *manager);

    // Replies to `path` the client has handled.
    int handled(const QString &path) const;
    // Requests for `path` (any path when empty) the client has sent, handled or under way.
    int sent(const QString &path = QString()) const;
    // Waits until `count` replies to `path` have been handled; false only when that hangs.
    bool waitForHandled(const QString &path, int count = 1) const;
    // Waits until the client has handled the reply to every request it sent.
    bool waitUntilIdle() const;

private:
    QList<QNetworkReply *> underWay() const;

    QPointer<QNetworkAccessManager> manager;
    QStringList handledPaths;
    QSet<const QNetworkReply *> handledReplies;
};
