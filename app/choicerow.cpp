#include "choicerow.h"

#include "choicerowfitter.h"
#include "examselection.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QLabel>
#include <QRawFont>
#include <QSignalBlocker>
#include <QTextLayout>

namespace {

// The pages box holds an empty item and "1页", "2页", "4页": index 3 means 4 pages.
int pagesFromIndex(int index)
{
    return index == 3 ? 4 : index;
}

// `font`, or a lighter weight of it: the heaviest up to its own in which every face that draws
// `text` exists. Asked for a weight a face lacks, the font engine thickens a lighter one, which
// smears the strokes of Chinese characters.
QFont inRealWeight(QFont font, const QString &text)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QFontDatabase database;
    int weight = font.weight();
    for (const QGlyphRun &run : layout.glyphRuns()) {
        const QString family = run.rawFont().familyName();
        int heaviest = -1;
        for (const QString &style : database.styles(family)) {
            const int faceWeight = database.weight(family, style);
            if (faceWeight <= weight && !database.italic(family, style)) {
                heaviest = qMax(heaviest, faceWeight);
            }
        }
        if (heaviest >= 0) {
            weight = heaviest;
        }
    }
    font.setWeight(weight);
    return font;
}

// Figures as long as a school's count of students.
const int figureDigits = 5;

// "已上传人数：" on two lines, between what is counted and the word for the count.
QString captionOnTwoLines(const QString &caption)
{
    const QString count = QStringLiteral("人数：");
    return caption.endsWith(count) && caption.size() > count.size()
               ? caption.left(caption.size() - count.size()) + QLatin1Char('\n') + count
               : caption;
}

// A scanner's name on two lines, at the space nearest its middle.
QString nameOnTwoLines(const QString &name)
{
    int split = -1;
    for (int i = 0; i < name.size(); ++i) {
        if (name.at(i) == QLatin1Char(' ') &&
            (split < 0 || qAbs(2 * i - name.size()) < qAbs(2 * split - name.size()))) {
            split = i;
        }
    }
    return split < 0 ? name : name.left(split) + QLatin1Char('\n') + name.mid(split + 1);
}

}  // namespace

ChoiceRow::ChoiceRow(ExamSelection &selection, const Widgets &widgets, QObject *parent)
    : QObject(parent), selection(selection), widgets(widgets)
{
    widgets.pages->addItems(
        {QString(), QStringLiteral("1页"), QStringLiteral("2页"), QStringLiteral("4页")});
    showExams();
    widgets.pages->hide();
    for (QWidget *figure : figures()) {
        figure->hide();
    }
    for (QLabel *figure : {widgets.students, widgets.uploaded, widgets.left}) {
        figure->setMinimumWidth(
            figure->fontMetrics().horizontalAdvance(QString(figureDigits, QLatin1Char('0'))));
    }
    // The exam, course and school boxes share out the room the row's other items leave.
    auto *fitter = new ChoiceRowFitter(
        widgets.row, {widgets.exams, widgets.courses, widgets.schools}, widgets.schools);
    for (QWidget *caption : widgets.captions) {
        if (auto *label = qobject_cast<QLabel *>(caption)) {
            fitter->yieldFirst(label, captionOnTwoLines);
        }
    }
    if (widgets.device) {
        deviceFont = widgets.device->font();
        fitter->yieldFirst(widgets.device, nameOnTwoLines);
    }

    connect(&selection, &ExamSelection::examsChanged, this, &ChoiceRow::showExams);
    connect(&selection, &ExamSelection::coursesChanged, this, &ChoiceRow::showCourses);
    connect(&selection, &ExamSelection::schoolsChanged, this, &ChoiceRow::showSchools);
    connect(&selection, &ExamSelection::coursePagesSaved, this, &ChoiceRow::showSavedPages);
}

void ChoiceRow::showFigures()
{
    for (QWidget *figure : figures()) {
        figure->show();
    }
}

void ChoiceRow::showDevice(const QString &name)
{
    widgets.device->setFont(inRealWeight(deviceFont, name));
    widgets.device->setText(name);
}

void ChoiceRow::setEnabled(bool enabled)
{
    widgets.schools->setEnabled(enabled);
    widgets.exams->setEnabled(enabled);
    widgets.courses->setEnabled(enabled);
}

void ChoiceRow::fixPages()
{
    widgets.pages->setEnabled(false);
}

bool ChoiceRow::chooseExam()
{
    // Item i names exam row i - 1: the first item asks to choose an exam.
    return selection.chooseExam(widgets.exams->currentIndex() - 1);
}

