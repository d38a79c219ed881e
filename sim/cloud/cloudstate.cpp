/*
 * Keeps the exam service's state (users, exams with their courses and schools, login tokens,
 * issued STS credentials, upload records) behind one mutex that every public method takes, while
 * the *Locked helpers and findExam expect the caller to hold it already. load builds a fixture
 * into locals and swaps it in, dropping tokens, credentials and uploads. keepRecordsIn then
 * optionally reads uploads, the next upload id and course page counts from a JSON file and
 * remembers the path, so that saveRecordsLocked rewrites the whole file after each change.
 * keepRecordsIn must follow load, because it applies page counts to the courses load created, and
 * a later load clears the uploads it read.
 */
#include "cloudstate.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QtDebug>

#include <openssl/rand.h>

#include <algorithm>

namespace cloudsim {

namespace {

// Reads a member as a string whether the JSON stores it as a number or a string; numbers are
// truncated to an integer (42.0 gives "42", 3.7 gives "3"), and a missing member or any other type
// gives an empty string.
QString text(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isDouble()) {
        return QString::number(static_cast<qint64>(value.toDouble()));
    }
    return value.toString();
}

// savePageNumber refuses every other count as InvalidPages, including 0 and 3.
bool validPages(int pages)
{
    return pages == 1 || pages == 2 || pages == 4;
}

// The reader in keepRecordsIn and the writer in saveRecordsLocked share these names, so a written
// file reads back.
const QString uploadsMember = QStringLiteral("uploads");
const QString nextUploadIdMember = QStringLiteral("nextUploadId");
const QString pageNumbersMember = QStringLiteral("pageNumbers");

}  // namespace

// Everything is parsed into locals first, so a failure (bad JSON, or an exam naming a school
// missing from "schools") leaves the previous state untouched. A missing "users", "exams" or
// "schools" array simply gives an empty list.
bool CloudState::load(const QByteArray &fixture, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(fixture, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        *error = QStringLiteral("fixture is not a JSON object: %1").arg(parseError.errorString());
        return false;
    }
    const QJsonObject root = document.object();

    QList<User> users;
    for (const QJsonValue &value : root.value(QStringLiteral("users")).toArray()) {
        const QJsonObject object = value.toObject();
        // The stored MD5 is lowercased here and the given one in login, so the hex comparison
        // ignores case.
        users.append({text(object, "userName"), text(object, "passwordMd5").toLower(),
                      text(object, "id"), text(object, "fullName"), text(object, "roleTypeName")});
    }

    // A schoolId listed twice keeps the name of its last entry, because insert replaces.
    QHash<QString, QString> schoolNames;
    for (const QJsonValue &value : root.value(QStringLiteral("schools")).toArray()) {
        const QJsonObject object = value.toObject();
        schoolNames.insert(text(object, "schoolId"), text(object, "schoolName"));
    }

    QList<Exam> exams;
    for (const QJsonValue &value : root.value(QStringLiteral("exams")).toArray()) {
        const QJsonObject object = value.toObject();
        Exam exam{text(object, "id"),
                  text(object, "examName"),
                  text(object, "gradeName"),
                  text(object, "examDate"),
                  {},
                  {}};
        for (const QJsonValue &course : object.value(QStringLiteral("courses")).toArray()) {
            const QJsonObject c = course.toObject();
            // A course without "pageNumber" gets 0, which savePageNumber treats as never set.
            exam.courses.append({text(c, "id"), text(c, "courseId"), text(c, "courseName"),
                                 c.value(QStringLiteral("pageNumber")).toInt()});
        }
        for (const QJsonValue &school : object.value(QStringLiteral("schools")).toArray()) {
            const QJsonObject s = school.toObject();
            const QString schoolId = text(s, "schoolId");
            // Any exam naming an unknown school fails the whole fixture, not just that exam.
            if (!schoolNames.contains(schoolId)) {
                *error = QStringLiteral("exam %1 names unknown school %2").arg(exam.id, schoolId);
                return false;
            }
            exam.schools.append({schoolId, schoolNames.value(schoolId),
                                 s.value(QStringLiteral("totalStudentCnt")).toInt(),
                                 s.value(QStringLiteral("totalAcCnt")).toInt()});
        }
        exams.append(exam);
    }

    // The lock is held only for the swap; nextUploadId_ is not reset, so ids keep counting across
    // loads.
    std::lock_guard<std::mutex> lock(mutex_);
    users_ = users;
    exams_ = exams;
    scanClientConfig_ = root.value(QStringLiteral("scanClientConfig")).toObject();
    tokens_.clear();
    credentials_.clear();
    uploads_.clear();
    return true;
}

