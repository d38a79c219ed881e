/*
 * Tests the start-up helpers: the message handler that writes log lines to log.txt in the working
 * directory, the UTF-8 codec setup, and translator loading from resources. Each log test runs
 * inside a ScopedWorkDir and installs the handler through HandlerScope, so the previous handler
 * comes back when the scope closes. The fatal case needs a process of its own. main checks an
 * environment variable, and when it is set it installs the handler and calls qFatal instead of
 * running the tests. The parent then checks the child's crash status and its log.
 */
#include "scopedworkdir.h"
#include "startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTranslator>
#include <QtTest>

namespace {

// Set in the environment of a child run of this binary: it logs a fatal message and dies.
const char fatalChildVariable[] = "SCAN_TEST_LOG_FATAL";

// Returns an empty array when log.txt is missing or unreadable, so "no output" compares equal
// whether or not the file exists.
QByteArray logContent()
{
    QFile file(QStringLiteral("log.txt"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Installs the client's handler for one test and puts back the one that was there before.
class HandlerScope
{
public:
    // The handler that was active at construction is kept, so the destructor restores exactly that
    // one.
    HandlerScope() : previous(qInstallMessageHandler(messageHandler)) {}
    ~HandlerScope() { qInstallMessageHandler(previous); }

private:
    QtMessageHandler previous;
};

// Goes through QMessageLogger so that one data column can choose the level; the "%s" format keeps
// the text from being read as a format string.
void emitMessage(QtMsgType type, const char *text)
{
    QMessageLogger logger;
    switch (type) {
        case QtDebugMsg:
            logger.debug("%s", text);
            break;
        case QtInfoMsg:
            logger.info("%s", text);
            break;
        case QtWarningMsg:
            logger.warning("%s", text);
            break;
        case QtCriticalMsg:
            logger.critical("%s", text);
            break;
        case QtFatalMsg:
            logger.fatal("%s", text);
    }
}

}  // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void oneLinePerMessage_data();
    void oneLinePerMessage();
    void linesAppendInUtf8();
    void unwritableLogDoesNotBlock_data();
    void unwritableLogDoesNotBlock();
    void threadsWriteWholeLines();
    void fatalWritesItsLineThenAborts();

    void translatorsInstallFromResources();
};

void TestStartup::initTestCase()
{
    // Start-up makes UTF-8 the local codec before the handler is installed.
    setUtf8Codec();
}

void TestStartup::oneLinePerMessage_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("debug") << int(QtDebugMsg) << QByteArray("Debug: x\n");
    QTest::newRow("warning") << int(QtWarningMsg) << QByteArray("Warning: x\n");
    QTest::newRow("critical") << int(QtCriticalMsg) << QByteArray("Critical: x\n");
    QTest::newRow("info writes nothing") << int(QtInfoMsg) << QByteArray();
}

void TestStartup::oneLinePerMessage()
{
    QFETCH(int, type);
    QFETCH(QByteArray, line);

    ScopedWorkDir work;
    {
        // The inner block puts the previous handler back before log.txt is read.
        HandlerScope handler;
        emitMessage(QtMsgType(type), "x");
    }
    QCOMPARE(logContent(), line);
    // An info message must not create the file at all; an empty file is not enough.
    if (line.isEmpty()) {
        QVERIFY(!QFile::exists(QStringLiteral("log.txt")));
    }
}

void TestStartup::linesAppendInUtf8()
{
    ScopedWorkDir work;
    {
        // This line exists before the handler runs, to show that the handler appends rather than
        // truncates.
        QFile existing(QStringLiteral("log.txt"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("Debug: earlier\n");
    }
    {
        HandlerScope handler;
        qDebug("%s", "扫描 1/2");
        qWarning("%s", "设备未连接");
    }
    QCOMPARE(QString::fromUtf8(logContent()),
             QStringLiteral("Debug: earlier\nDebug: 扫描 1/2\nWarning: 设备未连接\n"));
}

void TestStartup::unwritableLogDoesNotBlock_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("log.txt is a folder") << QStringLiteral("folder");
    QTest::newRow("log.txt is a full device") << QStringLiteral("full");
}

void TestStartup::unwritableLogDoesNotBlock()
{
    QFETCH(QString, kind);

    ScopedWorkDir work;
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(QStringLiteral("log.txt")));
    } else {
        if (!QFile::exists(QStringLiteral("/dev/full"))) {
            QSKIP("no /dev/full here");
        }
        // Opening the link succeeds, but every write to /dev/full fails, so this case checks a
        // failing write rather than a failing open.
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), QStringLiteral("log.txt")));
    }

    // On a thread of its own, so that a hang shows as a failure instead of stopping the run.
    HandlerScope handler;
    QThread *writer = QThread::create([] {
        qWarning("lost");
        qCritical("lost too");
        qDebug("and this");
    });
    writer->start();
    // If the wait times out, the thread may still be running, so it is not deleted and the test
    // just fails.
    const bool returned = writer->wait(5000);
    if (returned) {
        delete writer;
    }
    QVERIFY2(returned, "the handler did not return");
}

