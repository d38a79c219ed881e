#include "exampage.h"

#include "examselection.h"
#include "uploadcontext.h"

#include <QAction>
#include <QPushButton>
#include <QSplitter>
#include <QWebEnginePage>
#include <QWebEngineView>

ExamPage::ExamPage(const Widgets &widgets, QObject *parent)
    : QObject(parent), widgets(widgets), web(new QWebEngineView())
{
    web->pageAction(QWebEnginePage::Back)->setVisible(false);
    web->pageAction(QWebEnginePage::Forward)->setVisible(false);
    web->pageAction(QWebEnginePage::Reload)->setText(QStringLiteral("刷新"));
    web->setZoomFactor(web->zoomFactor() - 0.3);
    web->setContextMenuPolicy(Qt::NoContextMenu);
    widgets.splitter->addWidget(web);
    web->hide();
}

void ExamPage::takePageViewsPlace()
{
    widgets.pageView->hide();
    web->show();
    widgets.splitter->setSizes({170, 0, 650});
}

void ExamPage::showUploads(const UploadContext &context)
{
    web->load(ExamSelection::uploadListPage(context));

    QWidget *window = widgets.window;
    for (QPushButton *button : {widgets.zoomIn, widgets.zoomOut}) {
        button->setParent(window);
        button->setFixedSize(25, 25);
        button->setStyleSheet(QStringLiteral("background-color:transparent; "));
        button->raise();
    }
    widgets.zoomIn->setText(QStringLiteral("+"));
    widgets.zoomOut->setText(QStringLiteral("-"));
    widgets.zoomIn->move(window->width() - 110, window->height() - 70);
    widgets.zoomOut->move(window->width() - 70, window->height() - 70);
    showZoomButtons();
}

void ExamPage::showZoomButtons()
{
    widgets.zoomIn->show();
    widgets.zoomOut->show();
}

void ExamPage::givePlaceBack()
{
    web->hide();
    widgets.pageView->show();
    widgets.zoomIn->hide();
    widgets.zoomOut->hide();
    widgets.splitter->setSizes({170, 650, 0});
}
