#include "cloudsim.h"
#include "modalwatcher.h"
#include "updater.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// What the updater does with the update server's answers, short of handing over to the
// updater program (which ends the process; the whole-road run covers that).
class TestUpdate : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void versionComparison_data();
    void versionComparison();
    void refusedDownloads_data();
    void refusedDownloads();

private:
    // The message boxes among the modal windows (the waiting dialog is one too).
    QList<ModalWatcher::Seen> boxes() const
    {
        QList<ModalWatcher::Seen> found;
        for (const ModalWatcher::Seen &seen : watcher->seen) {
            if (seen.className == QLatin1String("QMessageBox")) {
                found << seen;
            }
        }
        return found;
    }
    QString versionFile(const QString &version, const QByteArray &patch, const QString &name,
                        const QString &md5 = QString()) const;

    std::unique_ptr<CloudSim> sim;
    std::unique_ptr<ModalWatcher> watcher;
};

void TestUpdate::init()
{
    sim = std::make_unique<CloudSim>();
    QVERIFY2(sim->start(), qPrintable(sim->errorString()));
    watcher = std::make_unique<ModalWatcher>();
}

void TestUpdate::cleanup()
{
    watcher.reset();
    sim.reset();
}

QString TestUpdate::versionFile(const QString &version, const QByteArray &patch,
                                const QString &name, const QString &md5) const
{
    QJsonObject info{
        {"Url", sim->patchUrl()},
        {"Name", name},
        {"Md5", md5.isNull() ? QString::fromLatin1(
                                   QCryptographicHash::hash(patch, QCryptographicHash::Md5).toHex())
                             : md5},
        {"Version", version}};
    return QString::fromUtf8(QJsonDocument(info).toJson());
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
    // Nothing answers at this address: a download shows its failure box.
    updater.compareVersion(body.replace("http://x", sim->baseUrl() + "/nothing"));
    if (downloads) {
        QTRY_COMPARE(boxes().size(), 1);
        QVERIFY(boxes().first().text.startsWith(QStringLiteral("更新失败，无法下载更新程序")));
    } else {
        QTest::qWait(200);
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
    QTest::newRow("digest differs") << QByteArray("PK patch") << "TestPatches.zip"
                                    << "00000000000000000000000000000000"
                                    << "错误"
                                    << "更新失败，下载的升级补丁校验失败。";
    QTest::newRow("no digest") << QByteArray("PK patch") << "TestPatches.zip"
                               << ""
                               << "错误"
                               << "更新失败，下载的升级补丁校验失败。";
    QTest::newRow("empty patch") << QByteArray() << "TestPatches.zip" << QString() << "提示"
                                 << "更新失败，下载的升级补丁损坏。";
    QTest::newRow("missing subfolder")
        << QByteArray("PK patch") << "no/such/folder/p.zip" << QString() << "错误"
        << "更新失败，不能打开更新程序：";
    QTest::newRow("outside the application")
        << QByteArray("PK patch") << "../escaped.zip" << QString() << "错误"
        << "更新失败，不能打开更新程序：";
}

void TestUpdate::refusedDownloads()
{
    QFETCH(QByteArray, patch);
    QFETCH(QString, name);
    QFETCH(QString, md5);
    QFETCH(QString, title);
    QFETCH(QString, text);
    sim->setPatch(patch);
    const QString saved = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
    QFile::remove(saved);

    Updater updater;
    updater.compareVersion(versionFile("1.2.1.7", patch, name, md5));
    QTRY_COMPARE(boxes().size(), 1);
    QCOMPARE(boxes().first().title, title);
    QVERIFY2(boxes().first().text.startsWith(text), qPrintable(boxes().first().text));
    // Nothing is left for the updater program to install.
    QVERIFY(!QFile::exists(saved));
    QVERIFY(!QFile::exists(QCoreApplication::applicationDirPath() + "/../escaped.zip"));
}

QTEST_MAIN(TestUpdate)
#include "tst_update.moc"
