/*
 * Builds the exam service's upload report and its paged upload-list request, and reads list pages
 * back: whether more pages follow, whether a remote name is listed, and which listed uploads
 * belong to a given archive. An upload whose stored key does not fit the expected pattern is kept
 * only if its name can be rebuilt, and then it gets the rebuilt key.
 */
#include "uploadreport.h"

#include "commonrequest.h"
#include "examlists.h"
#include "serviceendpoints.h"
#include "uploadnames.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <algorithm>

QJsonObject UploadReport::body(const UploadContext &context, const QString &remoteName,
                               const QString &objectKey)
{
    return {{QStringLiteral("examId"), context.examId},
            {QStringLiteral("courseId"), context.courseId},
            {QStringLiteral("pageNumber"), context.pageNumber},
            {QStringLiteral("schoolId"), context.schoolId},
            {QStringLiteral("uploadFileName"), remoteName},
            {QStringLiteral("uploadFilePath"), objectKey}};
}

QNetworkReply *UploadReport::receive(QNetworkAccessManager &network, const UploadContext &context,
                                     const QString &remoteName, const QString &objectKey)
{
    QJsonObject report = body(context, remoteName, objectKey);
    // body leaves casAcStatusId out; only the report that is posted carries it.
    report.insert(QStringLiteral("casAcStatusId"), context.casAcStatusId);
    return postCommonRequest(network, ServiceEndpoints::uploadReport.url(), report);
}

namespace {

// As many as a service lets a page hold: a service that pages with a smaller limit says so by
// its "total".
constexpr int listPageSize = 100;

}  // namespace

QNetworkReply *UploadReport::requestList(QNetworkAccessManager &network,
                                         const UploadContext &context, int page)
{
    // Every page is asked for with the fixed page size, together with the page number the caller
    // passes.
    return network.get(getCommonRequestHeader(ServiceEndpoints::uploadList.url(
        {{QStringLiteral("examId"), context.examId},
         {QStringLiteral("courseId"), context.courseId},
         {QStringLiteral("schoolId"), context.schoolId},
         {QStringLiteral("pageNo"), QString::number(page)},
         {QStringLiteral("pageSize"), QString::number(listPageSize)}})));
}

bool UploadReport::listGoesOn(const QJsonObject &answer, int listed)
{
    const QJsonValue total = answer.value(QLatin1String("total"));
    const QJsonArray page = answer.value(QLatin1String("data")).toArray();
    // Example: with a total of 250 and 200 listed, the listing goes on. A total that is not a
    // number, or an empty page, ends it even when fewer than the total have been listed.
    return total.isDouble() && !page.isEmpty() && listed < total.toDouble();
}

bool UploadReport::listHolds(const QJsonArray &uploads, const QString &remoteName)
{
    const QVector<ExamLists::Archive> archives = ExamLists::archives(uploads);
    return std::any_of(archives.cbegin(), archives.cend(), [&](const ExamLists::Archive &archive) {
        // Only an exact match of the listed file name counts.
        return archive.fileName == remoteName;
    });
}

QVector<UploadReport::Listed> UploadReport::uploadsNamed(const QJsonArray &uploads,
                                                         const UploadContext &context,
                                                         const QString &archiveName)
{
    constexpr int stampLength = 17;
    QVector<Listed> named;
    for (const QJsonValue &element : uploads) {
        const QJsonObject upload = element.toObject();
        const QString remoteName = upload.value(QLatin1String("uploadFileName")).toString();
        // Example: for "a.zip" the remote name must be 23 characters long, with "_" at index 17,
        // and end in "a.zip".
        if (remoteName.size() != stampLength + 1 + archiveName.size() ||
            remoteName.at(stampLength) != QLatin1Char('_') || !remoteName.endsWith(archiveName)) {
            continue;
        }
        // The first 17 characters must also parse as a date and time; otherwise the upload is
        // skipped.
        const QDateTime stamp = QDateTime::fromString(remoteName.left(stampLength),
                                                      QStringLiteral("yyyyMMddhhmmsszzz"));
        if (!stamp.isValid()) {
            continue;
        }
        QString objectKey = upload.value(QLatin1String("uploadFilePath")).toString();
        // A key that does not fit is rebuilt from the stamp. The upload is kept only when
        // UploadNames makes the very same remote name for that moment, and it is then given the
        // rebuilt key.
        if (!UploadNames::fit(remoteName, objectKey, archiveName, context.examId, context.courseId,
                              context.schoolId)) {
            const UploadNames names(archiveName, context.examId, context.courseId, context.schoolId,
                                    stamp);
            if (names.remoteName != remoteName) {
                continue;
            }
            objectKey = names.objectKey;
        }
        named.append({remoteName, objectKey});
    }
    return named;
}
