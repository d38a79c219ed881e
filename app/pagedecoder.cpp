/*
 * Reads an image file, turned by an angle and scaled to fit an area while keeping its aspect
 * ratio. When the reader knows the full size beforehand, it decodes straight at the final size and
 * turns the image afterwards.
 */
#include "pagedecoder.h"

#include <QImageReader>
#include <QTransform>

QImage PageDecoder::read(const QString &path, const QSize &area, int angle)
{
    const QTransform turn = QTransform().rotate(angle);
    QImageReader reader(path);
    const QSize full = reader.size();
    if (!full.isValid()) {
        // A format that cannot tell its size before decoding is shown the long way.
        QImage page = reader.read();
        if (page.isNull()) {
            return page;
        }
        if (angle > 0) {
            page = page.transformed(turn, Qt::SmoothTransformation);
        }
        return page.scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // A 4000x3000 page at 90 degrees into an 800x600 area: turned, it is 3000x4000, which fits as
    // 450x600. So 600x450 is decoded and then turned.
    const bool quarterTurned = (angle / 90) % 2 != 0;
    const QSize shown =
        (quarterTurned ? full.transposed() : full).scaled(area, Qt::KeepAspectRatio);
    // An empty area gives an empty size, and a null image is returned without decoding.
    if (shown.isEmpty()) {
        return QImage();
    }
    reader.setScaledSize(quarterTurned ? shown.transposed() : shown);
    QImage page = reader.read();
    if (page.isNull() || angle <= 0) {
        return page;
    }
    return page.transformed(turn, Qt::SmoothTransformation);
}
