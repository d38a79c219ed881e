/*
 * Chooses the backend at start-up. The TWAIN session's data sources are sorted by product name,
 * descending and ignoring case, and the first name that contains an entry of the brand list sets
 * the brand. The window is sent that product name, or the not-connected text when none matches;
 * createBackend then replaces currentScanner and carries the old parameters over.
 */
#include "scandetector.h"

#include "appconstants.h"
#include "canon.h"
#include "ctwain.h"
#include "globals.h"
#include "hg.h"
#include "panasonic.h"
#include "showdeviceevent.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>

namespace {

// Stops at the first zero byte or at the field's size, so a name without a terminator is not read
// past its end.
QString productNameOf(const TW_IDENTITY &source)
{
    return QString::fromLatin1(source.ProductName,
                               static_cast<int>(strnlen(source.ProductName, sizeof(TW_STR32))));
}

}  // namespace

ScanDetector::ScanDetector()
{
    QList<TW_IDENTITY> sources = twainSession ? twainSession->sources : QList<TW_IDENTITY>();
    std::stable_sort(
        sources.begin(), sources.end(), [](const TW_IDENTITY &a, const TW_IDENTITY &b) {
            // Greater-than sorts descending, so names later in the alphabet are tested first.
            return QString::compare(productNameOf(a), productNameOf(b), Qt::CaseInsensitive) > 0;
        });
    for (const TW_IDENTITY &source : qAsConst(sources)) {
        productName = productNameOf(source);
        for (const QString &candidate : AppConstants::scannerBrands) {
            if (productName.contains(candidate, Qt::CaseInsensitive)) {
                brand = candidate;
                QCoreApplication::postEvent(eventReceiver, new ShowDeviceEvent(productName),
                                            Qt::NormalEventPriority);
                createBackend();
                return;
            }
        }
    }
    QCoreApplication::postEvent(eventReceiver,
                                new ShowDeviceEvent(AppConstants::deviceNotConnectedMessage.at(0)),
                                Qt::NormalEventPriority);
    createBackend();
}

void ScanDetector::createBackend()
{
    // Copied first, because the assignments below destroy the old backend along with its
    // parameters; an unmatched brand keeps the current backend.
    const ScanParam carried = currentScanner->param;
    if (brand == QLatin1String("CANON")) {
        currentScanner = std::make_unique<Canon>();
    } else if (brand == QLatin1String("PANASONIC") || brand == QLatin1String("KV")) {
        currentScanner = std::make_unique<Panasonic>();
    } else if (brand == QLatin1String("CUMTENN") || brand == QLatin1String("HUAGOSCAN")) {
        currentScanner = std::make_unique<Hg>();
    }
    currentScanner->param = carried;
}
