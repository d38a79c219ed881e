#pragma once

#include "cloudsim.h"
#include "journalentry.h"
#include "scanmain.h"
#include "windowharness.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class ModalWatcher;

// The ground the tests of the automatic upload share: a client window in a working folder of
// its own against a local cloud of one exam, 期中联考 (E1), whose course 物理 (C1) has two pages
// a sheet and 化学 (C2) one, taken by 第一中学 (S1) and 第二中学 (S2); two accounts,
// 13800138000 (U100) and 13900139000 (U200). The client's waits are short. The scan root is the
// test program's own "ScanFile", emptied before and after each test, so a suite using this
// runs from an application directory of its own.
//
// Objects and reports are counted from the cloud's own records. The helpers check with QTest's
// macros: after one, a test stops when QTest::currentTestFailed().
class UploadRoadTest : public QObject
{
    Q_OBJECT

protected:
    static const QByteArray fixture;

    // For the suites' init() and cleanup(). `environment` adds to the short waits.
    void setUpWindow(const QList<QPair<QByteArray, QByteArray>> &environment = {});
    void tearDownWindow();

    void openWindow();
    void logIn(const QString &userName = QStringLiteral("13800138000"),
               const QString &id = QStringLiteral("U100"));
    // Logs in unless someone is, chooses exam E1 (its first course, 物理, and first school,
    // 第一中学), ticks the automatic upload and starts a single-sided session whose first
    // stack brings `pages` pages.
    void startSession(int pages);
    // Scans another stack of `pages` pages into the open session.
    void scanStack(int pages);
    // Presses "结束扫描"; true when the session ended.
    bool endSession();

    static QString today();
    static QString pageName(int page);
    // The archives of the sheets of pages 1 to `pages`.
    static QStringList sheetArchives(int pages, int pagesPerSheet = 2);
    static QStringList files(const QString &folder);
    static bool writeJson(const QString &path, const QJsonObject &json);
    static QJsonObject readJson(const QString &path);
    static QString courseDayDir(const QString &course = QStringLiteral("物理"));

    // What an earlier run left of a session: the record of its exam E1, course C1 and school,
    // made for the batch folder of that number by `user` ("" for a record of an earlier
    // version, which names no one).
    QJsonObject sessionJson(const QString &schoolId, const QString &user = QString(), int batch = 1,
                            bool closed = false) const;
    // The batch folder `batch` of 物理 today with pages 1 to `pages` and, unless empty, the
    // session record `session`. Empty when it could not be written.
    static QString writeBatch(int batch, int pages, const QJsonObject &session);
    // The archive of the sheet of pages `first` and `first` + 1, packed into `folder` of the
    // batch; empty when it could not be written.
    static QString writeSheetArchive(const QString &batchDir, const QString &folder, int first);
    // The record of one sheet, with a key of exam E1, course C1 and `schoolId`.
    static QJsonObject sheetJson(const QString &archive, const QString &schoolId, bool stored,
                                 bool reportSent, bool reported);

    // Every archive of `archives` lies in "UPPACKPAIR" of `batchDir`, and exam E1, `courseId`
    // and `schoolId` have one object of it and one report; nothing is left waiting.
    void verifyDeliveredOnce(const QString &batchDir, const QStringList &archives,
                             const QString &schoolId,
                             const QString &courseId = QStringLiteral("C1"), int timeoutMs = 30000);
    // The reports the cloud recorded of archive `archive` (for `schoolId`, unless empty).
    QList<UploadRecord> reportsOf(const QString &archive,
                                  const QString &schoolId = QString()) const;
    QList<JournalEntry> requests(const QString &method, int status = -1) const;

    template <typename T>
    T *child(const char *name) const
    {
        return WindowHarness::child<T>(window.get(), name);
    }

    std::optional<WindowHarness> harness;
    ModalWatcher *watcher = nullptr;  // the harness's
    CloudSim *sim = nullptr;          // the harness's
    std::unique_ptr<ScanMain> window;
};
