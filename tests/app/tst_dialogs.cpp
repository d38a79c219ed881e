/*
 * Checks four dialogs on their own: the forms' names, titles and sizes; the course picker Grid and
 * the course it announces; ScanConfig reading and writing DPI in a configuration file under the
 * working folder; SetPageNumber's saved page count; and Tips' labels. Tests that touch the
 * configuration create a ScopedWorkDir, so the relative file path lands in a folder of their own.
 * The helpers write and read the raw file bytes, and read DPI through QSettings directly. A
 * ModalWatcher records the message boxes that a submit raises.
 */
#include "globals.h"
#include "grid.h"
#include "modalwatcher.h"
#include "scanconfig.h"
#include "scopedworkdir.h"
#include "setpagenumber.h"
#include "tips.h"

#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {

// Relative, so it resolves against the current working folder that ScopedWorkDir sets.
const QString configPath = QStringLiteral("Setting/Config.ini");

void writeConfigFile(const QByteArray &content)
{
    // The Setting folder is created first, since opening the file for writing does not create
    // folders.
    QDir().mkpath(QStringLiteral("Setting"));
    QFile file(configPath);
    // Truncate, so a row's content never mixes with anything already in the file.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QByteArray configFileBytes()
{
    QFile file(configPath);
    // A missing file reads as an empty array, so a row with no file compares equal to
    // QByteArray().
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Read past the validity rule of the configuration functions, so a written value shows even in
// a file they refuse to read.
QString storedDpi()
{
    QSettings settings(configPath, QSettings::IniFormat);
    return settings.value(QStringLiteral("CONFIG/DPI")).toString();
}

template <typename T>
T *child(QWidget *dialog, const char *name)
{
    // Found by object name anywhere below the dialog; a miss prints the name so the failing lookup
    // is clear.
    T *widget = dialog->findChild<T *>(QString::fromLatin1(name));
    if (!widget) {
        qWarning("no child %s", name);
    }
    return widget;
}

void showAndWait(QWidget *widget)
{
    widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(widget));
}

// Keeps only message boxes, since the watcher also records other modal windows.
QList<ModalWatcher::Seen> boxesSeen(const ModalWatcher &watcher)
{
    QList<ModalWatcher::Seen> boxes;
    for (const ModalWatcher::Seen &seen : watcher.seen) {
        if (seen.className == QLatin1String("QMessageBox")) {
            boxes << seen;
        }
    }
    return boxes;
}

// In index order: position i is the course that the button with index i announces.
const QStringList courseList{
    QStringLiteral("语文"),       QStringLiteral("数学"),    QStringLiteral("英语"),
    QStringLiteral("物理"),       QStringLiteral("化学"),    QStringLiteral("生物"),
    QStringLiteral("政治"),       QStringLiteral("历史"),    QStringLiteral("地理"),
    QStringLiteral("道德与法治"), QStringLiteral("其它科目")};

}  // namespace

class TstDialogs : public QObject
{
    Q_OBJECT

private slots:
    void formsNameAndSize_data();
    void formsNameAndSize();

    void gridButtonAnnouncesItsCourse_data();
    void gridButtonAnnouncesItsCourse();
    void gridCourseNamesKeepTheirIndices();
    void gridSpareButtonCannotBeClicked();
    void gridClosingAnnouncesNothing();

    void scanConfigFieldsFromConfiguration_data();
    void scanConfigFieldsFromConfiguration();
    void scanConfigSubmit_data();
    void scanConfigSubmit();

    void setPageNumberSave_data();
    void setPageNumberSave();
    void setPageNumberCancelAnnouncesNothing();

    void tipsSetMessageFillsLabelsWithoutShowing();
};

void TstDialogs::formsNameAndSize_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QSize>("size");

    QTest::newRow("Grid") << "Grid"
                          << "UIGrid" << QStringLiteral("选择扫描的科目") << QSize(709, 505);
    QTest::newRow("ScanConfig") << "ScanConfig"
                                << "UIScanConfig" << QStringLiteral("扫描设置") << QSize(346, 226);
    QTest::newRow("SetPageNumber")
        << "SetPageNumber"
        << "UISetPageNumber" << QStringLiteral("设置答题卡页数") << QSize(312, 169);
    QTest::newRow("Tips") << "Tips"
                          << "UITips" << QStringLiteral("提示") << QSize(492, 257);
}

