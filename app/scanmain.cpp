#include "scanmain.h"

#include "ui_scanmain.h"

#include "app.h"
#include "appconstants.h"
#include "fileutil.h"
#include "globals.h"
#include "iconhelper.h"
#include "scan.h"

#include <QApplication>
#include <QScreen>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QToolButton>

#include <cstdlib>

ScanMain::ScanMain(QWidget *parent) : QDialog(parent), ui(new Ui::ScanMain)
{
    FileUtil::instance()->makePath(AppConstants::scanFileDir);
    FileUtil::instance()->makePath(AppConstants::tempDir);
    ui->setupUi(this);
    setStyle();
    initForm();
    initMenu();
    App::instance()->setFormInCenter(this);
}

ScanMain::~ScanMain()
{
    currentScanner.reset();
    delete ui;
}

void ScanMain::initForm()
{
    maximized = false;
    normalGeometry = geometry();
    setProperty("form", true);
    setProperty("canMove", true);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);

    IconHelper *icons = IconHelper::instance();
    icons->setIcon(ui->labIco, QChar(0xF19D), 30);
    icons->setIcon(ui->btnMenu_Down, QChar(0xF0C9), 9);
    icons->setIcon(ui->btnMenu_Min, QChar(0xF068), 9);
    icons->setIcon(ui->btnMenu_Max, AppConstants::maximizeGlyph, 9);
    icons->setIcon(ui->btnMenu_Close, AppConstants::closeGlyph, 9);
    icons->setIcon(ui->userIco, QChar(0xF007), 14);

    ui->widgetTitle->setProperty("form", "title");
    ui->widgetTop->setProperty("nav", "top");
    ui->labTitle->setText(AppConstants::appTitle);
    ui->labTitle->setFont(QFont(AppConstants::appFontFamily, 20));
    setWindowTitle(ui->labTitle->text());

    const QList<QToolButton *> toolButtons = ui->widgetTop->findChildren<QToolButton *>();
    for (QToolButton *button : toolButtons) {
        button->setIconSize(QSize(32, 32));
        button->setMinimumWidth(85);
    }
    installEventFilter(this);
}

void ScanMain::initMenu()
{
    auto *aboutMenu = new QMenu(this);
    aboutMenu->addAction(QStringLiteral("关于"), this, SLOT(about()));
    ui->btnMenu_Down->setPopupMode(QToolButton::InstantPopup);
    ui->btnMenu_Down->setMenu(aboutMenu);
}

void ScanMain::setStyle()
{
    QFile file(AppConstants::styleSheetPath);
    if (AppConstants::styleSheetPath.isEmpty() || !file.open(QFile::ReadOnly)) {
        return;
    }
    static QString appliedStyle;
    const QString style = QString::fromUtf8(file.readAll());
    if (style == appliedStyle) {
        return;
    }
    appliedStyle = style;
    // The sheet begins with "QPalette{background:#F0F0F0;}": characters 20 to 26 are its colour.
    qApp->setPalette(QPalette(QColor(style.mid(20, 7))));
    qApp->setStyleSheet(style);
}

void ScanMain::about()
{
    QMessageBox::about(nullptr, AppConstants::titleTip,
                       QStringLiteral("%1 Version： %2")
                           .arg(QStringLiteral("Quorrel"), AppConstants::appVersion));
}

void ScanMain::on_btnMenu_Min_clicked()
{
    showMinimized();
}

void ScanMain::on_btnMenu_Max_clicked()
{
    QChar glyph;
    if (maximized) {
        setGeometry(normalGeometry);
        setProperty("canMove", true);
        glyph = AppConstants::maximizeGlyph;
    } else {
        normalGeometry = geometry();
        setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        setProperty("canMove", false);
        glyph = AppConstants::restoreGlyph;
    }
    IconHelper::instance()->setIcon(ui->btnMenu_Max, glyph, 9);
    maximized = !maximized;
}

void ScanMain::on_btnMenu_Close_clicked()
{
    if (currentScanner && !currentScanner->needInit()) {
        QMessageBox::about(nullptr, AppConstants::titleError,
                           AppConstants::exitWhileScanningMessage);
        return;
    }
    close();
    std::exit(0);
}

bool ScanMain::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        on_btnMenu_Max_clicked();
    }
    return QDialog::eventFilter(watched, event);
}
