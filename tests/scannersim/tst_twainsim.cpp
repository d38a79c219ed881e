// The simulated TWAIN source manager, driven through DSM_Entry as the client's session drives it.

#include "scenariofile.h"
#include "twain.h"

#include <QJsonArray>
#include <QLibrary>
#include <QtTest>

#include <cstring>

// Loads the simulated manager library once. Every request then goes through its DSM_Entry with
// DG_CONTROL, the test's own identity as origin, and an optional destination source.
class TestTwainSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void listsScenarioSourcesThenEndOfList();
    void defaultScenarioHasOnePanasonicSource();
    void openFailsWithoutManager();
    void closesOnlyWhatIsOpen();

private:
    // Holds one client's view of the session: app is the origin identity, source receives each
    // listed identity and is passed as destination, and window is the parent handle given with
    // DAT_PARENT.
    struct Session
    {
        TW_IDENTITY app{};
        TW_IDENTITY source{};
        quintptr window = 0x1234;
    };
    TW_UINT16 call(Session &session, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data,
                   pTW_IDENTITY destination = nullptr);
    QList<QByteArray> listSources(Session &session, TW_UINT16 *endCode);

    QLibrary library;
    DSMENTRYPROC entry = nullptr;
};

void TestTwainSim::initTestCase()
{
    // A load failure stops the whole test case and reports the loader's message.
    library.setFileName(ScenarioFile::libraryPath("TWAIN_32.DLL"));
    QVERIFY2(library.load(), qPrintable(library.errorString()));
    entry = reinterpret_cast<DSMENTRYPROC>(library.resolve("DSM_Entry"));
    QVERIFY(entry);
}

TW_UINT16 TestTwainSim::call(Session &session, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data,
                             pTW_IDENTITY destination)
{
    return entry(&session.app, destination, DG_CONTROL, dat, msg, data);
}

QList<QByteArray> TestTwainSim::listSources(Session &session, TW_UINT16 *endCode)
{
    QList<QByteArray> names;
    TW_UINT16 rc = call(session, DAT_IDENTITY, MSG_GETFIRST, &session.source);
    // The 100-name cap ends the loop even if the manager kept answering TWRC_SUCCESS. The last
    // return code is handed back so callers can check that the list ended with TWRC_ENDOFLIST.
    while (rc == TWRC_SUCCESS && names.size() < 100) {
        names << QByteArray(session.source.ProductName);
        rc = call(session, DAT_IDENTITY, MSG_GETNEXT, &session.source);
    }
    *endCode = rc;
    return names;
}

void TestTwainSim::listsScenarioSourcesThenEndOfList()
{
    // A 40-character name exceeds the 34-byte TW_STR32, so the manager hands back the first 33
    // characters plus the terminator.
    const QString longName = QString(40, QLatin1Char('L'));
    // Sources may be plain names or objects with productName and manufacturer. The accented name
    // arrives as the single Latin-1 byte 0xE9.
    ScenarioFile scenario(QJsonObject{
        {"twain",
         QJsonObject{{"sources", QJsonArray{"Canon DR-M160II",
                                            QJsonObject{{"productName", "HuaGoScan G100"},
                                                        {"manufacturer", "HuaGo"}},
                                            QStringLiteral("Scanner \u00e9 kv"), longName}}}}});
    Session session;
    std::strcpy(session.app.ProductName, "QV Twain");
    QCOMPARE(call(session, DAT_PARENT, MSG_OPENDSM, &session.window), TW_UINT16(TWRC_SUCCESS));

    TW_UINT16 endCode = 0;
    const QList<QByteArray> names = listSources(session, &endCode);
    QCOMPARE(endCode, TW_UINT16(TWRC_ENDOFLIST));
    QCOMPARE(names, (QList<QByteArray>{"Canon DR-M160II", "HuaGoScan G100", "Scanner \xe9 kv",
                                       QByteArray(33, 'L')}));
    // The list starts over, and the identity carries the standard's fields.
    QCOMPARE(call(session, DAT_IDENTITY, MSG_GETFIRST, &session.source), TW_UINT16(TWRC_SUCCESS));
    QCOMPARE(call(session, DAT_IDENTITY, MSG_GETNEXT, &session.source), TW_UINT16(TWRC_SUCCESS));
    // Manufacturer is checked on the second identity, the one given as an object.
    QCOMPARE(QByteArray(session.source.Manufacturer), QByteArray("HuaGo"));
    QCOMPARE(session.source.ProtocolMajor, TW_UINT16(1));
    QCOMPARE(session.source.ProtocolMinor, TW_UINT16(8));

    QCOMPARE(call(session, DAT_PARENT, MSG_CLOSEDSM, &session.window), TW_UINT16(TWRC_SUCCESS));
    // The scenario records each DSM_Entry call, and the first call's origin shows the application
    // identity the client sent.
    const QList<QJsonObject> calls = scenario.calls("twain", "DSM_Entry");
    QVERIFY(!calls.isEmpty());
    QCOMPARE(calls.first().value("origin").toObject().value("ProductName").toString(),
             QStringLiteral("QV Twain"));
}

