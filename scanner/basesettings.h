#pragma once

#include <QString>

// The rewrite of the Panasonic toolkit's "Base.ini": lines that begin with one of the rule keys
// get the configured value, every other line stays as it is.
class BaseSettings
{
public:
    QString outputDir;       // where the toolkit writes its page files
    QString compressRatio;   // "COMPRESSRATIO"
    int imageTypeIndex = 0;  // "IMAGETYPEINDEX"
    QString brightness;      // "IMAGEBRIGHT"
    QString contrast;        // "IMAGECONTRAST"
    QString resolution;      // "GDPI" when imposed, else "DPI"
    int sideMode = 1;        // 3 single-sided, else double-sided

    // One line, without its line end.
    QString rewriteLine(const QString &line) const;
    // A whole file's text; "\n" or "\r\n" line ends are kept as they are.
    QString rewrite(const QString &content) const;

    // Rewrites the file in GBK through a temporary copy that replaces it only once complete.
    // A file that cannot be read is left untouched. False when nothing was written.
    bool rewriteFile(const QString &path) const;
};
