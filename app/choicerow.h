#pragma once

#include "uploadcontext.h"

#include <QFont>
#include <QList>
#include <QObject>
#include <QString>

class ExamSelection;
class QComboBox;
class QLabel;
class QWidget;

// The row of choices over the scan records: the exam, course and school boxes, which show the
// exam selection's lists and choose in them, the hidden box of the chosen course's pages per
// answer sheet, and the chosen school's figures. It works on widgets of the window's form,
// which the window owns, on the GUI thread.
class ChoiceRow : public QObject
{
    Q_OBJECT

public:
    struct Widgets
    {
        QWidget *row = nullptr;
        QComboBox *exams = nullptr;
        QComboBox *courses = nullptr;
        QComboBox *schools = nullptr;
        QComboBox *pages = nullptr;
        // The school's figures, shown with their captions after a login.
        QLabel *students = nullptr;
        QLabel *uploaded = nullptr;
        QLabel *left = nullptr;
        QList<QWidget *> captions;
        // The scanner's name, at the row's end.
        QLabel *device = nullptr;
    };

    // Gives the exam and pages boxes their fixed items and hides the pages box and the figures.
    // The school box keeps the width its names need; the captions and the scanner's name go
    // onto two lines first when the row is short of room, and the figures keep a fixed width,
    // so that the boxes stay where they are whatever the figures read.
    ChoiceRow(ExamSelection &selection, const Widgets &widgets, QObject *parent = nullptr);

    void showFigures();
    // The scanner's name, in bold where its letters have a bold face and in their own weight
    // where they have none.
    void showDevice(const QString &name);
    // The exam, course and school boxes take a choice, or keep theirs.
    void setEnabled(bool enabled);
    // The chosen course's pages per sheet stay as they are.
    void fixPages();

    // The exam box's choice; false when its item names no exam of the list.
    bool chooseExam();
    // No exam is chosen: the course and school lists are empty and the pages unset.
    void dropExam();
    // Asks for the chosen exam's courses and schools; their boxes are empty until they come.
    void askForCourses();
    // The course box's choice, whose pages the pages box shows; false when it names no course.
    bool chooseCourse();
    bool chooseSchool();

    // An exam and a course are chosen, and a school in its box.
    bool isComplete() const;
    // The chosen school's figures; false, with the figures emptied, unless the choice is
    // complete.
    bool showSchoolFigures();
    // A sheet uploaded for `context` counts when that is the exam, course and school chosen.
    void countUploadedSheet(const UploadContext &context);
    // The chosen exam and course with the school chosen in its box.
    UploadContext chosen() const;

    bool hasPages() const;
    int pages() const;
    // Saves `pages` as the chosen course's pages per sheet, unless it has them already.
    void savePages(int pages);

private:
    void showExams();
    void showCourses();
    void showSchools();
    void showSavedPages(int pages);
    void showPages(int pages);
    QList<QWidget *> figures() const;

    ExamSelection &selection;
    Widgets widgets;
    QFont deviceFont;  // as the form gives it
};
