/*
 * Tests PatchInstaller against real folders. Archives are built with JlCompress or, when a test
 * needs links, repeated names or damage, with Qt's private QZipWriter; installPatch or
 * firstArchive then runs on a temporary installation. snapshot records every entry of a tree, so a
 * refused or undone patch can be shown to change nothing. FolderLock makes a folder unwritable to
 * force a failure partway through. The last two tests check that waitForClient waits both for a
 * named process and for a shared-memory segment.
 */
#include "patchinstaller.h"

#include <JlCompress.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSharedMemory>
#include <QTemporaryDir>
#include <QtTest>

#include <QtGui/private/qzipwriter_p.h>

#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

void writeFile(const QString &path, const QByteArray &content)
{
    // Makes the parent folders first. A failed open fails the test, but QVERIFY returns only from
    // this helper, so the caller goes on.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file reads as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One entry of an archive written for a test, in archive order.
struct ZipEntry
{
    enum Kind { File, Folder, Link };
    Kind kind;
    QString name;
    QByteArray data;  // a file's content, a link's target
};
using ZipEntries = QVector<ZipEntry>;

// How an archive is spoilt after it is written.
enum class Damage { None, FlippedByte, CutShort };

bool writeArchive(const QString &path, const ZipEntries &entries, Damage damage = Damage::None)
{
    {
        // Scoped so that the writer releases the file before it is reopened below.
        QZipWriter writer(path);
        // Stored as they are, so that a test can find and spoil a file's bytes.
        writer.setCompressionPolicy(QZipWriter::NeverCompress);
        for (const ZipEntry &entry : entries) {
            switch (entry.kind) {
                case ZipEntry::File:
                    writer.addFile(entry.name, entry.data);
                    break;
                case ZipEntry::Folder:
                    writer.addDirectory(entry.name);
                    break;
                case ZipEntry::Link:
                    writer.addSymLink(entry.name, QString::fromUtf8(entry.data));
                    break;
            }
        }
        writer.close();
        // A write error fails the helper before any damage is tried.
        if (writer.status() != QZipWriter::NoError) {
            return false;
        }
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) {
        return false;
    }
    // The whole archive is read into memory, changed there and written back.
    QByteArray bytes = file.readAll();
    switch (damage) {
        case Damage::None:
            return true;
        case Damage::FlippedByte: {
            // The last entry's content lies uncompressed in the archive and is found by its bytes;
            // if it is not found the helper fails.
            const int at = bytes.indexOf(entries.last().data);
            if (at < 0) {
                return false;
            }
            // Flipping bit 0x20 changes one byte of the content, so it no longer matches the
            // checksum stored with the entry.
            bytes[at] = static_cast<char>(bytes.at(at) ^ 0x20);
            return file.seek(0) && file.write(bytes) == bytes.size();
        }
        case Damage::CutShort:
            // Halving the file cuts off at least the central directory at its end.
            return file.resize(bytes.size() / 2);
    }
    // Reached only for a Damage value outside the enum.
    return false;
}

// Every entry below `root`, links not followed: a file's content, a link's target, a folder.
QMap<QString, QByteArray> snapshot(const QString &root)
{
    QMap<QString, QByteArray> entries;
    // Hidden and system entries are included, so nothing a patch leaves behind escapes the
    // comparison.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = QDir(root).relativeFilePath(path);
        // Links are tested before folders, because isDir follows a link to a folder.
        if (info.isSymLink()) {
            // A link is recorded as its target behind an arrow, so a link and a file holding the
            // same text differ.
            entries[relative] = "-> " + info.symLinkTarget().toUtf8();
        } else if (info.isDir()) {
            entries[relative] = "folder";
        } else {
            entries[relative] = readFile(path);
        }
    }
    return entries;
}

