#pragma once

#include <QFont>
#include <QLabel>
#include <QStringList>

// A label for a notice of one message in a box of fixed size: it shows its text as given,
// wrapped within its width and, where a line can end after a phrase (at punctuation or a
// blank), there rather than between two characters of a word; a message too long for the
// box at its font is drawn smaller until it fits. Lives on the GUI thread.
class NoticeLabel : public QLabel
{
    Q_OBJECT

public:
    explicit NoticeLabel(QWidget *parent = nullptr);

    // The text as it is drawn now: the font and the lines, which together are the text.
    struct Layout
    {
        QFont font;
        QStringList lines;
    };
    Layout layOut() const;

    // The box decides the label's size, not its text.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

protected:
    void paintEvent(QPaintEvent *event) override;
};
