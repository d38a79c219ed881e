// What the automatic upload sends is a session's own whole sheet archives: a packing job of a
// batch that has gone writes nowhere, a damaged archive is packed again before it goes (or, its
// pages gone too, is told and never reported), and nothing else in a pack folder goes at all.

#include "appconstants.h"
#include "globals.h"
#include "heldthreadpool.h"
#include "modalwatcher.h"
#include "uploadroadtest.h"

#include <JlCompress.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <utility>

namespace {

// How often the client has logged that it found a damaged archive.
std::atomic<int> damagedLogged{0};
QtMessageHandler previousHandler = nullptr;
bool countingDamaged = false;

void countDamaged(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("Damaged answer-sheet archive"))) {
        ++damagedLogged;
    }
    if (previousHandler) {
        previousHandler(type, context, message);
    }
}

}  // namespace

class TestSheetArchives : public UploadRoadTest
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void packingOfARemovedBatchWritesNowhere();
    void damagedArchiveIsPackedAgainBeforeItGoes_data();
    void damagedArchiveIsPackedAgainBeforeItGoes();
    void damagedArchiveWithoutPagesIsToldOnceAndNotSent();
    void strayFilesInPackFoldersAreLeftAlone_data();
    void strayFilesInPackFoldersAreLeftAlone();

private:
    // The page files inside the object stored as `key`, by name, with their contents.
    QMap<QString, QByteArray> storedPages(const QString &key) const;
    static QMap<QString, QByteArray> pagesOf(const QString &batchDir, const QStringList &names);
    QList<ModalWatcher::Seen> errors() const;

    QList<ModalWatcher::Seen> boxes;
};

void TestSheetArchives::init()
{
    setUpWindow();
    boxes.clear();
    watcher->whileOpen = [this](const ModalWatcher::Seen &seen) { boxes << seen; };
}

void TestSheetArchives::cleanup()
{
    tearDownWindow();
    if (std::exchange(countingDamaged, false)) {
        qInstallMessageHandler(previousHandler);
    }
}

QMap<QString, QByteArray> TestSheetArchives::storedPages(const QString &key) const
{
    QTemporaryDir dir;
    QFile archive(dir.filePath(QStringLiteral("stored.zip")));
    if (!archive.open(QIODevice::WriteOnly) || archive.write(sim->objectContent(key)) < 0) {
        return {};
    }
    archive.close();
    QMap<QString, QByteArray> pages;
    const QString into = dir.filePath(QStringLiteral("pages"));
    for (const QString &path : JlCompress::extractDir(archive.fileName(), into)) {
        QFile page(path);
        pages.insert(QFileInfo(path).fileName(),
                     page.open(QIODevice::ReadOnly) ? page.readAll() : QByteArray());
    }
    return pages;
}

QMap<QString, QByteArray> TestSheetArchives::pagesOf(const QString &batchDir,
                                                     const QStringList &names)
{
    QMap<QString, QByteArray> pages;
    for (const QString &name : names) {
        QFile page(batchDir + QLatin1Char('/') + name);
        pages.insert(name, page.open(QIODevice::ReadOnly) ? page.readAll() : QByteArray());
    }
    return pages;
}

QList<ModalWatcher::Seen> TestSheetArchives::errors() const
{
    QList<ModalWatcher::Seen> found;
    std::copy_if(
        boxes.cbegin(), boxes.cend(), std::back_inserter(found),
        [](const ModalWatcher::Seen &box) { return box.title == AppConstants::titleError; });
    return found;
}

