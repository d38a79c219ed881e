#pragma once

#include "scanparam.h"

#include <QString>
#include <QStringList>

// A scan parameter block with every field set apart from its default, and its fields as text,
// so that a test sees any field that is lost or mixed up on the way.
namespace ScanParamFixture {

inline void fillEveryField(ScanParam &param)
{
    param.pageCount = 17;
    param.sideMode = 4;
    param.scanModeText = QStringLiteral("双面扫描");
    param.courseDir = QStringLiteral("/app/ScanFile/数学/20240305");
    param.batchDir = QStringLiteral("/app/ScanFile/数学/20240305/3");
    param.packPairDir = QStringLiteral("/b/PACKPAIR");
    param.transferPackPairDir = QStringLiteral("/b/TRANSFERPACKPAIR");
    param.upPackPairDir = QStringLiteral("/b/UPPACKPAIR");
    param.baseIniPath = QStringLiteral("/app/Setting/Base.ini");
    param.cstmIniPath = QStringLiteral("/app/Setting/Cstm.ini");
    param.courseName = QStringLiteral("数学");
    param.batchNumber = 3;
}

inline QStringList fieldsOf(const ScanParam &param)
{
    return {QString::number(param.pageCount.loadRelaxed()),
            QString::number(param.sideMode),
            param.scanModeText,
            param.courseDir,
            param.batchDir,
            param.packPairDir,
            param.transferPackPairDir,
            param.upPackPairDir,
            param.baseIniPath,
            param.cstmIniPath,
            param.courseName,
            QString::number(param.batchNumber)};
}

}  // namespace ScanParamFixture
