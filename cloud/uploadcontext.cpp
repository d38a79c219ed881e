/*
 * Converts an upload target to and from a flat JSON object with one string member per field, and
 * tells whether it names all three ids and whether two targets share them. The names, status
 * record and page count are carried along but never compared.
 */
#include "uploadcontext.h"

namespace {

// toJson and fromJson both use these keys, so a context survives the round trip.
const QLatin1String examIdKey("examId");
const QLatin1String examNameKey("examName");
const QLatin1String courseIdKey("courseId");
const QLatin1String courseNameKey("courseName");
const QLatin1String schoolIdKey("schoolId");
const QLatin1String schoolNameKey("schoolName");
const QLatin1String casAcStatusIdKey("casAcStatusId");
const QLatin1String pageNumberKey("pageNumber");

}  // namespace

bool UploadContext::isComplete() const
{
    // Names may be empty here; only the ids are required.
    return !examId.isEmpty() && !courseId.isEmpty() && !schoolId.isEmpty();
}

bool UploadContext::sameTarget(const UploadContext &other) const
{
    // Contexts that differ only in names, status record or page count count as the same target.
    return examId == other.examId && courseId == other.courseId && schoolId == other.schoolId;
}

QJsonObject UploadContext::toJson() const
{
    return {{examIdKey, examId},
            {examNameKey, examName},
            {courseIdKey, courseId},
            {courseNameKey, courseName},
            {schoolIdKey, schoolId},
            {schoolNameKey, schoolName},
            {casAcStatusIdKey, casAcStatusId},
            {pageNumberKey, pageNumber}};
}

UploadContext UploadContext::fromJson(const QJsonObject &json)
{
    UploadContext context;
    // A missing or non-string member reads as an empty string, so partial JSON gives an incomplete
    // context rather than an error.
    context.examId = json.value(examIdKey).toString();
    context.examName = json.value(examNameKey).toString();
    context.courseId = json.value(courseIdKey).toString();
    context.courseName = json.value(courseNameKey).toString();
    context.schoolId = json.value(schoolIdKey).toString();
    context.schoolName = json.value(schoolNameKey).toString();
    context.casAcStatusId = json.value(casAcStatusIdKey).toString();
    context.pageNumber = json.value(pageNumberKey).toString();
    return context;
}
