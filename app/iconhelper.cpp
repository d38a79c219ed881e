/*
 * Loads the icon font once, when instance() first builds the shared helper. It draws a glyph on a
 * button or label by giving the widget that font at the asked point size and the glyph as its
 * text.
 */
#include "iconhelper.h"

#include "singleton.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QMessageLogger>

IconHelper *IconHelper::instance()
{
    return Singleton<IconHelper>::instance(
        [] { return new IconHelper(QCoreApplication::instance()); });
}

IconHelper::IconHelper(QObject *parent) : QObject(parent)
{
    const int fontId =
        QFontDatabase::addApplicationFont(QStringLiteral(":/main/fontawesome-webfont.ttf"));
    const QStringList families = QFontDatabase::applicationFontFamilies(fontId);
    // If the font fails to load, iconFont stays a default font and glyphs are drawn in it.
    if (!families.isEmpty()) {
        iconFont = QFont(families.first());
    } else {
        QMessageLogger().debug("load fontawesome-webfont.ttf error");
    }
}

void IconHelper::setIcon(QAbstractButton *button, QChar glyph, int size)
{
    iconFont.setPointSize(size);
    button->setFont(iconFont);
    button->setText(glyph);
}

void IconHelper::setIcon(QLabel *label, QChar glyph, int size)
{
    iconFont.setPointSize(size);
    label->setFont(iconFont);
    label->setText(glyph);
}