void TstDialogs::formsNameAndSize()
{
    QFETCH(QString, kind);
    QFETCH(QString, objectName);
    QFETCH(QString, title);
    QFETCH(QSize, size);
    ScopedWorkDir workDir;

    std::unique_ptr<QDialog> dialog;
    // Any other kind, Tips among them, falls to the last branch.
    if (kind == QLatin1String("Grid")) {
        dialog = std::make_unique<Grid>();
    } else if (kind == QLatin1String("ScanConfig")) {
        dialog = std::make_unique<ScanConfig>();
    } else if (kind == QLatin1String("SetPageNumber")) {
        dialog = std::make_unique<SetPageNumber>();
    } else {
        dialog = std::make_unique<Tips>();
    }
    QCOMPARE(dialog->objectName(), objectName);
    QCOMPARE(dialog->windowTitle(), title);
    QCOMPARE(dialog->size(), size);
    QVERIFY(dialog->isSizeGripEnabled());
}

void TstDialogs::gridButtonAnnouncesItsCourse_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("index");

    // Each button's expected grid cell and course index. Rows 1 and 3 hold none of these buttons.
    const struct
    {
        const char *button;
        int row;
        int column;
        int index;
    } cases[] = {
        {"btnYuwen", 0, 0, 0},    {"btnShuxue", 0, 1, 1}, {"btnYingyu", 0, 2, 2},
        {"btnWuli", 2, 0, 3},     {"btnHuaxue", 2, 1, 4}, {"btnShengwu", 2, 2, 5},
        {"btnZhengzhi", 4, 0, 6}, {"btnLishi", 4, 1, 7},  {"btnDili", 4, 2, 8},
        {"btnDaode", 5, 0, 9},    {"btnOther", 5, 1, 10},
    };
    for (const auto &c : cases) {
        QTest::newRow(c.button) << QString::fromLatin1(c.button) << c.row << c.column << c.index;
    }
}

void TstDialogs::gridButtonAnnouncesItsCourse()
{
    QFETCH(QString, button);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, index);

    Grid grid;
    showAndWait(&grid);
    auto *pushButton = grid.findChild<QPushButton *>(button);
    QVERIFY(pushButton);
    const QString course = courseList.at(index);
    QCOMPARE(pushButton->text(), course);

    auto *layout = grid.findChild<QGridLayout *>(QStringLiteral("gridLayout"));
    QVERIFY(layout);
    int r = -1, c = -1, rowSpan = 0, columnSpan = 0;
    // Reads the cell from the button's index in the layout; the spans are not checked.
    layout->getItemPosition(layout->indexOf(pushButton), &r, &c, &rowSpan, &columnSpan);
    QCOMPARE(r, row);
    QCOMPARE(c, column);

    QSignalSpy spy(&grid, &Grid::signalsDataCourse);
    QTest::mouseClick(pushButton, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), course);
    QVERIFY2(grid.isVisible(), "the picker leaves closing to the main window");
}

void TstDialogs::gridCourseNamesKeepTheirIndices()
{
    Grid first;
    // The global list may grow with each Grid constructed, but only in whole copies of the eleven,
    // so indices 0 to 10 keep their courses.
    QCOMPARE(courseNames.mid(0, 11), courseList);
    QCOMPARE(courseNames.size() % 11, 0);

    Grid second;
    QCOMPARE(courseNames.mid(0, 11), courseList);
    QSignalSpy spy(&second, &Grid::signalsDataCourse);
    // click() works without showing the dialog.
    second.findChild<QPushButton *>(QStringLiteral("btnDili"))->click();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("地理"));
}

void TstDialogs::gridSpareButtonCannotBeClicked()
{
    Grid grid;
    showAndWait(&grid);
    auto *spare = grid.findChild<QPushButton *>(QStringLiteral("btnOther2"));
    QVERIFY(spare);
    QVERIFY(!spare->isEnabled());
    QVERIFY(spare->text().isEmpty());

    // A disabled button emits clicked not even once, so no course can be announced.
    QSignalSpy clicked(spare, &QPushButton::clicked);
    QSignalSpy spy(&grid, &Grid::signalsDataCourse);
    QTest::mouseClick(spare, Qt::LeftButton);
    QCOMPARE(clicked.count(), 0);
    QCOMPARE(spy.count(), 0);
}

void TstDialogs::gridClosingAnnouncesNothing()
{
    Grid grid;
    QSignalSpy spy(&grid, &Grid::signalsDataCourse);

    showAndWait(&grid);
    // Escape closes the dialog without a course being chosen.
    QTest::keyClick(&grid, Qt::Key_Escape);
    QVERIFY(!grid.isVisible());

    showAndWait(&grid);
    grid.close();
    QVERIFY(!grid.isVisible());
    QCOMPARE(spy.count(), 0);
}

