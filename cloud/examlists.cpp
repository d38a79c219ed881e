/*
 * Converts the services' JSON lists into plain value structs. One generic reader maps each array
 * element through a converter for its type. pagesRefusal reads the reply to a course-pages save.
 */
#include "examlists.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>

namespace ExamLists {

namespace {

QString text(const QJsonObject &item, const char *key)
{
    return item.value(QLatin1String(key)).toString();
}

int count(const QJsonObject &item, const char *key)
{
    return item.value(QLatin1String(key)).toInt();
}

template <typename Item>
QVector<Item> read(const QJsonArray &list, Item (*item)(const QJsonObject &))
{
    QVector<Item> items;
    // Every element becomes exactly one item, so the result has list.size() entries in the list's
    // order.
    items.reserve(list.size());
    for (const QJsonValue &element : list) {
        items << item(element.toObject());
    }
    return items;
}

Exam exam(const QJsonObject &item)
{
    return {text(item, "id"), text(item, "examName"), text(item, "gradeName"),
            text(item, "examDate")};
}

Course course(const QJsonObject &item)
{
    return {text(item, "courseId"), text(item, "courseName"), count(item, "pageNumber"),
            text(item, "id")};
}

School school(const QJsonObject &item)
{
    return {text(item, "schoolId"),    text(item, "schoolName"),   count(item, "totalStudentCnt"),
            count(item, "totalAcCnt"), text(item, "acStatusName"), text(item, "id")};
}

Archive archive(const QJsonObject &item)
{
    return {text(item, "id"), text(item, "uploadFileName"), count(item, "answerCardCnt"),
            text(item, "fileProcessStatusName")};
}

}  // namespace

qint64 School::notUploaded() const
{
    // Subtracting in 64 bits keeps the difference exact for any two int counts, and the clamp then
    // applies: 30 students with 35 uploaded give 0, not -5.
    return std::max<qint64>(0, qint64(students) - uploaded);
}

QVector<Exam> exams(const QJsonArray &data)
{
    return read(data, exam);
}

QVector<Course> courses(const QJsonObject &data)
{
    return read(data.value(QLatin1String("examCourseList")).toArray(), course);
}

QVector<School> schools(const QJsonObject &data)
{
    return read(data.value(QLatin1String("examCasAcStatusList")).toArray(), school);
}

QVector<Archive> archives(const QJsonArray &data)
{
    return read(data, archive);
}

QString pagesRefusal(const QJsonObject &reply)
{
    const QString msg = text(reply, "msg");
    // A refusal needs all three: a non-empty message, one that is not the recognition warning, and
    // the fixed error code. Any other code, or none, counts as pages taken.
    const bool refused = !msg.isEmpty() && !msg.contains(QStringLiteral("为了防止识别出错")) &&
                         text(reply, "code") == QLatin1String("ktr10001");
    return refused ? msg : QString();
}

}  // namespace ExamLists
