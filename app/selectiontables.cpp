/*
 * Lays out the window's exam table and keeps the exam, course and school tables in step with an
 * ExamSelection. The constructor sets up the exam table's columns, connects each of the
 * selection's change signals to a matching show method, then shows all three lists once. A list
 * change refills that table and sets its current row. A choice change only rewrites the chosen
 * course's row and moves the three current rows.
 */
#include "selectiontables.h"

#include "examselection.h"
#include "listtable.h"

#include <QHeaderView>
#include <QTableWidget>

namespace {

// The exam table keeps the rows the form makes, emptied, when fewer exams come.
constexpr int examRows = 20;

}  // namespace

SelectionTables::SelectionTables(const ExamSelection &selection, const Widgets &tables,
                                 QObject *parent)
    : QObject(parent), selection(selection), tables(tables)
{
    QTableWidget *exams = tables.exams;
    // The column count runs one past the last column index, so every index from ExamName to
    // ExamSchoolId names an existing column.
    exams->setColumnCount(ListTable::ExamSchoolId + 1);
    exams->setRowCount(examRows);
    exams->setHorizontalHeaderLabels({QStringLiteral("考试名称"), QStringLiteral("年级"),
                                      QStringLiteral("考试时间"), QStringLiteral("考试ID"),
                                      QStringLiteral("学校ID")});
    exams->setSelectionBehavior(QAbstractItemView::SelectRows);
    exams->setSelectionMode(QAbstractItemView::SingleSelection);
    QHeaderView *header = exams->horizontalHeader();
    header->setSectionResizeMode(ListTable::ExamName, QHeaderView::Stretch);
    header->setSectionResizeMode(ListTable::ExamGrade, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(ListTable::ExamDate, QHeaderView::ResizeToContents);
    // The id columns stay in each row, so other code can read them from the cells, but the user
    // never sees them.
    exams->setColumnHidden(ListTable::ExamId, true);
    exams->setColumnHidden(ListTable::ExamSchoolId, true);
    tables.schools->setFixedWidth(200);

    connect(&selection, &ExamSelection::examsChanged, this, &SelectionTables::showExams);
    connect(&selection, &ExamSelection::coursesChanged, this, &SelectionTables::showCourses);
    connect(&selection, &ExamSelection::schoolsChanged, this, &SelectionTables::showSchools);
    connect(&selection, &ExamSelection::choiceChanged, this, &SelectionTables::showChoice);
    // The signals report only later changes, so the tables are filled here from the selection as
    // it already stands.
    showExams();
    showCourses();
    showSchools();
}

void SelectionTables::showExams()
{
    ListTable::show(tables.exams, selection.exams(), examRows);
    ListTable::showCurrentRow(tables.exams, selection.examRow());
}

void SelectionTables::showCourses()
{
    ListTable::show(tables.courses, selection.courses());
    ListTable::showCurrentRow(tables.courses, selection.courseRow());
}

void SelectionTables::showSchools()
{
    ListTable::show(tables.schools, selection.schools());
    ListTable::showCurrentRow(tables.schools, selection.schoolRow());
}

void SelectionTables::showChoice()
{
    // The chosen course's pages change with the choice.
    if (selection.hasCourse()) {
        // hasCourse guards the index into courses(), which would be out of range with no course
        // chosen.
        ListTable::setRow(tables.courses, selection.courseRow(),
                          ListTable::cells(selection.courses().at(selection.courseRow())));
    }
    ListTable::showCurrentRow(tables.exams, selection.examRow());
    ListTable::showCurrentRow(tables.courses, selection.courseRow());
    ListTable::showCurrentRow(tables.schools, selection.schoolRow());
}