void TstDialogs::scanConfigFieldsFromConfiguration_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("dpi");
    QTest::addColumn<QString>("compressRatio");

    QTest::newRow("valid file") << QByteArray("[CONFIG]\r\nDPI=400\r\nCOMPRESSRATIO=80\r\n")
                                << "400"
                                << "80";
    QTest::newRow("no file") << QByteArray() << ""
                             << "";
    // An empty GDPI makes the configuration functions refuse the whole file, so both fields stay
    // empty even though DPI is present.
    QTest::newRow("invalid file") << QByteArray(
                                         "[CONFIG]\r\nDPI=400\r\nCOMPRESSRATIO=80\r\nGDPI=\r\n")
                                  << ""
                                  << "";
}

void TstDialogs::scanConfigFieldsFromConfiguration()
{
    QFETCH(QByteArray, config);
    QFETCH(QString, dpi);
    QFETCH(QString, compressRatio);
    ScopedWorkDir workDir;
    if (!config.isNull()) {
        writeConfigFile(config);
    }

    ScanConfig dialog;
    auto *dpiEdit = child<QTextEdit>(&dialog, "dpiEdit");
    auto *compressRatioEdit = child<QTextEdit>(&dialog, "compressRatioEdit");
    QVERIFY(dpiEdit && compressRatioEdit);
    QCOMPARE(dpiEdit->toPlainText(), dpi);
    QCOMPARE(compressRatioEdit->toPlainText(), compressRatio);
    QCOMPARE(dpiEdit->placeholderText(), QStringLiteral("200"));
    QCOMPARE(compressRatioEdit->placeholderText(), QStringLiteral("70"));
    QVERIFY(dpiEdit->isEnabled());
    // Only DPI can be edited; the compression ratio is shown but disabled.
    QVERIFY(!compressRatioEdit->isEnabled());
}

void TstDialogs::scanConfigSubmit_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expectedDpi");
    QTest::addColumn<bool>("written");
    QTest::addColumn<bool>("blocked");

    // Base configurations without GDPI and with GDPI 0; both leave the choice to the user.
    const QByteArray noGdpi("[CONFIG]\r\nDPI=200\r\n");
    const QByteArray gdpi0("[CONFIG]\r\nDPI=200\r\nGDPI=0\r\n");

    // accepted
    QTest::newRow("300, GDPI 0") << gdpi0 << "300"
                                 << "300" << true << false;
    QTest::newRow("600, no GDPI") << noGdpi << "600"
                                  << "600" << true << false;
    QTest::newRow("400, no file") << QByteArray() << "400"
                                  << "400" << true << false;
    QTest::newRow("500, GDPI not a number")
        << QByteArray("[CONFIG]\r\nDPI=200\r\nGDPI=abc\r\n") << "500"
        << "500" << true << false;
    // The refused file still yields GDPI as 0 here, so the submit goes through.
    QTest::newRow("300, invalid file reads GDPI as 0")
        << QByteArray("[CONFIG]\r\nDPI=200\r\nGDPI=\r\n") << "300"
        << "300" << true << false;

    // refused silently
    QTest::newRow("250") << gdpi0 << "250"
                         << "200" << false << false;
    QTest::newRow("300 and a blank") << gdpi0 << "300 "
                                     << "200" << false << false;
    QTest::newRow("300 and a line break") << gdpi0 << "300\n"
                                          << "200" << false << false;
    QTest::newRow("empty") << gdpi0 << ""
                           << "200" << false << false;
    QTest::newRow("leading zero") << noGdpi << "0300"
                                  << "200" << false << false;

    // imposed by the cloud
    QTest::newRow("GDPI 1") << QByteArray("[CONFIG]\r\nDPI=200\r\nGDPI=1\r\n") << "300"
                            << "200" << false << true;
    QTest::newRow("GDPI 600") << QByteArray("[CONFIG]\r\nDPI=200\r\nGDPI=600\r\n") << "300"
                              << "200" << false << true;
}

