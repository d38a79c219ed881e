// How the services' lists are read from their replies, for the shapes of a reply that the
// windows' tests do not send: members missing, of another type, or numbers that are no whole
// numbers.

#include "examlists.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

QJsonArray array(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).array();
}

QJsonObject object(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

QStringList fields(const ExamLists::Exam &exam)
{
    return {exam.id, exam.name, exam.grade, exam.date};
}

QStringList fields(const ExamLists::Course &course)
{
    return {course.id, course.name, QString::number(course.pages), course.recordId};
}

QStringList fields(const ExamLists::School &school)
{
    return {school.id,
            school.name,
            QString::number(school.students),
            QString::number(school.uploaded),
            QString::number(school.notUploaded()),
            school.status,
            school.statusRecordId};
}

QStringList fields(const ExamLists::Archive &archive)
{
    return {archive.id, archive.fileName, QString::number(archive.sheets), archive.status};
}

template <typename Item>
QList<QStringList> fields(const QVector<Item> &items)
{
    QList<QStringList> all;
    for (const Item &item : items) {
        all << fields(item);
    }
    return all;
}

}  // namespace

class TestExamLists : public QObject
{
    Q_OBJECT

private slots:
    void exams_data();
    void exams();
    void courses_data();
    void courses();
    void schools_data();
    void schools();
    void archives_data();
    void archives();
    void pagesRefusal_data();
    void pagesRefusal();
};

void TestExamLists::exams_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QList<QStringList>>("exams");  // id, name, grade, date

    QTest::newRow("whole")
        << QByteArray(
               R"([{"id":"E1","examName":"期中联考","gradeName":"高二","examDate":"2024-11-12"}])")
        << QList<QStringList>{{"E1", "期中联考", "高二", "2024-11-12"}};
    // The item keeps its place: the names in the choice box stand for the rows by their index.
    QTest::newRow("element not an object")
        << QByteArray(R"(["期中联考",{"id":"E2","examName":"月考"}])")
        << QList<QStringList>{{"", "", "", ""}, {"E2", "月考", "", ""}};
    QTest::newRow("id a number") << QByteArray(R"([{"id":1721908462151041025,"examName":"甲"}])")
                                 << QList<QStringList>{{"", "甲", "", ""}};
    QTest::newRow("members null") << QByteArray(R"([{"id":null,"examName":null}])")
                                  << QList<QStringList>{{"", "", "", ""}};
}

void TestExamLists::exams()
{
    QFETCH(QByteArray, data);
    QFETCH(QList<QStringList>, exams);
    QCOMPARE(fields(ExamLists::exams(array(data))), exams);
}

void TestExamLists::courses_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QList<QStringList>>("courses");  // id, name, pages, record id

    const auto course = [](const QByteArray &pages) {
        return R"({"examCourseList":[{"courseId":"C1","courseName":"物理","pageNumber":)" + pages +
               R"(,"id":"R1"}]})";
    };
    QTest::newRow("pages a number") << course("2") << QList<QStringList>{{"C1", "物理", "2", "R1"}};
    QTest::newRow("pages written with a fraction")
        << course("4.0") << QList<QStringList>{{"C1", "物理", "4", "R1"}};
    QTest::newRow("pages a fraction")
        << course("1.5") << QList<QStringList>{{"C1", "物理", "0", "R1"}};
    QTest::newRow("pages a text") << course(R"("2")")
                                  << QList<QStringList>{{"C1", "物理", "0", "R1"}};
    QTest::newRow("pages null") << course("null") << QList<QStringList>{{"C1", "物理", "0", "R1"}};
    QTest::newRow("pages beyond an int")
        << course("4294967298") << QList<QStringList>{{"C1", "物理", "0", "R1"}};
    QTest::newRow("list missing") << QByteArray(R"({"examCasAcStatusList":[]})")
                                  << QList<QStringList>();
    QTest::newRow("list an object")
        << QByteArray(R"({"examCourseList":{"courseId":"C1","courseName":"物理"}})")
        << QList<QStringList>();
}

void TestExamLists::courses()
{
    QFETCH(QByteArray, data);
    QFETCH(QList<QStringList>, courses);
    QCOMPARE(fields(ExamLists::courses(object(data))), courses);
}

void TestExamLists::schools_data()
{
    QTest::addColumn<QByteArray>("data");
    // id, name, students, uploaded, not uploaded, status, status record id
    QTest::addColumn<QList<QStringList>>("schools");

    const auto school = [](const QByteArray &students, const QByteArray &uploaded) {
        return R"({"examCasAcStatusList":[{"schoolId":"S1","schoolName":"第一中学",)"
               R"("totalStudentCnt":)" +
               students + R"(,"totalAcCnt":)" + uploaded +
               R"(,"acStatusName":"上传中","id":"cas-1"}]})";
    };
    QTest::newRow("counts") << school("30", "12")
                            << QList<QStringList>{
                                   {"S1", "第一中学", "30", "12", "18", "上传中", "cas-1"}};
    QTest::newRow("counts as texts")
        << school(R"("30")", R"("12")")
        << QList<QStringList>{{"S1", "第一中学", "0", "0", "0", "上传中", "cas-1"}};
    QTest::newRow("counts missing") << QByteArray(R"({"examCasAcStatusList":[{"schoolId":"S1"}]})")
                                    << QList<QStringList>{{"S1", "", "0", "0", "0", "", ""}};
    QTest::newRow("counts at the ends of an int")
        << school("2147483647", "-2147483648")
        << QList<QStringList>{
               {"S1", "第一中学", "2147483647", "-2147483648", "4294967295", "上传中", "cas-1"}};
    QTest::newRow("list a text") << QByteArray(R"({"examCasAcStatusList":"S1"})")
                                 << QList<QStringList>();
}

void TestExamLists::schools()
{
    QFETCH(QByteArray, data);
    QFETCH(QList<QStringList>, schools);
    QCOMPARE(fields(ExamLists::schools(object(data))), schools);
}

void TestExamLists::archives_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QList<QStringList>>("archives");  // id, file name, sheets, status

    QTest::newRow("whole") << QByteArray(
                                  R"([{"id":"A1","uploadFileName":"a.ZIP","answerCardCnt":40,)"
                                  R"("fileProcessStatusName":"待识别"}])")
                           << QList<QStringList>{{"A1", "a.ZIP", "40", "待识别"}};
    QTest::newRow("sheets a text")
        << QByteArray(R"([{"id":"A1","uploadFileName":"a.ZIP","answerCardCnt":"40"}])")
        << QList<QStringList>{{"A1", "a.ZIP", "0", ""}};
}

void TestExamLists::archives()
{
    QFETCH(QByteArray, data);
    QFETCH(QList<QStringList>, archives);
    QCOMPARE(fields(ExamLists::archives(array(data))), archives);
}

void TestExamLists::pagesRefusal_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("refused") << QByteArray(R"({"code":"ktr10001","msg":"不能修改","data":null})")
                             << "不能修改";
    QTest::newRow("message not a text")
        << QByteArray(R"({"code":"ktr10001","msg":10001,"data":null})") << "";
    QTest::newRow("code not a text")
        << QByteArray(R"({"code":10001,"msg":"不能修改","data":null})") << "";
    QTest::newRow("code in another case")
        << QByteArray(R"({"code":"KTR10001","msg":"不能修改","data":null})") << "";
}

void TestExamLists::pagesRefusal()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, refusal);
    QCOMPARE(ExamLists::pagesRefusal(object(reply)), refusal);
}

QTEST_GUILESS_MAIN(TestExamLists)
#include "tst_examlists.moc"
