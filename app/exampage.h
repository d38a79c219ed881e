#pragma once

#include <QObject>

class QGridLayout;
class QPushButton;
class QSplitter;
class QWebEngineView;
class QWidget;
struct UploadContext;

// The exam service's page of uploads in the main window: a web view that takes the page
// view's place beside the scan records while the upload is automatic, with two buttons that
// float over the window's corner to zoom it. The page view's counter of scanned pages floats
// meanwhile over the web view's top right corner, where it stood beside the page view. It
// works on widgets of the window, which the window owns; GUI thread.
class ExamPage : public QObject
{
    Q_OBJECT

public:
    struct Widgets
    {
        QWidget *window = nullptr;
        QSplitter *splitter = nullptr;  // the records, the page view and the web view
        QWidget *pageView = nullptr;
        QPushButton *zoomIn = nullptr;
        QPushButton *zoomOut = nullptr;
        QWidget *counter = nullptr;  // in a cell of the page view's grid layout
    };

    // Adds the web view, hidden, to the splitter, which owns it.
    explicit ExamPage(const Widgets &widgets, QObject *parent = nullptr);

    QWebEngineView *view() const { return web; }
    void takePageViewsPlace();
    // Loads the uploads of `context`'s exam, course and school, and floats the zoom buttons.
    void showUploads(const UploadContext &context);
    void showZoomButtons();
    // The page view comes back with its counter; the web view and its zoom buttons go.
    void givePlaceBack();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void floatCounter();
    void placeCounter();
    void returnCounter();

    Widgets widgets;
    QWebEngineView *web;
    // The counter's cell while it floats; its row is negative while it is in its cell.
    struct Cell
    {
        QGridLayout *grid = nullptr;
        int row = -1;
        int column = 0;
        int rowSpan = 1;
        int columnSpan = 1;
    } counterCell;
};
