/*
 * Drives the scan window against a simulated cloud service and checks how its exam, course and
 * school choice follows login, combo-box choices and service replies. Each test gets a fresh Suite
 * fixture. Most tests open the window, log in and wait for the exam combo to hold the placeholder
 * plus four exams before choosing. Replies are shaped by setting a fault on a path of the
 * simulator. The simulator's journal records each request, so its method, query, headers and body
 * can be checked. compareTablesWithSelection ties the hidden table widgets to the ExamSelection's
 * lists and current rows, and tests call it after each change.
 */
#include "config.h"
#include "examfixture.h"
#include "examselection.h"
#include "globals.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

using namespace ExamFixture;

namespace {

// Collects the text of every column of one row. A cell with no item gives an empty string, so the
// list always has columnCount entries and its positions line up with those of fields().
QStringList rowTexts(const QTableWidget *table, int row)
{
    QStringList texts;
    for (int column = 0; column < table->columnCount(); ++column) {
        const QTableWidgetItem *item = table->item(row, column);
        texts << (item ? item->text() : QString());
    }
    return texts;
}

// An item of the selection's lists, field by field in the order of the window's hidden tables.
QStringList fields(const ExamSelection::Exam &exam)
{
    return {exam.name, exam.grade, exam.date, exam.id};
}

// The page count becomes decimal text, so a course with 0 pages compares as "0", not as an empty
// cell.
QStringList fields(const ExamSelection::Course &course)
{
    return {course.name, course.id, QString::number(course.pages), course.recordId};
}

// Both counts become decimal text; the status record id comes last, giving the six columns
// compared for the school table.
QStringList fields(const ExamSelection::School &school)
{
    return {school.name,
            QString::number(school.students),
            QString::number(school.uploaded),
            school.status,
            school.id,
            school.statusRecordId};
}

// Applies the matching fields overload to each item in list order, so entry i is compared with row
// i of a table.
template <typename Item>
QList<QStringList> fields(const QVector<Item> &items)
{
    QList<QStringList> all;
    for (const Item &item : items) {
        all << fields(item);
    }
    return all;
}

// The rows a hidden table shows, as far as they hold anything.
QList<QStringList> shownRows(const QTableWidget *table)
{
    QList<QStringList> rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QStringList texts = rowTexts(table, row);
        // Joining with an empty separator is empty only when every cell is empty. Blank padding
        // rows, such as the exam table's spare rows up to twenty, are therefore dropped and only
        // real entries are compared.
        if (!texts.join(QString()).isEmpty()) {
            rows << texts;
        }
    }
    return rows;
}

// The user service's list of the exams of these ids, each named "考试" and its id.
QByteArray examList(const QStringList &ids)
{
    // Only the id and the name vary, and the name is "考试" followed by the id, so X1 is listed as
    // "考试X1". A known id such as E2 can then be placed among made-up ones.
    QJsonArray exams;
    for (const QString &id : ids) {
        exams.append(QJsonObject{{"id", id},
                                 {"examName", QStringLiteral("考试") + id},
                                 {"gradeName", "高一"},
                                 {"examDate", "2024-09-01"}});
    }
    // The success code sends the reply down the list parser's success path.
    return QJsonDocument(QJsonObject{{"code", "success"}, {"data", exams}}).toJson();
}

}  // namespace

// The exam, course and school lists, as the services give them, and the boxes and hidden tables
// that show them and choose in them.
class TestExamSelection : public QObject, protected Suite
{
    Q_OBJECT

private slots:
    // Qt Test calls init before and cleanup after each test function and each data row, so every
    // row starts from a fresh fixture.
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // Scan-client settings, asked for while the window is built.
    void settingsAskedBeforeLogin();
    void settingsReplies_data();
    void settingsReplies();

    // Exam, course and school lists.
    void loginFillsTheExamList();
    void choosingAnExamFillsCoursesAndSchools();
    void choosingACourseRefillsOnlyTheSchools();
    void choosingThePlaceholderDropsTheSelection();
    void aReplyForTheDroppedExamFillsNoBox();
    void aListAfterThePlaceholderChoosesNoExam_data();
    void aListAfterThePlaceholderChoosesNoExam();
    void everyListedExamCanBeChosen();
    void aLaterExamListReplacesTheEarlier();
    void hiddenTablesMirrorTheSelection();
    void replyRouting_data();
    void replyRouting();

private:
    // The hidden tables show the selection's lists and choice, and nothing else.
    void compareTablesWithSelection();
};