void TestSheetArchives::packingOfARemovedBatchWritesNowhere()
{
    // An earlier run left batch 1 of 物理 for 第二中学 with two sheets never packed.
    const QString batchDir = writeBatch(1, 4, sessionJson(QStringLiteral("S2"), "U100"));
    QVERIFY(!batchDir.isEmpty());
    {
        HeldThreadPool pool;  // its sheets wait to be packed
        openWindow();
        logIn();
        // The user removes the batch and scans anew: the new session gets the folder's name.
        QVERIFY(QDir(batchDir).removeRecursively());
        startSession(2);
        QCOMPARE(currentScanner->param.batchDir, batchDir);
    }

    // The new session's sheet goes up once, for 第一中学, holding the pages scanned now; nothing
    // of the earlier session lands in it, nor does its failure.
    verifyDeliveredOnce(batchDir, sheetArchives(2), QStringLiteral("S1"));
    if (QTest::currentTestFailed()) {
        return;
    }
    QCOMPARE(sim->objectKeys().size(), 1);
    QCOMPARE(sim->uploads().size(), 1);
    QCOMPARE(storedPages(sim->objectKeys().first()), pagesOf(batchDir, {pageName(1), pageName(2)}));
    QVERIFY(!QFile::exists(batchDir + QStringLiteral("/PACKPAIR/") + pageName(3) + ".ZIP"));
    QCOMPARE(QDir(batchDir).entryList({QStringLiteral("*.part")}), QStringList());
    QVERIFY(endSession());
    QVERIFY2(errors().isEmpty(), qPrintable(errors().value(0).text));
}

void TestSheetArchives::damagedArchiveIsPackedAgainBeforeItGoes_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("folder");  // where the damaged archive lies
    QTest::addColumn<bool>("keyed");      // its record has fixed its object key already
    QTest::newRow("0 bytes") << "empty"
                             << "PACKPAIR" << false;
    QTest::newRow("cut in half") << "half"
                                 << "TRANSFERPACKPAIR" << true;
    QTest::newRow("garbage") << "garbage"
                             << "PACKPAIR" << false;
    QTest::newRow("wrong entries") << "entries"
                                   << "TRANSFERPACKPAIR" << true;
}

void TestSheetArchives::damagedArchiveIsPackedAgainBeforeItGoes()
{
    QFETCH(QString, damage);
    QFETCH(QString, folder);
    QFETCH(bool, keyed);
    const QString batchDir = writeBatch(1, 2, sessionJson(QStringLiteral("S2"), "U100"));
    QVERIFY(!batchDir.isEmpty());
    const QString name = sheetArchives(2).first();
    const QString archive = writeSheetArchive(batchDir, folder, 1);
    QVERIFY(!archive.isEmpty());
    if (damage == QLatin1String("entries")) {
        QVERIFY(QFile::remove(archive));
        QVERIFY(JlCompress::compressFiles(archive, {batchDir + QLatin1Char('/') + pageName(1)}));
    } else {
        QFile file(archive);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const qint64 size = file.size();
        const QByteArray bytes =
            damage == QLatin1String("garbage") ? QByteArray(size, '#') : QByteArray();
        QVERIFY(file.resize(damage == QLatin1String("half") ? size / 2 : 0));
        QVERIFY(file.write(bytes) == bytes.size());
    }
    QString key;
    if (keyed) {
        const QJsonObject sheet = sheetJson(name, QStringLiteral("S2"), false, false, false);
        key = sheet.value(QStringLiteral("objectKey")).toString();
        QVERIFY(writeJson(QStringLiteral("%1/UPLOADRECORD/%2.json").arg(batchDir, name), sheet));
    }

    openWindow();
    logIn();

    // One object, under the key the record keeps, holding the sheet's pages; one report.
    verifyDeliveredOnce(batchDir, {name}, QStringLiteral("S2"));
    if (QTest::currentTestFailed()) {
        return;
    }
    QCOMPARE(sim->objectKeys().size(), 1);
    if (keyed) {
        QCOMPARE(sim->objectKeys().first(), key);
    }
    QCOMPARE(storedPages(sim->objectKeys().first()), pagesOf(batchDir, {pageName(1), pageName(2)}));
    QCOMPARE(sim->uploads().size(), 1);
    QVERIFY2(errors().isEmpty(), qPrintable(errors().value(0).text));
    QTRY_VERIFY(readJson(batchDir + QStringLiteral("/UPLOADRECORD/session.json"))
                    .value(QStringLiteral("closed"))
                    .toBool());
}

