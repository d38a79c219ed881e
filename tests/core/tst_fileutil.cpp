/*
 * Exercises the FileUtil singleton and its file helpers: natural numeric ordering of file and
 * folder names, dated file names, finding files by extension newest first, creating folders,
 * emptying folders without following links, copying without replacing, deleting files, and handing
 * a folder over as a file URL. Small helpers create files with content, read it back and reduce
 * file infos to names. Each test builds its own tree under a QTemporaryDir or a ScopedWorkDir, so
 * nothing it makes outlives it, and results are compared with literal lists. Every test goes
 * through the one shared instance returned by FileUtil::instance().
 */
#include "fileutil.h"
#include "modalwatcher.h"
#include "scopedworkdir.h"
#include "urlsink.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QtConcurrent>
#include <QtTest>

#include <unistd.h>

namespace {

// Creates any missing parent folders first, so a caller can name a nested path such as
// "1/PACKPAIR/b.zip" in one call. A failed open records a test failure naming the path.
void touch(const QString &path, const QByteArray &content = QByteArray("x"))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(content);
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty array, so a comparison against expected content
    // fails instead of erroring.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keeps the input order, so the order returned by the call under test can be compared directly.
QStringList fileNamesOf(const QList<QFileInfo> &infos)
{
    QStringList names;
    for (const QFileInfo &info : infos) {
        names << info.fileName();
    }
    return names;
}

// Creation times on disk are whole ticks of the file system's clock; a pause keeps two files
// from sharing one.
void pauseBetweenCreations()
{
    QThread::msleep(30);
}

}  // namespace

class TestFileUtil : public QObject
{
    Q_OBJECT

private slots:
    void instanceIsOneObjectAcrossThreads();

    void namesSortNumerically_data();
    void namesSortNumerically();
    void namesOfMissingFolderAreEmpty();

    void makeFileNameWidths_data();
    void makeFileNameWidths();

    void filesByCreatedNewestFirstThroughSubfolders();
    void filesByCreatedKeepsFilesOfOneCreationTime();
    void filesByCreatedOfMissingFolderIsEmpty();

    void makePathPrefixing_data();
    void makePathPrefixing();

    void deleteDirectoryEmptiesButKeepsFolder();
    void deleteDirectoryDoesNotFollowLinks();

    void copyFileCopiesAndKeepsTargetReadableAndWritable();
    void copyFileDoesNotReplaceExistingTarget();

    void deleteFileRemovesOrReports();

    void openPathHandsOverAValidFileUrl_data();
    void openPathHandsOverAValidFileUrl();
};

void TestFileUtil::instanceIsOneObjectAcrossThreads()
{
    // The first call comes from the GUI thread, as in the client; later ones from anywhere.
    FileUtil *first = FileUtil::instance();
    QList<QFuture<FileUtil *>> callers;
    // Eight calls from the thread pool run after first was taken on this thread, and each must
    // return that same pointer.
    for (int i = 0; i < 8; ++i) {
        callers << QtConcurrent::run([] { return FileUtil::instance(); });
    }
    for (QFuture<FileUtil *> &caller : callers) {
        QCOMPARE(caller.result(), first);
    }
    // The instance is parented to the application object, so Qt's parent-child ownership deletes
    // it with the application.
    QCOMPARE(first->parent(), QCoreApplication::instance());
}

void TestFileUtil::namesSortNumerically_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("dirs");
    QTest::addColumn<QStringList>("expectedFiles");
    QTest::addColumn<QStringList>("expectedDirs");

    // Digit runs compare as numbers, so "10.jpg" comes after "2.jpg", where a plain string sort
    // would put it first.
    QTest::newRow("page images") << QStringList{"10.jpg", "2.jpg", "1.jpg"} << QStringList()
                                 << QStringList{"1.jpg", "2.jpg", "10.jpg"} << QStringList();
    QTest::newRow("batch folders 1, 2, 10") << QStringList() << QStringList{"10", "1", "2"}
                                            << QStringList() << QStringList{"1", "2", "10"};
    // The order follows numeric value rather than string length or padding: 9, 11, 99, 100.
    QTest::newRow("batch folders past 100") << QStringList() << QStringList{"100", "9", "11", "99"}
                                            << QStringList() << QStringList{"9", "11", "99", "100"};
    // Names starting with a dot are left out of both lists. Files and folders come from separate
    // calls, so neither list holds the other kind.
    QTest::newRow("files and folders kept apart, hidden left out")
        << QStringList{"b2.zip", "b10.zip", ".hidden"} << QStringList{"3", "PACKPAIR", ".git"}
        << QStringList{"b2.zip", "b10.zip"} << QStringList{"3", "PACKPAIR"};
    // Two names that differ only in a long digit run still sort by that run's value.
    QTest::newRow("digits inside names")
        << QStringList{"QVLRN20240305000010.jpg", "QVLRN20240305000009.jpg"} << QStringList()
        << QStringList{"QVLRN20240305000009.jpg", "QVLRN20240305000010.jpg"} << QStringList();
}

