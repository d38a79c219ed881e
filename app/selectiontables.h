#pragma once

#include <QObject>

class ExamSelection;
class QTableWidget;

// The window's hidden exam, course and school tables: one row per item of the exam selection's
// lists and the chosen item current, as the form has always kept them. They are views and hold
// nothing of their own; the selection tells them every change. They work on widgets of the
// window's form, which the window owns, on the GUI thread.
class SelectionTables : public QObject
{
    Q_OBJECT

public:
    struct Widgets
    {
        QTableWidget *exams = nullptr;
        QTableWidget *courses = nullptr;
        QTableWidget *schools = nullptr;
    };

    // Lays the tables out and shows the selection as it is.
    SelectionTables(const ExamSelection &selection, const Widgets &tables,
                    QObject *parent = nullptr);

private:
    void showExams();
    void showCourses();
    void showSchools();
    void showChoice();

    const ExamSelection &selection;
    Widgets tables;
};
