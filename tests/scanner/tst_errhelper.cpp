#include "errhelper.h"
#include "globals.h"
#include "tipevent.h"

#include <QCoreApplication>
#include <QList>
#include <QSet>
#include <QThread>
#include <QtConcurrent>
#include <QtTest>

namespace {

// Stands in for the main window: keeps every custom event it is handed.
class EventRecorder : public QObject
{
public:
    struct Tip
    {
        QString title;
        QString text;
        QThread *thread;
    };

    QList<Tip> tips;
    int otherEvents = 0;

protected:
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

    EventRecorder recorder;
};

void TestErrHelper::initTestCase()
{
    QVERIFY2(errorTable.isEmpty(), "the table is filled by the first instance(), not before");
    eventReceiver = &recorder;
}

void TestErrHelper::init()
{
    QCoreApplication::sendPostedEvents(&recorder);
    recorder.tips.clear();
    recorder.otherEvents = 0;
}

void TestErrHelper::cleanupTestCase()
{
    eventReceiver = nullptr;
}

QList<EventRecorder::Tip> TestErrHelper::deliver()
{
    QCoreApplication::sendPostedEvents(&recorder);
    return recorder.tips;
}

void TestErrHelper::instanceIsOneObjectOwnedByTheApplication()
{
    ErrHelper *first = ErrHelper::instance();
    QVERIFY(first);
    QCOMPARE(ErrHelper::instance(), first);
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

void TestErrHelper::entries_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("advice");

    const QString jamAdvice = QStringLiteral("请打开上门盖，将纸取出后继续扫描。");
    const QString skewAdvice = QStringLiteral(
        "由硬件问题导致的自动歪斜纠正、自动检测纸张尺寸功能失效，需要进行扫描仪维修。");
    const QString rollerAdvice =
        QStringLiteral("请打开盖板用酒精棉清理扫描仪内部，及检查搓纸轮好否运行良好");
    const QString initFailed = QStringLiteral("CapturePerfect SDK 初始化失败时出现的错误。");

    // library load failure
    QTest::newRow("10010") << 10010 << QStringLiteral("找不到动态链接库")
                           << QStringLiteral(
                                  "动态链接库PacsAplIF.dll文件丢失，请重新安装Quorrel解决。");
    // toolkit detail codes
    QTest::newRow("1") << 1 << QStringLiteral("不能连接上扫描仪，可能被其它程序占用了。")
                       << QStringLiteral("建议关掉其他扫描程序或者重启电脑解决。");
    QTest::newRow("8 quotes") << 8
                              << QStringLiteral(
                                     "滚筒(消耗品)几乎达到了预期寿命，更换滚轮后，"
                                     "请在用户实用程序中执行“清除计数器”")
                              << QString();
    QTest::newRow("14 shared") << 14 << QStringLiteral("机盖内部有点脏了，请尝试清理一下。")
                               << QString();
    QTest::newRow("165 full-width")
        << 165 << QStringLiteral("不能写入参数到配置文件（INI File）") << QString();
    QTest::newRow("171") << 171 << QStringLiteral("当前扫描仪不支持用户控制页。") << QString();
    // toolkit file codes
    QTest::newRow("513") << 513 << QStringLiteral("创建新文件失败。") << QString();
    // toolkit file, folder, memory and device codes
    QTest::newRow("4152") << 4152 << QStringLiteral("磁盘空间不足")
                          << QStringLiteral("建议清理磁盘空间或更换到其他磁盘安装Quorrel");
    QTest::newRow("4161") << 4161 << QStringLiteral("扫描仪太忙碌了") << QString();
    // sense data
    QTest::newRow("02/04/85") << 132229 << QStringLiteral("扫描机盖已经打开！请把机盖关上后再试。")
                              << QString();
    QTest::newRow("03/3A/00") << 211456 << QStringLiteral("没有检测到放纸，请放纸后再扫描。")
                              << QString();
    QTest::newRow("03/80/01") << 229377 << QStringLiteral("发生卡纸或双页进纸。") << jamAdvice;
    QTest::newRow("03/80/13") << 229395 << QStringLiteral("发生卡纸或双页进纸") << jamAdvice;
    QTest::newRow("03/80/15") << 229397 << QStringLiteral("发生双页进纸") << QString();
    QTest::newRow("03/80/0B quotes")
        << 229387
        << QStringLiteral(
               "如果ADF设置为“手动”或ADF纸张厚度设置为“厚纸”扫描操作面板，"
               "不能扫描长度小于100的文档")
        << QString();
    QTest::newRow("04/80/06") << 294918 << QStringLiteral("歪斜纠正功能出现问题") << skewAdvice;
    QTest::newRow("05/2C/86") << 339078 << QStringLiteral("分辨率/纸张长度超过限制") << QString();
    QTest::newRow("05/2C/88") << 339080 << QStringLiteral("扫描器没有足够的内存来读取当前区域。")
                              << QStringLiteral("请更改分辨率或图像类型");
    // Canon library results
    QTest::newRow("-4001") << -4001
                           << QStringLiteral("未对 CapturePerfect SDK 进行初始化时出现的错误。")
                           << QStringLiteral(
                                  "请调用 CpAPIInitializeAPI，对 CapturePerfect SDK 进行初始化。");
    QTest::newRow("-4004 blank") << -4004 << QStringLiteral("扫描期间，API 不能执行时出现的错误。 ")
                                 << QStringLiteral("请等待扫描结束或中止扫描后重新进行操作。");
    QTest::newRow("-4009") << -4009 << initFailed
                           << QStringLiteral("CapturePerfect 不能起动时出现的错误。");
    QTest::newRow("-4010") << -4010 << initFailed
                           << QStringLiteral("找不到 CapturePerfect 窗口时出现的错误。");
    QTest::newRow("-4619") << -4619 << QStringLiteral("检测到多张进纸时出现的错误。")
                           << rollerAdvice;
    // full disk
    QTest::newRow("1111110") << 1111110 << QStringLiteral("磁盘空间不足。 ")
                             << QStringLiteral(
                                    "检测到Quorrel安装的磁盘空间不足，"
                                    "请更换到其他盘符存储或重新安装到其他盘符");
}

void TestErrHelper::entries()
{
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QString, advice);

