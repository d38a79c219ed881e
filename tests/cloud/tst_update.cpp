/*
 * Tests the client's updater against a local simulated cloud. It covers how the updater compares
 * versions, the downloads it refuses before writing anything, failure messages that carry a reason
 * but no address, and the cleanup of what an earlier update left behind. init gives each test
 * function and data row a fresh CloudSim and ModalWatcher, and cleanup drops them. The watcher
 * records every modal window, and boxes() keeps only the message boxes among them. initTestCase
 * lays out client files in the application directory so that refusal rows can aim a patch name at
 * them. versionFile builds the JSON answer the simulated server returns for a version check.
 */
#include "appconstants.h"
#include "cloudsim.h"
#include "modalwatcher.h"
#include "programnames.h"
#include "update.h"
#include "updatemanager.h"
#include "updater.h"

#include <JlCompress.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMovie>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTranslator>
#include <QtTest>

#include <cstdio>
#include <cstdlib>

namespace {

// These paths are relative to the application directory; appPath puts that directory in front of
// them.
const QString clientFolder = QStringLiteral("TestUpdateClient");
const QString clientSetting = QStringLiteral("TestUpdateClient/Config.ini");
// This is a symlink whose name ends in .zip and which points at the setting file, so a patch saved
// under this name would write through the link into the client's configuration.
const QString linkedArchive = QStringLiteral("TestUpdateLink.zip");

// A download that is saved hands over and ends the process with status 0, which would pass for
// a finished run: such an end fails the run instead.
bool testsFinished = false;

// initTestCase registers this with atexit. std::_Exit ends the process at once without running the
// other exit handlers, so status 1 is what the run reports.
void failUnlessTestsFinished()
{
    if (!testsFinished) {
        std::fputs("the process ended before its tests did\n", stderr);
        std::_Exit(1);
    }
}

// applicationDirPath has no trailing slash, so exactly one '/' is added to join the two parts.
QString appPath(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

// A ZIP archive holding one file.
QByteArray zipOf(const QString &name, const QByteArray &content)
{
    // The temporary folder and everything in it are deleted when this function returns, so the
    // archive is read into memory first. Any failure yields an empty array, which
    // refusedDownloads_data checks for.
    QTemporaryDir folder;
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        return QByteArray();
    }
    file.close();
    // The archive is written inside the same temporary folder, next to the single file it packs.
    if (!JlCompress::compressFile(folder.filePath("patch.zip"), file.fileName())) {
        return QByteArray();
    }
    QFile archive(folder.filePath("patch.zip"));
    return archive.open(QIODevice::ReadOnly) ? archive.readAll() : QByteArray();
}

// What lies at `path`: a link's target, a folder, a file's digest, or nothing.
QByteArray describe(const QString &path)
{
    // The link test comes first because isDir and exists follow links. A link is therefore
    // described by its target path, so putting a file with the same content in its place still
    // counts as a change.
    const QFileInfo info(path);
    if (info.isSymLink()) {
        return "-> " + info.symLinkTarget().toUtf8();
    }
    if (info.isDir()) {
        return "folder";
    }
    QFile file(path);
    // A file that exists is described by its raw 16-byte MD5 digest, which is compared but never
    // shown as hex.
    return !info.exists() ? QByteArray("nothing")
           : file.open(QIODevice::ReadOnly)
               ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5)
               : QByteArray("unreadable");
}

}  // namespace

// What the updater does with the update server's answers, short of handing over to the
// updater program (which ends the process; the whole-road run covers that).
class TestUpdate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void versionComparison_data();
    void versionComparison();
    void refusedDownloads_data();
    void refusedDownloads();
    void failedDownloadNamesNoAddress_data();
    void failedDownloadNamesNoAddress();
    void leftoversAreRemovedOrTold();

private:
    // The message boxes among the modal windows (the waiting dialog is one too).
    QList<ModalWatcher::Seen> boxes() const
    {
        // Matching is on the exact class name, so a class derived from QMessageBox would not be
        // counted.
        QList<ModalWatcher::Seen> found;
        for (const ModalWatcher::Seen &seen : watcher->seen) {
            if (seen.className == QLatin1String("QMessageBox")) {
                found << seen;
            }
        }
        return found;
    }
    // A null md5 means the patch's own hex digest is sent. An empty md5 is sent as an empty
    // string, which the "no digest" row relies on.
    QString versionFile(const QString &version, const QByteArray &patch, const QString &name,
                        const QString &md5 = QString()) const;
    // Once the failure box is answered, the waiting dialog stays open and says the update failed.
    void waitingDialogSaysItFailed() const;

    // Both are created anew in init for every row and reset in cleanup, the watcher first.
    std::unique_ptr<CloudSim> sim;
    std::unique_ptr<ModalWatcher> watcher;
};

