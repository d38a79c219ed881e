#pragma once

#include <QObject>
#include <QString>

class ChoiceRow;
class ExamPage;
class QCheckBox;
class QWidget;
class ScanRecordTable;

// The automatic upload's box in the row of choices, and what it shows on the form: ticked, the
// exam page takes the page view's place with the chosen school's uploads, and the record table
// shows each page's upload state; unticked, the page view comes back. A tick is taken only for
// a login, on a complete choice whose course has its pages per sheet (UploadGate). It works on
// widgets of the window's form, which the window owns, on the GUI thread.
class UploadBox : public QObject
{
    Q_OBJECT

public:
    struct Widgets
    {
        QCheckBox *box = nullptr;
        ScanRecordTable *records = nullptr;
        QWidget *previewButton = nullptr;  // of the page view
    };

    // `choices` and `examPage` must outlive the box.
    UploadBox(ChoiceRow &choices, ExamPage &examPage, const Widgets &widgets,
              QObject *parent = nullptr);

    // The user clicked the box. A tick that is refused is taken back, and the refusal returned;
    // one taken back since the chosen course's pages per sheet are unset sets `pagesWanted`.
    QString clicked(bool &pagesWanted);
    // The choice of school changed: its figures, and its uploads while the box is ticked.
    void followChoice();
    // The scan-client settings withdraw the automatic upload: the box goes.
    void withdraw();
    // The exam was dropped: nothing can be uploaded automatically, and the records show again.
    void examDropped();

private:
    ChoiceRow &choices;
    ExamPage &examPage;
    Widgets widgets;
};