// Checks each hidden table row by row against the selection's list, then its row count, then its
// current row against the selection's row. Only the exam table keeps at least twenty rows: 4 exams
// give 20 rows, 25 exams give 25.
void TestExamSelection::compareTablesWithSelection()
{
    const ExamSelection *chosen = selection();
    auto *exams = child<QTableWidget>("tableWidgetExams");
    QList<QStringList> examRows = fields(chosen->exams());
    for (QStringList &row : examRows) {
        row << QString();  // a school's id, never given
    }
    QCOMPARE(shownRows(exams), examRows);
    QCOMPARE(exams->rowCount(), qMax(20, examRows.size()));
    QCOMPARE(exams->currentRow(), chosen->examRow());
    auto *courses = child<QTableWidget>("tableWidgetCourse");
    QCOMPARE(shownRows(courses), fields(chosen->courses()));
    QCOMPARE(courses->rowCount(), chosen->courses().size());
    QCOMPARE(courses->currentRow(), chosen->courseRow());
    auto *schools = child<QTableWidget>("tableWidgetSchool");
    QCOMPARE(shownRows(schools), fields(chosen->schools()));
    QCOMPARE(schools->rowCount(), chosen->schools().size());
    QCOMPARE(schools->currentRow(), chosen->schoolRow());
}

void TestExamSelection::settingsAskedBeforeLogin()
{
    // Opening the window alone sends the settings request. The simulator's default reply sets the
    // resolution in the config to 300.
    openWindow();
    QTRY_COMPARE(readConfig("CONFIG", "GDPI"), QStringLiteral("300"));
    const QList<JournalEntry> asked = sim->journal(settingsPath);
    // Exactly one GET, carrying the two fixed ids in its query.
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().method, QStringLiteral("GET"));
    QCOMPARE(asked.first().query, (Query{{"applicationId", "ktr"}, {"appId", "QVLX"}}));
    // No token yet: "bearer " alone, its blank trimmed on the way as HTTP trims header values.
    QCOMPARE(asked.first().header("authorization"), QByteArray("bearer"));
    // With the default reply, the automatic-upload box is shown and enabled, and no dialog or
    // message box is raised.
    QVERIFY(!child<QCheckBox>("checkBoxUpload")->isHidden());
    QVERIFY(child<QCheckBox>("checkBoxUpload")->isEnabled());
    QVERIFY(watcher->seen.isEmpty());
}

// Each row gives the status and body of the settings reply, the GDPI value expected in the config
// afterwards, whether the automatic-upload box is offered, and the boxes raised, as title|text.
void TestExamSelection::settingsReplies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("dpi");
    QTest::addColumn<bool>("automaticOffered");
    QTest::addColumn<QStringList>("boxes");

    // The flag N hides and disables the automatic-upload box, and the resolution given as text is
    // stored.
    QTest::newRow("automatic upload switched off")
        << 200
        << QByteArray(
               R"({"code":"success","data":{"defaultDpi":"600","enableAutoUploadFlag":"N"}})")
        << "600" << false << QStringList();
    // A code other than success is treated like a malformed reply: GDPI becomes 0, the check box
    // stays offered and no box is raised.
    QTest::newRow("refused by the service")
        << 200
        << QByteArray(R"({"code":"ktr500","data":{"defaultDpi":"600","enableAutoUploadFlag":"N"}})")
        << "0" << true << QStringList();
    // A numeric defaultDpi is not taken, so the outcome is the same as a refusal.
    QTest::newRow("resolution not a text")
        << 200 << QByteArray(R"({"code":"success","data":{"defaultDpi":600}})") << "0" << true
        << QStringList();
    // Only the failed request shows the service's msg in an error box.
    QTest::newRow("request failed")
        << 500 << QByteArray(R"({"code":"500","msg":"服务暂不可用","data":null})") << "0" << true
        << QStringList{"错误|网络请求失败：服务暂不可用"};
}

