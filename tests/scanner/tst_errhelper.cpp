/*
 * Tests `ErrHelper`: its single instance, the shared `errorTable` it fills from its first
 * `instance()` call, and `showError()`, which posts a `TipEvent` to `eventReceiver`.
 * `EventRecorder` acts as that receiver, and `deliver()` flushes posted events into it on the test
 * thread. `everyEntry` holds every code with its message and advice; the table must hold exactly
 * those entries, in the same count and with the same texts. `initTestCase()` must run before
 * anything calls `instance()`, since it checks that the table is still empty.
 */
#include "errhelper.h"
#include "globals.h"
#include "tipevent.h"

#include <QCoreApplication>
#include <QList>
#include <QSet>
#include <QThread>
#include <QtConcurrent>
#include <QtTest>

#include <algorithm>

namespace {

// Stands in for the main window: keeps every custom event it is handed.
class EventRecorder : public QObject
{
public:
    struct Tip
    {
        QString title;
        QString text;
        // The thread that handled the event, which is compared with the test's own thread.
        QThread *thread;
    };

    QList<Tip> tips;
    int otherEvents = 0;

protected:
    // Tip events are recorded and marked handled. Any other user-type event is counted, so a test
    // can check that `showError()` posts nothing else. Built-in events go to `QObject`.
    bool event(QEvent *event) override
    {
        if (event->type() == TipEvent::staticType()) {
            const auto *tip = static_cast<TipEvent *>(event);
            tips.append({tip->title(), tip->text(), QThread::currentThread()});
            return true;
        }
        if (event->type() >= QEvent::User) {
            ++otherEvents;
            return true;
        }
        return QObject::event(event);
    }
};

struct TableEntry
{
    int code;
    // UTF-16 literals, converted with `QString::fromUtf16` when rows are built.
    const char16_t *message;
    const char16_t *advice;  // empty: none
};

// Every code of the table with its message and advice, in the groups of its sources: the
// program's own library code, the Panasonic toolkit's detail codes, its file codes, its file,
// folder, memory and device codes, the scanner's sense data, the Canon library's results, and
// the program's own full-disk code.
const TableEntry everyEntry[] = {
    {10010, u"找不到动态链接库", u"动态链接库PacsAplIF.dll文件丢失，请重新安装Quorrel解决。"},
    {1, u"不能连接上扫描仪，可能被其它程序占用了。", u"建议关掉其他扫描程序或者重启电脑解决。"},
    {2, u"图片类型设置不正确，扫描JPG图像时请使用灰度模式。",
     u"请将Config配置中的BITDEPTH设置为8后再试。"},
    {4, u"没有扫描仪可用。",
     u"请确保扫描仪连接稳定，建议更换一个USB接口或者尝试重启扫描仪与电脑后再试。"},
    {5, u"内存不足，无法分配内存。", u"请尝试重启电脑解决。"},
    {6, u"扫描设置中的“图像类型”无效。", u""},
    {8, u"滚筒(消耗品)几乎达到了预期寿命，更换滚轮后，请在用户实用程序中执行“清除计数器”", u""},
    {9, u"请清洗滚筒。清洗完滚轮后，请在用户实用程序中执行“清除计数器”。", u""},
    {12, u"无法加载函数库。", u""},
    {13, u"机盖内部有点脏了，请尝试清理一下。", u""},
    {14, u"机盖内部有点脏了，请尝试清理一下。", u""},
    {15, u"出现前光不足错误。需要更换灯和 / 或扫描传感器。", u""},
    {16, u"动态阈值加载库错误", u""},
    {17, u"动态阈值获取进程地址错误", u""},
    {18, u"图像传感器盖脏了。请清洁图像传感器盖", u""},
    {19, u"图像传感器盖脏了。请清洁图像传感器盖", u""},
    {20, u"滚筒(消耗品)几乎达到了预期寿命。更换滚轮后，请在扫描仪操作面板上清除“更换滚轮”的警告。",
     u""},
    {21, u"请清洗滚筒。", u""},
    {22, u"没有检测到放纸，请放纸后再扫描。", u""},
    {24, u"扫描积灰尘或脏污，请清理一下。", u""},
    {26, u"扫描积灰尘或脏污，请清理一下。", u""},
    {27, u"加载动态链接库失败。", u""},
    {28, u"背景盘脏了。清洗背景板，传送带和扫描玻璃部分", u""},
    {29, u"扫描区域脏。请清理扫描仪的扫描玻璃镜片及还有传送机。", u""},
    {30, u"扫描区域脏。请清理扫描仪的扫描玻璃镜片及还有传送机。", u""},
    {32, u"处理动态阈值失败，图像尺寸太小", u""},
    {33, u"分配内存失败", u""},
    {89, u"扫描仪的歪斜矫正、自动裁剪等功能失效。", u""},
    {160, u"当前连接的扫描仪型号不支持。", u""},
    {161, u"Library 初始化失败。", u""},
    {162, u"系统错误!(PacsAplIF DLL)", u""},
    {163, u"当前扫描设置无效，请检查扫描配置。", u""},
    {164, u"找不到扫描配置文件INI File。", u""},
    {165, u"不能写入参数到配置文件（INI File）", u""},
    {166, u"不能读取配置文件的参数（INI File）", u""},
    {167, u"不能传递配置文件（INI File）", u""},
    {168, u"扫描配置的section或key无效（INI File）", u""},
    {169, u"无效的函数参数。", u""},
    {170, u"无效的文件扩展名。请检查配置文件", u""},
    {171, u"当前扫描仪不支持用户控制页。", u""},
    {512, u"打开文件失败。", u""},
    {513, u"创建新文件失败。", u""},
    {4129, u"分配内存失败", u""},
    {4145, u"删除文件发生错误", u""},
    {4146, u"写入文件发生错误", u""},
    {4147, u"创建文件夹失败", u""},
    {4148, u"文件名称或文件夹名称的计数器值溢出。", u""},
    {4149, u"创建文件失败", u""},
    {4150, u"驱动名称不存在", u""},
    {4151, u"文件夹不存在", u""},
    {4152, u"磁盘空间不足", u"建议清理磁盘空间或更换到其他磁盘安装Quorrel"},
    {4153, u"文件大小达到了最大上限2G", u""},
    {4160, u"跳过空白页的创建/写入到日志文件失败", u""},
    {4161, u"扫描仪太忙碌了", u""},
    {131072, u"扫描仪未就绪。", u""},
    {132097, u"扫描仪已就绪。", u""},
    {132224, u"扫描机盖已经打开！请把机盖关上后再试。", u""},
    {132225, u"扫描机盖已经打开！请把机盖关上后再试。", u""},
    {132226, u"扫描机盖已经打开！请把机盖关上后再试。", u""},
    {132227, u"扫描机盖已经打开！请把机盖关上后再试。", u""},
    {132228, u"扫描机盖已经打开！请把机盖关上后再试。", u""},
    {132229, u"扫描机盖已经打开！请把机盖关上后再试。", u""},
    {163841, u"用户停止扫描。", u""},
    {163842, u"停止扫描。", u""},
    {211456, u"没有检测到放纸，请放纸后再扫描。", u""},
    {229377, u"发生卡纸或双页进纸。", u"请打开上门盖，将纸取出后继续扫描。"},
    {229378, u"发生卡纸或双页进纸", u"请打开上门盖，将纸取出后继续扫描。"},
    {229379, u"发生卡纸或双页进纸", u"请打开上门盖，将纸取出后继续扫描。"},
    {229380, u"发生卡纸或双页进纸", u"请打开上门盖，将纸取出后继续扫描。"},
    {229382, u"发生卡纸或双页进纸", u"请打开上门盖，将纸取出后继续扫描。"},
    {229383, u"发生卡纸或双页进纸", u"请打开上门盖，将纸取出后继续扫描。"},
    {229384, u"发生卡纸或双页进纸", u"请打开上门盖，将纸取出后继续扫描。"},
    {229385, u"发生卡纸或双页进纸", u"请打开上门盖，将纸取出后继续扫描。"},
    {229386, u"歪斜矫正功能不可用。",
     u"由硬件问题导致的自动歪斜纠正、自动检测纸张尺寸功能失效，需要进行扫描仪维修。"},
    {229387, u"如果ADF设置为“手动”或ADF纸张厚度设置为“厚纸”扫描操作面板，不能扫描长度小于100的文档",
     u""},
    {229388, u"扫描器的最大长度错误。", u""},
    {229389, u"发生卡纸或双页进纸", u"请打开上门盖，将纸取出后继续扫描。"},
    {229390, u"扫描条码错误。", u""},
    {229395, u"发生卡纸或双页进纸", u"请打开上门盖，将纸取出后继续扫描。"},
    {229396, u"进纸托盘太满了。", u"请取出一些纸并打开机盖门，然后重新盖起。"},
    {229397, u"发生双页进纸", u""},
    {264320, u"扫描程序内部参数错误。", u""},
    {264321, u"在扫描器中发生DMA错误。", u""},
    {264322, u"在扫描器中发生内部命令错误。", u""},
    {264323, u"扫描器发生内部通信错误。", u""},
    {279680, u"内部RAM错误发生在扫描仪。", u""},
    {279681, u"在扫描仪中发生内部EPPROM错误。", u""},
    {279682, u"扫描器中发生FPGA错误。", u""},
    {280320, u"SCSI奇偶校验错误发生在扫描仪", u""},
    {294913, u"在正常温度下缺乏光线。灯可能坏了。", u""},
    {294914, u"纸张检测传感器出错。", u""},
    {294915, u"光线不足，温度不正常", u""},
    {294916, u"扫描器发生漏斗错误", u""},
    {294917, u"扫描程序中出现文档传感器错误。", u""},
    {294918, u"歪斜纠正功能出现问题",
     u"由硬件问题导致的自动歪斜纠正、自动检测纸张尺寸功能失效，需要进行扫描仪维修。"},
    {294919, u"扫描器中出现传输错误", u""},
    {294920, u"DFP驱动错误", u""},
    {294923, u"扫描出现Model ID错误", u""},
    {294924, u"扫描硬件错误，参考PLATE(F)驱动错误", u""},
    {294925, u"扫描硬件错误，参考PLATE(B)驱动错误", u""},
    {294927, u"扫描硬件错误，DAC控制错误", u""},
    {334336, u"扫描参数列表长度错误", u""},
    {335872, u"扫描接收到无效的操作指令", u""},
    {336896, u"扫描器在命令描述符块中检测到无效字段", u""},
    {337152, u"不支持逻辑单元", u""},
    {337408, u"扫描器在参数列表中检测到无效字段", u""},
    {338945, u"指定了太多的窗口", u""},
    {338946, u"指定了无效的Windows组合", u""},
    {339072, u"扫描仪没有足够的内存来读取当前区域", u"扫描仪需要扩展内存，请更改分辨率或图像类型"},
    {339073, u"扫描仪没有背板", u""},
    {339074, u"扫描仪没有压印机单元", u""},
    {339075, u"扫描器指针位置错误", u""},
    {339076, u"在长纸模式下扫描的页数超过限制，扫描已停止", u""},
    {339077, u"分辨率/纸张长度超过限制", u""},
    {339078, u"分辨率/纸张长度超过限制", u""},
    {339079, u"无法扫描。当前设置中的分辨率/纸张宽度超过限制", u""},
    {339080, u"扫描器没有足够的内存来读取当前区域。", u"请更改分辨率或图像类型"},
    {339089, u"发生了意外的通信错误。", u"请检查电缆和电源，如果错误继续，请重新启动并重试"},
    {339090, u"扫描器在SCSI识别中检测到无效位", u""},
    {-4001, u"未对 CapturePerfect SDK 进行初始化时出现的错误。",
     u"请调用 CpAPIInitializeAPI，对 CapturePerfect SDK 进行初始化。"},
    {-4002, u"由于选择了佳能电子以外的扫描仪而不能使用 CapturePerfect SDK 时出现的错误。",
     u"请执行CpAPISelectScanner 或 CPAPISetScanner，并选择佳能电子生产的 DR 扫描仪。"},
    {-4003, u"未载入扫描仪驱动程序时出现的错误。",
     u"请调用 CpAPISetScanParamAPI，并载入扫描仪驱动程序。"},
    {-4004, u"扫描期间，API 不能执行时出现的错误。 ", u"请等待扫描结束或中止扫描后重新进行操作。"},
    {-4005, u"Cp3API.DLL 的窗口生成失败时出现的错误。 ", u""},
    {-4006, u"未安装 CapturePerfect 时出现的错误。", u"请安装 CapturePerfect。"},
    {-4007, u"CapturePerfect 不支持 CapturePerfect SDK 时出现的错误。",
     u"请安装支持 CapturePerfect SDK 的CapturePerfect。"},
    {-4008, u"CapturePerfet 正在其他进程中使用时出现的错误。",
     u"请关闭 CapturePerfect 后重新进行操作。"},
    {-4009, u"CapturePerfect SDK 初始化失败时出现的错误。",
     u"CapturePerfect 不能起动时出现的错误。"},
    {-4010, u"CapturePerfect SDK 初始化失败时出现的错误。",
     u"找不到 CapturePerfect 窗口时出现的错误。"},
    {-4011, u"不能取得 CapturePerfect 的进程句柄时出现的错误。 ", u""},
    {-4013, u"向 CapturePerfect 的进程写入失败时出现的错误。 ", u""},
    {-4014, u"扫描参数错误时出现的错误。 ", u""},
    {-4015, u"配置文件生成失败。 ", u""},
    {-4018, u"文件名过长时出现的错误。 ", u""},
    {-4019, u"配置文件生成期间，API 不能执行时出现的错误。 ",
     u"请待配置文件生成后，重新进行操作。"},
    {-4020, u"设置或取得扫描参数期间，API 不能执行时出现的错误。 ",
     u"请待扫描参数设置或取得结束后，重新进行操作。"},
    {-4021, u"未向 CapturePerfect 正确发出 Message 时出现的错误。 ", u""},
    {-4022, u"容量警告错误。 ", u""},
    {-4024, u"无法找到打印机。", u""},
    {-4025, u"无法获取打印机的驱动器名称。", u""},
    {-4026, u"无法找到文件路径。", u""},
    {-4100, u"ISIS 驱动程序错误。 ", u""},
    {-4401, u"缺纸时出现的错误。 ", u""},
    {-4426, u"发生 JAM 时出现的错误。 ",
     u"请打开盖板用酒精棉清理扫描仪内部，及检查搓纸轮好否运行良好"},
    {-4429, u"盖板打开时出现的错误。", u""},
    {-4431, u"扫描仪硬件出错。 ", u""},
    {-4500, u"内存不足。", u""},
    {-4505, u"文件存取错误。", u""},
    {-4526, u"已取消操作。 ", u""},
    {-4619, u"检测到多张进纸时出现的错误。",
     u"请打开盖板用酒精棉清理扫描仪内部，及检查搓纸轮好否运行良好"},
    {-4710, u"检测到纸张歪斜时出现的错误。 ",
     u"请打开盖板用酒精棉清理扫描仪内部，及检查搓纸轮好否运行良好"},
    {1111110, u"磁盘空间不足。 ",
     u"检测到Quorrel安装的磁盘空间不足，请更换到其他盘符存储或重新安装到其他盘符"},
};

}  // namespace

