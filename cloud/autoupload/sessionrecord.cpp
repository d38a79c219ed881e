/*
 * Reads and writes the upload record of one batch as JSON objects under the keys below.
 * `writeSession` puts the context, the closed and ended flags, the batch, the session id and the
 * owner into session.json, and `saveSheet` writes one file per sheet. `create`, `peek` and `open`
 * build a record; `peek` reads the session file alone, while `open` also reads every other .json
 * file of the record folder and rejects the whole record at the first bad one. `adopt` and `raise`
 * change members first and restore them when the write fails, so memory never runs ahead of disk.
 * Owners are compared through a normalised spelling of the service address.
 */
#include "sessionrecord.h"

#include "uploadnames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QUrl>
#include <QUuid>

namespace {

// The session file has the sheets' suffix too, so `open` must skip it by name when it lists the
// sheet files.
const QString sessionFileName = QStringLiteral("session.json");
const QString sheetSuffix = QStringLiteral(".json");
const QLatin1String closedKey("closed");
const QLatin1String endedKey("ended");
const QLatin1String batchKey("batch");
const QLatin1String sessionIdKey("session");
const QLatin1String userKey("user");
const QLatin1String hostKey("host");
const QLatin1String archiveKey("archive");
const QLatin1String remoteNameKey("remoteName");
const QLatin1String objectKeyKey("objectKey");
const QLatin1String storedKey("stored");
const QLatin1String reportSentKey("reportSent");
const QLatin1String reportSentAtKey("reportSentAt");
const QLatin1String reportAnsweredKey("reportAnswered");
const QLatin1String reportedKey("reported");

QString located(const QString &path, const QString &why)
{
    return QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), why);
}

// QSaveFile replaces the target only on commit, so a failed open, write or commit leaves the old
// file whole; `error` is then written to and so must not be null.
bool writeJson(const QString &path, const QJsonObject &json, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(json).toJson(QJsonDocument::Indented)) < 0 || !file.commit()) {
        *error = located(path, file.errorString());
        return false;
    }
    return true;
}

// An unreadable file gives the open error; text that is no JSON gives the parser's message; valid
// JSON that is not an object, such as an array, gives "not a JSON object".
std::optional<QJsonObject> readJson(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = located(path, file.errorString());
        return std::nullopt;
    }
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parse);
    if (!document.isObject()) {
        *error = located(path, parse.error != QJsonParseError::NoError
                                   ? parse.errorString()
                                   : QStringLiteral("not a JSON object"));
        return std::nullopt;
    }
    return document.object();
}

// The exam service an address names, as one text for every spelling of it.
QString serviceOf(const QString &address)
{
    const QString trimmed = address.trimmed();
    QUrl url(trimmed.contains(QLatin1String("://")) ? trimmed
                                                    : QStringLiteral("http://") + trimmed);
    // An address with no host to parse is compared as its trimmed, lowercased text, so two owners
    // with no host at all name the same service.
    if (trimmed.isEmpty() || !url.isValid() || url.host().isEmpty()) {
        return trimmed.toLower();
    }
    const QString scheme = url.scheme().toLower();
    int port = url.port();
    if ((scheme == QLatin1String("http") && port == 80) ||
        (scheme == QLatin1String("https") && port == 443)) {
        port = -1;
    }
    QString path = url.path();
    // Every trailing slash goes: "/api//" becomes "/api", and "/" becomes empty.
    while (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return QStringLiteral("%1:%2%3").arg(url.host().toLower()).arg(port).arg(path);
}

}  // namespace

bool SessionRecord::Owner::sameService(const Owner &other) const
{
    // The user is compared only in operator==.
    return serviceOf(host) == serviceOf(other.host);
}

SessionRecord::SessionRecord(const BatchFolder &batch, const UploadContext &context)
    : batch_(batch), context_(context)
{}