// With an existing file, everything is validated before anything changes: any unreadable,
// malformed or damaged part returns false with a message and the state stays as it was. Without a
// file, nothing is read, but the path is still kept, so the first change creates the file.
bool CloudState::keepRecordsIn(const QString &path, QString *error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    QFile file(path);
    if (file.exists()) {
        const auto unreadable = [&](const QString &why) {
            *error = QStringLiteral(
                         "the exam service's records in %1 cannot be read (%2); remove "
                         "the file to start without them")
                         .arg(path, why);
            return false;
        };
        if (!file.open(QIODevice::ReadOnly)) {
            return unreadable(file.errorString());
        }
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
            return unreadable(parseError.error != QJsonParseError::NoError
                                  ? parseError.errorString()
                                  : QStringLiteral("not a JSON object"));
        }
        const QJsonObject root = document.object();
        const QJsonValue uploads = root.value(uploadsMember);
        const QJsonValue pageNumbers = root.value(pageNumbersMember);
        if (!uploads.isArray() || !pageNumbers.isArray() ||
            !root.value(nextUploadIdMember).isDouble()) {
            return unreadable(QStringLiteral("not the records this cloud writes"));
        }
        QList<UploadRecord> records;
        for (const QJsonValue &value : uploads.toArray()) {
            const auto record = UploadRecord::fromStored(value.toObject());
            if (!record) {
                // The count is 1-based, so the first damaged entry is reported as upload 1.
                return unreadable(QStringLiteral("upload %1 is damaged").arg(records.size() + 1));
            }
            records.append(*record);
        }
        // Page counts are collected as pointers and applied only after every entry has passed, so
        // a damaged later entry leaves all courses unchanged. The pointers stay valid because
        // exams_ is not touched in between.
        QList<QPair<Course *, int>> pages;
        for (const QJsonValue &value : pageNumbers.toArray()) {
            const QJsonObject set = value.toObject();
            const QJsonValue number = set.value(QLatin1String("pageNumber"));
            if (!number.isDouble()) {
                return unreadable(QStringLiteral("a page count is damaged"));
            }
            // A course the fixture no longer has keeps nothing.
            if (Exam *exam = findExam(text(set, "examId"))) {
                for (Course &course : exam->courses) {
                    if (course.id == text(set, "id")) {
                        pages.append({&course, number.toInt()});
                    }
                }
            }
        }
        uploads_ = records;
        for (const auto &page : qAsConst(pages)) {
            page.first->pageNumber = page.second;
        }
        // A stored id below 1 is raised, so the next upload becomes "rec-1" at the least.
        nextUploadId_ = std::max(1, root.value(nextUploadIdMember).toInt());
    }
    recordsPath_ = path;
    return true;
}

