#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// Reads a page image at the size the page view shows it. A scanned page has millions of
// pixels and is shown with a few hundred thousand: decoding only what is shown lets the JPEG
// decoder skip most of its work. Stateless and reentrant; any thread.
class PageDecoder
{
public:
    // The page at `path`, turned clockwise by `angle` degrees (a multiple of 90) and fitted into
    // `area` with its aspect ratio kept: what a full decode, turn and smooth scale give. A null
    // image when the file cannot be read or the area is empty.
    static QImage read(const QString &path, const QSize &area, int angle);
};
