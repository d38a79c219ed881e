/*
 * Checks how BaseSettings rewrites a Base.ini file, at three levels: one line from its fields, a
 * whole text, and the file on disk. Line rows build settings from a small key=value config laid
 * over fixed defaults, and each row names the single line that rewriteLine must return. Text rows
 * pin down how line ends and a final line feed survive, and file tests check GBK bytes and
 * replacement by a new inode. Further file tests require that a missing, unreadable, folder or
 * read-only target makes rewriteFile return false and stays as it was. Two scoped helper classes
 * take away root's file privileges so that these failures can also happen when the tests run as
 * root.
 */
#include "basesettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <cstring>

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Holds non-ASCII characters, so the GBK file test checks that the DirBase value is encoded and
// not only the comment.
const QString outputDir = QStringLiteral("/opt/扫描/Temp");

// The baseline for every test. Fields not set here keep BaseSettings' own defaults, which rows
// such as "ratio unset" and "no index" rely on.
BaseSettings defaults()
{
    BaseSettings settings;
    settings.outputDir = outputDir;
    settings.resolution = QStringLiteral("200");
    settings.sideMode = 3;
    return settings;
}

// A configuration as "key=value" pairs over the defaults: ratio, index, bright, contrast,
// resolution, side.
BaseSettings configured(const QString &pairs)
{
    BaseSettings settings = defaults();
    // Pairs are split on ';' with empty pieces skipped, so an empty config gives the plain
    // defaults. Keys not listed below are ignored.
    for (const QString &pair : pairs.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString key = pair.section(QLatin1Char('='), 0, 0);
        // Takes everything after the first '=', so "resolution=" yields an empty value and a value
        // may itself contain '='.
        const QString value = pair.section(QLatin1Char('='), 1);
        if (key == QLatin1String("ratio")) {
            settings.compressRatio = value;
        } else if (key == QLatin1String("index")) {
            // toInt returns 0 for text that is not a number, so such an index or side acts as 0.
            settings.imageTypeIndex = value.toInt();
        } else if (key == QLatin1String("bright")) {
            settings.brightness = value;
        } else if (key == QLatin1String("contrast")) {
            settings.contrast = value;
        } else if (key == QLatin1String("resolution")) {
            settings.resolution = value;
        } else if (key == QLatin1String("side")) {
            settings.sideMode = value.toInt();
        }
    }
    return settings;
}

