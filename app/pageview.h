#pragma once

#include <QLabel>
#include <QString>

// The page view of the main window: one scanned page, fitted into the view and turned as the
// user chose, or the placeholder glyph. A page that arrives while the view is covered is held,
// the newest one only, until the view is uncovered. The form's page label is promoted to it;
// GUI thread.
class PageView : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;

    // Shows the page at `path` turned clockwise by `angle` degrees (a multiple of 90).
    void showPage(const QString &path, int angle);
    // Holds the page at `path` until showHeldPage, in place of any page held before.
    void holdPage(const QString &path, int angle);
    void showHeldPage();
    // Turns the page shown by another quarter.
    void turn();
    // The placeholder glyph in place of any page, shown or held.
    void clearPage();
    // A panel on `parent` at `position` with the page shown here, as it is turned here; each
    // call adds one, which `parent` owns.
    void showPreview(QWidget *parent, const QPoint &position) const;

private:
    struct Page
    {
        QString path;
        int angle = 0;
    } held;
};