void TestExamSelection::settingsReplies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, dpi);
    QFETCH(bool, automaticOffered);
    QFETCH(QStringList, boxes);
    writeConfig("CONFIG", "GDPI", "999");  // left from an earlier run
    // The fault is set before the window exists, so the very first settings request receives it.
    sim->setFault(settingsPath, CloudFault::httpStatus(status, body));

    openWindow();
    settle(settingsPath);
    QTRY_COMPARE(::boxes(*watcher), boxes);
    // GDPI is overwritten even when the reply is not used: the stale 999 becomes 0.
    QTRY_COMPARE(readConfig("CONFIG", "GDPI"), dpi);
    auto *automatic = child<QCheckBox>("checkBoxUpload");
    QCOMPARE(automatic->isEnabled(), automaticOffered);
    QCOMPARE(automatic->isHidden(), !automaticOffered);
}

void TestExamSelection::loginFillsTheExamList()
{
    openWindow();
    // The exam list is not asked for before login.
    QVERIFY(sim->journal(examListPath).isEmpty());
    logIn();
    auto *exams = child<QComboBox>("comboBoxExams");
    // The placeholder at index 0 plus the four exams of the simulator's default list.
    QTRY_COMPARE(exams->count(), 5);
    QCOMPARE(itemTexts(exams),
             (QStringList{"请选择扫描的考试", "期中联考", "十月月考", "无科目考试", "无学校考试"}));
    QCOMPARE(sim->journal(examListPath).first().query, (Query{{"todoType", "AC_UPLOAD"}}));
    QCOMPARE(sim->journal(examListPath).first().header("authorization"),
             QByteArray("bearer ") + accessToken.toLatin1());

    const QList<QStringList> listed{{"期中联考", "高二", "2024-11-12", "E1"},
                                    {"十月月考", "高一", "2024-10-16", "E2"},
                                    {"无科目考试", "高三", "2024-12-01", "E3"},
                                    {"无学校考试", "高三", "2024-12-02", "E4"}};
    // The selection holds the exams in the service's order without the placeholder, but listing
    // them chooses none.
    QCOMPARE(fields(selection()->exams()), listed);
    QVERIFY(!selection()->hasExam());
    QVERIFY(child<QComboBox>("comboBoxCourse")->isEnabled());
    QVERIFY(!child<QLabel>("examStudentCount")->isHidden());
}

void TestExamSelection::choosingAnExamFillsCoursesAndSchools()
{
    openWindow();
    logIn();
    QTRY_COMPARE(child<QComboBox>("comboBoxExams")->count(), 5);
    chooseExam(Midterm);

    // Choosing an exam asks for its information with the exam id alone.
    QCOMPARE(sim->journal(examInfoPath).first().query, (Query{{"examId", "E1"}}));
    ExamSelection *chosen = selection();
    QCOMPARE(fields(chosen->courses()),
             (QList<QStringList>{{"物理", "C1", "4", "R1"}, {"英语", "C2", "0", "R2"}}));
    // The first course and the first school become current without a further choice.
    QCOMPARE(chosen->courseRow(), 0);
    QCOMPARE(itemTexts(child<QComboBox>("comboBoxCourse")), (QStringList{"物理", "英语"}));
    // 4 pages select "4页" and fix the choice.
    auto *pages = child<QComboBox>("comboBoxPageNum");
    // Across these tests the pages combo maps 0 pages to index 0, 1 to 1, 2 to 2 and 4 to 3.
    QCOMPARE(pages->currentIndex(), 3);
    QCOMPARE(pages->currentText(), QStringLiteral("4页"));
    QVERIFY(!pages->isEnabled());

    QCOMPARE(chosen->schools().size(), 2);
    QCOMPARE(fields(chosen->schools().first()),
             (QStringList{"第一中学", "30", "31", "已完成", "S1", "cas-E1-C1-S1"}));
    QCOMPARE(chosen->schoolRow(), 0);
    auto *schoolCombo = child<QComboBox>("comboBoxSchool");
    QCOMPARE(itemTexts(schoolCombo), (QStringList{"第一中学", "第二实验学校"}));
    QCOMPARE(schoolCombo->currentIndex(), 0);
    // More uploads than students: nothing is left to scan, never a negative count.
    QCOMPARE(child<QLabel>("examStudentCount")->text(), QStringLiteral("30"));
    QCOMPARE(child<QLabel>("uploadStudentCount")->text(), QStringLiteral("31"));
    QCOMPARE(child<QLabel>("unuploadStudentCount")->text(), QStringLiteral("0"));

    // Choosing the second school moves the selection's school row and refreshes the three counts.
    choose("comboBoxSchool", 1);
    QCOMPARE(chosen->schoolRow(), 1);
    QCOMPARE(child<QLabel>("examStudentCount")->text(), QStringLiteral("40"));
    QCOMPARE(child<QLabel>("uploadStudentCount")->text(), QStringLiteral("5"));
    // 40 students and 5 uploads leave 35.
    QCOMPARE(child<QLabel>("unuploadStudentCount")->text(), QStringLiteral("35"));
    QVERIFY(watcher->seen.isEmpty());

    // A course without pages leaves the pages at the empty item.
    chooseExam(Monthly);
    QTRY_COMPARE(itemTexts(child<QComboBox>("comboBoxCourse")), QStringList{"语文"});
    QCOMPARE(chosen->courses().size(), 1);
    QCOMPARE(pages->currentIndex(), 0);
    QCOMPARE(itemTexts(schoolCombo), QStringList{"第一中学"});
    // The only school of this exam leaves 50 to scan.
    QCOMPARE(child<QLabel>("unuploadStudentCount")->text(), QStringLiteral("50"));

    // No courses: nothing is selected.
    chooseExam(NoCourses);
    QCOMPARE(chosen->courses().size(), 0);
    QCOMPARE(chosen->courseRow(), -1);
    QCOMPARE(child<QComboBox>("comboBoxCourse")->count(), 0);

    // No schools: the counts are emptied.
    chooseExam(NoSchools);
    // This exam still has one course; only its school list is empty.
    QCOMPARE(chosen->courses().size(), 1);
    QCOMPARE(schoolCombo->count(), 0);
    QCOMPARE(child<QLabel>("examStudentCount")->text(), QString());
    QCOMPARE(child<QLabel>("unuploadStudentCount")->text(), QString());
}