// The caller holds the mutex, and nothing happens when no records path is set. Each call writes
// the whole state: every upload, the next id, and every course of every exam, including unset
// counts of 0. QSaveFile commits only a complete write, so on failure the old file stays, the
// in-memory change stands and only a warning is logged.
void CloudState::saveRecordsLocked() const
{
    if (recordsPath_.isEmpty()) {
        return;
    }
    QJsonArray uploads;
    for (const UploadRecord &record : uploads_) {
        uploads.append(record.toStored());
    }
    QJsonArray pageNumbers;
    for (const Exam &exam : exams_) {
        for (const Course &course : exam.courses) {
            pageNumbers.append(QJsonObject{{QStringLiteral("examId"), exam.id},
                                           {QStringLiteral("id"), course.id},
                                           {QStringLiteral("pageNumber"), course.pageNumber}});
        }
    }
    const QJsonObject root{{uploadsMember, uploads},
                           {nextUploadIdMember, nextUploadId_},
                           {pageNumbersMember, pageNumbers}};
    QSaveFile file(recordsPath_);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(root).toJson()) < 0 ||
        !file.commit()) {
        qWarning().noquote() << QStringLiteral("cloudsim: cannot write %1: %2")
                                    .arg(recordsPath_, file.errorString());
    }
}

// Each successful login mints a fresh token of 32 hex characters (16 random bytes), and tokens
// issued earlier stay valid. A wrong user name or password gives an empty string.
QString CloudState::login(const QString &userName, const QString &passwordMd5)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const User &user : qAsConst(users_)) {
        if (user.userName == userName && user.passwordMd5 == passwordMd5.toLower()) {
            const QString token = randomText(16);
            tokens_.insert(token, user.userName);
            return token;
        }
    }
    return {};
}

// Same as login but without a password check; an empty string means the user is unknown.
QString CloudState::mintToken(const QString &userName)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const User &user : qAsConst(users_)) {
        if (user.userName == userName) {
            const QString token = randomText(16);
            tokens_.insert(token, user.userName);
            return token;
        }
    }
    return {};
}

// An empty token is refused even if one were stored. The token maps to a user name, which is
// resolved against users_ at each call, and a copy of the user is returned.
std::optional<CloudState::User> CloudState::userForToken(const QString &token) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = tokens_.constFind(token);
    if (token.isEmpty() || found == tokens_.constEnd()) {
        return std::nullopt;
    }
    for (const User &user : users_) {
        if (user.userName == found.value()) {
            return user;
        }
    }
    return std::nullopt;
}

// The cloud's clock: machine UTC shifted by the offset, which may be negative.
QDateTime CloudState::now() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return QDateTime::currentDateTimeUtc().addSecs(clockOffset_.count());
}

void CloudState::setClockOffset(std::chrono::seconds offset)
{
    std::lock_guard<std::mutex> lock(mutex_);
    clockOffset_ = offset;
}

// Issues an access key "STS." plus 24 alphanumerics, a 40-character secret and a security token of
// "CAIS" plus 96 uppercase hex characters. Expiration is on the cloud's clock: with an offset of
// 60 s and a one-hour lifetime it is now plus 1 h 1 min. Credentials are kept by access key id and
// removed only by load.
StsCredentials CloudState::issueCredentials()
{
    std::lock_guard<std::mutex> lock(mutex_);
    StsCredentials issued;
    issued.accessKeyId = QStringLiteral("STS.") + randomAlphanumeric(24);
    issued.accessKeySecret = randomAlphanumeric(40);
    issued.securityToken = QStringLiteral("CAIS") + randomText(48).toUpper();
    issued.expiration = QDateTime::currentDateTimeUtc()
                            .addSecs(clockOffset_.count())
                            .addMSecs(stsLifetime_.count());
    credentials_.insert(issued.accessKeyId, issued);
    return issued;
}

// Expired credentials are still returned here; comparing expiration with now() is left to the
// caller.
std::optional<StsCredentials> CloudState::credentials(const QString &accessKeyId) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = credentials_.constFind(accessKeyId);
    if (found == credentials_.constEnd()) {
        return std::nullopt;
    }
    return found.value();
}

void CloudState::setPromisedUploadListOnly(bool only)
{
    std::lock_guard<std::mutex> lock(mutex_);
    promisedUploadListOnly_ = only;
}

