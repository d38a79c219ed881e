#include "foldersweeper.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

bool writeFile(const QString &path)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) &&
           file.write("page") == 4;
}

// A folder like the toolkit's after a stack: pages, a hidden file and a subfolder.
bool fillLikeAStack(const QString &folder, int pages)
{
    for (int page = 1; page <= pages; ++page) {
        if (!writeFile(QStringLiteral("%1/QVLRN%2.jpg").arg(folder).arg(page, 7, 10, QChar('0')))) {
            return false;
        }
    }
    return writeFile(folder + QStringLiteral("/.lock")) &&
           writeFile(folder + QStringLiteral("/preview/small.jpg"));
}

}  // namespace

class TestFolderSweeper : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void emptiesAtOnceAndRemovesTheRestInTheBackground();
    void removesWhatEarlierSweepsLeftAside();
    void aSweepCutShortByItsSweeperIsFinishedByTheNext();
    void aSweepWhoseNameALeftoverHoldsTakesAnother();
    void aMissingFolderIsLeftMissing();

private:
    // What lies beside the swept folder, its own name aside.
    QStringList besideFolder() const;

    std::unique_ptr<QTemporaryDir> parent;
    QString folder;
};

void TestFolderSweeper::init()
{
    parent = std::make_unique<QTemporaryDir>();
    QVERIFY(parent->isValid());
    folder = parent->filePath(QStringLiteral("Temp"));
    // Names that only look alike belong to others.
    QVERIFY(writeFile(parent->filePath(QStringLiteral("Temp2/keep.jpg"))));
    QVERIFY(writeFile(parent->filePath(QStringLiteral("Temp.kept/keep.jpg"))));
}

QStringList TestFolderSweeper::besideFolder() const
{
    QStringList names =
        QDir(parent->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.removeOne(QStringLiteral("Temp"));
    return names;
}

void TestFolderSweeper::emptiesAtOnceAndRemovesTheRestInTheBackground()
{
    QVERIFY(fillLikeAStack(folder, 20));
    FolderSweeper sweeper;

    sweeper.empty(folder);

    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    // The toolkit writes into it again at once.
    QVERIFY(writeFile(folder + QStringLiteral("/QVLRN0000001.jpg")));
    QTRY_COMPARE(besideFolder(), (QStringList{"Temp.kept", "Temp2"}));
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"QVLRN0000001.jpg"});
}

void TestFolderSweeper::removesWhatEarlierSweepsLeftAside()
{
    // As a crash leaves it: moved aside, partly removed.
    QVERIFY(fillLikeAStack(parent->filePath(QStringLiteral("Temp.emptied-1700000000000")), 5));
    QVERIFY(fillLikeAStack(folder, 3));
    FolderSweeper sweeper;

    sweeper.empty(folder);

    QTRY_COMPARE(besideFolder(), (QStringList{"Temp.kept", "Temp2"}));
}

void TestFolderSweeper::aSweepCutShortByItsSweeperIsFinishedByTheNext()
{
    QVERIFY(fillLikeAStack(folder, 3000));
    auto first = std::make_unique<FolderSweeper>();
    first->empty(folder);
    // Gone at once, whatever it had left to remove; nothing of it runs on.
    first.reset();

    QVERIFY(fillLikeAStack(folder, 3));
    FolderSweeper next;
    next.empty(folder);

    QTRY_COMPARE(besideFolder(), (QStringList{"Temp.kept", "Temp2"}));
}

void TestFolderSweeper::aSweepWhoseNameALeftoverHoldsTakesAnother()
{
    // As sweeps within one millisecond leave it: the name this sweep picks is held, whichever
    // millisecond of the next few seconds it is made in.
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    const qint64 end = start + 5000;
    for (qint64 stamp = start; stamp < end; ++stamp) {
        QVERIFY(writeFile(QStringLiteral("%1.emptied-%2/QVLRN0000001.jpg").arg(folder).arg(stamp)));
    }
    QVERIFY(fillLikeAStack(folder, 3));
    FolderSweeper sweeper;

    sweeper.empty(folder);

    if (QDateTime::currentMSecsSinceEpoch() >= end) {
        QSKIP("The clock passed every name laid out before the sweep began.");
    }
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    // Thousands of folders to remove, on a machine that may be busy.
    QTRY_COMPARE_WITH_TIMEOUT(besideFolder(), (QStringList{"Temp.kept", "Temp2"}), 60000);
}

void TestFolderSweeper::aMissingFolderIsLeftMissing()
{
    FolderSweeper sweeper;
    sweeper.empty(folder);
    QVERIFY(!QFileInfo::exists(folder));
    QCOMPARE(besideFolder(), (QStringList{"Temp.kept", "Temp2"}));
}

QTEST_MAIN(TestFolderSweeper)
#include "tst_foldersweeper.moc"
