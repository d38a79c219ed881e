#include "appconstants.h"
#include "scansession.h"
#include "scriptedscanner.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <memory>

// The course names come from the exam service; the session's folders and the batch archive must
// stay where they belong whatever a name holds.
class TestScanSession : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void courseNameIsOneFolder_data();
    void courseNameIsOneFolder();

private:
    QString scanFileDir() const;
    std::unique_ptr<Scan> backend;
};

QString TestScanSession::scanFileDir() const
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + AppConstants::scanFileDir;
}

void TestScanSession::init()
{
    QVERIFY(QDir(scanFileDir()).removeRecursively());
    backend = std::make_unique<ScriptedScanner>(0);
    backend->param.scanModeText = AppConstants::textSingleSided;
}

void TestScanSession::cleanup()
{
    backend.reset();
    QDir(scanFileDir()).removeRecursively();
}

void TestScanSession::courseNameIsOneFolder_data()
{
    QTest::addColumn<QString>("course");
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain") << QStringLiteral("数学") << QStringLiteral("数学");
    QTest::newRow("dotted, not only dots") << QStringLiteral("v1.2") << QStringLiteral("v1.2");
    QTest::newRow("separator") << QStringLiteral("语文/数学") << QStringLiteral("语文_数学");
    QTest::newRow("climbs out") << QStringLiteral("../../Setting")
                                << QStringLiteral(".._.._Setting");
    QTest::newRow("parent") << QStringLiteral("..") << QStringLiteral("__");
    QTest::newRow("empty") << QString() << QStringLiteral("_");
    QTest::newRow("drive and stream") << QStringLiteral("C:\\x:y") << QStringLiteral("C__x_y");
    QTest::newRow("wildcards, quotes, control")
        << QStringLiteral("a*b?\"<>|\tc") << QStringLiteral("a_b______c");
}

void TestScanSession::courseNameIsOneFolder()
{
    QFETCH(QString, course);
    QFETCH(QString, folder);
    ScanSession session(backend);

    session.open(course);

    const ScanParam &param = backend->param;
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    QCOMPARE(param.courseName, course);
    QCOMPARE(param.courseDir, QStringLiteral("%1/%2/%3").arg(scanFileDir(), folder, day));
    QCOMPARE(QFileInfo(param.batchDir).canonicalFilePath(),
             QStringLiteral("%1/%2/%3/1")
                 .arg(QFileInfo(scanFileDir()).canonicalFilePath(), folder, day));
    QCOMPARE(QDir(scanFileDir()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{folder});

    const QString archive = session.end(false);
    QCOMPARE(QFileInfo(archive).absolutePath(), param.batchDir);
    QCOMPARE(QFileInfo(archive).fileName(), QStringLiteral("A%1_批次1_单面.ZIP").arg(folder));
}

QTEST_GUILESS_MAIN(TestScanSession)
#include "tst_scansession.moc"
