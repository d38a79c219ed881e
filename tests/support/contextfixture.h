#pragma once

#include "uploadcontext.h"

// The choice the cloud-floor tests of the automatic upload file their sheets under: exam 期中联考
// (E1), course 物理 (C1) of two pages a sheet, school 第一中学 (S1).
inline UploadContext sampleContext()
{
    UploadContext context;
    context.examId = QStringLiteral("E1");
    context.examName = QStringLiteral("期中联考");
    context.courseId = QStringLiteral("C1");
    context.courseName = QStringLiteral("物理");
    context.schoolId = QStringLiteral("S1");
    context.schoolName = QStringLiteral("第一中学");
    context.casAcStatusId = QStringLiteral("cas-1");
    context.pageNumber = QStringLiteral("2");
    return context;
}
