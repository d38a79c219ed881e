#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QString>

// When each answer sheet of a session is due for its next try on the upload road, for taking
// the sheets in turn: a sheet not yet tried is due since it was first seen waiting, a sheet
// whose road failed once its pause is over. The pause is ServiceDurations::sheetRetryWait after
// the first failure and doubles after each further one, up to sheetRetryWaitLimit. Sheets are
// named by their archive's name.
//
// A value of its session (SessionRegistry::Session), used on the GUI thread.
class SheetRetries
{
public:
    // The sheet's road failed: it waits from now on.
    void pause(const QString &sheet);
    // Whether the sheet's pause is not over yet.
    bool isPaused(const QString &sheet) const;
    // Whether the sheet failed and has not been delivered since.
    bool hasFailed(const QString &sheet) const;
    // When the sheet's pause ends; already expired when it has none.
    QDeadlineTimer pauseEnd(const QString &sheet) const;
    // The end of the first pause that is not over; forever when none is running.
    QDeadlineTimer nextPauseEnd() const;

    // When the sheet is due, in QDeadlineTimer::deadline()'s milliseconds: a sheet seen for the
    // first time is due since `now`.
    qint64 dueAt(const QString &sheet, qint64 now);
    // The sheet has been delivered, or has gone otherwise: a sheet of that name is new.
    void forget(const QString &sheet);

private:
    struct Pause
    {
        int failures = 0;
        QDeadlineTimer until;
    };

    QHash<QString, Pause> pauses;
    QHash<QString, qint64> firstSeen;
};
