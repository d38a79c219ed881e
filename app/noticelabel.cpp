/*
 * Draws a label's text wrapped to its width and shrunk to fit its height. lineBreaks lists where a
 * line may end, and wrap picks breaks greedily by measured width. layOut lowers the font one point
 * at a time until the wrapped lines fit. paintEvent lays the text out again on every paint and
 * aligns each line by its visible width.
 */
#include "noticelabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QVector>

namespace {

// Below this a notice is not legible any more; a longer text is cut off.
const qreal smallestPointSize = 6;

struct Break
{
    int position = 0;
    bool mandatory = false;
};

// Lists each line-break opportunity after the start, the last being the text's end, each flagged
// when the break is mandatory, as after a line end.
QVector<Break> lineBreaks(const QString &text)
{
    QVector<Break> breaks;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    for (int position = finder.toNextBoundary(); position > 0; position = finder.toNextBoundary()) {
        breaks.append(
            {position, finder.boundaryReasons().testFlag(QTextBoundaryFinder::MandatoryBreak)});
    }
    return breaks;
}

// What of a line is drawn: blanks and line ends at its end hang outside.
QString drawnPart(const QString &line)
{
    int end = line.size();
    while (end > 0 && line.at(end - 1).isSpace()) {
        --end;
    }
    return line.left(end);
}

qreal drawnWidth(const QString &line, const QFontMetricsF &metrics)
{
    return metrics.horizontalAdvance(drawnPart(line));
}

// Greedy, line by line: the furthest break that fits, preferring one after a phrase when that
// fills at least half the line.
QStringList wrap(const QString &text, const QFontMetricsF &metrics, qreal width)
{
    const QVector<Break> breaks = lineBreaks(text);
    QStringList lines;
    int start = 0;
    while (start < text.size()) {
        int furthest = -1;
        int afterPhrase = -1;
        // Breaks come in order, so the scan stops at the first one that overflows or at a
        // mandatory break. For width 100 with fitting breaks at 30 after a comma, 70 after a blank
        // and 90 inside a word, the line ends at 70. A comma at 30 alone would lose to 90, since
        // it fills less than half.
        for (const Break &possible : breaks) {
            if (possible.position <= start) {
                continue;
            }
            const qreal used = drawnWidth(text.mid(start, possible.position - start), metrics);
            if (used > width) {
                break;
            }
            furthest = possible.position;
            const QChar last = text.at(possible.position - 1);
            if ((last.isPunct() || last.isSpace() || possible.position == text.size()) &&
                used >= width / 2) {
                afterPhrase = possible.position;
            }
            if (possible.mandatory) {
                break;
            }
        }
        int end = afterPhrase > 0 ? afterPhrase : furthest;
        if (end <= start) {
            // Not even a word fits: as much of it as does, and one character at least.
            QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
            characters.setPosition(start);
            end = characters.toNextBoundary();
            for (int next = characters.toNextBoundary();
                 next > 0 && metrics.horizontalAdvance(text.mid(start, next - start)) <= width;
                 next = characters.toNextBoundary()) {
                end = next;
            }
        }
        // end is always past start, so each pass takes at least one character and the loop ends.
        lines << text.mid(start, end - start);
        start = end;
    }
    return lines;
}

}  // namespace

NoticeLabel::NoticeLabel(QWidget *parent) : QLabel(parent) {}

NoticeLabel::Layout NoticeLabel::layOut() const
{
    const QRect area = contentsRect();
    QFont font = this->font();
    // A 12-point font whose text fits only at 10 points is tried at 12, 11 and 10. A font set in
    // pixels reports a point size of -1 and is returned as it is.
    for (;;) {
        const QFontMetricsF metrics(font);
        QStringList lines = wrap(text(), metrics, area.width());
        const qreal size = font.pointSizeF();
        if (lines.size() * metrics.lineSpacing() <= area.height() || size <= smallestPointSize) {
            return {font, lines};
        }
        font.setPointSizeF(qMax(smallestPointSize, size - 1));
    }
}

QSize NoticeLabel::sizeHint() const
{
    // Width 0 and the minimum height leave the size to the layout and the box.
    return minimumSizeHint();
}

QSize NoticeLabel::minimumSizeHint() const
{
    return QSize(0, minimumHeight());
}

void NoticeLabel::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    // QLabel's own painting is not called, so only the frame and these lines are drawn.
    drawFrame(&painter);
    const Layout layout = layOut();
    const QFontMetricsF metrics(layout.font);
    const QRectF area = contentsRect();
    const qreal height = layout.lines.size() * metrics.lineSpacing();
    qreal top = area.top();
    if (alignment() & Qt::AlignBottom) {
        top = area.bottom() - height;
    } else if (alignment() & Qt::AlignVCenter) {
        top = area.top() + (area.height() - height) / 2;
    }
    painter.setFont(layout.font);
    painter.setPen(palette().color(foregroundRole()));
    for (const QString &line : layout.lines) {
        // Alignment uses the width without trailing blanks, so a line wrapped after a blank still
        // sits flush right or centred.
        const qreal width = drawnWidth(line, metrics);
        qreal left = area.left();
        if (alignment() & Qt::AlignRight) {
            left = area.right() - width;
        } else if (alignment() & Qt::AlignHCenter) {
            left = area.left() + (area.width() - width) / 2;
        }
        // Text is placed by its baseline, one ascent below the line's top.
        painter.drawText(QPointF(left, top + metrics.ascent()), drawnPart(line));
        top += metrics.lineSpacing();
    }
}