void TestStartup::threadsWriteWholeLines()
{
    ScopedWorkDir work;
    // 4 threads × 200 lines gives 800 lines; splitting on '\n' yields 801 entries, the last one
    // empty because the file ends with a newline.
    constexpr int threadCount = 4;
    constexpr int linesEach = 200;
    {
        HandlerScope handler;
        QList<QThread *> threads;
        for (int t = 0; t < threadCount; ++t) {
            threads << QThread::create([t] {
                for (int i = 0; i < linesEach; ++i) {
                    qDebug("thread %d line %d of a reasonably long message", t, i);
                }
            });
            threads.last()->start();
        }
        for (QThread *thread : threads) {
            QVERIFY(thread->wait(30000));
            delete thread;
        }
    }

    const QList<QByteArray> lines = logContent().split('\n');
    QCOMPARE(lines.size(), threadCount * linesEach + 1);
    QVERIFY(lines.last().isEmpty());
    QSet<QByteArray> unique;
    for (int i = 0; i < lines.size() - 1; ++i) {
        QVERIFY2(lines.at(i).startsWith("Debug: thread ") &&
                     lines.at(i).endsWith(" of a reasonably long message"),
                 lines.at(i).constData());
        // Every (t, i) pair is distinct, so 800 unique lines show that no line was merged, split
        // or written twice.
        unique.insert(lines.at(i));
    }
    QCOMPARE(unique.size(), threadCount * linesEach);
}

void TestStartup::fatalWritesItsLineThenAborts()
{
    ScopedWorkDir work;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(fatalChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(work.path());
    // The child is this same binary with no arguments; the variable sends its main down the fatal
    // path. It shares the work directory, so logContent reads the child's log.
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(30000));

    // qFatal aborts the child, so it must end as a crash and not with an exit code.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QCOMPARE(logContent(), QByteArray("Fatal: the end\n"));
}

void TestStartup::translatorsInstallFromResources()
{
    // Read before loading, to show that "Cancel" stays untranslated until the translator is
    // installed.
    const QString before = QCoreApplication::translate("QPlatformTheme", "Cancel");
    loadTranslator(QStringLiteral(":/main/qt_zh_CN.qm"));
    // A resource that does not exist; the checks below require that this call leaves the loaded
    // translation in effect.
    loadTranslator(QStringLiteral(":/main/no-such.qm"));

    QCOMPARE(before, QStringLiteral("Cancel"));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    QCOMPARE(QCoreApplication::instance()->findChildren<QTranslator *>().size(), 2);
}

int main(int argc, char *argv[])
{
    // Checked before QCoreApplication is built, so the child runs no test setup and only logs its
    // one fatal line.
    if (qEnvironmentVariableIsSet(fatalChildVariable)) {
        setUtf8Codec();
        qInstallMessageHandler(messageHandler);
        qFatal("the end");
        return 0;
    }
    QCoreApplication application(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
