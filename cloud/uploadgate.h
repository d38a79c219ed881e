#pragma once

#include "uploadcontext.h"

#include <QString>

class ExamSelection;
class QUrl;

// What the window's upload controls may start on the exam choice, and what the user is asked
// or told first: ticking the automatic upload, a scan session with automatic upload, the
// manual upload of a course's archives; and which sheet reports the window passes on. The
// window shows the texts and passes the answers on.
//
// Reads the login of the moment (the access token, UserLogin) and the selection it is given;
// GUI thread.
namespace UploadGate {

// Why the automatic upload cannot be ticked now, `choiceComplete` when the choice row shows an
// exam, a course and a school; empty when it can.
QString refusalToTick(bool choiceComplete);

// The start of a scan session with automatic upload.
struct Start
{
    QString refusal;   // why it cannot start; the rest is empty then
    QString question;  // what the user confirms, "是" its default
    UploadContext asked;
    int pagesPerSheet = 0;
};
// Asks to start a session of `course` on the choice of now, which `selection` keeps from now
// on: a list that arrives while the question is open changes neither the question nor the
// session. No session starts while the login has not named its user.
Start askToStart(ExamSelection &selection, const QString &course);
// The ids the session the user confirmed is opened with.
UploadContext confirmedContext(const ExamSelection &selection, const Start &start);
// The user did not confirm: the choice is no longer kept.
void declined(ExamSelection &selection);

// The manual upload: refused without a login before anything is asked; asked while a scan
// session is open (uploadDuringSessionQuestion, "是" its default); then refused unless an exam,
// a course and a school are chosen. Empty when not refused.
QString refusalWithoutLogin();
extern const QString uploadDuringSessionQuestion;
QString refusalOfChoice(const ExamSelection &selection);

// Whether a report asked for from outside the automatic upload's own road goes to the
// configured exam service's report endpoint (`url`, whatever its query), and names the object
// it reports: `objectKey` ends in `remoteName`.
bool namesSheetReport(const QUrl &url, const QString &remoteName, const QString &objectKey);

}  // namespace UploadGate