class TestErrHelper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    // instance()
    void instanceIsOneObjectOwnedByTheApplication();
    void instanceFillsTheTableOnlyOnce();

    // the table
    void tableHoldsEveryCodeWithTwoTexts();
    void onlyTheListedMessagesEndInOneBlank();
    void holdsExactlyTheListedCodes();
    void entries_data();
    void entries();

    // showError()
    void showErrorPostsTip_data();
    void showErrorPostsTip();
    void showErrorIgnoresCodes_data();
    void showErrorIgnoresCodes();
    void showErrorFromAWorkerIsDeliveredOnTheReceiversThread();

private:
    QList<EventRecorder::Tip> deliver();

    // Lives for the whole test run, so it outlives every test that posts to it.
    EventRecorder recorder;
};

void TestErrHelper::initTestCase()
{
    // Checks that merely loading the code leaves the table empty; the first `instance()` must fill
    // it.
    QVERIFY2(errorTable.isEmpty(), "the table is filled by the first instance(), not before");
    eventReceiver = &recorder;
}

void TestErrHelper::init()
{
    // Delivers events a previous test left posted before clearing, so they cannot leak into this
    // test's counts.
    QCoreApplication::sendPostedEvents(&recorder);
    recorder.tips.clear();
    recorder.otherEvents = 0;
}

