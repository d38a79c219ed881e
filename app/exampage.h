#pragma once

#include <QObject>

class QPushButton;
class QSplitter;
class QWebEngineView;
class QWidget;
struct UploadContext;

// The exam service's page of uploads in the main window: a web view that takes the page
// view's place beside the scan records while the upload is automatic, with two buttons that
// float over the window's corner to zoom it. It works on widgets of the window, which the
// window owns; GUI thread.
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
    };

    // Adds the web view, hidden, to the splitter, which owns it.
    explicit ExamPage(const Widgets &widgets, QObject *parent = nullptr);

    QWebEngineView *view() const { return web; }
    void takePageViewsPlace();
    // Loads the uploads of `context`'s exam, course and school, and floats the zoom buttons.
    void showUploads(const UploadContext &context);
    void showZoomButtons();
    // The page view comes back; the web view and its zoom buttons go.
    void givePlaceBack();

private:
    Widgets widgets;
    QWebEngineView *web;
};