void TestExamSelection::choosingACourseRefillsOnlyTheSchools()
{
    openOnMidterm();
    // The second school is chosen so that the later reply must move the school row back to 0.
    choose("comboBoxSchool", 1);

    // The service's answer names courses too; only its schools may be taken.
    sim->setFault(examInfoPath, CloudFault::httpStatus(200, R"({"code":"success","data":{
        "examCourseList":[{"courseName":"不该出现","courseId":"C9","pageNumber":1,"id":"R9"}],
        "examCasAcStatusList":[{"schoolName":"新学校","totalStudentCnt":9,"totalAcCnt":2,
                                "acStatusName":"上传中","schoolId":"S9","id":"X9"}]}})"));
    // The course choice sends a second exam-info request for the same exam, which receives the
    // reply set above.
    awaitExamInfo([this] { choose("comboBoxCourse", 1); });

    // at(1) is that second request. C2 has 0 pages, so pageNum is "0".
    QCOMPARE(sim->journal(examInfoPath).at(1).query,
             (Query{{"examId", "E1"}, {"courseId", "C2"}, {"pageNum", "0"}}));
    QCOMPARE(itemTexts(child<QComboBox>("comboBoxCourse")), (QStringList{"物理", "英语"}));
    QCOMPARE(selection()->courses().size(), 2);
    // The course list keeps its two entries and row 1 is current, although the reply named another
    // course.
    QCOMPARE(selection()->courseRow(), 1);
    // 0 pages select the empty item; the choice stays fixed from the 4-page course before.
    QCOMPARE(child<QComboBox>("comboBoxPageNum")->currentIndex(), 0);
    QCOMPARE(itemTexts(child<QComboBox>("comboBoxSchool")), QStringList{"新学校"});
    QCOMPARE(fields(selection()->schools()),
             (QList<QStringList>{{"新学校", "9", "2", "上传中", "S9", "X9"}}));
    // The new school list starts again at row 0, not at the earlier row 1.
    QCOMPARE(selection()->schoolRow(), 0);
    // 9 students and 2 uploads leave 7.
    QCOMPARE(child<QLabel>("unuploadStudentCount")->text(), QStringLiteral("7"));
    QVERIFY(watcher->seen.isEmpty());
}