std::optional<SessionRecord> SessionRecord::create(const BatchFolder &batch,
                                                   const UploadContext &context, const Owner &owner,
                                                   QString *error)
{
    // Its sheets could be neither filed nor reported, nor the record read back.
    if (!context.isComplete()) {
        *error = located(batch.path(), QStringLiteral("the exam, course or school is missing"));
        return std::nullopt;
    }
    SessionRecord record(batch, context);
    record.owner_ = owner;
    record.madeFor_ = batch.relativePath();
    // A fresh id for every created record; `madeFor_` is the batch's place below the scan root
    // now.
    record.sessionId_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!QDir().mkpath(batch.uploadRecordDir())) {
        *error = located(batch.uploadRecordDir(), QStringLiteral("cannot create the folder"));
        return std::nullopt;
    }
    if (!record.writeSession(error)) {
        return std::nullopt;
    }
    return record;
}

std::optional<SessionRecord> SessionRecord::peek(const BatchFolder &batch, QString *error)
{
    // Missing keys read as false or empty, so a record of an earlier version loads with closed and
    // ended unset and an unknown owner.
    SessionRecord record(batch, {});
    const std::optional<QJsonObject> session = readJson(record.sessionFile(), error);
    if (!session) {
        return std::nullopt;
    }
    record.context_ = UploadContext::fromJson(*session);
    record.closed_ = session->value(closedKey).toBool();
    record.ended_ = session->value(endedKey).toBool();
    record.madeFor_ = session->value(batchKey).toString();
    record.sessionId_ = session->value(sessionIdKey).toString();
    record.owner_ = {session->value(userKey).toString(), session->value(hostKey).toString()};
    // A closed record is history and is accepted even without a complete context.
    if (!record.closed_ && !record.context_.isComplete()) {
        *error =
            located(record.sessionFile(), QStringLiteral("the exam, course or school is missing"));
        return std::nullopt;
    }
    return record;
}

std::optional<SessionRecord> SessionRecord::open(const BatchFolder &batch, QString *error)
{
    std::optional<SessionRecord> record = peek(batch, error);
    // A login looks at every record of the scan root: history must cost it one file each.
    if (!record || record->closed_) {
        return record;
    }
    const QDir folder(batch.uploadRecordDir());
    // Sheet files are read in name order, and the first one that cannot be read or fails a check
    // leaves the whole record unopened.
    const QStringList sheetFiles =
        folder.entryList({QLatin1Char('*') + sheetSuffix}, QDir::Files, QDir::Name);
    for (const QString &fileName : sheetFiles) {
        if (fileName == sessionFileName) {
            continue;
        }
        const QString path = folder.filePath(fileName);
        const std::optional<QJsonObject> json = readJson(path, error);
        if (!json) {
            return std::nullopt;
        }
        Sheet sheet;
        sheet.archiveName = json->value(archiveKey).toString();
        sheet.remoteName = json->value(remoteNameKey).toString();
        sheet.objectKey = json->value(objectKeyKey).toString();
        sheet.stored = json->value(storedKey).toBool();
        sheet.reportSent = json->value(reportSentKey).toBool();
        sheet.reportSentAt =
            QDateTime::fromString(json->value(reportSentAtKey).toString(), Qt::ISODateWithMs);
        // A sent report whose time is missing or unparsable takes the file's last modification
        // time.
        if (sheet.reportSent && !sheet.reportSentAt.isValid()) {
            sheet.reportSentAt = QFileInfo(path).lastModified();
        }
        sheet.reportAnswered = json->value(reportAnsweredKey).toBool();
        sheet.reported = json->value(reportedKey).toBool();
        // The file name must be the archive name plus ".json": an archive "a.zip" must lie in
        // "a.zip.json", which also keeps one file per archive.
        if (sheet.archiveName.isEmpty() || sheet.archiveName + sheetSuffix != fileName) {
            *error = located(path, QStringLiteral("the sheet's archive is not the one named"));
            return std::nullopt;
        }
        // A key without its remote name (or the reverse) cannot be reported as it was stored;
        // one outside the session's exam, course and school would overwrite another's object.
        if (!sheet.reported && (!sheet.objectKey.isEmpty() || !sheet.remoteName.isEmpty())) {
            const UploadContext &context = record->context_;
            if (!UploadNames::fit(sheet.remoteName, sheet.objectKey, sheet.archiveName,
                                  context.examId, context.courseId, context.schoolId)) {
                *error = located(path, QStringLiteral("the object key \"%1\" is not this "
                                                      "session's key for the sheet")
                                           .arg(sheet.objectKey));
                return std::nullopt;
            }
        }
        record->sheets_.insert(sheet.archiveName, sheet);
    }
    return record;
}

