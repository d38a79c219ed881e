#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class BatchFolder;

// The one packer of answer sheets, for the window's scan session and the automatic upload
// alike: it writes a sheet's pages into the sheet's archive on Qt's global thread pool, through
// ArchivePacker, one job per archive at a time.
//
// Every job belongs to an Owner, a session's share of the packer, and is dropped with it: a job
// not begun by then never runs; one under way finishes into its working file, which is then
// removed, so its archive never reaches a folder that may belong to another session by now; and
// its outcome is never told. The last look at the owner and the move into place exclude each
// other: an archive is in place before its owner went, or never.
//
// Lives on the GUI thread, as do the owners; a job's outcome is told there.
class SheetPacker : public QObject
{
    Q_OBJECT

public:
    // How a job writes the pages into its working file: ArchivePacker::build.
    using Writer = std::function<bool(const QString &working, const QStringList &pages)>;

    // A session's share of the packer. Its jobs are dropped when it goes.
    class Owner
    {
    public:
        Owner();
        ~Owner();
        Owner(const Owner &) = delete;
        Owner &operator=(const Owner &) = delete;

    private:
        friend class SheetPacker;
        struct Guard;
        std::shared_ptr<Guard> guard;
    };

    explicit SheetPacker(QObject *parent = nullptr);
    SheetPacker(Writer writer, QObject *parent = nullptr);
    ~SheetPacker() override;

    // Packs `pages`, last page first, into `archivePath` for `owner`; the working copy lies in the
    // batch folder meanwhile. Once the archive is in place, or has failed and left nothing,
    // `done` is called in the context of `receiver`, unless the owner or the receiver has gone by
    // then. False, nothing done, while the archive is being packed for an owner that is there.
    bool pack(const Owner &owner, const QString &archivePath, const QStringList &pages,
              QObject *receiver, std::function<void(bool written)> done);
    // Jobs of `owner` not yet told.
    bool isPacking(const Owner &owner) const;
    // `archivePath` is being packed for an owner that is there.
    bool isPacking(const QString &archivePath) const;
    // Whether any job has not ended yet, those of owners that have gone included.
    bool hasJobs() const { return !jobs.isEmpty(); }

    // Whether `archivePath` is whole (every entry reads to its end with its checksum right) and
    // holds exactly the pages of its sheet of `pagesPerSheet` pages, each under its own name: the
    // page files of `batch` where they are still there, else what their numbers call for. Reads
    // the whole archive: for a worker thread.
    static bool holdsSheet(const QString &archivePath, const BatchFolder &batch, int pagesPerSheet);

private:
    struct Job
    {
        std::shared_ptr<Owner::Guard> guard;
        QString archivePath;
        QString working;
    };

    const Writer writer;
    QList<Job> jobs;  // begun or waiting, not yet told
};