void TestErrHelper::cleanupTestCase()
{
    // Cleared while the recorder still exists, so no later post reaches a destroyed object.
    eventReceiver = nullptr;
}

QList<EventRecorder::Tip> TestErrHelper::deliver()
{
    // Posted events are delivered on the calling thread to the recorder. The accumulated tips are
    // returned, including any from earlier in the same test.
    QCoreApplication::sendPostedEvents(&recorder);
    return recorder.tips;
}

void TestErrHelper::instanceIsOneObjectOwnedByTheApplication()
{
    ErrHelper *first = ErrHelper::instance();
    QVERIFY(first);
    QCOMPARE(ErrHelper::instance(), first);
    // Owned by the application object, so it is destroyed with it.
    QCOMPARE(first->parent(), QCoreApplication::instance());
}

void TestErrHelper::instanceFillsTheTableOnlyOnce()
{
    ErrHelper::instance();
    const QMap<int, QStringList> filled = errorTable;
    ErrHelper::instance();
    ErrHelper::instance();
    // Any refill would write to the map and detach it from the copy.
    QVERIFY(errorTable.isSharedWith(filled));
}

void TestErrHelper::tableHoldsEveryCodeWithTwoTexts()
{
    ErrHelper::instance();
    // 152 codes, each with a non-empty message. 37 of them have advice; for the others the second
    // string is empty but present.
    QCOMPARE(errorTable.size(), 152);
    int withAdvice = 0;
    for (auto it = errorTable.cbegin(); it != errorTable.cend(); ++it) {
        QVERIFY2(it.value().size() == 2, qPrintable(QString::number(it.key())));
        QVERIFY2(!it.value().at(0).isEmpty(), qPrintable(QString::number(it.key())));
        if (!it.value().at(1).isEmpty()) {
            ++withAdvice;
        }
    }
    QCOMPARE(withAdvice, 37);
}