bool CloudState::promisedUploadListOnly() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return promisedUploadListOnly_;
}

// A limit below 1 is stored as 1, so a page always holds at least one upload.
void CloudState::setUploadListPageLimit(int limit)
{
    std::lock_guard<std::mutex> lock(mutex_);
    uploadListPageLimit_ = std::max(1, limit);
}

int CloudState::uploadListPageLimit() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return uploadListPageLimit_;
}

void CloudState::setStsLifetime(std::chrono::milliseconds lifetime)
{
    std::lock_guard<std::mutex> lock(mutex_);
    stsLifetime_ = lifetime;
}

QJsonObject CloudState::scanClientConfig() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return scanClientConfig_;
}

QList<CloudState::Exam> CloudState::exams() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return exams_;
}

std::optional<CloudState::Exam> CloudState::exam(const QString &examId) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Exam &exam : exams_) {
        if (exam.id == examId) {
            return exam;
        }
    }
    return std::nullopt;
}

int CloudState::uploadedCount(const QString &examId, const QString &courseId,
                              const QString &schoolId) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return uploadedCountLocked(examId, courseId, schoolId);
}

// For example exam "e1", course "c2", school "s3" give "cas-e1-c2-s3"; static and lock-free.
QString CloudState::statusRecordId(const QString &examId, const QString &courseId,
                                   const QString &schoolId)
{
    return QStringLiteral("cas-%1-%2-%3").arg(examId, courseId, schoolId);
}

// Three outcomes: no uploads gives the first name; fewer uploaded than students (30 of 40) gives
// the second; otherwise (40 of 40, or any number with 0 students) the third.
QString CloudState::statusName(int uploaded, int students)
{
    if (uploaded <= 0) {
        return QStringLiteral("未上传");
    }
    return uploaded < students ? QStringLiteral("上传中") : QStringLiteral("已完成");
}

// -1 when the exam or course record id is unknown; 0 for a course whose count was never set.
int CloudState::pageNumber(const QString &examId, const QString &courseRecordId) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Exam &exam : exams_) {
        if (exam.id != examId) {
            continue;
        }
        for (const Course &course : exam.courses) {
            if (course.id == courseRecordId) {
                return course.pageNumber;
            }
        }
    }
    return -1;
}

// Checks run in this order: unknown exam or course, then an invalid count, then an unchanged
// count. An unchanged count is Saved even when uploads exist. Next comes Locked, when any upload
// names this course's courseId (not its record id). Otherwise the count is stored and persisted.
// For example, a course at 0 saved with 2 gives Saved, and then 4 gives Changed; after an upload,
// 1 gives Locked but 4 still gives Saved.
CloudState::PageSave CloudState::savePageNumber(const QString &examId,
                                                const QString &courseRecordId, int pages)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Exam *exam = findExam(examId);
    if (!exam) {
        return PageSave::UnknownCourse;
    }
    for (Course &course : exam->courses) {
        if (course.id != courseRecordId) {
            continue;
        }
        if (!validPages(pages)) {
            return PageSave::InvalidPages;
        }
        if (course.pageNumber == pages) {
            return PageSave::Saved;
        }
        const bool recorded = std::any_of(uploads_.cbegin(), uploads_.cend(), [&](const auto &u) {
            return u.examId == examId && u.courseId == course.courseId;
        });
        if (recorded) {
            return PageSave::Locked;
        }
        const bool wasSet = course.pageNumber > 0;
        course.pageNumber = pages;
        saveRecordsLocked();
        return wasSet ? PageSave::Changed : PageSave::Saved;
    }
    return PageSave::UnknownCourse;
}