bool SessionRecord::exists(const BatchFolder &batch)
{
    return QFileInfo::exists(batch.uploadRecordDir() + QLatin1Char('/') + sessionFileName);
}

bool SessionRecord::adopt(const Owner &owner, QString *error)
{
    const Owner ownerBefore = owner_;
    const QString madeForBefore = madeFor_;
    const QString sessionIdBefore = sessionId_;
    owner_ = owner;
    madeFor_ = batch_.relativePath();
    // An existing id is kept, so a moved batch or a copy of the record still names its session;
    // one is made only for records that have none.
    if (sessionId_.isEmpty()) {
        sessionId_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    if (writeSession(error)) {
        return true;
    }
    // The write failed: the record is left naming what it did before.
    owner_ = ownerBefore;
    madeFor_ = madeForBefore;
    sessionId_ = sessionIdBefore;
    return false;
}

bool SessionRecord::end(QString *error)
{
    return raise(ended_, error);
}

bool SessionRecord::close(QString *error)
{
    return raise(closed_, error);
}

bool SessionRecord::raise(bool &flag, QString *error)
{
    // The flag is set before the write because `writeSession` reads the members; it is unset again
    // when the write fails.
    flag = true;
    if (writeSession(error)) {
        return true;
    }
    flag = false;
    return false;
}

SessionRecord::Sheet SessionRecord::sheet(const QString &archiveName) const
{
    // A sheet not yet written comes back with its archive name only: no key, no remote name, every
    // flag false.
    Sheet fresh;
    fresh.archiveName = archiveName;
    return sheets_.value(archiveName, fresh);
}

bool SessionRecord::hasSheet(const QString &archiveName) const
{
    return sheets_.contains(archiveName);
}

QString SessionRecord::archiveStoredAs(const QString &objectKey) const
{
    for (const Sheet &sheet : sheets_) {
        if (sheet.stored && sheet.objectKey == objectKey) {
            return sheet.archiveName;
        }
    }
    return QString();
}

bool SessionRecord::save(const Sheet &sheet, QString *error)
{
    // Disk first: the sheet map changes only once its file is written.
    if (!saveSheet(batch_, sheet, error)) {
        return false;
    }
    sheets_.insert(sheet.archiveName, sheet);
    return true;
}

bool SessionRecord::saveSheet(const BatchFolder &batch, const Sheet &sheet, QString *error)
{
    QJsonObject json{{archiveKey, sheet.archiveName},   {remoteNameKey, sheet.remoteName},
                     {objectKeyKey, sheet.objectKey},   {storedKey, sheet.stored},
                     {reportSentKey, sheet.reportSent}, {reportedKey, sheet.reported}};
    // Both are written only when they are set, so a sheet without them reads back as a record of
    // an earlier version would; the time goes out in UTC with milliseconds, as `open` parses it.
    if (sheet.reportAnswered) {
        json.insert(reportAnsweredKey, true);
    }
    if (sheet.reportSentAt.isValid()) {
        json.insert(reportSentAtKey, sheet.reportSentAt.toUTC().toString(Qt::ISODateWithMs));
    }
    // Made here as well, because this is also called for a batch whose record folder may not exist
    // yet.
    if (!QDir().mkpath(batch.uploadRecordDir())) {
        *error = located(batch.uploadRecordDir(), QStringLiteral("cannot create the folder"));
        return false;
    }
    return writeJson(batch.uploadRecordDir() + QLatin1Char('/') + sheet.archiveName + sheetSuffix,
                     json, error);
}

QString SessionRecord::sessionFile() const
{
    return batch_.uploadRecordDir() + QLatin1Char('/') + sessionFileName;
}

bool SessionRecord::writeSession(QString *error) const
{
    QJsonObject json = context_.toJson();
    json.insert(closedKey, closed_);
    // `ended` is written only once it is set, while `closed` is always written.
    if (ended_) {
        json.insert(endedKey, true);
    }
    json.insert(batchKey, madeFor_);
    json.insert(sessionIdKey, sessionId_);
    json.insert(userKey, owner_.user);
    json.insert(hostKey, owner_.host);
    return writeJson(sessionFile(), json, error);
}