void TestFileUtil::namesSortNumerically()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, dirs);
    QFETCH(QStringList, expectedFiles);
    QFETCH(QStringList, expectedDirs);

    QTemporaryDir root;
    for (const QString &file : files) {
        // Files are created first and folders after, so creation order says nothing about the
        // expected order.
        touch(root.filePath(file));
    }
    for (const QString &dir : dirs) {
        QVERIFY(QDir(root.path()).mkdir(dir));
    }

    QCOMPARE(FileUtil::instance()->fileNames(root.path()), expectedFiles);
    QCOMPARE(FileUtil::instance()->dirNames(root.path()), expectedDirs);
}

void TestFileUtil::namesOfMissingFolderAreEmpty()
{
    QTemporaryDir root;
    const QString missing = root.filePath(QStringLiteral("nothing"));
    QVERIFY(FileUtil::instance()->dirNames(missing).isEmpty());
    QVERIFY(FileUtil::instance()->fileNames(missing).isEmpty());
    // An empty path names no folder, not the working directory.
    const ScopedWorkDir workDir;
    touch(workDir.filePath(QStringLiteral("log.txt")));
    QVERIFY(QDir(workDir.path()).mkdir(QStringLiteral("Setting")));
    // The work directory holds a file and a folder here, so a result read from it would not be
    // empty.
    QVERIFY(FileUtil::instance()->fileNames(QString()).isEmpty());
    QVERIFY(FileUtil::instance()->dirNames(QString()).isEmpty());
}

void TestFileUtil::makeFileNameWidths_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("counter");

    QTest::newRow("first page") << 1 << QStringLiteral("000001");
    QTest::newRow("seventh page") << 7 << QStringLiteral("000007");
    // The counter is zero-padded to six digits after the yyyyMMdd date. A longer number is written
    // in full, e.g. 1234567 gives the date followed by "1234567".
    QTest::newRow("zero") << 0 << QStringLiteral("000000");
    QTest::newRow("six digits") << 999999 << QStringLiteral("999999");
    QTest::newRow("seven digits") << 1234567 << QStringLiteral("1234567");
}

void TestFileUtil::makeFileNameWidths()
{
    QFETCH(int, number);
    QFETCH(QString, counter);

    const QString before = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    const QString name = FileUtil::instance()->makeFileName(number);
    const QString after = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));

    // A run across midnight may see either day.
    QVERIFY2(name == before + counter || name == after + counter, qPrintable(name));
}

void TestFileUtil::filesByCreatedNewestFirstThroughSubfolders()
{
    QTemporaryDir root;
    // Suffixes differ in case, and d.ZIP.txt has ".ZIP" only in the middle. The expected list
    // therefore shows a case-insensitive match on the final suffix that reaches into nested
    // folders.
    touch(root.filePath(QStringLiteral("a.ZIP")));
    pauseBetweenCreations();
    touch(root.filePath(QStringLiteral("1/PACKPAIR/b.zip")));
    pauseBetweenCreations();
    touch(root.filePath(QStringLiteral("1/PACKPAIR/b.jpg")));
    touch(root.filePath(QStringLiteral("2/c.Zip")));
    pauseBetweenCreations();
    touch(root.filePath(QStringLiteral("2/d.ZIP.txt")));

    const QList<QFileInfo> found =
        FileUtil::instance()->filesByCreated(root.path(), QStringLiteral(".ZIP"));

    // c.Zip was the last match created and a.ZIP the first, so the newest comes first. b.jpg and
    // d.ZIP.txt are left out.
    QCOMPARE(fileNamesOf(found), (QStringList{"c.Zip", "b.zip", "a.ZIP"}));
    // The infos carry full paths, so the subfolder a match was found in is kept.
    QCOMPARE(found.first().absoluteFilePath(), root.filePath(QStringLiteral("2/c.Zip")));
}

