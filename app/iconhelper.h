#pragma once

#include <QChar>
#include <QFont>
#include <QObject>

class QAbstractButton;
class QLabel;

// Draws glyphs of the icon font on buttons and labels.
class IconHelper : public QObject
{
    Q_OBJECT

public:
    static IconHelper *instance();

    void setIcon(QAbstractButton *button, QChar glyph, int size);
    void setIcon(QLabel *label, QChar glyph, int size);

private:
    explicit IconHelper(QObject *parent);

    QFont iconFont;
};