// Returns null when Qt has no GBK codec. The GBK file test checks this before using it.
QTextCodec *gbk()
{
    return QTextCodec::codecForName("GBK");
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    // A marker replaces the content when the file cannot be opened, so a comparison fails visibly
    // instead of matching an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // True only when the file opened and every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

ino_t inodeOf(const QString &path)
{
    struct stat status
    {
    };
    // Returns 0 when stat fails. The replacement test requires a non-zero original before
    // comparing inodes.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

// Root passes every permission check. While this lives, the calling thread no longer overrides
// file permissions, so a file's mode decides as it does for any user.
class PermissionChecks
{
public:
    // Reads the calling thread's capability sets (pid 0 means the caller), then clears only the
    // two DAC capabilities from the effective set. If either system call fails, nothing changes
    // and the destructor does nothing.
    PermissionChecks()
    {
        header.version = _LINUX_CAPABILITY_VERSION_3;
        header.pid = 0;
        if (::syscall(SYS_capget, &header, saved) != 0) {
            return;
        }
        __user_cap_data_struct reduced[2];
        std::memcpy(reduced, saved, sizeof(saved));
        // Both capability numbers are below 32, so they sit in the first of the two 32-bit data
        // words.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        dropped = ::syscall(SYS_capset, &header, reduced) == 0;
    }
    // Restores the saved sets only when the drop succeeded. The permitted set was never touched,
    // so raising the effective bits again is allowed.
    ~PermissionChecks()
    {
        if (dropped) {
            ::syscall(SYS_capset, &header, saved);
        }
    }
    PermissionChecks(const PermissionChecks &) = delete;
    PermissionChecks &operator=(const PermissionChecks &) = delete;

private:
    // Version 3 of the capability interface uses two data words, hence the two-element arrays.
    __user_cap_header_struct header{};
    __user_cap_data_struct saved[2]{};
    bool dropped = false;
};

// A file nobody may change: read-only, and for root also immutable while this lives.
class ReadOnlyFile
{
public:
    // Mode 0444 alone keeps out a non-root user, so locked is set at once. Root ignores the mode,
    // so for root the file is also marked immutable, and locked tells whether that worked.
    explicit ReadOnlyFile(const QString &path) : path(QFile::encodeName(path))
    {
        ::chmod(this->path.constData(), 0444);
        if (::geteuid() != 0) {
            locked = true;
            return;
        }
        locked = setImmutable(true);
    }
    // Clears the immutable flag first, because an immutable file refuses chmod, and then restores
    // mode 0644.
    ~ReadOnlyFile()
    {
        if (::geteuid() == 0) {
            setImmutable(false);
        }
        ::chmod(path.constData(), 0644);
    }
    ReadOnlyFile(const ReadOnlyFile &) = delete;
    ReadOnlyFile &operator=(const ReadOnlyFile &) = delete;

    // Callers skip their test when this is false, because the file could still be written.
    bool locked = false;

private:
    // Reads the inode flags, sets or clears only the immutable bit and writes them back. Returns
    // false if the open or either ioctl fails, as on file systems without these flags.
    bool setImmutable(bool on)
    {
        const int fd = ::open(path.constData(), O_RDONLY);
        if (fd < 0) {
            return false;
        }
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    // Encoded once in the local file name encoding for the system calls.
    QByteArray path;
};

}  // namespace

class TestBaseSettings : public QObject
{
    Q_OBJECT

private slots:
    // one line
    void rewritesALineByTheFirstRuleThatTakesIt_data();
    void rewritesALineByTheFirstRuleThatTakesIt();

    // a whole text
    void keepsEachLineEndAndTheFinalLineFeed_data();
    void keepsEachLineEndAndTheFinalLineFeed();

    // the file
    void rewritesTheFileInGbkKeepingOtherLinesByteForByte();
    void replacesTheFileOnlyOnceTheNewTextIsComplete();
    void leavesAMissingFileMissing();
    void leavesAnUnreadableFileUntouched();
    void leavesAFolderInPlaceOfTheFileUntouched();
    void leavesAReadOnlyFileUnchanged();
};

// Each row gives one input line, a config for configured() and the single line that rewriteLine
// must return.
void TestBaseSettings::rewritesALineByTheFirstRuleThatTakesIt_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("expected");

    // Fixed values, whatever was there.
    QTest::newRow("DirBase") << "DirBase=C:\\old"
                             << ""
                             << "DirBase=" + outputDir;
    QTest::newRow("FileBase") << "FileBase=X"
                              << ""
                              << "FileBase=QVLRN";
    QTest::newRow("FileInitCount") << "FileInitCount=5"
                                   << ""
                                   << "FileInitCount=1";
    QTest::newRow("FileCountLen") << "FileCountLen=4"
                                  << ""
                                  << "FileCountLen=7";
    QTest::newRow("TransMode") << "TransMode=0"
                               << ""
                               << "TransMode=1";
    QTest::newRow("FileMakeMode") << "FileMakeMode=2"
                                  << ""
                                  << "FileMakeMode=0";
    QTest::newRow("GrayFBSameSetting") << "GrayFBSameSetting=OFF"
                                       << ""
                                       << "GrayFBSameSetting=ON";
    QTest::newRow("BinaryFBSameSetting") << "BinaryFBSameSetting=OFF"
                                         << ""
                                         << "BinaryFBSameSetting=ON";
    QTest::newRow("GrayPaperSideCheck") << "GrayPaperSideCheck=0"
                                        << ""
                                        << "GrayPaperSideCheck=3";
    QTest::newRow("BinaryPaperSideCheck") << "BinaryPaperSideCheck=1"
                                          << ""
                                          << "BinaryPaperSideCheck=3";
    QTest::newRow("Rotation") << "Rotation=0"
                              << ""
                              << "Rotation=3";
    // "FileBaseName" begins with "FileBase" and is rewritten as FileBase. The match is on the
    // start of the line, not on the whole key.
    QTest::newRow("key only begins the line") << "FileBaseName=Y"
                                              << ""
                                              << "FileBase=QVLRN";

    // Sides, image type and resolution.
    QTest::newRow("single-sided") << "PaperSource=ADF Duplex"
                                  << "side=3"
                                  << "PaperSource=ADF Simplex";
    QTest::newRow("double-sided") << "PaperSource=ADF Simplex"
                                  << "side=4"
                                  << "PaperSource=ADF Duplex";
    // A sideMode of 1 gives Duplex, the same as 4. Only 3 gives Simplex.
    QTest::newRow("no side chosen") << "PaperSource=ADF Simplex"
                                    << "side=1"
                                    << "PaperSource=ADF Duplex";
    QTest::newRow("gray") << "ImageType=Black&White"
                          << "index=3"
                          << "ImageType=Gray 8bit";
    // Only index 3 selects gray. Index 4 and the default both give Black&White.
    QTest::newRow("index 4 is not gray") << "ImageType=Gray 8bit"
                                         << "index=4"
                                         << "ImageType=Black&White";
    QTest::newRow("no index") << "ImageType=Gray 8bit"
                              << ""
                              << "ImageType=Black&White";
    QTest::newRow("resolution") << "Resolution=200"
                                << "resolution=300"
                                << "Resolution=300";
    // An empty configured resolution is written out empty rather than keeping the old value.
    QTest::newRow("no resolution") << "Resolution=200"
                                   << "resolution="
                                   << "Resolution=";

    // JPEG quality only with a ratio above 0.
    QTest::newRow("ratio 70") << "JpegQuality=80"
                              << "ratio=70"
                              << "JpegQuality=70";
    // A ratio of 0, no ratio, or text that is not a number all leave the quality line as it was.
    QTest::newRow("ratio 0") << "JpegQuality=80"
                             << "ratio=0"
                             << "JpegQuality=80";
    QTest::newRow("ratio unset") << "JpegQuality=80"
                                 << ""
                                 << "JpegQuality=80";
    QTest::newRow("ratio not a number") << "JpegQuality=80"
                                        << "ratio=high"
                                        << "JpegQuality=80";

    // Brightness above 0: every brightness line, the "Back" twins by their own rule.
    QTest::newRow("bright: auto off") << "AutoBrightAdjustment=ON"
                                      << "bright=150"
                                      << "AutoBrightAdjustment=OFF";
    QTest::newRow("bright: auto back off") << "AutoBrightAdjustmentBack=ON"
                                           << "bright=150"
                                           << "AutoBrightAdjustmentBack=OFF";
    QTest::newRow("bright: Bright") << "Bright=100"
                                    << "bright=150"
                                    << "Bright=150";
    QTest::newRow("bright: BrightBack") << "BrightBack=100"
                                        << "bright=150"
                                        << "BrightBack=150";
    QTest::newRow("bright: GrayBright") << "GrayBright=90"
                                        << "bright=150"
                                        << "GrayBright=150";
    QTest::newRow("bright: GrayBrightBack") << "GrayBrightBack=90"
                                            << "bright=150"
                                            << "GrayBrightBack=150";
    // "0150" is written as it stands, leading zero kept. The configured text is copied, not the
    // number it parses to.
    QTest::newRow("bright: text as configured") << "Bright=100"
                                                << "bright=0150"
                                                << "Bright=0150";

    // No brightness: the gray lines go back to 128, rule 17 with its blank; the rest stays.
    QTest::newRow("unset: GrayBright") << "GrayBright=90"
                                       << ""
                                       << "GrayBright= 128";
    QTest::newRow("unset: GrayBrightBack") << "GrayBrightBack=90"
                                           << ""
                                           << "GrayBrightBack=128";
    // A brightness of 0 acts like no brightness: the gray lines are reset.
    QTest::newRow("0: GrayBright") << "GrayBright=90"
                                   << "bright=0"
                                   << "GrayBright= 128";
    QTest::newRow("unset: Bright stays") << "Bright=100"
                                         << ""
                                         << "Bright=100";
    QTest::newRow("unset: BrightBack stays") << "BrightBack=100"
                                             << ""
                                             << "BrightBack=100";
    QTest::newRow("unset: auto stays") << "AutoBrightAdjustment=ON"
                                       << ""
                                       << "AutoBrightAdjustment=ON";
    // A negative brightness changes nothing, not even the gray lines that the unset and 0 cases
    // reset.
    QTest::newRow("negative: GrayBright stays") << "GrayBright=90"
                                                << "bright=-5"
                                                << "GrayBright=90";
    QTest::newRow("negative: Bright stays") << "Bright=100"
                                            << "bright=-5"
                                            << "Bright=100";

    // Contrast only above 0.
    QTest::newRow("contrast") << "Contrast=128"
                              << "contrast=40"
                              << "Contrast=40";
    QTest::newRow("contrast back") << "ContrastBack=128"
                                   << "contrast=40"
                                   << "ContrastBack=40";
    QTest::newRow("contrast unset") << "Contrast=128"
                                    << ""
                                    << "Contrast=128";
    QTest::newRow("contrast negative") << "ContrastBack=128"
                                       << "contrast=-1"
                                       << "ContrastBack=128";

    // Lines no rule takes.
    QTest::newRow("other case") << "dirbase=x"
                                << ""
                                << "dirbase=x";
    QTest::newRow("leading blank") << " DirBase=x"
                                   << ""
                                   << " DirBase=x";
    QTest::newRow("section") << "[FILEINFO]"
                             << ""
                             << "[FILEINFO]";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
    // The comment contains DirBase but does not begin with it, so it is kept.
    QTest::newRow("comment") << "; 文件设置 DirBase"
                             << ""
                             << "; 文件设置 DirBase";
    QTest::newRow("other key") << "FileExtension=jpg"
                               << ""
                               << "FileExtension=jpg";
}

void TestBaseSettings::rewritesALineByTheFirstRuleThatTakesIt()
{
    QFETCH(QString, line);
    QFETCH(QString, config);
    QFETCH(QString, expected);
    QCOMPARE(configured(config).rewriteLine(line), expected);
}

// Mixes LF and CRLF, with and without a final line feed. Each line must keep its own ending, and
// no ending may be added or dropped.
void TestBaseSettings::keepsEachLineEndAndTheFinalLineFeed_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("expected");

    const QString dirBase = "DirBase=" + outputDir;
    QTest::newRow("LF with final line feed") << "[FILEINFO]\nDirBase=C:\\old\nFileBase=X\n"
                                             << "[FILEINFO]\n" + dirBase + "\nFileBase=QVLRN\n";
    QTest::newRow("CRLF with final line feed")
        << "[FILEINFO]\r\nDirBase=C:\\old\r\nFileBase=X\r\n"
        << "[FILEINFO]\r\n" + dirBase + "\r\nFileBase=QVLRN\r\n";
    // Input that ends without a line feed must come back without one. GrayBright becomes " 128"
    // because the defaults set no brightness.
    QTest::newRow("mixed, no final line feed") << "GrayBright=90\r\nDirBase=x\nRotation=0"
                                               << "GrayBright= 128\r\n" + dirBase + "\nRotation=3";
    QTest::newRow("empty lines stay") << "\n\r\nDirBase=x\n\n"
                                      << "\n\r\n" + dirBase + "\n\n";
    // An empty text stays empty, with no line feed added.
    QTest::newRow("empty text") << ""
                                << "";
}

