#pragma once

#include <QList>
#include <QWidget>

class QFrame;
class QGridLayout;
class QScrollArea;

// A container whose scroll area holds a grid of widgets.
class PanelWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PanelWidget(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    // A column count below 1 is taken as 1.
    void setWidget(const QList<QWidget *> &widgets, int columnCount);
    void setMargin(int left, int top, int right, int bottom);
    void setMargin(int margin);
    void setSpacing(int space);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QScrollArea *scrollAreaMain;
    QFrame *frameMain;
    QGridLayout *gridLayout;
};
