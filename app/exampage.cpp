/*
 * Swaps the form's page view for an embedded web view of a target's uploads, and back. While the
 * web view shows, the counter leaves its grid cell and floats over the web view's top-right
 * corner, placed again on every move, resize or show of the view through an event filter. The
 * stored cell tells whether the counter floats: a row of -1 means it sits in its grid, and
 * returnCounter puts it back there and resets the row.
 */
#include "exampage.h"

#include "examselection.h"
#include "uploadcontext.h"

#include <QAction>
#include <QEvent>
#include <QGridLayout>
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
    // From the default factor of 1.0 this gives 0.7.
    web->setZoomFactor(web->zoomFactor() - 0.3);
    web->setContextMenuPolicy(Qt::NoContextMenu);
    // The splitter takes the view as its child and last pane, the one setSizes gives 650 pixels
    // while it shows.
    widgets.splitter->addWidget(web);
    web->hide();
    web->installEventFilter(this);
}

void ExamPage::takePageViewsPlace()
{
    widgets.pageView->hide();
    web->show();
    widgets.splitter->setSizes({170, 0, 650});
    floatCounter();
}

void ExamPage::showUploads(const UploadContext &context)
{
    web->load(ExamSelection::uploadListPage(context));

    QWidget *window = widgets.window;
    for (QPushButton *button : {widgets.zoomIn, widgets.zoomOut}) {
        // On the window itself the buttons float over everything; in a 1000 by 700 window, "+"
        // goes to (890, 630) and "-" to (930, 630).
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
    returnCounter();
    widgets.pageView->show();
    widgets.zoomIn->hide();
    widgets.zoomOut->hide();
    widgets.splitter->setSizes({170, 650, 0});
}

bool ExamPage::eventFilter(QObject *watched, QEvent *event)
{
    // Only while the counter floats; in its grid cell it follows the layout.
    if (watched == web && counterCell.row >= 0) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
                placeCounter();
                break;
            case QEvent::Hide:
                widgets.counter->hide();
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void ExamPage::floatCounter()
{
    QWidget *counter = widgets.counter;
    // A second call while floating would overwrite the stored cell with nothing, so it returns.
    if (!counter || counterCell.row >= 0) {
        return;
    }
    auto *grid = qobject_cast<QGridLayout *>(counter->parentWidget()->layout());
    const int index = grid ? grid->indexOf(counter) : -1;
    if (index < 0) {
        return;
    }
    counterCell.grid = grid;
    // The cell is kept so returnCounter can add the counter back where it was, with the same
    // spans.
    grid->getItemPosition(index, &counterCell.row, &counterCell.column, &counterCell.rowSpan,
                          &counterCell.columnSpan);
    // Taken from the cell so the floating counter keeps that size.
    const QSize size = counter->size();
    grid->removeWidget(counter);
    // On the web view's parent, whose white ground the counter stood on in its cell too.
    counter->setParent(widgets.splitter->parentWidget());
    counter->resize(size);
    placeCounter();
}

void ExamPage::placeCounter()
{
    QWidget *counter = widgets.counter;
    if (web->isHidden()) {
        counter->hide();
        return;
    }
    // As far from the web view's corner as from the page view's in its cell.
    const int margin = counterCell.grid->contentsMargins().right();
    // With the view's right edge at x 850, a margin of 9 and a counter 80 wide, the counter sits
    // at x 761, 9 below the view's top.
    const QPoint corner = web->mapTo(counter->parentWidget(), QPoint(web->width(), 0));
    counter->move(corner.x() - counter->width() - margin, corner.y() + margin);
    counter->raise();
    counter->show();
}

void ExamPage::returnCounter()
{
    if (counterCell.row < 0) {
        return;
    }
    counterCell.grid->addWidget(widgets.counter, counterCell.row, counterCell.column,
                                counterCell.rowSpan, counterCell.columnSpan);
    widgets.counter->show();
    // Back in its cell: the filter stops placing it, and floatCounter may store the cell again.
    counterCell.row = -1;
}
