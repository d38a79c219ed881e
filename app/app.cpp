#include "app.h"

#include "appconstants.h"
#include "singleton.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QWidget>

App *App::instance()
{
    // No parent: the filter lives until the process ends.
    return Singleton<App>::instance([] { return new App; });
}

void App::start()
{
    QCoreApplication::instance()->installEventFilter(this);
    QCoreApplication::setApplicationVersion(AppConstants::appVersion);
}

QString App::appPath() const
{
    return QCoreApplication::applicationDirPath();
}

int App::deskWidth() const
{
    return QGuiApplication::primaryScreen()->availableGeometry().width();
}

int App::deskHeight() const
{
    return QGuiApplication::primaryScreen()->availableGeometry().height();
}

void App::setFormInCenter(QWidget *widget) const
{
    const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
    widget->move(desk.width() / 2 - widget->width() / 2, desk.height() / 2 - widget->height() / 2);
}

void App::applyStyleSheet(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QFile::ReadOnly)) {
        return;
    }
    const QString style = QString::fromUtf8(file.readAll());
    if (style == appliedStyleSheet) {
        return;
    }
    appliedStyleSheet = style;
    // The sheet begins with "QPalette{background:#F0F0F0;}": characters 20 to 26 are its colour.
    QPalette palette(QColor(style.mid(20, 7)));
    // Placeholders are text at half strength. The palette gives them a half-transparent colour,
    // which text drawn without anti-aliasing paints at full strength: they get that grey solid.
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor text = palette.color(group, QPalette::Text);
        const QColor base = palette.color(group, QPalette::Base);
        palette.setColor(group, QPalette::PlaceholderText,
                         QColor((text.red() + base.red()) / 2, (text.green() + base.green()) / 2,
                                (text.blue() + base.blue()) / 2));
    }
    QApplication::setPalette(palette);
    qApp->setStyleSheet(style);
}

QStorageInfo App::storageInfo(const QString &path) const
{
    return QStorageInfo(path);
}

bool App::eventFilter(QObject *watched, QEvent *event)
{
    // Every event of the application passes here: objects without the property pay one lookup.
    if (!watched->property("canMove").toBool()) {
        return QObject::eventFilter(watched, event);
    }
    if (drag.handle(static_cast<QWidget *>(watched), event)) {
        return true;
    }
    return QObject::eventFilter(watched, event);
}