void TestBaseSettings::keepsEachLineEndAndTheFinalLineFeed()
{
    QFETCH(QString, content);
    QFETCH(QString, expected);
    QCOMPARE(defaults().rewrite(content), expected);
}

void TestBaseSettings::rewritesTheFileInGbkKeepingOtherLinesByteForByte()
{
    // Fails outright, rather than skipping, when Qt lacks GBK.
    QVERIFY(gbk());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Base.ini"));
    const QString comment = QStringLiteral("; 松下扫描仪基本设置（勿删）");
    // Written as GBK bytes with CRLF ends. The comment line must come back byte for byte after the
    // rewrite.
    const QByteArray before =
        gbk()->fromUnicode(comment + "\r\n[FILEINFO]\r\nDirBase=D:\\旧目录\r\nFileBase=X\r\n");
    QVERIFY(writeBytes(path, before));

    QVERIFY(defaults().rewriteFile(path));

    const QByteArray after = readBytes(path);
    // Checked first, with the file's bytes as the failure message, so a mismatch shows what was
    // written.
    QVERIFY2(after.startsWith(gbk()->fromUnicode(comment) + "\r\n"), after.constData());
    QCOMPARE(after, gbk()->fromUnicode(comment + "\r\n[FILEINFO]\r\nDirBase=" + outputDir +
                                       "\r\nFileBase=QVLRN\r\n"));
    // Only Base.ini remains, so no working copy is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Base.ini")});
}

