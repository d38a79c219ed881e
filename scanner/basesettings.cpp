/*
 * Rewrites the scanner toolkit's settings file line by line. rewriteFile decodes it from GBK, and
 * rewrite splits it at "\n" and strips any "\r". rewriteLine then walks the fixed rule table and
 * replaces the first matching line with one built from the settings' fields. The result is encoded
 * back to GBK and saved through a QSaveFile. A line that no rule matches, or whose rule's
 * condition fails, passes through unchanged.
 */
#include "basesettings.h"

#include "appconstants.h"

#include <QFile>
#include <QSaveFile>
#include <QTextCodec>

#include <functional>

namespace {

// One table entry: the key prefix a line must start with, the condition on the settings under
// which it applies, and the builder of the replacement line from the settings and that key.
struct Rule
{
    const char *key;
    std::function<bool(const BaseSettings &)> applies;
    std::function<QString(const BaseSettings &, const QString &key)> line;
};

bool always(const BaseSettings &)
{
    return true;
}

QString keyEquals(const QString &key, const QString &value)
{
    return QStringLiteral("%1=%2").arg(key, value);
}

// Turns a Latin-1 literal into a QString for the fixed parts of replacement lines.
QString fixed(const char *text)
{
    return QString::fromLatin1(text);
}

// Tested in order; the first rule whose key begins the line and whose condition holds wins.
// Keys ending in "=" do not take the lines of their "Back" twins.
const QList<Rule> &rules()
{
    // The brightness rules depend on brightness.toInt(). Above zero they write the configured
    // value. At zero, which includes text that is not a number, the gray keys get 128. A negative
    // value matches no brightness rule, so those lines stay. For example, brightness "40" turns
    // "Bright=10" into "Bright=40" and "BrightBack=10" into "BrightBack=40".
    static const QList<Rule> table{
        {"DirBase", always,
         [](const BaseSettings &s, const QString &k) { return keyEquals(k, s.outputDir); }},
        {"FileBase", always,
         [](const BaseSettings &, const QString &k) {
             return keyEquals(k, AppConstants::imageFilePrefix);
         }},
        {"FileInitCount", always,
         [](const BaseSettings &, const QString &k) { return k + fixed("=1"); }},
        {"FileCountLen", always,
         [](const BaseSettings &, const QString &k) { return k + fixed("=7"); }},
        {"TransMode", always,
         [](const BaseSettings &, const QString &k) { return k + fixed("=1"); }},
        {"FileMakeMode", always,
         [](const BaseSettings &, const QString &k) { return k + fixed("=0"); }},
        {"JpegQuality", [](const BaseSettings &s) { return s.compressRatio.toInt() > 0; },
         [](const BaseSettings &s, const QString &k) { return keyEquals(k, s.compressRatio); }},
        {"PaperSource", always,
         [](const BaseSettings &s, const QString &k) {
             // sideMode 3 gives "ADF Simplex"; any other value gives "ADF Duplex".
             return keyEquals(k, s.sideMode == 3 ? fixed("ADF Simplex") : fixed("ADF Duplex"));
         }},
        {"ImageType", always,
         [](const BaseSettings &s, const QString &k) {
             // imageTypeIndex 3 gives "Gray 8bit"; any other value gives "Black&White".
             return keyEquals(k, s.imageTypeIndex == 3 ? fixed("Gray 8bit") : fixed("Black&White"));
         }},
        {"Resolution", always,
         [](const BaseSettings &s, const QString &k) { return keyEquals(k, s.resolution); }},
        {"AutoBrightAdjustment=", [](const BaseSettings &s) { return s.brightness.toInt() > 0; },
         [](const BaseSettings &, const QString &k) { return k + fixed("OFF"); }},
        {"AutoBrightAdjustmentBack", [](const BaseSettings &s) { return s.brightness.toInt() > 0; },
         [](const BaseSettings &, const QString &k) { return k + fixed("=OFF"); }},
        {"Bright=", [](const BaseSettings &s) { return s.brightness.toInt() > 0; },
         [](const BaseSettings &s, const QString &k) { return k + s.brightness; }},
        {"BrightBack", [](const BaseSettings &s) { return s.brightness.toInt() > 0; },
         [](const BaseSettings &s, const QString &k) { return keyEquals(k, s.brightness); }},
        {"GrayBright=", [](const BaseSettings &s) { return s.brightness.toInt() > 0; },
         [](const BaseSettings &s, const QString &k) { return k + s.brightness; }},
        {"GrayBrightBack", [](const BaseSettings &s) { return s.brightness.toInt() > 0; },
         [](const BaseSettings &s, const QString &k) { return keyEquals(k, s.brightness); }},
        {"GrayBright=", [](const BaseSettings &s) { return s.brightness.toInt() == 0; },
         [](const BaseSettings &, const QString &k) { return k + fixed(" 128"); }},
        {"GrayBrightBack", [](const BaseSettings &s) { return s.brightness.toInt() == 0; },
         [](const BaseSettings &, const QString &k) { return k + fixed("=128"); }},
        {"Contrast=", [](const BaseSettings &s) { return s.contrast.toInt() > 0; },
         [](const BaseSettings &s, const QString &k) { return k + s.contrast; }},
        {"ContrastBack", [](const BaseSettings &s) { return s.contrast.toInt() > 0; },
         [](const BaseSettings &s, const QString &k) { return keyEquals(k, s.contrast); }},
        {"GrayFBSameSetting", always,
         [](const BaseSettings &, const QString &k) { return k + fixed("=ON"); }},
        {"BinaryFBSameSetting", always,
         [](const BaseSettings &, const QString &k) { return k + fixed("=ON"); }},
        {"GrayPaperSideCheck", always,
         [](const BaseSettings &, const QString &k) { return k + fixed("=3"); }},
        {"BinaryPaperSideCheck", always,
         [](const BaseSettings &, const QString &k) { return k + fixed("=3"); }},
        {"Rotation", always,
         [](const BaseSettings &, const QString &k) { return k + fixed("=3"); }},
    };
    return table;
}

}  // namespace

