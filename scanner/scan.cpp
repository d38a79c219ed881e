#include "scan.h"

#include "appconstants.h"
#include "scandefault.h"

#include <QMessageBox>
#include <QScopedValueRollback>

#include <exception>

std::unique_ptr<Scan> currentScanner = std::make_unique<ScanDefault>();

int Scan::run()
{
    if (initNeeded) {
        try {
            open();
            setParams();
            initNeeded = false;
        } catch (const std::exception &error) {
            QMessageBox::about(
                nullptr, AppConstants::titleError,
                QStringLiteral("发生错误，无法初始化实例") + QString::fromUtf8(error.what()));
        }
    }
    {
        // A depth, not a flag: a slot that the scan call lets run may scan again.
        const QScopedValueRollback<int> depth(scanCallDepth, scanCallDepth + 1);
        scan();
    }
    return 1;
}
