/*
 * Defines each constant the header declares exactly once, so every unit that includes the header
 * shares the same objects. QStringLiteral keeps each text in read-only data instead of converting
 * it at start-up, but the objects are still built during static initialisation. Globals in other
 * files must therefore not read them while those globals are being initialised themselves, because
 * the order across translation units is unspecified.
 */
#include "appconstants.h"

namespace AppConstants {

// Five brand names, all in upper case, in a fixed order.
const QStringList scannerBrands{QStringLiteral("PANASONIC"), QStringLiteral("CANON"),
                                QStringLiteral("KV"), QStringLiteral("CUMTENN"),
                                QStringLiteral("HUAGOSCAN")};
// A file name alone, with no directory.
const QString panasonicLibrary = QStringLiteral("PacsAplIF.dll");

const QString columnIndex = QStringLiteral("序号");
const QString columnUploadStatus = QStringLiteral("上传状态");
const QString columnImageName = QStringLiteral("图片名称");
const QString columnBarcode = QStringLiteral("条码考号");
const QString columnFilePath = QStringLiteral("文件路径");
const QString columnScanTime = QStringLiteral("扫描时间");

const std::string ossBucket = "kpqvlx";
const QString ossObjectPrefix = QStringLiteral("ktr/ac/zip");
const QString apiPrefix = QStringLiteral("/api");

const QString scanFileDir = QStringLiteral("ScanFile");
const QString tempDir = QStringLiteral("Temp");
// Upper case; it is the suffix the manual upload dialog filters the course folder's archives by.
const QString zipSuffix = QStringLiteral(".ZIP");
const QString imageFilePrefix = QStringLiteral("QVLRN");
const QString packPairName = QStringLiteral("PACKPAIR");
const QString transferPackPairName = QStringLiteral("TRANSFERPACKPAIR");
const QString upPackPairName = QStringLiteral("UPPACKPAIR");
const QString uploadRecordName = QStringLiteral("UPLOADRECORD");
// Unlike the upper-case names above, this one carries its own lower-case suffix.
const QString patchFileName = QStringLiteral("Patches.zip");

const QString textStartScan = QStringLiteral("开始扫描");
const QString textContinueScan = QStringLiteral("继续扫描");
const QString textSingleSided = QStringLiteral("单面扫描");
const QString textDoubleSided = QStringLiteral("双面扫描");

const QString appFontFamily = QStringLiteral("Microsoft Yahei");
const QString appTitle = QStringLiteral("Lumeqa-扫描APP");
const QString appVersion = QStringLiteral("1.2.1.6");
const QString styleSheetPath = QStringLiteral(":/qss/gray.css");
const QString windowIconPath = QStringLiteral(":/main/main.ico");

const QString titleTip = QStringLiteral("提示");
const QString titleError = QStringLiteral("错误");
const QString noPaperMessage = QStringLiteral("没有放纸，请先放纸再点击确认继续扫描");
const QString invalidImageMessage = QStringLiteral("无效的图像");
const QString exitWhileScanningMessage = QStringLiteral("请点击扫描结束后再退出程序");
const QString fileNotDeletedMessage = QStringLiteral("文件无法删除 -> ");
const QString packingMessage = QStringLiteral("  正在压缩扫描图像，请稍后。。。");
// Two texts: a short one, then a longer one that its \n splits over two lines.
const QStringList deviceNotConnectedMessage{
    QStringLiteral("设备未连接"),
    QStringLiteral("请检查扫描仪USB接口是否正确连接到电脑,\n并检查驱动是否已经安装")};

}  // namespace AppConstants