void TestExamSelection::choosingThePlaceholderDropsTheSelection()
{
    openOnMidterm();

    // The placeholder clears courses, schools, pages and counts without a new exam-info request,
    // so the journal still holds only the Midterm one.
    chooseExam(NoExam);
    QCOMPARE(child<QComboBox>("comboBoxCourse")->count(), 0);
    QCOMPARE(child<QComboBox>("comboBoxSchool")->count(), 0);
    QVERIFY(selection()->courses().isEmpty());
    QVERIFY(selection()->schools().isEmpty());
    QCOMPARE(child<QComboBox>("comboBoxPageNum")->currentIndex(), 0);
    QCOMPARE(child<QLabel>("examStudentCount")->text(), QString());
    QCOMPARE(sim->journal(examInfoPath).size(), 1);

    // The exam row stays current: what the upload lacks now is the course.
    QCOMPARE(selection()->examRow(), Midterm - 1);
    compareTablesWithSelection();
    // The upload button then names the missing course, not the exam.
    child<QToolButton>("btnUpload")->click();
    QCOMPARE(::boxes(*watcher), QStringList{"错误|请选择上传的科目"});
}

void TestExamSelection::aReplyForTheDroppedExamFillsNoBox()
{
    openWindow();
    logIn();
    QTRY_COMPARE(child<QComboBox>("comboBoxExams")->count(), 5);

    // The placeholder is chosen before the exam's courses come.
    const QString students = child<QLabel>("examStudentCount")->text();
    // Both choices are made before the Midterm reply arrives, and awaitExamInfo then lets that
    // reply be handled.
    awaitExamInfo([this] {
        choose("comboBoxExams", Midterm);
        choose("comboBoxExams", NoExam);
    });
    QCOMPARE(child<QComboBox>("comboBoxExams")->currentIndex(), int(NoExam));
    QCOMPARE(child<QComboBox>("comboBoxCourse")->count(), 0);
    QCOMPARE(child<QComboBox>("comboBoxSchool")->count(), 0);
    QVERIFY(!selection()->hasCourse());
    QVERIFY(!selection()->hasSchool());
    QCOMPARE(child<QLabel>("examStudentCount")->text(), students);
    compareTablesWithSelection();
}

void TestExamSelection::aListAfterThePlaceholderChoosesNoExam_data()
{
    // Whether keepChoice is in force when the next exam list arrives.
    QTest::addColumn<bool>("kept");
    QTest::newRow("another login") << false;
    // A scan without automatic upload opens with the placeholder shown.
    QTest::newRow("another login while a session keeps the choice") << true;
}

void TestExamSelection::aListAfterThePlaceholderChoosesNoExam()
{
    QFETCH(bool, kept);
    openOnMidterm();
    chooseExam(NoExam);
    if (kept) {
        // keepChoice holds the current choice, which here is no exam at all.
        selection()->keepChoice();
    }

    // Another login lists the exam the placeholder dropped, at another place: the user chose no
    // exam, and none is chosen; none is shown without its courses either.
    auto *exams = child<QComboBox>("comboBoxExams");
    // The unknown exam comes first, so E1, Midterm's id, moves from combo index 1 to 2.
    sim->setFault(examListPath, CloudFault::httpStatus(200, R"({"code":"success","data":[
        {"id":"X1","examName":"补考","gradeName":"高一","examDate":"2024-09-01"},
        {"id":"E1","examName":"期中联考","gradeName":"高二","examDate":"2024-11-12"}]})"));
    logIn();
    // Waits for the second exam-list request; the first came from the login in openOnMidterm.
    settle(examListPath, 2);
    if (kept) {
        // No exam was kept, so a list of exams waits for the session's end.
        QCOMPARE(exams->count(), 5);
        QCOMPARE(exams->currentIndex(), int(NoExam));
        // Once the hold is released, the waiting list is applied and the checks below hold for
        // both rows.
        selection()->letGoChoice();
    }
    QCOMPARE(itemTexts(exams), (QStringList{"请选择扫描的考试", "补考", "期中联考"}));
    QCOMPARE(exams->currentIndex(), int(NoExam));
    QVERIFY(!selection()->hasExam());
    QCOMPARE(child<QComboBox>("comboBoxCourse")->count(), 0);
    QCOMPARE(child<QComboBox>("comboBoxSchool")->count(), 0);
    // Still only the request from the opening choice: E1's presence in the new list does not
    // choose it.
    QCOMPARE(replies->sent(examInfoPath), 1);
    compareTablesWithSelection();
    child<QToolButton>("btnUpload")->click();
    QCOMPARE(::boxes(*watcher), QStringList{"错误|请选择上传的考试"});

    // Chosen again, the exam comes with its courses.
    awaitExamInfo([this] { choose("comboBoxExams", 2); });
    QCOMPARE(sim->journal(examInfoPath).last().query, (Query{{"examId", "E1"}}));
    QCOMPARE(itemTexts(child<QComboBox>("comboBoxCourse")), (QStringList{"物理", "英语"}));
    QCOMPARE(itemTexts(child<QComboBox>("comboBoxSchool")),
             (QStringList{"第一中学", "第二实验学校"}));
}