QString BaseSettings::rewriteLine(const QString &line) const
{
    for (const Rule &rule : rules()) {
        const QString key = QString::fromLatin1(rule.key);
        // The key is a prefix, so a line with any text after the key is replaced whole. When a key
        // matches but its condition fails, later rules with the same key still get their turn, as
        // the two "GrayBright=" rules do.
        if (line.startsWith(key) && rule.applies(*this)) {
            return rule.line(*this, key);
        }
    }
    return line;
}

QString BaseSettings::rewrite(const QString &content) const
{
    QStringList lines = content.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    for (QString &line : lines) {
        // For example, "Resolution=200\r" is matched without its "\r", and the "\r" is put back
        // after the rewrite.
        const bool crlf = line.endsWith(QLatin1Char('\r'));
        if (crlf) {
            line.chop(1);
        }
        line = rewriteLine(line);
        if (crlf) {
            line += QLatin1Char('\r');
        }
    }
    // The empty last piece after a final "\n" was kept by the split, so the trailing line end
    // survives the join.
    return lines.join(QLatin1Char('\n'));
}

bool BaseSettings::rewriteFile(const QString &path) const
{
    QTextCodec *gbk = QTextCodec::codecForName("GBK");
    QFile source(path);
    // Without a GBK codec nothing is read or written.
    if (!gbk || !source.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QString content = gbk->toUnicode(source.readAll());
    source.close();

    // QSaveFile writes to a temporary file. commit() puts it in place of the original only if
    // every write succeeded; otherwise the original is kept.
    QSaveFile target(path);
    if (!target.open(QIODevice::WriteOnly)) {
        return false;
    }
    target.write(gbk->fromUnicode(rewrite(content)));
    return target.commit();
}
