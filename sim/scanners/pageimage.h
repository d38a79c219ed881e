#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// A scanned answer sheet: a page of the given paper size and resolution with its running number
// drawn large on it (and kept in the JPEG's text under numberKey(), so that order is checkable).
class PageImage
{
public:
    enum class Color { Color, Gray, BlackWhite };

    PageImage(int number, int dpi, double widthMm, double heightMm, Color color, int quality);

    // "color", "gray" or "bw"; anything else is gray.
    static Color colorNamed(const QString &name);
    static const char *numberKey();
    // The running number kept in a page's JPEG, or -1.
    static int numberOf(const QByteArray &jpeg);
    static int numberOfFile(const QString &path);

    QSize size() const;
    int resolution() const { return dpi; }
    QImage render() const;
    QByteArray toJpeg() const;
    bool save(const QString &path) const;

private:
    int number;
    int dpi;
    double widthMm;
    double heightMm;
    Color color;
    int quality;
};
