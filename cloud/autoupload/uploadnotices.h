#pragma once

#include "sessionregistry.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

class PagesWithoutSheet;
class SessionRecord;
class UploadContext;

// What the automatic upload tells the user, worded here and nowhere else, and kept until the
// user has seen it. A notice waits in line until the window shows it (next, then shown): one
// that comes while another box is open is shown after it, never dropped, and counts as told only
// once it has been shown.
//
// Some notices are told once (the exam service's refusal, once a session; a damaged archive
// whose pages are gone; pages that make no whole sheet): again only if they were never shown.
// Failures of the road are told sparingly: the same failure again, or another one before a sheet
// has gone through since the last one told, only goes to the log.
//
// Lives on the GUI thread, owned by the uploader.
class UploadNotices : public QObject
{
    Q_OBJECT

public:
    struct Notice
    {
        QString title;
        QString text;
        QString key;  // of a notice told once; empty for the others
    };

    explicit UploadNotices(QObject *parent = nullptr);

    // The window's side: the first notice in line, and that it has been shown.
    bool hasPending() const { return !line.isEmpty(); }
    Notice next() const { return line.value(0); }
    void shown();

    // A step of the road failed; `text` says which and what happens now.
    void tellFailure(const QString &text);
    // The exam service turned the request away for want of a login.
    void tellLoginMissing();
    // A sheet went through: the next failure is worth telling again.
    void tellSucceeded() { succeededSinceFailure = true; }

    // The exam service refused the reports of `record`'s session, saying `message`.
    void tellRefusal(const SessionRecord &record, const QString &message);
    // The archive `archiveName` of `record`'s batch is damaged and its pages are gone.
    void tellDamagedWithoutPages(const SessionRecord &record, const QString &archiveName);
    // `pages` of `record`'s batch, whose session was not ended in this client, make no sheet.
    void tellPagesWithoutSheet(const SessionRecord &record, const PagesWithoutSheet &pages);
    // How far the notice of pages without a sheet of `record`'s batch has come.
    enum class Telling { Untold, Waiting, Told };
    Telling pagesWithoutSheet(const SessionRecord &record) const;
    // An archive of `batch` could not be packed, or not be removed to be packed again.
    void tellPackingFailed(const QString &archivePath);
    void tellDamagedNotRemoved(const QString &archivePath);
    // The session just opened cannot be recorded, for `error`: it goes on without automatic
    // upload.
    void tellNotRecorded(const QString &error);
    // What a login found of earlier sessions.
    void tellResumed(const SessionRegistry::Resumed &resumed);

    // The batch as the user knows it: course, day and batch ("物理/20261214/1").
    static QString batchName(const SessionRecord &record);

signals:
    // A notice waits to be shown.
    void pending();

private:
    void tell(const QString &title, const QString &text, const QString &key = QString());
    // Tells a failure unless it is the last one told again, or a sheet has not gone through
    // since that one.
    void tellSparingly(const QString &title, const QString &text);
    // Tells the notice of `key` unless it has been told or waits in line.
    void tellOnce(const QString &key, const QString &title, const QString &text);
    bool isWaiting(const QString &key) const;

    QList<Notice> line;
    QSet<QString> told;  // keys of notices shown
    QString lastFailure;
    bool succeededSinceFailure = false;
};
