/*
 * Renders a synthetic answer sheet for a running number: timing marks, a title band, a frame
 * holding the number in seven-segment digits, and rows of bubbles whose filled option follows the
 * number. The constructor clamps its inputs, size turns millimetres and dpi into pixels, and
 * render draws on a fresh image. The number is also stored as image text under numberKey, which
 * numberOf reads back from the JPEG.
 */
#include "pageimage.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtMath>

namespace {

// Segments a to g of a seven-segment digit, bit 0 being a.
const int digitSegments[10] = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};

// Drawn with rectangles rather than a font, so that a page renders the same in any process and
// on any thread, with or without a GUI application.
void drawDigit(QPainter &painter, int digit, const QRectF &box, const QColor &ink)
{
    // Segments are one fifth of the width thick; a 30-pixel-wide box gives 6-pixel strokes.
    const qreal t = box.width() / 5.0;
    const qreal w = box.width();
    const qreal h = box.height();
    const qreal half = h / 2.0;
    const QRectF segments[7] = {
        {0, 0, w, t},               // a
        {w - t, 0, t, half},        // b
        {w - t, half, t, half},     // c
        {0, h - t, w, t},           // d
        {0, half, t, half},         // e
        {0, 0, t, half},            // f
        {0, half - t / 2.0, w, t},  // g
    };
    for (int segment = 0; segment < 7; ++segment) {
        if (digitSegments[digit] & (1 << segment)) {
            painter.fillRect(segments[segment].translated(box.topLeft()), ink);
        }
    }
}

}  // namespace

// Out-of-range values are clamped, so a dpi of 1200 becomes 600 and a quality of 0 becomes 1.
PageImage::PageImage(int number, int dpi, double widthMm, double heightMm, Color color, int quality)
    : number(number),
      dpi(qBound(10, dpi, 600)),
      widthMm(qBound(10.0, widthMm, 1000.0)),
      heightMm(qBound(10.0, heightMm, 3000.0)),
      color(color),
      quality(qBound(1, quality, 100))
{}

PageImage::Color PageImage::colorNamed(const QString &name)
{
    const QString lower = name.toLower();
    // Matching ignores case, so "Colour" is colour too; "gray" falls through to the default.
    if (lower == QLatin1String("color") || lower == QLatin1String("colour")) {
        return Color::Color;
    }
    if (lower == QLatin1String("bw") || lower == QLatin1String("binary")) {
        return Color::BlackWhite;
    }
    return Color::Gray;
}

const char *PageImage::numberKey()
{
    return "Page";
}

int PageImage::numberOf(const QByteArray &jpeg)
{
    // QBuffer takes a non-const array, hence the copy.
    QByteArray bytes = jpeg;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    bool ok = false;
    const int value = reader.text(numberKey()).toInt(&ok);
    // Gives -1 when the text is missing or isn't an integer.
    return ok ? value : -1;
}

int PageImage::numberOfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    return numberOf(file.readAll());
}

QSize PageImage::size() const
{
    // A4 at 200 dpi: 210 / 25.4 * 200 = 1653.5, rounded to 1654, and 297 mm gives 2339.
    return QSize(qRound(widthMm / 25.4 * dpi), qRound(heightMm / 25.4 * dpi));
}

QImage PageImage::render() const
{
    const QSize pixels = size();
    // Black-and-white pages are 8-bit gray with a pure white background and no antialiasing, so
    // edges stay black or white.
    QImage image(pixels, color == Color::Color ? QImage::Format_RGB32 : QImage::Format_Grayscale8);
    image.fill(color == Color::BlackWhite ? Qt::white : QColor(248, 248, 244));

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, color != Color::BlackWhite);
    // Pixels per millimetre, about 7.87 at 200 dpi.
    const qreal mm = dpi / 25.4;
    const QColor ink = color == Color::Color ? QColor(180, 30, 30) : QColor(Qt::black);

    // Timing marks down the left edge, as on an answer sheet.
    for (qreal y = 20 * mm; y < pixels.height() - 15 * mm; y += 8 * mm) {
        painter.fillRect(QRectF(5 * mm, y, 6 * mm, 3 * mm), Qt::black);
    }
    // The title band and the frame of the answer area.
    painter.fillRect(QRectF(15 * mm, 10 * mm, pixels.width() - 30 * mm, 8 * mm), ink);
    painter.setPen(QPen(Qt::black, qMax(1.0, 0.4 * mm)));
    painter.drawRect(QRectF(15 * mm, 25 * mm, pixels.width() - 30 * mm, 80 * mm));

    // The running number, large, in the frame.
    const QString digits = QString::number(qMax(0, number));
    const qreal digitHeight = 60 * mm;
    const qreal digitWidth = digitHeight / 2.0;
    const qreal gap = digitWidth / 3.0;
    // Digits are 60 mm tall, 30 mm wide with 10 mm gaps, so "12" spans 70 mm, centred across the
    // page.
    const qreal total = digits.size() * digitWidth + (digits.size() - 1) * gap;
    qreal x = (pixels.width() - total) / 2.0;
    for (const QChar digit : digits) {
        drawDigit(painter, digit.digitValue(), QRectF(x, 35 * mm, digitWidth, digitHeight),
                  Qt::black);
        x += digitWidth + gap;
    }

    // Answer bubbles: rows of four options, the page's number deciding the marked ones.
    const qreal bubble = 4 * mm;
    int row = 0;
    for (qreal y = 115 * mm; y + bubble < pixels.height() - 15 * mm; y += 7 * mm, ++row) {
        for (int column = 0; column < 3; ++column) {
            for (int option = 0; option < 4; ++option) {
                const QRectF box(25 * mm + column * 60 * mm + option * 9 * mm, y, bubble * 1.6,
                                 bubble);
                // Bubbles past the right margin are skipped, so narrow pages get fewer columns.
                if (box.right() > pixels.width() - 15 * mm) {
                    continue;
                }
                // The filled option is (row + column + number) mod 4; number 5 in row 0, column 1
                // fills option 2.
                if ((row + column + number) % 4 == option) {
                    painter.fillRect(box, Qt::black);
                } else {
                    painter.drawRect(box);
                }
            }
        }
    }
    painter.end();
    // The number is stored after painting, so the JPEG carries it for numberOf.
    image.setText(numberKey(), QString::number(number));
    return image;
}

QByteArray PageImage::toJpeg() const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    // An empty array means failure, which save checks for.
    if (!writer.write(render())) {
        return QByteArray();
    }
    return bytes;
}

bool PageImage::save(const QString &path) const
{
    const QByteArray bytes = toJpeg();
    if (bytes.isEmpty()) {
        return false;
    }
    QFile file(path);
    // Succeeds only if every byte was written and flushed.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}