void TestUpdate::initTestCase()
{
    // If handing over to the updater program ends the process early with status 0, this hook turns
    // that end into a failure.
    std::atexit(failUnlessTestsFinished);
    // Files of the installed client, in the application directory as the client finds them.
    QVERIFY(QDir().mkpath(appPath(clientFolder)));
    QFile setting(appPath(clientSetting));
    QVERIFY(setting.open(QIODevice::WriteOnly));
    QVERIFY(setting.write("[CONFIG]\n") > 0);
    setting.close();
    // Any link left by an earlier run is removed first, because QFile::link does not replace an
    // existing name.
    QFile::remove(appPath(linkedArchive));
    QVERIFY(QFile::link(appPath(clientSetting), appPath(linkedArchive)));
}

void TestUpdate::cleanupTestCase()
{
    // This is set first, so the ordinary exit after the last test passes the exit hook.
    testsFinished = true;
    QFile::remove(appPath(linkedArchive));
    QDir(appPath(clientFolder)).removeRecursively();
}

void TestUpdate::init()
{
    // Each row gets its own simulated cloud, so patches and faults set by one row do not carry
    // over to the next.
    sim = std::make_unique<CloudSim>();
    QVERIFY2(sim->start(), qPrintable(sim->errorString()));
    watcher = std::make_unique<ModalWatcher>();
    // The waiting dialog is left open, as the user leaves it while it waits.
    watcher->setDialogHandler([](QWidget *) {});
}

void TestUpdate::cleanup()
{
    watcher.reset();
    sim.reset();
}

QString TestUpdate::versionFile(const QString &version, const QByteArray &patch,
                                const QString &name, const QString &md5) const
{
    // The Url always points at the simulated cloud's patch address. A computed Md5 is lower-case
    // hex from toHex.
    QJsonObject info{
        {"Url", sim->patchUrl()},
        {"Name", name},
        {"Md5", md5.isNull() ? QString::fromLatin1(
                                   QCryptographicHash::hash(patch, QCryptographicHash::Md5).toHex())
                             : md5},
        {"Version", version}};
    return QString::fromUtf8(QJsonDocument(info).toJson());
}

void TestUpdate::waitingDialogSaysItFailed() const
{
    const Update *waiting = nullptr;
    // If several Update dialogs are open, the last one among the top-level widgets is the one
    // checked.
    for (const QWidget *window : QApplication::topLevelWidgets()) {
        if (const auto *dialog = qobject_cast<const Update *>(window)) {
            waiting = dialog;
        }
    }
    QVERIFY(waiting);
    // In the dialog's form, "label" holds the waiting animation and "label_2" holds the status
    // text.
    const auto *animation = waiting->findChild<QLabel *>(QStringLiteral("label"));
    const auto *text = waiting->findChild<QLabel *>(QStringLiteral("label_2"));
    // QTRY waits because the text changes only after the failure box has been answered.
    QTRY_COMPARE(text->text(), QStringLiteral("更新失败，下次启动客户端时将重新检查更新。"));
    QVERIFY(waiting->isVisible());
    // The animation is hidden and stopped, but its movie is still attached.
    QVERIFY(animation->isHidden());
    QVERIFY(animation->movie());
    QCOMPARE(animation->movie()->state(), QMovie::NotRunning);
}