void TestErrHelper::onlyTheListedMessagesEndInOneBlank()
{
    ErrHelper::instance();
    // Eighteen codes whose message keeps exactly one trailing blank; any other code ending in a
    // blank, or a double blank, fails.
    const QSet<int> expected{-4004, -4005, -4011, -4013, -4014, -4015, -4018, -4019, -4020,
                             -4021, -4022, -4100, -4401, -4426, -4431, -4526, -4710, 1111110};
    QSet<int> endingInBlank;
    for (auto it = errorTable.cbegin(); it != errorTable.cend(); ++it) {
        const QString &message = it.value().at(0);
        if (message.endsWith(QLatin1Char(' '))) {
            QVERIFY2(!message.endsWith(QLatin1String("  ")), qPrintable(message));
            endingInBlank.insert(it.key());
        }
    }
    QCOMPARE(endingInBlank, expected);
}

void TestErrHelper::holdsExactlyTheListedCodes()
{
    ErrHelper::instance();
    QList<int> listed;
    for (const TableEntry &entry : everyEntry) {
        listed << entry.code;
    }
    // `QMap::keys()` comes back in ascending order, so the listed codes are sorted to match. Equal
    // lists of size 152 also rule out duplicates in `everyEntry`.
    std::sort(listed.begin(), listed.end());
    QCOMPARE(listed.size(), 152);
    QCOMPARE(errorTable.keys(), listed);
}

