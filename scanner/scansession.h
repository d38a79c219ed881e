#pragma once

#include "pageswithoutsheet.h"
#include "sheetpacker.h"
#include "uploadbacklog.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class Scan;
class ScanParam;

// One scan session, from the choice of a scan mode to its end: the course-day folder, the
// batch folder and its three pack folders, the stacks scanned into the batch, the rules for
// ending (when an end or the client's close is refused, asked, or goes on, and what the user is
// told at the end), and the archives written from the batch's pages (one per answer sheet while
// the upload is automatic, the whole batch at the end otherwise). The session's folders and mode
// live in the backend's ScanParam, where the page callbacks read them; the session itself
// keeps only what its window must know to end it.
//
// The window asks and shows; the session acts and tells the outcome by return value or signal.
// What it must know of the automatic upload, a floor above, comes through setUploadBacklog.
// Lives on the GUI thread. Archives are written on Qt's global thread pool, and their outcome
// is signalled on the GUI thread; the sheets' archives by the window's SheetPacker, each opened
// session owning its own jobs. A session's sheet archives not yet in place when the next session
// opens, or when the ScanSession goes, are dropped (the automatic upload packs them again); of
// the batch archive, one not begun when the ScanSession goes is not written, one being written
// is finished, whole. Nothing is signalled any more once the ScanSession has gone.
class ScanSession : public QObject
{
    Q_OBJECT

public:
    // `backend` holds the active scanner backend. The scanner detection may replace it after
    // the session is made: every call drives the backend it holds at that time.
    // `packer` writes the sheets' archives; it must outlive the session.
    ScanSession(std::unique_ptr<Scan> &backend, SheetPacker &packer, QObject *parent = nullptr);
    ~ScanSession() override;

    // The mode chosen on the scan menu; the backend loads its library again.
    void chooseMode(const QString &modeText);
    // Opens the session for `course`: today's folder of the course, the next batch folder in
    // it and the batch's pack folders. With `automatic`, each answer sheet of `pagesPerSheet`
    // pages is packed as its last page comes, for the automatic upload; without pages per sheet
    // the session would neither pack a sheet nor its batch, and opens without. The mode and the
    // pages per sheet stay as opened until the session ends, whatever the window's choices show.
    void open(const QString &course, bool automatic = false, int pagesPerSheet = 0);
    // Between open and end.
    bool isUnderWay() const { return underWay; }
    bool isAutomatic() const { return automatic; }
    // The automatic upload cannot take the session: it goes on, and ends, as one without.
    void withdrawAutomaticUpload() { automatic = false; }
    // Scans one stack into the batch. True when the end of the session was asked for while
    // the scan call ran: the end is due now.
    bool scanStack();
    // The device is open for a session that has not ended.
    bool isOpen() const;
    // The backend's scan call runs: pages are coming in.
    bool isScanning() const;
    // The batch folder of the session under way, or of the last one; empty before any.
    QString batchDir() const;

    // An archive of the session is being written: the program must not end meanwhile.
    bool isPacking() const;

    // How the automatic upload stands with the session of a batch folder. Without it nothing
    // of the upload holds an end.
    void setUploadBacklog(std::function<UploadBacklog(const QString &batchDir)> backlog);
    // Who asks for the end: "结束扫描", or the close button, which ends the client once the
    // session has ended.
    enum class EndBy { ScanButton, CloseButton };
    // What an end asked for is to do: go on; nothing, while an archive is written, whose
    // buttons ignore the mouse meanwhile; be refused, the box titled `title` saying `text`; or
    // ask the question `text` under `title` first, "否" its default, and go on at "是".
    struct EndAnswer
    {
        enum class Step { Go, Ignore, Refuse, Ask };
        Step step = Step::Go;
        QString title;
        QString text;
    };
    // The answer to an end asked for `by`. `agreed` when the user has agreed to the question of
    // this end already, which is not asked again. `uploadTicked`: whether the window's automatic
    // upload is ticked, which decides the kind of an end asked for while no session is under way.
    // While sheets of an automatic session failed and wait for their next try, wherever they
    // lie, the user is asked instead. Otherwise, while its answer sheets are being packed, or
    // wait in its pack folder for the upload to take them, "结束扫描" is refused. The close
    // button is refused while a session is open, unless it is asked so.
    EndAnswer answerEnd(EndBy by, bool agreed, bool uploadTicked) const;
    // Stops the scanner for the end of the session. False while the scan call still runs and
    // delivers pages into the batch: the end is then due once it returns (see scanStack). False
    // too when the library refused to stop: its pages still land in the batch, under their own
    // numbers, and the session stays open until an end whose stop succeeds.
    bool stopForEnd();
    // What the window does once the session has ended: pack `batchArchive` from the pages of
    // `batchDir` when it names one, and tell the user `notice` as a tip when there is one.
    struct Ended
    {
        QString batchDir;
        // None for an automatic session, whose sheets were packed one by one, nor before any
        // session.
        QString batchArchive;
        // The pages after the last whole answer sheet of an automatic session.
        QString notice;
    };
    // Ends the session: the page count starts again and the next scan opens the device again.
    // `uploadTicked` as for answerEnd.
    Ended end(bool uploadTicked);

    // An answer sheet whose last page has come: its page paths, last page first, and where its
    // archive waits for the upload.
    struct Sheet
    {
        QStringList pages;
        QString archivePath;
    };
    // The answer sheet that page `count` closes in an automatic session, where `pageInRow(r)` is
    // the path of page r + 1 (empty when there is none). Nothing without an automatic session
    // under way, when the count closes no sheet of the pages per sheet the session was opened
    // with, or when a page of the sheet was not saved under its name.
    std::optional<Sheet> sheetClosedBy(int count,
                                       const std::function<QString(int row)> &pageInRow) const;
    void packSheet(const QString &archivePath, const QStringList &pages);
    // Packs the page images of `batchDir`; batchPacked follows.
    void packBatch(const QString &batchDir, const QString &archivePath);

signals:
    // An archive is complete under its name.
    void archiveWritten(const QString &archivePath);
    // An archive could not be written. It left nothing behind; its pages stay in the batch. The
    // user is told through the window's tips.
    void archiveFailed(const QString &archivePath);
    // The batch archive of packBatch is written, or has failed.
    void batchPacked(const QString &batchDir);

private:
    static QString batchArchivePath(const ScanParam &param);
    void failed(const QString &archivePath);
    // Whether an end asked for now ends a session with automatic upload.
    bool endsAutomatic(bool uploadTicked) const { return underWay ? automatic : uploadTicked; }
    std::optional<PagesWithoutSheet> pagesWithoutSheet() const;
    // Archives of the session's sheets wait in its pack folder for the upload to take them;
    // other files there wait for nothing.
    bool sheetsInPackFolder() const;
    void writeArchive(const QString &archivePath, const std::function<bool()> &write,
                      const std::function<void()> &done);

    std::unique_ptr<Scan> &backend;
    SheetPacker &packer;
    // The sheet archives' jobs of the session opened last.
    std::unique_ptr<SheetPacker::Owner> sheets;
    // Read by the archive writers that have not begun yet: set when the session goes.
    std::shared_ptr<std::atomic<bool>> gone = std::make_shared<std::atomic<bool>>(false);
    int archivesBeingWritten = 0;    // batch archives not yet complete
    bool endAfterScan = false;       // the end was asked for while the scan call still delivered
    bool stoppedDuringScan = false;  // the scanner was stopped for that end: once is enough
    bool underWay = false;
    bool automatic = false;
    int pagesPerSheetOpened = 0;
    std::function<UploadBacklog(const QString &batchDir)> uploadBacklog;
};