void TestUpdate::leftoversAreRemovedOrTold()
{
    // What an earlier update left: the renamed client, which goes, and a patch that cannot be
    // removed as a file (a folder with something in it, even for root), which is told.
    const QString client = ProgramNames::client();
    // For example, "Client.exe" gives "Client#.exe" and "Client" gives "Client#". baseName stops
    // at the first dot, so "a.b.exe" gives "a#.b.exe".
    const QFileInfo clientName(client);
    const QString renamedClient =
        appPath(clientName.completeSuffix().isEmpty()
                    ? clientName.baseName() + QLatin1Char('#')
                    : clientName.baseName() + QStringLiteral("#.") + clientName.completeSuffix());
    const QString stuckPatch = appPath(AppConstants::patchFileName);
    QFile leftover(renamedClient);
    QVERIFY(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    // A folder with something inside cannot be removed as a file, even by root, so the updater's
    // attempt to delete it must fail.
    QVERIFY(QDir().mkpath(stuckPatch + QStringLiteral("/inside")));
    sim->setVersionFile(
        versionFile(QStringLiteral("1.0.0.0"), QByteArray("old"), QStringLiteral("TestPatches.zip"))
            .toUtf8());
    // The variable is set only around checkVersion and unset before the waiting starts, so it
    // cannot reach later tests.
    qputenv("SCAN_UPDATE_SERVER", sim->updateServerUrl().toUtf8());

    UpdateManager manager;
    manager.checkVersion();
    qunsetenv("SCAN_UPDATE_SERVER");

    // Exactly one error box appears, and it names the patch that could not be removed; the renamed
    // client is gone all the same.
    QTRY_COMPARE(boxes().size(), 1);
    QCOMPARE(boxes().first().title, QStringLiteral("错误"));
    QCOMPARE(boxes().first().text, QStringLiteral("文件无法删除 -> ") + stuckPatch);
    QVERIFY(!QFileInfo::exists(renamedClient));
    // The folder is removed here so that later tests and later runs start without it.
    QVERIFY(QDir(stuckPatch).removeRecursively());
}

void TestUpdate::versionComparison_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("downloads");
    QTest::newRow("newer") << R"({"Version":"1.2.1.7","Url":"http://x/p.zip","Name":"p.zip"})"
                           << true;
    QTest::newRow("newer minor") << R"({"Version":"1.2.2","Url":"http://x/p.zip","Name":"p.zip"})"
                                 << true;
    QTest::newRow("same") << R"({"Version":"1.2.1.6","Url":"http://x/p.zip"})" << false;
    QTest::newRow("compared as text")
        << R"({"Version":"1.2.1.10","Url":"http://x/p.zip"})" << false;
    QTest::newRow("no version") << R"({"Url":"http://x/p.zip"})" << false;
    QTest::newRow("number") << R"({"Version":1.3,"Url":"http://x/p.zip"})" << false;
    QTest::newRow("not JSON") << "<html>" << false;
}

void TestUpdate::versionComparison()
{
    QFETCH(QString, body);
    QFETCH(bool, downloads);
    Updater updater;
    // The count is checked right after compareVersion returns, with no waiting, so the signal must
    // come during that call.
    QSignalSpy starting(&updater, &Updater::downloadStarting);
    // Nothing answers at this address: a download shows its failure box.
    updater.compareVersion(body.replace("http://x", sim->baseUrl() + "/nothing"));
    // The comparison decides at once: a download, or nothing that could show a box later.
    QCOMPARE(starting.count(), downloads ? 1 : 0);
    if (downloads) {
        QTRY_COMPARE(boxes().size(), 1);
        QVERIFY(boxes().first().text.startsWith(QStringLiteral("更新失败，无法下载更新程序： ")));
        waitingDialogSaysItFailed();
    } else {
        // No modal window at all appears here, not even the waiting dialog.
        QVERIFY(watcher->seen.isEmpty());
    }
}

void TestUpdate::refusedDownloads_data()
{
    QTest::addColumn<QByteArray>("patch");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("md5");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    // The patch is a real archive, so each row fails only on the check it names.
    const QByteArray patch = zipOf("patched.txt", "installed by the patch");
    QVERIFY(!patch.isEmpty());
    const QString downloadFailed = QStringLiteral("更新失败，无法下载更新程序： ");
    const QString replacesClient =
        downloadFailed + QStringLiteral("升级补丁会覆盖客户端的文件 -> ");
    // These rows break the download itself: a digest that does not match, an empty digest, and an
    // empty patch body. The next two give a name whose folder the updater cannot open for saving,
    // one in a missing subfolder and one outside the application directory.
    QTest::newRow("digest differs") << patch << "TestPatches.zip"
                                    << "00000000000000000000000000000000"
                                    << "错误"
                                    << "更新失败，下载的升级补丁校验失败。";
    QTest::newRow("no digest") << patch << "TestPatches.zip"
                               << ""
                               << "错误"
                               << "更新失败，下载的升级补丁校验失败。";
    QTest::newRow("empty patch") << QByteArray() << "TestPatches.zip" << QString() << "提示"
                                 << "更新失败，下载的升级补丁损坏。";
    QTest::newRow("missing subfolder") << patch << "no/such/folder/p.zip" << QString() << "错误"
                                       << "更新失败，不能打开更新程序：";
    QTest::newRow("outside the application") << patch << "../escaped.zip" << QString() << "错误"
                                             << "更新失败，不能打开更新程序：";
    QTest::newRow("not a ZIP archive")
        << QByteArrayLiteral("MZ\x90\0 a program, not an archive") << "TestPatches.zip" << QString()
        << "错误" << downloadFailed + QStringLiteral("下载的升级补丁不是ZIP压缩包。");
    // The test's own executable stands in for the client program whose file a patch must not
    // overwrite.
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QTest::newRow("the client program")
        << patch << program << QString() << "错误" << replacesClient + program;
    // The last three names point at files made by initTestCase: a setting in a subfolder, a
    // folder, and a link named like an archive.
    QTest::newRow("a setting in a subfolder")
        << patch << clientSetting << QString() << "错误" << replacesClient + clientSetting;
    QTest::newRow("a folder") << patch << clientFolder << QString() << "错误"
                              << replacesClient + clientFolder;
    QTest::newRow("a link named like an archive")
        << patch << linkedArchive << QString() << "错误" << replacesClient + linkedArchive;
}

