/*
 * Builds the table that turns the scanner libraries' error codes into a message and an advice
 * text, and posts the matching tip to the main window. Each group function adds one family of
 * codes: small toolkit codes, file and storage codes, packed sense codes, the negative codes of
 * the document-scanner API and one disk-full code. addMessage creates an entry with empty advice,
 * and addAdvice then fills the advice of codes that already have one, so within each group the
 * messages come first. The constructor runs every group once, and showError only reads the table
 * after that.
 */
#include "errhelper.h"

#include "globals.h"
#include "singleton.h"
#include "tipevent.h"

#include <QCoreApplication>

#include <initializer_list>

// Keyed by code; every entry added here holds exactly two strings, the message at 0 and the advice
// at 1, which showError relies on.
QMap<int, QStringList> errorTable;

namespace {

// The toolkit passes the scanner's sense data on as one number.
constexpr int senseCode(int key, int asc, int ascq)
{
    // Sense key, additional code and qualifier go into bits 16 and up, 8 to 15 and 0 to 7. For
    // example key 0x03, code 0x3A, qualifier 0x00 gives 0x033A00, that is 211456, which is above
    // every other positive code in the table except the disk-full one.
    return key << 16 | asc << 8 | ascq;
}

void addMessage(std::initializer_list<int> codes, const QString &message)
{
    // insert replaces an existing entry, so a code given twice keeps only the later message and
    // loses any advice set before it. The empty second string reserves the advice slot.
    for (const int code : codes) {
        errorTable.insert(code, {message, QString()});
    }
}

void addAdvice(std::initializer_list<int> codes, const QString &advice)
{
    for (const int code : codes) {
        // Advice needs a message first; the assert checks this only in debug builds.
        Q_ASSERT(errorTable.contains(code));
        // operator[] reaches the stored list, so the advice is written in place.
        errorTable[code][1] = advice;
    }
}

void addLibraryLoadCode()
{
    addMessage({10010}, QStringLiteral("找不到动态链接库"));
    // The advice is set right after its message, the pattern every group follows.
    addAdvice({10010}, QStringLiteral("动态链接库PacsAplIF.dll文件丢失，请重新安装Quorrel解决。"));
}

void addToolkitDetailCodes()
{
    // The small codes come from the scanner toolkit; only the first four codes listed here get
    // advice.
    addMessage({1}, QStringLiteral("不能连接上扫描仪，可能被其它程序占用了。"));
    addMessage({2}, QStringLiteral("图片类型设置不正确，扫描JPG图像时请使用灰度模式。"));
    addMessage({4}, QStringLiteral("没有扫描仪可用。"));
    addMessage({5}, QStringLiteral("内存不足，无法分配内存。"));
    addMessage({6}, QStringLiteral("扫描设置中的“图像类型”无效。"));
    addMessage({8},
               QStringLiteral("滚筒(消耗品)几乎达到了预期寿命，更换滚轮后，请在用户实用程序中执行“"
                              "清除计数器”"));
    addMessage({9},
               QStringLiteral("请清洗滚筒。清洗完滚轮后，请在用户实用程序中执行“清除计数器”。"));
    addMessage({12}, QStringLiteral("无法加载函数库。"));
    // Several codes can share one message, but each still gets its own entry, so advice can later
    // be set for one code without touching the others.
    addMessage({13, 14}, QStringLiteral("机盖内部有点脏了，请尝试清理一下。"));
    addMessage({15}, QStringLiteral("出现前光不足错误。需要更换灯和 / 或扫描传感器。"));
    addMessage({16}, QStringLiteral("动态阈值加载库错误"));
    addMessage({17}, QStringLiteral("动态阈值获取进程地址错误"));
    addMessage({18, 19}, QStringLiteral("图像传感器盖脏了。请清洁图像传感器盖"));
    addMessage(
        {20}, QStringLiteral("滚筒(消耗品)几乎达到了预期寿命。更换滚轮后，请在扫描仪操作面板上清除“"
                             "更换滚轮”的警告。"));
    addMessage({21}, QStringLiteral("请清洗滚筒。"));
    addMessage({22}, QStringLiteral("没有检测到放纸，请放纸后再扫描。"));
    addMessage({24, 26}, QStringLiteral("扫描积灰尘或脏污，请清理一下。"));
    addMessage({27}, QStringLiteral("加载动态链接库失败。"));
    addMessage({28}, QStringLiteral("背景盘脏了。清洗背景板，传送带和扫描玻璃部分"));
    addMessage({29, 30}, QStringLiteral("扫描区域脏。请清理扫描仪的扫描玻璃镜片及还有传送机。"));
    addMessage({32}, QStringLiteral("处理动态阈值失败，图像尺寸太小"));
    addMessage({33}, QStringLiteral("分配内存失败"));
    addMessage({89}, QStringLiteral("扫描仪的歪斜矫正、自动裁剪等功能失效。"));
    addMessage({160}, QStringLiteral("当前连接的扫描仪型号不支持。"));
    addMessage({161}, QStringLiteral("Library 初始化失败。"));
    addMessage({162}, QStringLiteral("系统错误!(PacsAplIF DLL)"));
    addMessage({163}, QStringLiteral("当前扫描设置无效，请检查扫描配置。"));
    addMessage({164}, QStringLiteral("找不到扫描配置文件INI File。"));
    addMessage({165}, QStringLiteral("不能写入参数到配置文件（INI File）"));
    addMessage({166}, QStringLiteral("不能读取配置文件的参数（INI File）"));
    addMessage({167}, QStringLiteral("不能传递配置文件（INI File）"));
    addMessage({168}, QStringLiteral("扫描配置的section或key无效（INI File）"));
    addMessage({169}, QStringLiteral("无效的函数参数。"));
    addMessage({170}, QStringLiteral("无效的文件扩展名。请检查配置文件"));
    addMessage({171}, QStringLiteral("当前扫描仪不支持用户控制页。"));

    addAdvice({1}, QStringLiteral("建议关掉其他扫描程序或者重启电脑解决。"));
    addAdvice({2}, QStringLiteral("请将Config配置中的BITDEPTH设置为8后再试。"));
    addAdvice({4},
              QStringLiteral(
                  "请确保扫描仪连接稳定，建议更换一个USB接口或者尝试重启扫描仪与电脑后再试。"));
    addAdvice({5}, QStringLiteral("请尝试重启电脑解决。"));
}

void addToolkitFileCodes()
{
    // File codes get no advice, so their tips carry an empty second string.
    addMessage({512}, QStringLiteral("打开文件失败。"));
    addMessage({513}, QStringLiteral("创建新文件失败。"));
}

void addToolkitStorageCodes()
{
    addMessage({4129}, QStringLiteral("分配内存失败"));
    addMessage({4145}, QStringLiteral("删除文件发生错误"));
    addMessage({4146}, QStringLiteral("写入文件发生错误"));
    addMessage({4147}, QStringLiteral("创建文件夹失败"));
    addMessage({4148}, QStringLiteral("文件名称或文件夹名称的计数器值溢出。"));
    addMessage({4149}, QStringLiteral("创建文件失败"));
    addMessage({4150}, QStringLiteral("驱动名称不存在"));
    addMessage({4151}, QStringLiteral("文件夹不存在"));
    addMessage({4152}, QStringLiteral("磁盘空间不足"));
    addMessage({4153}, QStringLiteral("文件大小达到了最大上限2G"));
    addMessage({4160}, QStringLiteral("跳过空白页的创建/写入到日志文件失败"));
    addMessage({4161}, QStringLiteral("扫描仪太忙碌了"));

    // Of the storage codes, only the disk-space one gets advice.
    addAdvice({4152}, QStringLiteral("建议清理磁盘空间或更换到其他磁盘安装Quorrel"));
}

void addSenseCodes()
{
    // Every code here is packed by senseCode, so the table compares the whole packed number;
    // 02/04/01 and 02/04/80 are separate entries even though they share key and code.
    addMessage({senseCode(0x02, 0x00, 0x00)}, QStringLiteral("扫描仪未就绪。"));
    addMessage({senseCode(0x02, 0x04, 0x01)}, QStringLiteral("扫描仪已就绪。"));
    addMessage(
        {senseCode(0x02, 0x04, 0x80), senseCode(0x02, 0x04, 0x81), senseCode(0x02, 0x04, 0x82),
         senseCode(0x02, 0x04, 0x83), senseCode(0x02, 0x04, 0x84), senseCode(0x02, 0x04, 0x85)},
        QStringLiteral("扫描机盖已经打开！请把机盖关上后再试。"));
    addMessage({senseCode(0x02, 0x80, 0x01)}, QStringLiteral("用户停止扫描。"));
    addMessage({senseCode(0x02, 0x80, 0x02)}, QStringLiteral("停止扫描。"));
    addMessage({senseCode(0x03, 0x3A, 0x00)}, QStringLiteral("没有检测到放纸，请放纸后再扫描。"));
    addMessage({senseCode(0x03, 0x80, 0x01)}, QStringLiteral("发生卡纸或双页进纸。"));
    // 03/80/05 is left out on purpose: it shows as an unknown error.
    addMessage(
        {senseCode(0x03, 0x80, 0x02), senseCode(0x03, 0x80, 0x03), senseCode(0x03, 0x80, 0x04),
         senseCode(0x03, 0x80, 0x06), senseCode(0x03, 0x80, 0x07), senseCode(0x03, 0x80, 0x08),
         senseCode(0x03, 0x80, 0x09), senseCode(0x03, 0x80, 0x0D), senseCode(0x03, 0x80, 0x13)},
        QStringLiteral("发生卡纸或双页进纸"));
    addMessage({senseCode(0x03, 0x80, 0x0A)}, QStringLiteral("歪斜矫正功能不可用。"));
    addMessage({senseCode(0x03, 0x80, 0x0B)},
               QStringLiteral("如果ADF设置为“手动”或ADF纸张厚度设置为“厚纸”扫描操作面板，"
                              "不能扫描长度小于100的文档"));
    addMessage({senseCode(0x03, 0x80, 0x0C)}, QStringLiteral("扫描器的最大长度错误。"));
    addMessage({senseCode(0x03, 0x80, 0x0E)}, QStringLiteral("扫描条码错误。"));
    addMessage({senseCode(0x03, 0x80, 0x14)}, QStringLiteral("进纸托盘太满了。"));
    addMessage({senseCode(0x03, 0x80, 0x15)}, QStringLiteral("发生双页进纸"));
    addMessage({senseCode(0x04, 0x08, 0x80)}, QStringLiteral("扫描程序内部参数错误。"));
    addMessage({senseCode(0x04, 0x08, 0x81)}, QStringLiteral("在扫描器中发生DMA错误。"));
    addMessage({senseCode(0x04, 0x08, 0x82)}, QStringLiteral("在扫描器中发生内部命令错误。"));
    addMessage({senseCode(0x04, 0x08, 0x83)}, QStringLiteral("扫描器发生内部通信错误。"));
    addMessage({senseCode(0x04, 0x44, 0x80)}, QStringLiteral("内部RAM错误发生在扫描仪。"));
    addMessage({senseCode(0x04, 0x44, 0x81)}, QStringLiteral("在扫描仪中发生内部EPPROM错误。"));
    addMessage({senseCode(0x04, 0x44, 0x82)}, QStringLiteral("扫描器中发生FPGA错误。"));
    addMessage({senseCode(0x04, 0x47, 0x00)}, QStringLiteral("SCSI奇偶校验错误发生在扫描仪"));
    addMessage({senseCode(0x04, 0x80, 0x01)}, QStringLiteral("在正常温度下缺乏光线。灯可能坏了。"));
    addMessage({senseCode(0x04, 0x80, 0x02)}, QStringLiteral("纸张检测传感器出错。"));
    addMessage({senseCode(0x04, 0x80, 0x03)}, QStringLiteral("光线不足，温度不正常"));
    addMessage({senseCode(0x04, 0x80, 0x04)}, QStringLiteral("扫描器发生漏斗错误"));
    addMessage({senseCode(0x04, 0x80, 0x05)}, QStringLiteral("扫描程序中出现文档传感器错误。"));
    addMessage({senseCode(0x04, 0x80, 0x06)}, QStringLiteral("歪斜纠正功能出现问题"));
    addMessage({senseCode(0x04, 0x80, 0x07)}, QStringLiteral("扫描器中出现传输错误"));
    addMessage({senseCode(0x04, 0x80, 0x08)}, QStringLiteral("DFP驱动错误"));
    addMessage({senseCode(0x04, 0x80, 0x0B)}, QStringLiteral("扫描出现Model ID错误"));
    addMessage({senseCode(0x04, 0x80, 0x0C)}, QStringLiteral("扫描硬件错误，参考PLATE(F)驱动错误"));
    addMessage({senseCode(0x04, 0x80, 0x0D)}, QStringLiteral("扫描硬件错误，参考PLATE(B)驱动错误"));
    addMessage({senseCode(0x04, 0x80, 0x0F)}, QStringLiteral("扫描硬件错误，DAC控制错误"));
    addMessage({senseCode(0x05, 0x1A, 0x00)}, QStringLiteral("扫描参数列表长度错误"));
    addMessage({senseCode(0x05, 0x20, 0x00)}, QStringLiteral("扫描接收到无效的操作指令"));
    addMessage({senseCode(0x05, 0x24, 0x00)},
               QStringLiteral("扫描器在命令描述符块中检测到无效字段"));
    addMessage({senseCode(0x05, 0x25, 0x00)}, QStringLiteral("不支持逻辑单元"));
    addMessage({senseCode(0x05, 0x26, 0x00)}, QStringLiteral("扫描器在参数列表中检测到无效字段"));
    addMessage({senseCode(0x05, 0x2C, 0x01)}, QStringLiteral("指定了太多的窗口"));
    addMessage({senseCode(0x05, 0x2C, 0x02)}, QStringLiteral("指定了无效的Windows组合"));
    addMessage({senseCode(0x05, 0x2C, 0x80)}, QStringLiteral("扫描仪没有足够的内存来读取当前区域"));
    addMessage({senseCode(0x05, 0x2C, 0x81)}, QStringLiteral("扫描仪没有背板"));
    addMessage({senseCode(0x05, 0x2C, 0x82)}, QStringLiteral("扫描仪没有压印机单元"));
    addMessage({senseCode(0x05, 0x2C, 0x83)}, QStringLiteral("扫描器指针位置错误"));
    addMessage({senseCode(0x05, 0x2C, 0x84)},
               QStringLiteral("在长纸模式下扫描的页数超过限制，扫描已停止"));
    addMessage({senseCode(0x05, 0x2C, 0x85), senseCode(0x05, 0x2C, 0x86)},
               QStringLiteral("分辨率/纸张长度超过限制"));
    addMessage({senseCode(0x05, 0x2C, 0x87)},
               QStringLiteral("无法扫描。当前设置中的分辨率/纸张宽度超过限制"));
    addMessage({senseCode(0x05, 0x2C, 0x88)},
               QStringLiteral("扫描器没有足够的内存来读取当前区域。"));
    addMessage({senseCode(0x05, 0x2C, 0x91)}, QStringLiteral("发生了意外的通信错误。"));
    addMessage({senseCode(0x05, 0x2C, 0x92)}, QStringLiteral("扫描器在SCSI识别中检测到无效位"));

    // The jam advice covers 03/80/01 as well as the nine codes that share the second jam message,
    // so all ten give the same advice.
    addAdvice(
        {senseCode(0x03, 0x80, 0x01), senseCode(0x03, 0x80, 0x02), senseCode(0x03, 0x80, 0x03),
         senseCode(0x03, 0x80, 0x04), senseCode(0x03, 0x80, 0x06), senseCode(0x03, 0x80, 0x07),
         senseCode(0x03, 0x80, 0x08), senseCode(0x03, 0x80, 0x09), senseCode(0x03, 0x80, 0x0D),
         senseCode(0x03, 0x80, 0x13)},
        QStringLiteral("请打开上门盖，将纸取出后继续扫描。"));
    // One advice can span sense keys: 03/80/0A and 04/80/06 both get the hardware advice.
    addAdvice({senseCode(0x03, 0x80, 0x0A), senseCode(0x04, 0x80, 0x06)},
              QStringLiteral("由硬件问题导致的自动歪斜纠正、自动检测纸张尺寸功能失效，"
                             "需要进行扫描仪维修。"));
    addAdvice({senseCode(0x03, 0x80, 0x14)},
              QStringLiteral("请取出一些纸并打开机盖门，然后重新盖起。"));
    addAdvice({senseCode(0x05, 0x2C, 0x80)},
              QStringLiteral("扫描仪需要扩展内存，请更改分辨率或图像类型"));
    addAdvice({senseCode(0x05, 0x2C, 0x88)}, QStringLiteral("请更改分辨率或图像类型"));
    addAdvice({senseCode(0x05, 0x2C, 0x91)},
              QStringLiteral("请检查电缆和电源，如果错误继续，请重新启动并重试"));
}

// Several of these messages end in a blank, as the library's own texts do.
void addCanonCodes()
{
    // The negative codes are the document-scanner API's results; -4001, -4003, -4004 and -4014 are
    // the values of its named error constants.
    addMessage({-4001}, QStringLiteral("未对 CapturePerfect SDK 进行初始化时出现的错误。"));
    addMessage({-4002},
               QStringLiteral("由于选择了佳能电子以外的扫描仪而不能使用 CapturePerfect SDK "
                              "时出现的错误。"));
    addMessage({-4003}, QStringLiteral("未载入扫描仪驱动程序时出现的错误。"));
    addMessage({-4004}, QStringLiteral("扫描期间，API 不能执行时出现的错误。 "));
    addMessage({-4005}, QStringLiteral("Cp3API.DLL 的窗口生成失败时出现的错误。 "));
    addMessage({-4006}, QStringLiteral("未安装 CapturePerfect 时出现的错误。"));
    addMessage({-4007}, QStringLiteral("CapturePerfect 不支持 CapturePerfect SDK 时出现的错误。"));
    addMessage({-4008}, QStringLiteral("CapturePerfet 正在其他进程中使用时出现的错误。"));
    // -4009 and -4010 share a message but get different advice below, which works because each
    // code has its own entry.
    addMessage({-4009, -4010}, QStringLiteral("CapturePerfect SDK 初始化失败时出现的错误。"));
    addMessage({-4011}, QStringLiteral("不能取得 CapturePerfect 的进程句柄时出现的错误。 "));
    addMessage({-4013}, QStringLiteral("向 CapturePerfect 的进程写入失败时出现的错误。 "));
    addMessage({-4014}, QStringLiteral("扫描参数错误时出现的错误。 "));
    addMessage({-4015}, QStringLiteral("配置文件生成失败。 "));
    addMessage({-4018}, QStringLiteral("文件名过长时出现的错误。 "));
    addMessage({-4019}, QStringLiteral("配置文件生成期间，API 不能执行时出现的错误。 "));
    addMessage({-4020}, QStringLiteral("设置或取得扫描参数期间，API 不能执行时出现的错误。 "));
    addMessage({-4021}, QStringLiteral("未向 CapturePerfect 正确发出 Message 时出现的错误。 "));
    addMessage({-4022}, QStringLiteral("容量警告错误。 "));
    addMessage({-4024}, QStringLiteral("无法找到打印机。"));
    addMessage({-4025}, QStringLiteral("无法获取打印机的驱动器名称。"));
    addMessage({-4026}, QStringLiteral("无法找到文件路径。"));
    addMessage({-4100}, QStringLiteral("ISIS 驱动程序错误。 "));
    addMessage({-4401}, QStringLiteral("缺纸时出现的错误。 "));
    addMessage({-4426}, QStringLiteral("发生 JAM 时出现的错误。 "));
    addMessage({-4429}, QStringLiteral("盖板打开时出现的错误。"));
    addMessage({-4431}, QStringLiteral("扫描仪硬件出错。 "));
    addMessage({-4500}, QStringLiteral("内存不足。"));
    addMessage({-4505}, QStringLiteral("文件存取错误。"));
    addMessage({-4526}, QStringLiteral("已取消操作。 "));
    addMessage({-4619}, QStringLiteral("检测到多张进纸时出现的错误。"));
    addMessage({-4710}, QStringLiteral("检测到纸张歪斜时出现的错误。 "));

    addAdvice({-4001},
              QStringLiteral("请调用 CpAPIInitializeAPI，对 CapturePerfect SDK 进行初始化。"));
    addAdvice({-4002}, QStringLiteral("请执行CpAPISelectScanner 或 CPAPISetScanner，"
                                      "并选择佳能电子生产的 DR 扫描仪。"));
    addAdvice({-4003}, QStringLiteral("请调用 CpAPISetScanParamAPI，并载入扫描仪驱动程序。"));
    addAdvice({-4004}, QStringLiteral("请等待扫描结束或中止扫描后重新进行操作。"));
    addAdvice({-4006}, QStringLiteral("请安装 CapturePerfect。"));
    addAdvice({-4007}, QStringLiteral("请安装支持 CapturePerfect SDK 的CapturePerfect。"));
    addAdvice({-4008}, QStringLiteral("请关闭 CapturePerfect 后重新进行操作。"));
    addAdvice({-4009}, QStringLiteral("CapturePerfect 不能起动时出现的错误。"));
    addAdvice({-4010}, QStringLiteral("找不到 CapturePerfect 窗口时出现的错误。"));
    addAdvice({-4019}, QStringLiteral("请待配置文件生成后，重新进行操作。"));
    addAdvice({-4020}, QStringLiteral("请待扫描参数设置或取得结束后，重新进行操作。"));
    // These three are the jam, multiple-feed and skew codes from the list above, all sent to the
    // same cleaning advice.
    addAdvice({-4426, -4619, -4710},
              QStringLiteral("请打开盖板用酒精棉清理扫描仪内部，及检查搓纸轮好否运行良好"));
}

void addDiskFullCode()
{
    // A single code above every other code in the table.
    addMessage({1111110}, QStringLiteral("磁盘空间不足。 "));
    addAdvice({1111110},
              QStringLiteral(
                  "检测到Quorrel安装的磁盘空间不足，请更换到其他盘符存储或重新安装到其他盘符"));
}

}  // namespace