void TestErrHelper::entries_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("advice");
    for (const TableEntry &entry : everyEntry) {
        // Each row is named by its code, so a failure names the entry.
        QTest::newRow(QByteArray::number(entry.code).constData())
            << entry.code << QString::fromUtf16(entry.message) << QString::fromUtf16(entry.advice);
    }
}

void TestErrHelper::entries()
{
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QString, advice);

    ErrHelper::instance();
    QVERIFY(errorTable.contains(code));
    // Both strings must match exactly, including trailing blanks and empty advice.
    QCOMPARE(errorTable.value(code), (QStringList{message, advice}));
}

void TestErrHelper::showErrorPostsTip_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    const QString unknown = QStringLiteral("未知错误。");
    // A known code with advice: the message becomes the title and the advice the text.
    QTest::newRow("with advice") << 4 << QStringLiteral("没有扫描仪可用。")
                                 << QStringLiteral(
                                        "请确保扫描仪连接稳定，建议更换一个USB接口或者尝试重启扫描"
                                        "仪与电脑后再试。");
    // Without advice the text is empty, and the message's trailing blank is kept in the title.
    QTest::newRow("blank kept, no advice") << -4526 << QStringLiteral("已取消操作。 ") << QString();
    QTest::newRow("last sense code")
        << 339090 << QStringLiteral("扫描器在SCSI识别中检测到无效位") << QString();
    // An unknown code gets the generic title and its own decimal number as text.
    QTest::newRow("unknown") << 12345 << unknown << QStringLiteral("12345");
    QTest::newRow("unknown negative") << -4012 << unknown << QStringLiteral("-4012");
    // 0x038005 is 229381, which is missing from the table between 229380 and 229382, so it is
    // treated as unknown.
    QTest::newRow("skipped sense 03/80/05") << 0x038005 << unknown << QStringLiteral("229381");
}

