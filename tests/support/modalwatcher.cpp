/*
 * Polls the application every 20 ms and answers at most one message box per look; when it answers
 * none, it hands the active modal dialog to the handler or rejects it. Properties set on each box
 * keep a box from being recorded or answered twice.
 */
#include "modalwatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QThread>

ModalWatcher::ModalWatcher(QObject *parent) : QObject(parent)
{
    timer.setInterval(20);
    connect(&timer, &QTimer::timeout, this, &ModalWatcher::check);
    timer.start();
}

void ModalWatcher::answer(QMessageBox::StandardButton button)
{
    answers << button;
}

void ModalWatcher::setDialogHandler(std::function<void(QWidget *)> handler)
{
    dialogHandler = std::move(handler);
}

void ModalWatcher::check()
{
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        auto *box = qobject_cast<QMessageBox *>(window);
        if (!box || !box->isVisible() || box->property("answered").toBool()) {
            continue;
        }
        if (!box->property("recorded").toBool()) {
            record(box);
        }
        // While holdWhile answers true the loop goes on, so every open box gets recorded but none
        // is answered.
        if (!holdWhile || !holdWhile()) {
            answerBox(box);
            return;
        }
    }
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || qobject_cast<QMessageBox *>(modal)) {
        return;
    }
    // A dialog that stays open is noted again on each later look.
    seen << Seen{QString::fromLatin1(modal->metaObject()->className()), modal->windowTitle(),
                 QString()};
    if (dialogHandler) {
        dialogHandler(modal);
    } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
        dialog->reject();
    } else {
        modal->close();
    }
}

void ModalWatcher::record(QMessageBox *box)
{
    box->setProperty("recorded", true);
    const Seen entry{QStringLiteral("QMessageBox"), box->windowTitle(), box->text(),
                     box->thread() == QApplication::instance()->thread()};
    seen << entry;
    if (whileOpen) {
        whileOpen(entry);
    }
}

void ModalWatcher::answerBox(QMessageBox *box)
{
    box->setProperty("answered", true);
    // A queued answer is used up by this box even when the box lacks that button; the default
    // button, then the first button, serve instead.
    QAbstractButton *button = answers.isEmpty() ? nullptr : box->button(answers.takeFirst());
    if (!button) {
        button = box->defaultButton();
    }
    if (!button) {
        button = box->buttons().value(0);
    }
    if (!button) {
        QMetaObject::invokeMethod(box, "accept", Qt::QueuedConnection);
    } else if (box->thread() != QThread::currentThread()) {
        QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
    } else {
        button->click();
    }
}
