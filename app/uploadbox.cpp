/*
 * Carries out the upload box's clicks and changes of school choice on the form: it swaps the exam
 * page and the page view, and switches the record table's upload-state display. clicked works out
 * what a click means, and followChoice then settles what the exam page shows for the current
 * choice.
 */
#include "uploadbox.h"

#include "choicerow.h"
#include "exampage.h"
#include "scanrecordtable.h"
#include "uploadcontext.h"
#include "uploadgate.h"

#include <QCheckBox>
#include <QWebEngineView>

UploadBox::UploadBox(ChoiceRow &choices, ExamPage &examPage, const Widgets &widgets,
                     QObject *parent)
    : QObject(parent), choices(choices), examPage(examPage), widgets(widgets)
{}

QString UploadBox::clicked(bool &pagesWanted)
{
    pagesWanted = false;
    if (!widgets.box->isChecked()) {
        examPage.givePlaceBack();
        widgets.previewButton->hide();
        followChoice();
        widgets.records->showUploadState(false);
        return QString();
    }
    const QString refusal = UploadGate::refusalToTick(choices.isComplete());
    // A tick is undone both when the gate refuses it and when the course has no pages per sheet.
    // The second case returns an empty refusal.
    if (!refusal.isEmpty() || !choices.hasPages()) {
        widgets.box->setChecked(false);
        // Set only for the pages case, because then the gate had no refusal to give.
        pagesWanted = refusal.isEmpty();
        return refusal;
    }
    followChoice();
    widgets.records->showUploadState(true);
    examPage.showZoomButtons();
    return QString();
}

void UploadBox::followChoice()
{
    if (!choices.showSchoolFigures()) {
        examPage.view()->hide();
        return;
    }
    if (!widgets.box->isChecked()) {
        return;
    }
    examPage.takePageViewsPlace();
    const UploadContext chosen = choices.chosen();
    // Uploads are shown only for a complete choice, so an unfinished choice leaves the exam page
    // in place but without uploads.
    if (chosen.isComplete()) {
        examPage.showUploads(chosen);
    }
}

void UploadBox::withdraw()
{
    widgets.box->setEnabled(false);
    widgets.box->hide();
}

void UploadBox::examDropped()
{
    widgets.box->setChecked(false);
    widgets.records->setVisible(true);
}
