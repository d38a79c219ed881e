#pragma once

#include "cloudfault.h"

#include <QMap>
#include <QString>

#include <mutex>
#include <optional>

namespace cloudsim {

// The faults that tests have set, by path. A key that ends in "*" matches every path that
// begins with the rest of it; an exact key wins over a prefix, a longer prefix over a shorter.
class FaultTable
{
public:
    void set(const QString &path, const CloudFault &fault);
    void clear(const QString &path);
    void clearAll();

    // The fault for one request, counted against its `times`.
    std::optional<CloudFault> take(const QString &method, const QString &path);

private:
    std::mutex mutex_;
    QMap<QString, CloudFault> faults_;
};

}  // namespace cloudsim
