/*
 * Keeps the faults by path under one mutex. Setting times 0 removes a fault. take() picks the
 * matching key and decrements a positive times, removing the fault when it reaches zero. A
 * negative times is never counted, so that fault stays until it is cleared.
 */
#include "faulttable.h"

namespace cloudsim {

void FaultTable::set(const QString &path, const CloudFault &fault)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (fault.times == 0) {
        faults_.remove(path);
    } else {
        faults_.insert(path, fault);
    }
}

void FaultTable::clear(const QString &path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.remove(path);
}

void FaultTable::clearAll()
{
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
}

std::optional<CloudFault> FaultTable::take(const QString &method, const QString &path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    QString chosen;
    for (auto it = faults_.cbegin(); it != faults_.cend(); ++it) {
        const QString &key = it.key();
        // A fault with an empty method applies to every method. A fault for another method is
        // skipped even when its path matches.
        const bool applies = it->method.isEmpty() || it->method == method;
        if (!applies) {
            continue;
        }
        if (key == path) {
            chosen = key;
            break;
        }
        if (key.endsWith(QLatin1Char('*')) && path.startsWith(key.chopped(1)) &&
            (chosen.isEmpty() || key.size() > chosen.size())) {
            chosen = key;
        }
    }
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    const CloudFault fault = faults_.value(chosen);
    if (fault.times > 0 && --faults_[chosen].times == 0) {
        faults_.remove(chosen);
    }
    return fault;
}

}  // namespace cloudsim
