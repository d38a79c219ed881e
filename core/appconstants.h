#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

#include <string>

// The vocabulary that the workspace, the scanner drivers and the cloud services must agree on.
namespace AppConstants {

extern const QStringList scannerBrands;
extern const QString panasonicLibrary;

extern const QString columnIndex;
extern const QString columnUploadStatus;
extern const QString columnImageName;
extern const QString columnBarcode;
extern const QString columnFilePath;
extern const QString columnScanTime;

extern const std::string ossBucket;
extern const QString ossObjectPrefix;
extern const QString apiPrefix;

extern const QString scanFileDir;
extern const QString tempDir;
extern const QString zipSuffix;
extern const QString imageFilePrefix;
extern const QString packPairName;
extern const QString transferPackPairName;
extern const QString upPackPairName;
// Beside the pack folders: what the automatic upload keeps about a batch until it is reported.
extern const QString uploadRecordName;
extern const QString patchFileName;

extern const QString textStartScan;
extern const QString textContinueScan;
extern const QString textSingleSided;
extern const QString textDoubleSided;

extern const QString appFontFamily;
extern const QString appTitle;
extern const QString appVersion;
extern const QString styleSheetPath;
extern const QString windowIconPath;

extern const QString titleTip;
extern const QString titleError;
extern const QString noPaperMessage;
extern const QString invalidImageMessage;
extern const QString exitWhileScanningMessage;
// Followed directly by the path of the file that could not be removed.
extern const QString fileNotDeletedMessage;
extern const QString packingMessage;
extern const QStringList deviceNotConnectedMessage;

// Icon-font glyphs of the title-bar buttons.
constexpr QChar closeGlyph{0xF00D};
constexpr QChar titleIconGlyph{0xF072};
constexpr QChar restoreGlyph{0xF2D2};
constexpr QChar maximizeGlyph{0xF2D0};

}  // namespace AppConstants