    ErrHelper::instance();
    QVERIFY(errorTable.contains(code));
    QCOMPARE(errorTable.value(code), (QStringList{message, advice}));
}

void TestErrHelper::showErrorPostsTip_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    const QString unknown = QStringLiteral("未知错误。");
    QTest::newRow("with advice") << 4 << QStringLiteral("没有扫描仪可用。")
                                 << QStringLiteral(
                                        "请确保扫描仪连接稳定，建议更换一个USB接口或者尝试重启扫描"
                                        "仪与电脑后再试。");
    QTest::newRow("blank kept, no advice") << -4526 << QStringLiteral("已取消操作。 ") << QString();
    QTest::newRow("last sense code")
        << 339090 << QStringLiteral("扫描器在SCSI识别中检测到无效位") << QString();
    QTest::newRow("unknown") << 12345 << unknown << QStringLiteral("12345");
    QTest::newRow("unknown negative") << -4012 << unknown << QStringLiteral("-4012");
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
    QCOMPARE(recorder.otherEvents, 0);
}

void TestErrHelper::showErrorIgnoresCodes_data()
{
    QTest::addColumn<int>("code");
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
    QtConcurrent::run([] { ErrHelper::instance()->showError(-4401); }).waitForFinished();
    const QList<EventRecorder::Tip> tips = deliver();
    QCOMPARE(tips.size(), 1);
    QCOMPARE(tips.first().title, QStringLiteral("缺纸时出现的错误。 "));
    QCOMPARE(tips.first().thread, QThread::currentThread());
}

QTEST_GUILESS_MAIN(TestErrHelper)
#include "tst_errhelper.moc"
