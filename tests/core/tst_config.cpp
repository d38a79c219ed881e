/*
 * Tests the Config.ini helpers. Each test first creates a ScopedWorkDir, then writes
 * Setting/Config.ini directly or through writeConfig, and checks checkConfigFile and readConfig.
 * The rule under test: a line with nothing after its '=', in any section or before any section,
 * makes the whole file invalid, and readConfig then returns an empty string for every key.
 * writeConfig still writes into an invalid file, so giving the empty key a value makes the file
 * readable again. Reads must also notice edits made after an earlier read.
 */
#include "config.h"
#include "scopedworkdir.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

// A null content means that no file is written at all.
void writeFile(const QByteArray &content)
{
    // A null array stands for the missing-file row, while QByteArray("") writes a file of zero
    // bytes.
    if (content.isNull()) {
        return;
    }
    QDir().mkpath(QStringLiteral("Setting"));
    QFile file(QStringLiteral("Setting/Config.ini"));
    // QVERIFY inside this void helper only returns from the helper on failure; the calling test
    // still records the failure.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QByteArray fileContent()
{
    QFile file(QStringLiteral("Setting/Config.ini"));
    // An empty array stands for a missing or unreadable file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestConfig : public QObject
{
    Q_OBJECT

private slots:
    void readsFollowTheValidityRule_data();
    void readsFollowTheValidityRule();
    void writeCreatesMissingFile();
    void writeGoesThroughOnInvalidFileAndCanRepairIt();
    void writingAnEmptyValueInvalidatesTheFile();
    void readsSeeChangesMadeBehindTheirBack();
};

void TestConfig::readsFollowTheValidityRule_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("valid");

    const QString dpi = QStringLiteral("DPI");
    const QString gdpi = QStringLiteral("GDPI");
    const QString v300 = QStringLiteral("300");
    // Null QString: readConfig is expected to return QString() both for a missing key and for an
    // invalid file.
    const QString none;
    // clang-format off
    QTest::newRow("missing file") << QByteArray() << dpi << none << false;
    QTest::newRow("empty file") << QByteArray("") << dpi << none << false;
    QTest::newRow("valid, LF") << QByteArray("[CONFIG]\nDPI=300\n") << dpi << v300 << true;
    QTest::newRow("valid, CRLF") << QByteArray("[CONFIG]\r\nDPI=300\r\n") << dpi << v300 << true;
    QTest::newRow("valid, no final newline") << QByteArray("[CONFIG]\nDPI=300") << dpi << v300 << true;
    // A missing key leaves the file valid but reads as empty.
    QTest::newRow("missing key") << QByteArray("[CONFIG]\r\nDPI=300\r\n") << gdpi << none << true;
    // Rows with nothing after '=' make DPI unreadable even though DPI=300 is present. Rows where
    // '=' is followed by anything, even '=' or a space, keep the file valid.
    QTest::newRow("key=, CRLF") << QByteArray("[CONFIG]\r\nDPI=300\r\nGDPI=\r\n") << dpi << none << false;
    QTest::newRow("key= last, no newline") << QByteArray("[CONFIG]\nDPI=300\nGDPI=") << dpi << none << false;
    QTest::newRow("key= in another section") << QByteArray("[CONFIG]\nDPI=300\n[OTHER]\nX=\n") << dpi << none << false;
    QTest::newRow("key= before any section") << QByteArray("X=\n[CONFIG]\nDPI=300\n") << dpi << none << false;
    QTest::newRow("lone =") << QByteArray("[CONFIG]\nDPI=300\n=\n") << dpi << none << false;
    QTest::newRow("key==") << QByteArray("[CONFIG]\nDPI=300\nGDPI==\n") << dpi << v300 << true;
    QTest::newRow("key=a=") << QByteArray("[CONFIG]\nDPI=300\nGDPI=a=\n") << dpi << v300 << true;
    QTest::newRow("key=blank") << QByteArray("[CONFIG]\nDPI=300\nGDPI= \n") << dpi << v300 << true;
    QTest::newRow("blank and section lines") << QByteArray("\n[CONFIG]\r\n\r\nDPI=300\r\n[OTHER]\r\nA=1\r\n") << dpi << v300 << true;
    QTest::newRow("group honoured") << QByteArray("[OTHER]\nDPI=100\n[CONFIG]\nDPI=300\n") << dpi << v300 << true;
    // clang-format on
}

void TestConfig::readsFollowTheValidityRule()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QFETCH(bool, valid);

    ScopedWorkDir work;
    writeFile(content);

    QCOMPARE(checkConfigFile(), valid);
    QCOMPARE(readConfig(QStringLiteral("CONFIG"), key), expected);
}