void TstDialogs::scanConfigSubmit()
{
    QFETCH(QByteArray, config);
    QFETCH(QString, text);
    QFETCH(QString, expectedDpi);
    QFETCH(bool, written);
    QFETCH(bool, blocked);
    ScopedWorkDir workDir;
    if (!config.isNull()) {
        writeConfigFile(config);
    }

    ModalWatcher watcher;
    ScanConfig dialog;
    showAndWait(&dialog);
    auto *dpiEdit = child<QTextEdit>(&dialog, "dpiEdit");
    auto *submit = child<QPushButton>(&dialog, "btnSubmit");
    QVERIFY(dpiEdit && submit);
    dpiEdit->setPlainText(text);
    QTest::mouseClick(submit, Qt::LeftButton);

    const QList<ModalWatcher::Seen> boxes = boxesSeen(watcher);
    if (blocked) {
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.at(0).title, QStringLiteral("消息"));
        QCOMPARE(boxes.at(0).text, QStringLiteral("当前已设置统一参数，不允许再单独设置"));
    } else {
        QCOMPARE(boxes.size(), 0);
    }
    // The dialog stays open only when blocked; accepted submits and silent refusals both close it.
    QCOMPARE(dialog.isVisible(), blocked);
    QCOMPARE(storedDpi(), expectedDpi);
    if (!written) {
        // When nothing is written, the bytes are unchanged, and with no starting file none is
        // created.
        QCOMPARE(configFileBytes(), config);
    }
}

void TstDialogs::setPageNumberSave_data()
{
    QTest::addColumn<QStringList>("checked");
    QTest::addColumn<int>("pages");

    // Saving with no choice made announces 1 page.
    QTest::newRow("none checked") << QStringList() << 1;
    QTest::newRow("1页") << QStringList{"radioButton_1"} << 1;
    QTest::newRow("2页") << QStringList{"radioButton_2"} << 2;
    QTest::newRow("4页") << QStringList{"radioButton_3"} << 4;
    // The buttons exclude each other, so only the last choice counts.
    QTest::newRow("2页 then 4页") << QStringList{"radioButton_2", "radioButton_3"} << 4;
    QTest::newRow("4页 then 1页") << QStringList{"radioButton_3", "radioButton_1"} << 1;
}

void TstDialogs::setPageNumberSave()
{
    QFETCH(QStringList, checked);
    QFETCH(int, pages);

    SetPageNumber dialog;
    showAndWait(&dialog);
    const QStringList radios{"radioButton_1", "radioButton_2", "radioButton_3"};
    for (const QString &name : radios) {
        auto *radio = dialog.findChild<QRadioButton *>(name);
        QVERIFY(radio);
        // Every radio button starts unchecked, so each row's result comes only from its own
        // clicks.
        QVERIFY(!radio->isChecked());
    }
    for (const QString &name : checked) {
        QTest::mouseClick(dialog.findChild<QRadioButton *>(name), Qt::LeftButton);
    }

    QSignalSpy spy(&dialog, &SetPageNumber::signalsDataPageNumber);
    QTest::mouseClick(child<QPushButton>(&dialog, "pushButtonSave"), Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), pages);
    QVERIFY(!dialog.isVisible());
}

void TstDialogs::setPageNumberCancelAnnouncesNothing()
{
    SetPageNumber dialog;
    showAndWait(&dialog);
    QTest::mouseClick(child<QRadioButton>(&dialog, "radioButton_2"), Qt::LeftButton);

    QSignalSpy spy(&dialog, &SetPageNumber::signalsDataPageNumber);
    // The object name is used as it stands in the form.
    QTest::mouseClick(child<QPushButton>(&dialog, "pushButtonCanel"), Qt::LeftButton);
    QCOMPARE(spy.count(), 0);
    QVERIFY(!dialog.isVisible());
}

void TstDialogs::tipsSetMessageFillsLabelsWithoutShowing()
{
    Tips tips;
    auto *title = child<QLabel>(&tips, "label");
    auto *text = child<QLabel>(&tips, "label_2");
    QVERIFY(title && text);
    // Both labels are empty until setMessage is called.
    QVERIFY(title->text().isEmpty() && text->text().isEmpty());

    tips.setMessage(
        QStringLiteral("设备未连接"),
        QStringLiteral("请检查扫描仪USB接口是否正确连接到电脑,\n并检查驱动是否已经安装"));
    QCOMPARE(title->text(), QStringLiteral("设备未连接"));
    QCOMPARE(text->text(),
             QStringLiteral("请检查扫描仪USB接口是否正确连接到电脑,\n并检查驱动是否已经安装"));
    QVERIFY(!tips.isVisible());
    // The title sits above the text.
    QVERIFY(title->y() < text->y());

    // A second call replaces both texts rather than appending to them.
    tips.setMessage(QStringLiteral("错误"), QStringLiteral("卡纸"));
    QCOMPARE(title->text(), QStringLiteral("错误"));
    QCOMPARE(text->text(), QStringLiteral("卡纸"));
}

QTEST_MAIN(TstDialogs)
#include "tst_dialogs.moc"
