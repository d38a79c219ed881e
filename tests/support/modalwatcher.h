#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// Answers the message boxes and modal dialogs that the code under test opens, as a user would:
// it records each one's title and text and presses the button the test chose. Message boxes
// are found among all top-level windows, also those of another thread.
class ModalWatcher : public QObject
{
    Q_OBJECT

public:
    struct Seen
    {
        QString className;
        QString title;
        QString text;
        // A box that a library thread made itself is a fault even when it shows.
        bool ownedByGuiThread = true;
    };

    explicit ModalWatcher(QObject *parent = nullptr);

    // Buttons to press on the next message boxes, in order; once used up, boxes are accepted
    // with their default (or only) button.
    void answer(QMessageBox::StandardButton button);
    // A handler for every modal widget that is not a message box; by default it is rejected.
    void setDialogHandler(std::function<void(QWidget *)> handler);
    // Called while each message box is open, before it is answered.
    std::function<void(const Seen &)> whileOpen;
    // While it answers true, message boxes are recorded as they open but left open, as by a
    // user who has stepped away; then they are answered. It is asked on every look, also from
    // inside the boxes' own event loops.
    std::function<bool()> holdWhile;

    QList<Seen> seen;

private:
    void check();
    void record(QMessageBox *box);
    void answerBox(QMessageBox *box);

    QTimer timer;
    QList<QMessageBox::StandardButton> answers;
    std::function<void(QWidget *)> dialogHandler;
};
