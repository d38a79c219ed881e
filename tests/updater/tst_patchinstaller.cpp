#include "patchinstaller.h"

#include <JlCompress.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSharedMemory>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

namespace {

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestPatchInstaller : public QObject
{
    Q_OBJECT

private slots:
    void archiveNames_data();
    void archiveNames();
    void unpacksOverTheDirectoryAndRemovesTheArchive();
    void onlyTheFirstArchiveIsTaken();
    void nothingToUnpack();
    void waitsWhileTheClientRuns();
    void waitsWhileTheSegmentIsHeld();
};

void TestPatchInstaller::archiveNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("taken");
    QTest::newRow("plain") << "Patches.zip" << true;
    QTest::newRow("capitals") << "Patches.ZIP" << false;
    QTest::newRow("several dots") << "scan.1.2.1.7.zip" << true;
    QTest::newRow("just zip") << "zip" << true;
    QTest::newRow("zip inside") << "Patches.zip.bak" << false;
    QTest::newRow("trailing dot") << "Patches.zip." << false;
}

void TestPatchInstaller::archiveNames()
{
    QFETCH(QString, name);
    QFETCH(bool, taken);
    QTemporaryDir directory;
    writeFile(directory.filePath(name), "x");
    writeFile(directory.filePath("Scan"), "x");
    QCOMPARE(PatchInstaller::firstArchive(directory.path()), taken ? name : QString());
}

void TestPatchInstaller::unpacksOverTheDirectoryAndRemovesTheArchive()
{
    QTemporaryDir directory;
    writeFile(directory.filePath("Setting/Base.ini"), "old");
    QTemporaryDir staging;
    writeFile(staging.filePath("Setting/Base.ini"), "new");
    writeFile(staging.filePath("update/notes.txt"), "补丁说明");
    const QString archive = directory.filePath("Patches.zip");
    QVERIFY(JlCompress::compressDir(archive, staging.path()));

    QVERIFY(PatchInstaller::installPatch(directory.path()));
    QCOMPARE(readFile(directory.filePath("Setting/Base.ini")), QByteArray("new"));
    QCOMPARE(QString::fromUtf8(readFile(directory.filePath("update/notes.txt"))),
             QStringLiteral("补丁说明"));
    QVERIFY(!QFile::exists(archive));
}

void TestPatchInstaller::onlyTheFirstArchiveIsTaken()
{
    QTemporaryDir directory;
    QTemporaryDir staging;
    writeFile(staging.filePath("a.txt"), "a");
    QVERIFY(JlCompress::compressDir(directory.filePath("one.zip"), staging.path()));
    QVERIFY(JlCompress::compressDir(directory.filePath("two.zip"), staging.path()));
    const QString first = PatchInstaller::firstArchive(directory.path());

    QVERIFY(PatchInstaller::installPatch(directory.path()));
    QVERIFY(!QFile::exists(directory.filePath(first)));
    const QString other = first == "one.zip" ? "two.zip" : "one.zip";
    QVERIFY(QFile::exists(directory.filePath(other)));
}

void TestPatchInstaller::nothingToUnpack()
{
    QTemporaryDir directory;
    writeFile(directory.filePath("Patches.ZIP"), "not ours");
    QVERIFY(!PatchInstaller::installPatch(directory.path()));
    QVERIFY(QFile::exists(directory.filePath("Patches.ZIP")));
}

void TestPatchInstaller::waitsWhileTheClientRuns()
{
    // A process of the watched name that ends by itself after about a second.
    QProcess client;
    client.start("sleep", {"1"});
    QVERIFY(client.waitForStarted());
    QElapsedTimer timer;
    timer.start();
    PatchInstaller::waitForClient("sleep", "NoSuchSegmentForThisTest", 20);
    QVERIFY(timer.elapsed() >= 800);
    QVERIFY(client.waitForFinished(100) || client.state() == QProcess::NotRunning);
    // A name that differs only in case does not count.
    client.start("sleep", {"1"});
    QVERIFY(client.waitForStarted());
    timer.restart();
    PatchInstaller::waitForClient("Sleep", "NoSuchSegmentForThisTest", 20);
    QVERIFY(timer.elapsed() < 500);
    client.waitForFinished();
}

void TestPatchInstaller::waitsWhileTheSegmentIsHeld()
{
    const QString key = QStringLiteral("PatchInstallerTestSegment");
    auto client = std::make_unique<QSharedMemory>(key);
    QVERIFY(client->create(1));
    std::thread releaser([&] {
        QThread::msleep(400);
        client.reset();
    });
    QElapsedTimer timer;
    timer.start();
    PatchInstaller::waitForClient("no-such-process", key, 20);
    releaser.join();
    QVERIFY(timer.elapsed() >= 350);
}

QTEST_MAIN(TestPatchInstaller)
#include "tst_patchinstaller.moc"