void TestExamSelection::everyListedExamCanBeChosen()
{
    // More exams than the hidden exam table's twenty rows: the 22nd is chosen like the first.
    QStringList ids;
    // The ids are X1 to X25, with index 21 (the 22nd) replaced by E2, an exam the simulator
    // answers with courses and schools.
    for (int i = 1; i <= 25; ++i) {
        ids << QStringLiteral("X%1").arg(i);
    }
    ids[21] = QStringLiteral("E2");
    openWindow();
    sim->setFault(examListPath, CloudFault::httpStatus(200, examList(ids)));
    logIn();
    // 26 is the placeholder plus the 25 exams.
    QTRY_COMPARE(child<QComboBox>("comboBoxExams")->count(), 26);

    // Combo index 22 is list row 21, past the exam table's twenty rows.
    awaitExamInfo([this] { choose("comboBoxExams", 22); });
    QCOMPARE(sim->journal(examInfoPath).first().query, (Query{{"examId", "E2"}}));
    QCOMPARE(selection()->examRow(), 21);
    QCOMPARE(itemTexts(child<QComboBox>("comboBoxCourse")), QStringList{"语文"});
    QCOMPARE(itemTexts(child<QComboBox>("comboBoxSchool")), QStringList{"第一中学"});
    compareTablesWithSelection();
}

void TestExamSelection::aLaterExamListReplacesTheEarlier()
{
    openWindow();
    logIn();
    auto *exams = child<QComboBox>("comboBoxExams");
    QTRY_COMPARE(exams->count(), 5);
    chooseExam(Monthly);

    // Another login lists the chosen exam at another place: it stays chosen, with its courses
    // and schools.
    sim->setFault(examListPath, CloudFault::httpStatus(200, examList({"X1", "E2"})));
    logIn();
    settle(examListPath, 2);
    QCOMPARE(itemTexts(exams), (QStringList{"请选择扫描的考试", "考试X1", "考试E2"}));
    // Combo index 2 is selection row 1, because the placeholder takes index 0.
    QCOMPARE(exams->currentIndex(), 2);
    QCOMPARE(selection()->examRow(), 1);
    QCOMPARE(itemTexts(child<QComboBox>("comboBoxCourse")), QStringList{"语文"});
    QCOMPARE(itemTexts(child<QComboBox>("comboBoxSchool")), QStringList{"第一中学"});

    // A list without it: nothing is chosen, and each item names the exam of the new list.
    sim->setFault(examListPath, CloudFault::httpStatus(200, examList({"E1"})));
    logIn();
    // The third exam-list request, after the two logins above.
    settle(examListPath, 3);
    QCOMPARE(itemTexts(exams), (QStringList{"请选择扫描的考试", "考试E1"}));
    QCOMPARE(exams->currentIndex(), 0);
    QVERIFY(!selection()->hasExam());
    QCOMPARE(child<QComboBox>("comboBoxCourse")->count(), 0);
    QCOMPARE(child<QComboBox>("comboBoxSchool")->count(), 0);
    QCOMPARE(child<QComboBox>("comboBoxPageNum")->currentIndex(), 0);
    QCOMPARE(child<QLabel>("examStudentCount")->text(), QString());

    // E1 from the new list fetches its courses in the usual way.
    awaitExamInfo([this] { choose("comboBoxExams", 1); });
    QCOMPARE(sim->journal(examInfoPath).last().query, (Query{{"examId", "E1"}}));
    QCOMPARE(itemTexts(child<QComboBox>("comboBoxCourse")), (QStringList{"物理", "英语"}));
    QVERIFY(watcher->seen.isEmpty());
}

