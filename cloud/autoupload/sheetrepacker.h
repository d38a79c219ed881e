#pragma once

#include "sheetpacker.h"
#include "sheetretries.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

class SessionRecord;
class UploadNotices;

// The archives the automatic upload packs itself, through the window's SheetPacker: those of a
// session's complete sheets that have none (the client went down before packing, or the packing
// failed), and those found damaged before their transfer, packed again from their pages. Each
// session's jobs are its own share of the packer and go with it, so that none of them writes
// into a session that has taken the batch folder's name since. A packing that fails is told and
// tried again after a wait that grows like a sheet's (SheetRetries).
//
// Sessions are named by their batch folder. Lives on the GUI thread, owned by the uploader.
class SheetRepacker : public QObject
{
    Q_OBJECT

public:
    // `packer` must outlive the repacker.
    SheetRepacker(SheetPacker &packer, UploadNotices &notices, QObject *parent = nullptr);
    ~SheetRepacker() override;

    // The session is let go: its jobs are dropped, and what was kept of it.
    void forget(const QString &batchDir);
    // The session has ended: its next look finds every sheet that lacks an archive at once.
    void sessionEnded(const QString &batchDir);
    // Jobs of the session have not ended yet.
    bool isPacking(const QString &batchDir) const;

    // Packs the complete sheets of `record`'s batch that have no archive and were not
    // delivered, each unless it waits after a failure. True when none lacks an archive.
    bool packMissing(const SessionRecord &record);
    // Packs again the sheets marked for it (below) whose wait is over.
    void packMarked(const SessionRecord &record);
    // The scan session's packing of `archiveName` failed: it is packed again after a wait.
    void packingFailed(const QString &batchDir, const QString &archiveName);
    // Whether the packing of `archiveName` failed and waits to be tried again.
    bool hasFailed(const QString &batchDir, const QString &archiveName) const;
    // The end of the first wait that is not over; forever when none runs.
    QDeadlineTimer nextWaitEnd() const;

    // What becomes of an archive found damaged before its transfer.
    enum class Damage {
        PackedAgain,  // removed, packed again from its pages soon (after a wait the second time)
        PagesGone,    // left where it is and told once: nothing can be packed
        NotRemoved,   // it cannot be removed to be packed again: told, to be tried later
    };
    Damage damaged(const SessionRecord &record, const QString &archiveName);
    // The sheet has been delivered: a damage found later is a first one again.
    void delivered(const QString &batchDir, const QString &archiveName);

signals:
    // An archive has been packed into place.
    void packed();

private:
    struct Session
    {
        SheetPacker::Owner jobs;
        QStringList packAgain;
        QSet<QString> packedAfterDamage;  // damaged once more, it waits first
        SheetRetries waits;
        QDeadlineTimer lookAt{0};  // when the complete sheets are next looked at
    };

    Session &session(const QString &batchDir);
    const Session *find(const QString &batchDir) const;
    void pack(const SessionRecord &record, const QStringList &pages);

    SheetPacker &packer;
    UploadNotices &notices;
    std::map<QString, std::unique_ptr<Session>> sessions;
};