void TestErrHelper::showErrorPostsTip()
{
    QFETCH(int, code);
    QFETCH(QString, title);
    QFETCH(QString, text);

    ErrHelper::instance()->showError(code);
    const QList<EventRecorder::Tip> tips = deliver();
    QCOMPARE(tips.size(), 1);
    QCOMPARE(tips.first().title, title);
    QCOMPARE(tips.first().text, text);
    // `showError()` posts the one tip and no other event.
    QCOMPARE(recorder.otherEvents, 0);
}

void TestErrHelper::showErrorIgnoresCodes_data()
{
    QTest::addColumn<int>("code");
    // Success (0) and busy (-4004) post nothing at all.
    QTest::newRow("success") << 0;
    QTest::newRow("busy scanning") << -4004;
}

void TestErrHelper::showErrorIgnoresCodes()
{
    QFETCH(int, code);
    ErrHelper::instance()->showError(code);
    QVERIFY(deliver().isEmpty());
    QCOMPARE(recorder.otherEvents, 0);
}

void TestErrHelper::showErrorFromAWorkerIsDeliveredOnTheReceiversThread()
{
    // The call runs on a pool thread. `waitForFinished()` makes sure the event has been posted
    // before it is delivered here.
    QtConcurrent::run([] { ErrHelper::instance()->showError(-4401); }).waitForFinished();
    const QList<EventRecorder::Tip> tips = deliver();
    QCOMPARE(tips.size(), 1);
    QCOMPARE(tips.first().title, QStringLiteral("缺纸时出现的错误。 "));
    // Delivered on the thread that owns the recorder, not on the worker that posted it.
    QCOMPARE(tips.first().thread, QThread::currentThread());
}

// Only a core application is built; `instance()` parents itself to it.
QTEST_GUILESS_MAIN(TestErrHelper)
#include "tst_errhelper.moc"
