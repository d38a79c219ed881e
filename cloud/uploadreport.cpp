#include "uploadreport.h"

#include "commonrequest.h"
#include "examlists.h"
#include "serviceendpoints.h"

#include <QJsonArray>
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
    report.insert(QStringLiteral("casAcStatusId"), context.casAcStatusId);
    return postCommonRequest(network, ServiceEndpoints::uploadReport.url(), report);
}

QNetworkReply *UploadReport::requestList(QNetworkAccessManager &network,
                                         const UploadContext &context)
{
    return network.get(getCommonRequestHeader(
        ServiceEndpoints::uploadList.url({{QStringLiteral("examId"), context.examId},
                                          {QStringLiteral("courseId"), context.courseId},
                                          {QStringLiteral("schoolId"), context.schoolId}})));
}

bool UploadReport::listHolds(const QJsonArray &uploads, const QString &remoteName)
{
    const QVector<ExamLists::Archive> archives = ExamLists::archives(uploads);
    return std::any_of(archives.cbegin(), archives.cend(), [&](const ExamLists::Archive &archive) {
        return archive.fileName == remoteName;
    });
}