void TestBaseSettings::replacesTheFileOnlyOnceTheNewTextIsComplete()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Base.ini"));
    QVERIFY(writeBytes(path, "DirBase=x\r\nRotation=0\r\n"));
    // Must be non-zero, or a failed stat would make the inequality below meaningless.
    const ino_t original = inodeOf(path);
    QVERIFY(original != 0);

    QVERIFY(defaults().rewriteFile(path));

    // A new file took the old one's place; the old one was never truncated and refilled.
    QVERIFY(inodeOf(path) != original);
    QCOMPARE(readBytes(path), gbk()->fromUnicode("DirBase=" + outputDir + "\r\nRotation=3\r\n"));
}

void TestBaseSettings::leavesAMissingFileMissing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Base.ini"));

    QVERIFY(!defaults().rewriteFile(path));

    QVERIFY(!QFile::exists(path));
    // Hidden files are included, so a dot-named working copy would also be caught.
    QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void TestBaseSettings::leavesAnUnreadableFileUntouched()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Base.ini"));
    const QByteArray before = "[FILEINFO]\r\nDirBase=x\r\n";
    QVERIFY(writeBytes(path, before));
    // Mode 0200 lets the owner write but not read, so reading is refused unless privileges
    // override the mode.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0200) == 0);
    {
        // Takes away the DAC override for this scope so that the mode is honoured, even for root.
        PermissionChecks checks;
        QFile probe(path);
        // If the file still opens, this user cannot be kept out by the mode, and the test skips.
        if (probe.open(QIODevice::ReadOnly)) {
            QSKIP("this user reads files whatever their mode");
        }
        QVERIFY(!defaults().rewriteFile(path));
    }
    // Restored after the scope ends, once root's privileges are back, so that readBytes can read
    // the file for the comparison.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
    QCOMPARE(readBytes(path), before);
}

void TestBaseSettings::leavesAFolderInPlaceOfTheFileUntouched()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Base.ini"));
    // A folder named Base.ini stands where the file should be.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Base.ini")));

    QVERIFY(!defaults().rewriteFile(path));

    QVERIFY(QFileInfo(path).isDir());
    // No regular or hidden file was created beside the folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestBaseSettings::leavesAReadOnlyFileUnchanged()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Base.ini"));
    const QByteArray before = "[FILEINFO]\r\nDirBase=x\r\n";
    QVERIFY(writeBytes(path, before));
    {
        // Sets mode 0444 and, for root, the immutable flag. The destructor undoes both before the
        // final read.
        ReadOnlyFile readOnly(path);
        if (!readOnly.locked) {
            QSKIP("this file system cannot keep root from writing a file");
        }
        QVERIFY(!defaults().rewriteFile(path));
        // No half-written copy is left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("Base.ini")});
    }
    // Compared after ReadOnlyFile has restored mode 0644, so the read succeeds.
    QCOMPARE(readBytes(path), before);
}

QTEST_GUILESS_MAIN(TestBaseSettings)
#include "tst_basesettings.moc"