void TestConfig::writeCreatesMissingFile()
{
    ScopedWorkDir work;
    QCOMPARE(readConfig(QStringLiteral("CONFIG"), QStringLiteral("DPI")), QString());

    writeConfig(QStringLiteral("CONFIG"), QStringLiteral("DPI"), QStringLiteral("300"));

    QVERIFY(QFile::exists(work.filePath(QStringLiteral("Setting/Config.ini"))));
    QCOMPARE(readConfig(QStringLiteral("CONFIG"), QStringLiteral("DPI")), QStringLiteral("300"));
}

void TestConfig::writeGoesThroughOnInvalidFileAndCanRepairIt()
{
    ScopedWorkDir work;
    writeFile("[CONFIG]\r\nDPI=300\r\nGDPI=\r\n");

    writeConfig(QStringLiteral("CONFIG"), QStringLiteral("DPI"), QStringLiteral("400"));
    QVERIFY2(fileContent().contains("DPI=400"), fileContent().constData());
    // DPI=400 did reach the file, but the remaining GDPI= still invalidates it, so DPI reads as
    // empty.
    QCOMPARE(readConfig(QStringLiteral("CONFIG"), QStringLiteral("DPI")), QString());

    // Giving GDPI a value removes the last empty one and makes the file valid again.
    writeConfig(QStringLiteral("CONFIG"), QStringLiteral("GDPI"), QStringLiteral("0"));
    QCOMPARE(readConfig(QStringLiteral("CONFIG"), QStringLiteral("DPI")), QStringLiteral("400"));
    QCOMPARE(readConfig(QStringLiteral("CONFIG"), QStringLiteral("GDPI")), QStringLiteral("0"));
}

void TestConfig::writingAnEmptyValueInvalidatesTheFile()
{
    ScopedWorkDir work;
    writeConfig(QStringLiteral("CONFIG"), QStringLiteral("DPI"), QStringLiteral("300"));
    // An empty value is expected to leave a USERNAME= line, which invalidates the file, including
    // keys written earlier.
    writeConfig(QStringLiteral("CONFIG"), QStringLiteral("USERNAME"), QString());

    QCOMPARE(readConfig(QStringLiteral("CONFIG"), QStringLiteral("DPI")), QString());
}

void TestConfig::readsSeeChangesMadeBehindTheirBack()
{
    ScopedWorkDir work;
    writeFile("[CONFIG]\nDPI=300\n");
    QCOMPARE(readConfig(QStringLiteral("CONFIG"), QStringLiteral("DPI")), QStringLiteral("300"));

    // An edit by hand comes well after the last read; the file's time stamp then differs.
    QTest::qWait(20);
    writeFile("[CONFIG]\nDPI=600\n");
    // The new value must be seen even though nothing passed through writeConfig.
    QCOMPARE(readConfig(QStringLiteral("CONFIG"), QStringLiteral("DPI")), QStringLiteral("600"));

    writeFile("[CONFIG]\nDPI=600\nGDPI=\n");
    // An edit that adds an empty value is seen too, and it turns the whole file invalid.
    QCOMPARE(readConfig(QStringLiteral("CONFIG"), QStringLiteral("DPI")), QString());
}

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
