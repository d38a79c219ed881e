#pragma once

#include "cloudstate.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>

namespace cloudsim {

// The exam service's upload page that the client embeds:
//   /ktr/main/answerRecognition/uploadAcList?...&user_id=&examId=&courseId=&schoolId=
//   &access_token=
// It answers an HTML list of the uploads recorded for that exam, course and school, once the
// access token (and the user id, when given) check out. Like the service's own page, the list
// keeps itself current: every `refresh` it asks for itself again and shows the new figures.
class ExamWebPage
{
public:
    static const QString path;

    struct Page
    {
        int status = 200;
        QByteArray html;
    };

    static Page render(const CloudState &state, const QList<QPair<QString, QString>> &query,
                       std::chrono::milliseconds refresh);

private:
    static Page message(int status, const QString &title, const QString &text);
    static QByteArray document(const QString &title, const QString &body,
                               const QString &script = QString());
};

}  // namespace cloudsim