void TestFileUtil::filesByCreatedKeepsFilesOfOneCreationTime()
{
    // Two names of one file share every time stamp, whatever the file system keeps; archives
    // packed in one burst do the same on a coarse clock, and none may drop out of the list.
    QTemporaryDir root;
    touch(root.filePath(QStringLiteral("old.zip")));
    pauseBetweenCreations();
    touch(root.filePath(QStringLiteral("x/new.zip")));
    QVERIFY(QDir(root.path()).mkdir(QStringLiteral("y")));
    // A hard link gives the same file a second name in another folder, so new.zip and same.zip
    // share every time stamp. ::link returns 0 on success.
    QCOMPARE(::link(QFile::encodeName(root.filePath(QStringLiteral("x/new.zip"))).constData(),
                    QFile::encodeName(root.filePath(QStringLiteral("y/same.zip"))).constData()),
             0);

    const QStringList names =
        fileNamesOf(FileUtil::instance()->filesByCreated(root.path(), QStringLiteral(".zip")));

    QCOMPARE(names.size(), 3);
    // The order of the two tied names is not fixed, so only the set of the first two is checked,
    // with old.zip last.
    QCOMPARE(QSet<QString>(names.begin(), names.begin() + 2),
             (QSet<QString>{QStringLiteral("new.zip"), QStringLiteral("same.zip")}));
    QCOMPARE(names.last(), QStringLiteral("old.zip"));
}

void TestFileUtil::filesByCreatedOfMissingFolderIsEmpty()
{
    QTemporaryDir root;
    QVERIFY(FileUtil::instance()
                ->filesByCreated(root.filePath(QStringLiteral("gone")), QStringLiteral(".zip"))
                .isEmpty());
}

void TestFileUtil::makePathPrefixing_data()
{
    // Where the folder must appear: "app" under the application directory, "work" under the
    // working directory (a path used unchanged), "abs" at the absolute path itself.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("base");

    // Relative paths are expected under the application directory. The test removes
    // tst_fileutil_made there afterwards.
    QTest::newRow("relative") << QStringLiteral("tst_fileutil_made/ScanFile")
                              << QStringLiteral("app");
    QTest::newRow("relative nested")
        << QStringLiteral("tst_fileutil_made/a/b/c") << QStringLiteral("app");
    QTest::newRow("absolute") << QStringLiteral("ABS/x/y") << QStringLiteral("abs");
    // A path containing ":/" does not count as relative here. It is used unchanged, so it lands
    // under the working directory, as work.filePath(path) expects.
    QTest::newRow("drive path") << QStringLiteral("c:/Temp") << QStringLiteral("work");
    QTest::newRow(":/ inside") << QStringLiteral("dir/q:/z") << QStringLiteral("work");
}

void TestFileUtil::makePathPrefixing()
{
    QFETCH(QString, path);
    QFETCH(QString, base);

    ScopedWorkDir work;
    const QString appDir = QCoreApplication::applicationDirPath();
    if (base == QLatin1String("abs")) {
        // ABS is replaced at run time by the scoped work directory, so the absolute case lands
        // inside a folder the test owns.
        path.replace(QLatin1String("ABS"), work.path());
    }
    const QString inApp = appDir + QLatin1Char('/') + path;
    const QString expected = base == QLatin1String("app")    ? inApp
                             : base == QLatin1String("work") ? work.filePath(path)
                                                             : path;

    FileUtil::instance()->makePath(path);

    const bool made = QFileInfo(expected).isDir();
    // For cases not meant for the application directory, a folder at the app-relative spot would
    // mean the path had been put there as well.
    const bool strayInApp = base != QLatin1String("app") && QFileInfo::exists(inApp);
    // Cleanup runs before the checks, so a failing check does not leave folders beside the test
    // binary.
    QDir(appDir + QStringLiteral("/tst_fileutil_made")).removeRecursively();
    QVERIFY2(made, qPrintable(expected));
    QVERIFY(!strayInApp);

    // Existing folders are left as they are.
    touch(work.filePath(QStringLiteral("keep/file")));
    FileUtil::instance()->makePath(work.filePath(QStringLiteral("keep")));
    QVERIFY(QFile::exists(work.filePath(QStringLiteral("keep/file"))));
}

void TestFileUtil::deleteDirectoryEmptiesButKeepsFolder()
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("Temp"));
    touch(folder + QStringLiteral("/page.jpg"));
    touch(folder + QStringLiteral("/sub/page.jpg"));
    touch(folder + QStringLiteral("/sub/deeper/page.jpg"));
    QVERIFY(QDir(folder).mkpath(QStringLiteral("empty")));

    FileUtil::instance()->deleteDirectory(folder);

    QVERIFY(QFileInfo(folder).isDir());
    // Hidden entries are listed too, so nothing at all may remain, including the empty subfolder.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());

    // The call does not create a folder that is missing.
    FileUtil::instance()->deleteDirectory(root.filePath(QStringLiteral("missing")));
    QVERIFY(!QFileInfo::exists(root.filePath(QStringLiteral("missing"))));
}

