/*
 * Builds request URLs from a configured base address and an endpoint path, and tells whether a
 * reply path is the API prefix followed by that path.
 */
#include "serviceendpoints.h"

#include "appconstants.h"
#include "config.h"

#include <QUrl>
#include <QUrlQuery>

namespace ServiceEndpoints {

QUrl Endpoint::url(const QList<QPair<QString, QString>> &query) const
{
    // The base address is read from configuration on every call, so a changed setting applies to
    // the next request.
    QUrl url(readConfig(QStringLiteral("CONFIG"), hostKey) + path, QUrl::TolerantMode);
    if (!query.isEmpty()) {
        QUrlQuery items;
        for (const auto &item : query) {
            items.addQueryItem(item.first, item.second);
        }
        url.setQuery(items);
    }
    return url;
}

bool Endpoint::answers(const QString &replyPath) const
{
    return replyPath == AppConstants::apiPrefix + path;
}

}  // namespace ServiceEndpoints