void TestTwainSim::defaultScenarioHasOnePanasonicSource()
{
    // With the variable unset, the manager uses its built-in scenario, which has one Panasonic KV
    // source.
    qunsetenv("SCAN_SCANNER_SCENARIO");
    Session session;
    QCOMPARE(call(session, DAT_PARENT, MSG_OPENDSM, &session.window), TW_UINT16(TWRC_SUCCESS));
    TW_UINT16 endCode = 0;
    const QList<QByteArray> names = listSources(session, &endCode);
    QCOMPARE(call(session, DAT_PARENT, MSG_CLOSEDSM, &session.window), TW_UINT16(TWRC_SUCCESS));
    QCOMPARE(names.size(), 1);
    QVERIFY(names.first().toUpper().contains("PANASONIC"));
    QVERIFY(names.first().contains("KV"));
}

void TestTwainSim::openFailsWithoutManager()
{
    ScenarioFile scenario(QJsonObject{
        {"twain", QJsonObject{{"manager", false}, {"sources", QJsonArray{"Panasonic KV-S1"}}}}});
    Session session;
    QCOMPARE(call(session, DAT_PARENT, MSG_OPENDSM, &session.window), TW_UINT16(TWRC_FAILURE));
    QCOMPARE(call(session, DAT_IDENTITY, MSG_GETFIRST, &session.source), TW_UINT16(TWRC_FAILURE));
}

void TestTwainSim::closesOnlyWhatIsOpen()
{
    ScenarioFile scenario(QJsonObject{{"twain", QJsonObject{{"sources", QJsonArray{}}}}});
    Session session;
    // Closing before any open fails, and so does the second close at the end, after the first one
    // succeeds.
    QCOMPARE(call(session, DAT_PARENT, MSG_CLOSEDSM, &session.window), TW_UINT16(TWRC_FAILURE));
    QCOMPARE(call(session, DAT_PARENT, MSG_OPENDSM, &session.window), TW_UINT16(TWRC_SUCCESS));
    TW_UINT16 endCode = 0;
    // An empty sources array lists nothing, and MSG_GETFIRST itself answers TWRC_ENDOFLIST.
    QVERIFY(listSources(session, &endCode).isEmpty());
    QCOMPARE(endCode, TW_UINT16(TWRC_ENDOFLIST));
    // No source is open or enabled, so neither can be closed or disabled.
    TW_USERINTERFACE ui{};
    QCOMPARE(call(session, DAT_USERINTERFACE, MSG_DISABLEDS, &ui, &session.source),
             TW_UINT16(TWRC_FAILURE));
    QCOMPARE(call(session, DAT_IDENTITY, MSG_CLOSEDS, &session.source), TW_UINT16(TWRC_FAILURE));
    QCOMPARE(call(session, DAT_PARENT, MSG_CLOSEDSM, &session.window), TW_UINT16(TWRC_SUCCESS));
    QCOMPARE(call(session, DAT_PARENT, MSG_CLOSEDSM, &session.window), TW_UINT16(TWRC_FAILURE));
}

QTEST_GUILESS_MAIN(TestTwainSim)
#include "tst_twainsim.moc"
