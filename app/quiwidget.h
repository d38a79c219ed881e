/*
 * Declares a frameless dialog with its own title bar above one main widget. Title and alignment
 * are properties cached in fields, so setting an equal value does nothing. The Widget enum tells
 * the setters which part of the bar to change.
 */
#pragma once

#include "dragtracker.h"
#include "framelesstitlebar.h"

#include <QDialog>
#include <QSize>

class QVBoxLayout;

// A frameless window with a title bar of its own (icon, title, menu, minimise, maximise and
// close buttons) above one main widget.
class QUIWidget : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle)
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment)

public:
    // These values pick the part that setPixmap and setVisible change.
    enum Widget { IconLabel = 0, MenuButton = 1, CloseButton = 5 };
    Q_ENUM(Widget)

    explicit QUIWidget(QWidget *parent = nullptr);

    QString title() const { return windowTitleText; }
    Qt::Alignment alignment() const { return titleAlignment; }

signals:
    void closing();

public slots:
    void setPixmap(QUIWidget::Widget widget, const QString &file,
                   const QSize &size = QSize(16, 16));
    void setVisible(QUIWidget::Widget widget, bool visible = true);
    void setOnlyCloseBtn();
    void setTitleHeight(int height);
    void setBtnWidth(int width);
    void setTitle(const QString &title);
    void setAlignment(Qt::Alignment alignment);
    void setMainWidget(QWidget *mainWidget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void initControl();
    void initForm();
    void on_btnMenu_Close_clicked();

private:
    using QDialog::setVisible;

    QString windowTitleText;
    Qt::Alignment titleAlignment;
    // Non-null once setMainWidget has taken a widget, after which it refuses any other.
    QWidget *mainWidget = nullptr;
    // Keeps the drag state between the mouse events that eventFilter passes to it.
    DragTracker drag;
    // Built in initControl and dressed in initForm.
    FramelessTitleBar titleBar;

    QVBoxLayout *verticalLayout1 = nullptr;
    QWidget *widgetMain = nullptr;
    QVBoxLayout *verticalLayout2 = nullptr;
    QWidget *widget = nullptr;
    QVBoxLayout *verticalLayout3 = nullptr;
};