void ChoiceRow::dropExam()
{
    selection.dropExam();
    widgets.pages->setCurrentIndex(0);
}

void ChoiceRow::askForCourses()
{
    if (!selection.hasExam()) {
        return;
    }
    widgets.pages->setCurrentIndex(0);
    selection.requestCourses();
}

bool ChoiceRow::chooseCourse()
{
    const int index = widgets.courses->currentIndex();
    if (index < 0) {
        return false;
    }
    if (!selection.chooseCourse(index)) {
        selection.clearSchools();
        return false;
    }
    showPages(selection.coursePages());
    return true;
}

bool ChoiceRow::chooseSchool()
{
    const int index = widgets.schools->currentIndex();
    if (index < 0) {
        return false;
    }
    if (!selection.chooseSchool(index)) {
        selection.clearSchools();
        return false;
    }
    return true;
}

bool ChoiceRow::isComplete() const
{
    return selection.hasCourse() && selection.hasExam() && widgets.schools->currentIndex() >= 0;
}

bool ChoiceRow::showSchoolFigures()
{
    if (!isComplete()) {
        widgets.students->clear();
        widgets.uploaded->clear();
        widgets.left->clear();
        return false;
    }
    const ExamSelection::School school = selection.schools().value(widgets.schools->currentIndex());
    widgets.students->setText(QString::number(school.students));
    widgets.uploaded->setText(QString::number(school.uploaded));
    widgets.left->setText(QString::number(school.notUploaded()));
    return true;
}

void ChoiceRow::countUploadedSheet(const UploadContext &context)
{
    const QString uploaded = widgets.uploaded->text();
    if (context.sameTarget(selection.current()) && !uploaded.isEmpty()) {
        widgets.uploaded->setText(QString::number(uploaded.toInt() + 1));
        widgets.left->setText(QString::number(qMax(0, widgets.left->text().toInt() - 1)));
    }
}

UploadContext ChoiceRow::chosen() const
{
    return selection.context(widgets.schools->currentIndex());
}

bool ChoiceRow::hasPages() const
{
    return widgets.pages->currentIndex() != 0;
}

int ChoiceRow::pages() const
{
    return pagesFromIndex(widgets.pages->currentIndex());
}

void ChoiceRow::savePages(int pages)
{
    if (widgets.pages->currentIndex() >= 0) {
        selection.saveCoursePages(pages);
    }
}

void ChoiceRow::showExams()
{
    QComboBox *exams = widgets.exams;
    exams->clear();
    // Item i names exam row i - 1: the first item asks to choose an exam.
    exams->addItem(QStringLiteral("请选择扫描的考试"), QString());
    for (const ExamSelection::Exam &exam : selection.exams()) {
        exams->addItem(exam.name);
    }
    exams->setCurrentIndex(selection.examRow() + 1);
    if (!selection.hasExam()) {
        widgets.pages->setCurrentIndex(0);
    }
}

void ChoiceRow::showCourses()
{
    widgets.courses->clear();
    for (const ExamSelection::Course &course : selection.courses()) {
        widgets.courses->addItem(course.name);
    }
    widgets.courses->setCurrentIndex(selection.courseRow());
    if (selection.hasCourse()) {
        showPages(selection.coursePages());
    }
}

void ChoiceRow::showSchools()
{
    widgets.schools->clear();
    {
        // Filled quietly: the box then changes its choice once, to the school the list chose.
        const QSignalBlocker quiet(widgets.schools);
        for (const ExamSelection::School &school : selection.schools()) {
            widgets.schools->addItem(school.name);
        }
        widgets.schools->setCurrentIndex(-1);
    }
    widgets.schools->setCurrentIndex(selection.schoolRow());
}

void ChoiceRow::showSavedPages(int pages)
{
    widgets.pages->setEnabled(false);
    if (!selection.hasCourse()) {
        return;
    }
    // More than two pages are four: the box offers nothing between.
    widgets.pages->setCurrentIndex(pages > 2 ? 3 : pages);
    const int shown = widgets.pages->currentIndex();
    selection.setCoursePages(shown > 0 ? pagesFromIndex(shown) : shown);
}

void ChoiceRow::showPages(int pages)
{
    widgets.pages->setCurrentIndex(pages == 4 ? 3 : pages);
    if (pages != 0) {
        widgets.pages->setEnabled(false);
    }
}

QList<QWidget *> ChoiceRow::figures() const
{
    return widgets.captions + QList<QWidget *>{widgets.students, widgets.uploaded, widgets.left};
}