void TestExamSelection::hiddenTablesMirrorTheSelection()
{
    openWindow();
    // Before login all lists are empty, so the exam table holds only its twenty blank rows.
    compareTablesWithSelection();
    logIn();
    QTRY_COMPARE(child<QComboBox>("comboBoxExams")->count(), 5);
    compareTablesWithSelection();

    chooseExam(Midterm);
    choose("comboBoxSchool", 1);
    QCOMPARE(child<QTableWidget>("tableWidgetSchool")->currentRow(), 1);
    compareTablesWithSelection();
    awaitExamInfo([this] { choose("comboBoxCourse", 1); });
    // The new page count is written into the course table's pages column, at row 1, column 2, for
    // the current course.
    selection()->setCoursePages(2);
    QCOMPARE(child<QTableWidget>("tableWidgetCourse")->item(1, 2)->text(), QStringLiteral("2"));
    compareTablesWithSelection();

    chooseExam(NoExam);
    compareTablesWithSelection();
}

void TestExamSelection::replyRouting_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("exams");  // combo items after the placeholder
    QTest::addColumn<QStringList>("boxes");

    const QStringList none;
    // Prefix of the error box raised for a data value that is neither a list nor a non-empty
    // object. For a text value the text is appended. A number, null or an empty object add
    // nothing. A missing data field, a body that does not parse and a non-empty object raise no
    // box.
    const QString parseError = QStringLiteral("错误|parse error -> /api/userTodo/getList result:");
    QTest::newRow("empty object") << 200 << QByteArray("{}") << none << none;
    QTest::newRow("empty body") << 200 << QByteArray() << none << none;
    QTest::newRow("not an object")
        << 200 << QByteArray(R"([{"examName":"甲","id":"X1"}])") << none << none;
    QTest::newRow("not JSON") << 200 << QByteArray(R"({"data":[{"examName":"甲")") << none << none;
    QTest::newRow("data missing")
        << 200 << QByteArray(R"({"code":"success","list":[{"examName":"甲","id":"X1"}]})") << none
        << none;
    QTest::newRow("data a text") << 200 << QByteArray(R"({"data":"坏数据"})") << none
                                 << QStringList{parseError + "坏数据"};
    QTest::newRow("data a number")
        << 200 << QByteArray(R"({"data":7})") << none << QStringList{parseError};
    QTest::newRow("data null") << 200 << QByteArray(R"({"data":null})") << none
                               << QStringList{parseError};
    QTest::newRow("data an empty object")
        << 200 << QByteArray(R"({"data":{}})") << none << QStringList{parseError};
    QTest::newRow("data an object of another endpoint")
        << 200 << QByteArray(R"({"data":{"examName":"甲"}})") << none << none;
    // Bytes after the NUL are ignored, so the list before it is parsed and its one exam is shown.
    QTest::newRow("read up to a NUL")
        << 200 << QByteArray(R"({"data":[{"examName":"甲","id":"X1"}]})") + '\0' + "trailing"
        << QStringList{"甲"} << none;
    // A 401 naming the token becomes a prompt to log in rather than an error.
    QTest::newRow("error naming the token")
        << 401 << QByteArray(R"({"code":"401","msg":"invalid token"})") << none
        << QStringList{"提示| 当前未登录用户，请先登录。"};
    QTest::newRow("error") << 500
                           << QByteArray(R"({"code":"500","msg":"服务暂不可用","data":null})")
                           << none << QStringList{"错误|网络请求失败：服务暂不可用"};
}

void TestExamSelection::replyRouting()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, exams);
    QFETCH(QStringList, boxes);
    openWindow();
    // The settings exchange is finished first, so its boxes cannot mix with those of the list
    // reply.
    settle(settingsPath);
    sim->setFault(examListPath, CloudFault::httpStatus(status, body));

    logIn();
    settle(examListPath);
    QTRY_COMPARE(::boxes(*watcher), boxes);
    // The placeholder always stays first; only exams that were parsed follow it.
    QTRY_COMPARE(itemTexts(child<QComboBox>("comboBoxExams")),
                 QStringList{"请选择扫描的考试"} + exams);
}

// Generates main, creating the application object these widget tests need.
QTEST_MAIN(TestExamSelection)
#include "tst_examselection.moc"