// Makes a folder refuse new and departing entries, also for root; undone on destruction.
class FolderLock
{
public:
    explicit FolderLock(const QString &folder) : folder(folder)
    {
        // As root, permission bits do not stop writes, so the immutable attribute is set with
        // chattr; otherwise the owner's write bit is removed. locked stays false if either fails.
        locked = geteuid() == 0 ? QProcess::execute("chattr", {"+i", folder}) == 0
                                : QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    }
    ~FolderLock()
    {
        if (locked) {
            // Restores the folder so that QTemporaryDir can remove it afterwards.
            geteuid() == 0 ? QProcess::execute("chattr", {"-i", folder})
                           : int(QFile::setPermissions(
                                 folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    // A test skips when this is false, since the failure it needs cannot then be forced.
    bool locked = false;

private:
    QString folder;
};

}  // namespace

// Registered so the data-driven test can hold these types in its columns.
Q_DECLARE_METATYPE(ZipEntries)
Q_DECLARE_METATYPE(Damage)

class TestPatchInstaller : public QObject
{
    Q_OBJECT

private slots:
    void archiveNames_data();
    void archiveNames();
    void unpacksOverTheDirectoryAndRemovesTheArchive();
    void onlyTheFirstArchiveIsTaken();
    void nothingToUnpack();
    void unsoundArchiveChangesNothing_data();
    void unsoundArchiveChangesNothing();
    void patchThatCannotFinishIsUndone();
    void waitsWhileTheClientRuns();
    void waitsWhileTheSegmentIsHeld();
};

// Only names ending in lowercase .zip, or exactly zip, are expected to be taken; upper case, a
// later suffix or a trailing dot each reject a name.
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
    // A file named Scan sits beside the candidate and must never be chosen.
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
    writeFile(staging.filePath("Scan"), "#!/bin/sh\n");
    // This executable bit must survive packing and unpacking, as the check below shows.
    QFile::setPermissions(staging.filePath("Scan"),
                          QFile::permissions(staging.filePath("Scan")) | QFile::ExeOwner);
    const QString archive = directory.filePath("Patches.zip");
    QVERIFY(JlCompress::compressDir(archive, staging.path()));

    QCOMPARE(PatchInstaller::installPatch(directory.path()), PatchInstaller::Outcome::Installed);
    QCOMPARE(readFile(directory.filePath("Setting/Base.ini")), QByteArray("new"));
    QCOMPARE(QString::fromUtf8(readFile(directory.filePath("update/notes.txt"))),
             QStringLiteral("补丁说明"));
    QVERIFY(QFileInfo(directory.filePath("Scan")).isExecutable());
    // A patch that installs consumes its archive.
    QVERIFY(!QFile::exists(archive));
    // Nothing of the installing is left beside the installation.
    QCOMPARE(
        QDir(directory.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList({"Scan", "Setting", "update"}));
}

void TestPatchInstaller::onlyTheFirstArchiveIsTaken()
{
    QTemporaryDir directory;
    QTemporaryDir staging;
    writeFile(staging.filePath("a.txt"), "a");
    QVERIFY(JlCompress::compressDir(directory.filePath("one.zip"), staging.path()));
    QVERIFY(JlCompress::compressDir(directory.filePath("two.zip"), staging.path()));
    // Which archive is first is left to firstArchive, so the test asks it rather than assuming
    // one.
    const QString first = PatchInstaller::firstArchive(directory.path());

    QCOMPARE(PatchInstaller::installPatch(directory.path()), PatchInstaller::Outcome::Installed);
    // Only the chosen archive is consumed; the other remains for a later run.
    QVERIFY(!QFile::exists(directory.filePath(first)));
    const QString other = first == "one.zip" ? "two.zip" : "one.zip";
    QVERIFY(QFile::exists(directory.filePath(other)));
}

void TestPatchInstaller::nothingToUnpack()
{
    QTemporaryDir directory;
    // An upper-case suffix is not taken, so nothing is installed and the file remains.
    writeFile(directory.filePath("Patches.ZIP"), "not ours");
    QCOMPARE(PatchInstaller::installPatch(directory.path()),
             PatchInstaller::Outcome::NothingToInstall);
    QVERIFY(QFile::exists(directory.filePath("Patches.ZIP")));
}

// Each row is an archive that installPatch must refuse, with the exact reason its warning gives.
// The sound and added entries show that a refusal also drops the good parts.
void TestPatchInstaller::unsoundArchiveChangesNothing_data()
{
    QTest::addColumn<ZipEntries>("entries");
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<QString>("reason");
    const ZipEntry sound{ZipEntry::File, "a.txt", "patched a"};
    const ZipEntry added{ZipEntry::File, "update/added.txt", "added by the patch"};
    // A link entry is refused wherever it points.
    QTest::newRow("link") << ZipEntries{sound, {ZipEntry::Link, "lnk", "/tmp"}, added}
                          << Damage::None << "lnk is not a plain file or folder";
    QTest::newRow("link to a folder outside")
        << ZipEntries{sound, {ZipEntry::Link, "update/plugins", "../../outside"}, added}
        << Damage::None << "update/plugins is not a plain file or folder";
    // A path whose .. parts climb above the installation is refused.
    QTest::newRow("climbing path")
        << ZipEntries{sound, {ZipEntry::File, "update/../../escaped.txt", "x"}} << Damage::None
        << "update/../../escaped.txt leads out of the installation";
    QTest::newRow("name twice") << ZipEntries{sound, added, {ZipEntry::File, "a.txt", "again"}}
                                << Damage::None << "a.txt comes twice";
    // This row and the next put the conflicting entries in both orders; either order is caught.
    QTest::newRow("file and folder")
        << ZipEntries{sound, {ZipEntry::File, "b", "x"}, {ZipEntry::File, "b/c", "x"}}
        << Damage::None << "b is both a file and a folder";
    QTest::newRow("folder and file")
        << ZipEntries{sound, {ZipEntry::Folder, "b/c", {}}, {ZipEntry::File, "b", "x"}}
        << Damage::None << "b is both a file and a folder";
    // A flipped byte in the last file's data must be caught before anything is written.
    QTest::newRow("damaged data") << ZipEntries{sound, added} << Damage::FlippedByte
                                  << "update/added.txt is damaged";
    QTest::newRow("cut short") << ZipEntries{sound, added} << Damage::CutShort
                               << "the archive is damaged or holds nothing";
    // Entries that conflict with the installation as it stands are refused too: Setting exists
    // there as a folder, and Setting/Config.ini as a file.
    QTest::newRow("file where a folder is")
        << ZipEntries{sound, {ZipEntry::File, "Setting", "x"}} << Damage::None
        << "a folder stands where the patch puts Setting";
    QTest::newRow("folder where a file is")
        << ZipEntries{sound, {ZipEntry::File, "Setting/Config.ini/inner.txt", "x"}} << Damage::None
        << "Setting/Config.ini stands where the patch puts a folder";
    // linked is a link to outside, so a file placed through it would land outside the
    // installation.
    QTest::newRow("through a link of the installation")
        << ZipEntries{sound, {ZipEntry::File, "linked/planted.txt", "x"}} << Damage::None
        << "linked stands where the patch puts a folder";
}

void TestPatchInstaller::unsoundArchiveChangesNothing()
{
    QFETCH(ZipEntries, entries);
    QFETCH(Damage, damage);
    QFETCH(QString, reason);
    QTemporaryDir root;
    const QString directory = root.filePath("app");
    const QString outside = root.filePath("outside");
    // outside sits beside app, so anything escaping through linked or a climbing path would show
    // up there.
    QVERIFY(QDir().mkpath(outside));
    writeFile(directory + "/a.txt", "installed a");
    writeFile(directory + "/Setting/Config.ini", "[CONFIG]\n");
    QVERIFY(QFile::link(outside, directory + "/linked"));
    // Taken before the archive exists, so a refusal must also remove the archive for the snapshots
    // to match.
    const QMap<QString, QByteArray> before = snapshot(directory);
    QVERIFY(writeArchive(directory + "/Patches.zip", entries, damage));

    // The warning must have exactly this text; QTest also fails the test if the expected message
    // never comes.
    QTest::ignoreMessage(QtWarningMsg, qPrintable("Patch Patches.zip not installed: " + reason));
    QCOMPARE(PatchInstaller::installPatch(directory), PatchInstaller::Outcome::Refused);
    QCOMPARE(snapshot(directory), before);
    // Nothing may appear in outside, nor the escaped file beside app.
    QCOMPARE(snapshot(outside), {});
    QVERIFY(!QFile::exists(root.filePath("escaped.txt")));
}

void TestPatchInstaller::patchThatCannotFinishIsUndone()
{
    QTemporaryDir directory;
    writeFile(directory.filePath("a.txt"), "installed a");
    writeFile(directory.filePath("locked/b.txt"), "installed b");
    // Taken before the archive is written, so an undone patch must also take the archive away.
    const QMap<QString, QByteArray> before = snapshot(directory.path());
    // The locked entry comes last, after a changed file and a new folder, neither of which may
    // remain.
    QVERIFY(writeArchive(directory.filePath("Patches.zip"),
                         {{ZipEntry::File, "a.txt", "patched a"},
                          {ZipEntry::File, "fresh/new.txt", "new"},
                          {ZipEntry::File, "locked/b.txt", "patched b"}}));
    FolderLock lock(directory.filePath("locked"));
    // Without a working lock the failure cannot be forced, so the test cannot run.
    if (!lock.locked) {
        QSKIP("this machine cannot lock a folder");
    }

    // The expression fixes only the start of the message, up to the failing entry's name.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^Patch Patches.zip not installed: locked/b.txt "));
    QCOMPARE(PatchInstaller::installPatch(directory.path()), PatchInstaller::Outcome::Refused);
    QCOMPARE(snapshot(directory.path()), before);
}

void TestPatchInstaller::waitsWhileTheClientRuns()
{
    // A process of the watched name that ends by itself after about a second.
    QProcess client;
    client.start("sleep", {"1"});
    QVERIFY(client.waitForStarted());
    QElapsedTimer timer;
    timer.start();
    // No one holds this segment name, so only the sleep process can keep the wait going.
    PatchInstaller::waitForClient("sleep", "NoSuchSegmentForThisTest", 20);
    // sleep 1 runs about a second, so a wait that returned at once fails here; 800 leaves room for
    // start-up.
    QVERIFY(timer.elapsed() >= 800);
    // The process has ended by now, or ends moments later.
    QVERIFY(client.waitForFinished(100) || client.state() == QProcess::NotRunning);
    // A name that differs only in case does not count: the wait ends while it still runs.
    client.start("sleep", {"600"});
    QVERIFY(client.waitForStarted());
    // Process names are matched with case: Sleep does not match the running sleep.
    PatchInstaller::waitForClient("Sleep", "NoSuchSegmentForThisTest", 20);
    QCOMPARE(client.state(), QProcess::Running);
    client.kill();
    client.waitForFinished();
}

void TestPatchInstaller::waitsWhileTheSegmentIsHeld()
{
    const QString key = QStringLiteral("PatchInstallerTestSegment");
    auto client = std::make_unique<QSharedMemory>(key);
    // Holds a one-byte segment under key; it exists until client is reset.
    QVERIFY(client->create(1));
    std::atomic<bool> released{false};
    // Releases the segment from another thread after about 200 ms, while waitForClient blocks this
    // one.
    std::thread releaser([&] {
        QThread::msleep(200);
        client.reset();
        released = true;
    });
    // No process of this name runs, so only the segment can keep the wait going.
    PatchInstaller::waitForClient("no-such-process", key, 20);
    // The wait ends only once the client has let its segment go.
    const bool releasedFirst = released;
    releaser.join();
    QVERIFY(releasedFirst);
}

QTEST_MAIN(TestPatchInstaller)
#include "tst_patchinstaller.moc"
