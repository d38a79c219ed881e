#include "scan.h"

#include "appconstants.h"

#include <QMessageBox>

#include <exception>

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
    scan();
    return 1;
}