void TestFileUtil::deleteDirectoryDoesNotFollowLinks()
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("Temp"));
    const QString outside = root.filePath(QStringLiteral("outside/precious.jpg"));
    touch(outside);
    QVERIFY(QDir().mkpath(folder));
    // The link inside Temp leads to a folder outside it. Emptying Temp must remove the link itself
    // and leave the files it leads to.
    QVERIFY(
        QFile::link(root.filePath(QStringLiteral("outside")), folder + QStringLiteral("/link")));

    FileUtil::instance()->deleteDirectory(folder);

    QVERIFY(QFile::exists(outside));
    QVERIFY(!QFileInfo(folder + QStringLiteral("/link")).isSymLink());
}

void TestFileUtil::copyFileCopiesAndKeepsTargetReadableAndWritable()
{
    QTemporaryDir root;
    const QString source = root.filePath(QStringLiteral("source.jpg"));
    const QString target = root.filePath(QStringLiteral("target.jpg"));
    touch(source, "page");
    // The source is read-only for its owner, so a copy that only carried permissions over would
    // fail the write check below.
    QVERIFY(QFile::setPermissions(source, QFileDevice::ReadOwner));

    QVERIFY(FileUtil::instance()->copyFile(source, target));

    QCOMPARE(contentOf(target), QByteArray("page"));
    const QFileDevice::Permissions permissions = QFile::permissions(target);
    QVERIFY(permissions.testFlag(QFileDevice::WriteOwner));
    QVERIFY(permissions.testFlag(QFileDevice::ReadOwner));
}

void TestFileUtil::copyFileDoesNotReplaceExistingTarget()
{
    QTemporaryDir root;
    const QString source = root.filePath(QStringLiteral("source.jpg"));
    const QString target = root.filePath(QStringLiteral("target.jpg"));
    touch(source, "new");
    touch(target, "old");
    // The target is read-only, and afterwards it must still be read-only and hold its old bytes,
    // so the call neither rewrote nor replaced it.
    QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner));

    QVERIFY(!FileUtil::instance()->copyFile(source, target));

    QCOMPARE(contentOf(target), QByteArray("old"));
    QCOMPARE(QFile::permissions(target) & QFileDevice::WriteOwner, QFileDevice::Permissions());
    QCOMPARE(contentOf(source), QByteArray("new"));
}

void TestFileUtil::deleteFileRemovesOrReports()
{
    QTemporaryDir root;
    ModalWatcher watcher;
    const QString file = root.filePath(QStringLiteral("a.zip"));
    touch(file);

    QVERIFY(FileUtil::instance()->deleteFile(file));
    // A missing file counts as success, so deleting the same file twice reports no failure.
    QVERIFY(FileUtil::instance()->deleteFile(root.filePath(QStringLiteral("missing.zip"))));
    QVERIFY(!QFile::exists(file));

    // A folder exists but cannot be removed as a file, even by root.
    const QString stuck = root.filePath(QStringLiteral("stuck.zip"));
    // A file inside stuck.zip makes it a non-empty folder.
    touch(stuck + QStringLiteral("/inside"));
    QVERIFY(!FileUtil::instance()->deleteFile(stuck));
    QVERIFY(QFileInfo::exists(stuck));

    // The file utilities tell; the caller shows.
    QVERIFY(watcher.seen.isEmpty());
}

void TestFileUtil::openPathHandsOverAValidFileUrl_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");  // the folder the URL names
    QTest::addColumn<QString>("urlStart");

    QTest::newRow("plain") << QStringLiteral("/srv/scan/ScanFile")
                           << QStringLiteral("/srv/scan/ScanFile")
                           << QStringLiteral("file:///srv/");
    // A blank, a hash and non-ASCII characters must survive the round trip from path to URL and
    // back. A hash left unescaped in a URL would begin a fragment.
    QTest::newRow("blank and hash")
        << QStringLiteral("/srv/scan files/#2/数学") << QStringLiteral("/srv/scan files/#2/数学")
        << QStringLiteral("file:///srv/");
    // Before any session there is no batch folder: the file browser opens at the top.
    QTest::newRow("no folder yet")
        << QString() << QStringLiteral("/") << QStringLiteral("file:///");
}

void TestFileUtil::openPathHandsOverAValidFileUrl()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(QString, urlStart);

    UrlSink urls;
    // The sink is created before the call so that it catches the URL openPath hands over.
    FileUtil::instance()->openPath(path);

    QCOMPARE(urls.opened.size(), 1);
    const QUrl url = urls.opened.first();
    QVERIFY(url.isValid());
    QVERIFY(url.isLocalFile());
    // toLocalFile must give the folder back exactly, so every character that needs escaping was
    // encoded and decoded correctly.
    QCOMPARE(url.toLocalFile(), folder);
    // The prefix shows a local file URL with an empty host and an absolute path.
    QVERIFY2(url.toString().startsWith(urlStart), qPrintable(url.toString()));
}

QTEST_MAIN(TestFileUtil)
#include "tst_fileutil.moc"