void TestUpdate::refusedDownloads()
{
    QFETCH(QByteArray, patch);
    QFETCH(QString, name);
    QFETCH(QString, md5);
    QFETCH(QString, title);
    QFETCH(QString, text);
    sim->setPatch(patch);
    const QString saved = appPath(name);
    // Any archive of the same name left by an earlier row is removed, but the link is kept because
    // its own row needs it.
    if (name.endsWith(QLatin1String(".zip")) && !QFileInfo(saved).isSymLink()) {
        QFile::remove(saved);
    }
    // These are snapshots taken before the update: what lies at the saved path, and every entry
    // whose name starts with it, so that partial or temporary files are caught as well.
    const QByteArray before = describe(saved);
    const QFileInfo savedInfo(saved);
    const auto namesakes = [&savedInfo] {
        return QDir(savedInfo.path())
            .entryList({savedInfo.fileName() + '*'},
                       QDir::AllEntries | QDir::Hidden | QDir::System);
    };
    const QStringList namesakesBefore = namesakes();

    Updater updater;
    updater.compareVersion(versionFile("1.2.1.7", patch, name, md5));
    QTRY_COMPARE(boxes().size(), 1);
    QCOMPARE(boxes().first().title, title);
    QVERIFY2(boxes().first().text.startsWith(text), qPrintable(boxes().first().text));
    waitingDialogSaysItFailed();
    // Nothing is written: no file of the client replaced, nothing left for the updater program.
    QCOMPARE(describe(saved), before);
    QCOMPARE(namesakes(), namesakesBefore);
    // This guards the "../escaped.zip" row, which must not write anything outside the application
    // directory.
    QVERIFY(!QFile::exists(QCoreApplication::applicationDirPath() + "/../escaped.zip"));
}

void TestUpdate::failedDownloadNamesNoAddress_data()
{
    QTest::addColumn<QString>("patchUrl");  // %1: the local cloud
    QTest::addColumn<QString>("reason");    // after the client's own text
    QTest::newRow("no patch there") << "%1/nothing/p.zip"
                                    << "服务器拒绝了请求（HTTP 404）。";
    // Names under the .invalid top-level domain never resolve, so the download fails at host
    // lookup.
    QTest::newRow("no such host") << "http://patches.invalid/p.zip"
                                  << "找不到服务器，请检查网络连接后再试。";
}

void TestUpdate::failedDownloadNamesNoAddress()
{
    QFETCH(QString, patchUrl);
    QFETCH(QString, reason);
    // Qt's own catalogue, as the client loads it at start-up.
    QTranslator qtTexts;
    // The catalogue is loaded as the client loads it, so any Qt text is translated the same way.
    // The guard removes the translator even when a check fails.
    QVERIFY(qtTexts.load(QStringLiteral(":/main/qt_zh_CN.qm")));
    QCoreApplication::installTranslator(&qtTexts);
    const auto uninstall =
        qScopeGuard([&qtTexts] { QCoreApplication::removeTranslator(&qtTexts); });

    const QUrl url(patchUrl.arg(sim->baseUrl()));
    // The address goes to the log.
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QRegularExpression::escape(url.toString()) + " failed"));
    Updater updater;
    // The fields are set directly and the download is started without any version comparison.
    updater.patchUrl = url;
    updater.patchName = QStringLiteral("TestPatches.zip");
    updater.startDownload();
    // The timeout is 20 seconds because a failed host lookup can take longer than QTRY's default
    // wait.
    QTRY_COMPARE_WITH_TIMEOUT(boxes().size(), 1, 20000);
    QCOMPARE(boxes().first().title, QStringLiteral("错误"));
    QCOMPARE(boxes().first().text, QStringLiteral("更新失败，无法下载更新程序： ") + reason);
    waitingDialogSaysItFailed();
}

QTEST_MAIN(TestUpdate)
#include "tst_update.moc"