void TestSheetArchives::damagedArchiveWithoutPagesIsToldOnceAndNotSent()
{
    damagedLogged = 0;
    previousHandler = qInstallMessageHandler(countDamaged);
    countingDamaged = true;
    // Batch 1's only sheet is a cut archive whose pages are gone; batch 2's is whole.
    const QString damaged = writeBatch(1, 2, sessionJson(QStringLiteral("S2"), "U100"));
    QVERIFY(!damaged.isEmpty());
    const QString archive = writeSheetArchive(damaged, QStringLiteral("PACKPAIR"), 1);
    QVERIFY(!archive.isEmpty());
    QFile file(archive);
    QVERIFY(file.resize(file.size() / 2));
    for (int page = 1; page <= 2; ++page) {
        QVERIFY(QFile::remove(damaged + QLatin1Char('/') + pageName(page)));
    }
    const QString whole = writeBatch(2, 2, sessionJson(QStringLiteral("S2"), "U100", 2));
    QVERIFY(!whole.isEmpty());

    openWindow();
    logIn();
    verifyDeliveredOnce(whole, sheetArchives(2), QStringLiteral("S2"));
    // Looked at again after each wait, told once.
    QTRY_VERIFY_WITH_TIMEOUT(damagedLogged >= 3, 20000);

    QCOMPARE(sim->uploads().size(), 1);
    QCOMPARE(sim->objectKeys().size(), 1);
    QCOMPARE(errors().size(), 1);
    const QString text = errors().first().text;
    QVERIFY2(text.contains(QStringLiteral("物理/%1/1").arg(today())), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("已损坏")), qPrintable(text));
    QVERIFY2(!text.contains(QLatin1String(".ZIP")), qPrintable(text));
    // The damaged archive stays where it was found; the session is not closed.
    QCOMPARE(files(damaged + QStringLiteral("/TRANSFERPACKPAIR")),
             QStringList{pageName(1) + ".ZIP"});
    QVERIFY(!readJson(damaged + QStringLiteral("/UPLOADRECORD/session.json"))
                 .value(QStringLiteral("closed"))
                 .toBool());
}

void TestSheetArchives::strayFilesInPackFoldersAreLeftAlone_data()
{
    QTest::addColumn<bool>("earlier");  // a session an earlier run left, else the one scanned now
    QTest::newRow("session scanned now") << false;
    QTest::newRow("earlier session") << true;
}

void TestSheetArchives::strayFilesInPackFoldersAreLeftAlone()
{
    QFETCH(bool, earlier);
    // Neither a file of another kind, nor an archive named after a page that begins no sheet.
    const QStringList strays{QStringLiteral("notes.txt"), QStringLiteral("waiting.ZIP"),
                             pageName(2) + AppConstants::zipSuffix};
    const auto writeStrays = [&strays](const QString &batchDir) {
        for (const QString &folder :
             {QStringLiteral("PACKPAIR"), QStringLiteral("TRANSFERPACKPAIR")}) {
            for (const QString &stray : strays) {
                QFile file(QStringLiteral("%1/%2/%3").arg(batchDir, folder, stray));
                if (!QDir().mkpath(QFileInfo(file).path()) || !file.open(QIODevice::WriteOnly) ||
                    file.write("not a sheet") <= 0) {
                    return false;
                }
            }
        }
        return true;
    };
    QString batchDir;
    if (earlier) {
        batchDir = writeBatch(1, 4, sessionJson(QStringLiteral("S1"), "U100"));
        QVERIFY(!batchDir.isEmpty());
        QVERIFY(writeStrays(batchDir));
        openWindow();
        logIn();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first().text,
                 QStringLiteral("上次未上传完成的答题卡共 2 份，正在继续上传。"));
    } else {
        startSession(2);
        batchDir = currentScanner->param.batchDir;
        QVERIFY(writeStrays(batchDir));
        scanStack(2);
    }

    // The session's two sheets go up; nothing else does, and nothing holds its end.
    QTRY_COMPARE_WITH_TIMEOUT(files(batchDir + QStringLiteral("/UPPACKPAIR")), sheetArchives(4),
                              30000);
    QCOMPARE(sim->uploads().size(), 2);
    QCOMPARE(sim->objectKeys().size(), 2);
    if (!earlier) {
        QVERIFY(endSession());
    }
    QTRY_VERIFY(readJson(batchDir + QStringLiteral("/UPLOADRECORD/session.json"))
                    .value(QStringLiteral("closed"))
                    .toBool());
    QCOMPARE(files(batchDir + QStringLiteral("/PACKPAIR")),
             (QStringList{pageName(2) + ".ZIP", "notes.txt", "waiting.ZIP"}));
    QVERIFY2(errors().isEmpty(), qPrintable(errors().value(0).text));
}

QTEST_MAIN(TestSheetArchives)
#include "tst_sheetarchives.moc"