// The exam must exist, and the course (matched by courseId) and school must belong to it;
// otherwise nullopt, and no id is used up. The returned copy carries the assigned "rec-N" id, the
// creation time on the machine's local clock and the initial processing status.
std::optional<UploadRecord> CloudState::recordUpload(UploadRecord record)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const Exam *exam = findExam(record.examId);
    if (!exam) {
        return std::nullopt;
    }
    const bool courseKnown =
        std::any_of(exam->courses.cbegin(), exam->courses.cend(),
                    [&](const auto &c) { return c.courseId == record.courseId; });
    const bool schoolKnown =
        std::any_of(exam->schools.cbegin(), exam->schools.cend(),
                    [&](const auto &s) { return s.schoolId == record.schoolId; });
    if (!courseKnown || !schoolKnown) {
        return std::nullopt;
    }
    record.id = QStringLiteral("rec-%1").arg(nextUploadId_++);
    record.created = QDateTime::currentDateTime();
    record.fileProcessStatusName = QStringLiteral("待识别");
    uploads_.append(record);
    saveRecordsLocked();
    return record;
}

// All four ids must match; only the first match is removed and persisted. False when none matches,
// and the file is then not rewritten.
bool CloudState::deleteUpload(const QString &examId, const QString &courseId,
                              const QString &schoolId, const QString &id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < uploads_.size(); ++i) {
        const UploadRecord &record = uploads_.at(i);
        if (record.id == id && record.examId == examId && record.courseId == courseId &&
            record.schoolId == schoolId) {
            uploads_.removeAt(i);
            saveRecordsLocked();
            return true;
        }
    }
    return false;
}

QList<UploadRecord> CloudState::uploads() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return uploads_;
}

// Keeps the stored order, which is the order uploads were recorded, oldest first.
QList<UploadRecord> CloudState::uploads(const QString &examId, const QString &courseId,
                                        const QString &schoolId) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    QList<UploadRecord> found;
    for (const UploadRecord &record : uploads_) {
        if (record.examId == examId && record.courseId == courseId && record.schoolId == schoolId) {
            found.append(record);
        }
    }
    return found;
}

// Hex encoding doubles the length: 16 bytes give 32 characters.
QString CloudState::randomText(int bytes)
{
    QByteArray random(bytes, Qt::Uninitialized);
    RAND_bytes(reinterpret_cast<unsigned char *>(random.data()), bytes);
    return QString::fromLatin1(random.toHex());
}

// Each random byte picks one of the 62 letters and digits by remainder, so the result has exactly
// `length` characters.
QString CloudState::randomAlphanumeric(int length)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray random(length, Qt::Uninitialized);
    RAND_bytes(reinterpret_cast<unsigned char *>(random.data()), length);
    QString result;
    for (const char byte : qAsConst(random)) {
        result += QLatin1Char(alphabet[static_cast<unsigned char>(byte) % 62]);
    }
    return result;
}

// The caller holds the mutex. The sum is the school's fixture count for the exam, taken whatever
// the course, plus the answer cards of this course's uploads from that school. For example, a
// fixture count of 5 and uploads of 10 and 3 give 18.
int CloudState::uploadedCountLocked(const QString &examId, const QString &courseId,
                                    const QString &schoolId) const
{
    int count = 0;
    for (const Exam &exam : exams_) {
        if (exam.id != examId) {
            continue;
        }
        for (const SchoolEntry &school : exam.schools) {
            if (school.schoolId == schoolId) {
                count += school.initialAcCnt;
            }
        }
    }
    for (const UploadRecord &record : uploads_) {
        if (record.examId == examId && record.courseId == courseId && record.schoolId == schoolId) {
            count += record.answerCardCnt;
        }
    }
    return count;
}

// Returns the first exam with that id, as a pointer into exams_. The caller must hold the mutex,
// and the pointer is valid only until exams_ is replaced by load.
CloudState::Exam *CloudState::findExam(const QString &examId)
{
    for (Exam &exam : exams_) {
        if (exam.id == examId) {
            return &exam;
        }
    }
    return nullptr;
}

}  // namespace cloudsim