ErrHelper *ErrHelper::instance()
{
    // The application object becomes the parent, so the helper lives as long as it does. The
    // constructor is what fills errorTable.
    return Singleton<ErrHelper>::instance(
        [] { return new ErrHelper(QCoreApplication::instance()); });
}

ErrHelper::ErrHelper(QObject *parent) : QObject(parent)
{
    // Each group adds its own range of codes and none overlaps another, so the call order changes
    // no entry; addAdvice inside each group still needs that group's messages first.
    addLibraryLoadCode();
    addToolkitDetailCodes();
    addToolkitFileCodes();
    addToolkitStorageCodes();
    addSenseCodes();
    addCanonCodes();
    addDiskFullCode();
}

void ErrHelper::showError(int code)
{
    // -4004 only says that a scan is still running, which the user already sees.
    if (code == 0 || code == -4004) {
        return;
    }
    // An unknown code still yields a two-string entry: a generic message with the code itself as
    // the advice, so 7, which no group adds, shows as that message with "7".
    const QStringList entry =
        errorTable.value(code, {QStringLiteral("未知错误。"), QString::number(code)});
    // postEvent takes ownership of the TipEvent and delivers it on eventReceiver's thread, so this
    // returns without waiting for the tip.
    QCoreApplication::postEvent(eventReceiver, new TipEvent(entry.at(0), entry.at(1)),
                                Qt::NormalEventPriority);
}
