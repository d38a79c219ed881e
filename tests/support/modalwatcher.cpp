#include "modalwatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPushButton>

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
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) {
        return;
    }
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        seen << Seen{QStringLiteral("QMessageBox"), box->windowTitle(), box->text()};
        QAbstractButton *button = nullptr;
        if (!answers.isEmpty()) {
            button = box->button(answers.takeFirst());
        }
        if (!button) {
            button = box->defaultButton();
            if (!button) {
                button = box->buttons().value(0);
            }
        }
        if (button) {
            button->click();
        } else {
            box->accept();
        }
        return;
    }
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
