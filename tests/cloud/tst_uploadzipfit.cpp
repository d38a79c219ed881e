// The manual upload dialog as the school office sees it: at the size the client gives it on a
// 1366 x 768 desktop, whatever the screen the test runs on. Geometry and visibility are compared;
// the one colour check compares a finished bar with the selected row it lies on.
#include "appconstants.h"
#include "middleelidingdelegate.h"
#include "modalwatcher.h"
#include "scopedworkdir.h"
#include "uploadzip.h"

#include <JlCompress.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Half the width and 40 % of the height of a 1366 x 768 desktop, as the main window sizes it.
const QSize dialogOn1366(683, 307);

int colourDistance(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
}

}  // namespace

class TestUploadZipFit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void opensWithNoArchiveTicked();
    void choosingARowTicksItsArchive();
    void progressAndSheetCountStayInView();
    void finishedBarShowsOnTheChosenRow();

private:
    QString makeArchive(const QString &relative);
    QTableWidget *table() const { return dialog->findChild<QTableWidget *>("tableWidgetZip"); }
    QRadioButton *radio(int row) const
    {
        return qobject_cast<QRadioButton *>(table()->cellWidget(row, 0));
    }
    QProgressBar *bar(int row) const
    {
        return qobject_cast<QProgressBar *>(table()->cellWidget(row, 4));
    }
    void clickCell(int row, int column);

    // A course folder of this run alone, with a long name as course names go.
    const QString course = QStringLiteral("道德与法治%1").arg(QCoreApplication::applicationPid());
    std::unique_ptr<ScopedWorkDir> workDir;
    std::unique_ptr<ModalWatcher> watcher;
    std::unique_ptr<UploadZip> dialog;
    QStringList archives;
};

void TestUploadZipFit::initTestCase()
{
    // The client's look, which its main window sets for the whole application.
    QFile style(AppConstants::styleSheetPath);
    QVERIFY(style.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
    QFont font(AppConstants::appFontFamily, 9);
    font.setStyleStrategy(QFont::NoAntialias);
    QApplication::setFont(font);
}

void TestUploadZipFit::init()
{
    workDir = std::make_unique<ScopedWorkDir>();
    watcher = std::make_unique<ModalWatcher>();
    archives = QStringList{makeArchive("20240105/12/A" + course + "_批次12_单面.ZIP"),
                           makeArchive("20240105/13/A" + course + "_批次13_双面.ZIP")};
    dialog = std::make_unique<UploadZip>();
    dialog->resize(dialogOn1366);
    QVERIFY(QMetaObject::invokeMethod(dialog.get(), "renderZipList", Q_ARG(QString, course),
                                      Q_ARG(QString, "E1"), Q_ARG(QString, "期中联考"),
                                      Q_ARG(QString, "S1"), Q_ARG(QString, "第一中学"),
                                      Q_ARG(QString, "C1"), Q_ARG(QString, "2")));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QCOMPARE(table()->rowCount(), 2);
    QCOMPARE(dialog->size(), dialogOn1366);
}

void TestUploadZipFit::cleanup()
{
    dialog.reset();
    watcher.reset();
    workDir.reset();
    QDir(QCoreApplication::applicationDirPath() + "/ScanFile/" + course).removeRecursively();
}

QString TestUploadZipFit::makeArchive(const QString &relative)
{
    QTemporaryDir pages;
    QFile page(pages.filePath(QStringLiteral("QVLRN20240105000001.jpg")));
    page.open(QIODevice::WriteOnly);
    page.write("a page");
    page.close();
    const QString path = QCoreApplication::applicationDirPath() + "/ScanFile/" + course +
                         QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    JlCompress::compressFiles(path, {page.fileName()});
    return QFileInfo(path).absoluteFilePath();
}

void TestUploadZipFit::clickCell(int row, int column)
{
    const QRect cell = table()->visualRect(table()->model()->index(row, column));
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
}

void TestUploadZipFit::opensWithNoArchiveTicked()
{
    // Opened as the main window opens it: listed afresh, then run modally, again and again.
    dialog = std::make_unique<UploadZip>();
    UploadZip &opened = *dialog;
    QStringList chosenOnOpening;
    QList<bool> keyChosen;
    watcher->setDialogHandler([&](QWidget *shown) {
        QVERIFY(QTest::qWaitForWindowActive(shown));
        QCoreApplication::processEvents();
        QStringList chosen;
        for (int row = 0; row < table()->rowCount(); ++row) {
            if (radio(row)->isChecked() || table()->selectionModel()->isRowSelected(row, {})) {
                chosen << table()->item(row, 3)->text();
            }
        }
        chosenOnOpening << chosen.join(QLatin1Char(','));
        // Keys still choose an archive, through the table's rows.
        QTest::keyClick(table(), Qt::Key_Down);
        const QModelIndexList rows = table()->selectionModel()->selectedRows();
        keyChosen << (rows.size() == 1 && radio(rows.first().row())->isChecked());
        static_cast<QDialog *>(shown)->reject();
    });
    for (int opening = 0; opening < 3; ++opening) {
        opened.fitToDesktop();
        QVERIFY(QMetaObject::invokeMethod(&opened, "renderZipList", Q_ARG(QString, course),
                                          Q_ARG(QString, "E1"), Q_ARG(QString, "期中联考"),
                                          Q_ARG(QString, "S1"), Q_ARG(QString, "第一中学"),
                                          Q_ARG(QString, "C1"), Q_ARG(QString, "2")));
        opened.exec();
    }
    QCOMPARE(chosenOnOpening, (QStringList{QString(), QString(), QString()}));
    QCOMPARE(keyChosen, (QList<bool>{true, true, true}));
}

void TestUploadZipFit::choosingARowTicksItsArchive()
{
    clickCell(1, 2);
    QVERIFY(radio(1)->isChecked());
    QVERIFY(!radio(0)->isChecked());
    clickCell(0, 4);  // on the progress bar
    QVERIFY(radio(0)->isChecked());
    QVERIFY(!radio(1)->isChecked());

    // Ticking a choice selects its row.
    radio(1)->click();
    QCOMPARE(table()->selectedItems().value(0)->row(), 1);

    // The chosen archive is the one "上传" asks about.
    watcher->answer(QMessageBox::No);
    dialog->findChild<QPushButton *>("btnUpload")->click();
    QCOMPARE(watcher->seen.size(), 1);
    QCOMPARE(watcher->seen.first().title, AppConstants::titleTip);
    QVERIFY2(watcher->seen.first().text.contains(table()->item(1, 3)->text()),
             qPrintable(watcher->seen.first().text));
}

void TestUploadZipFit::progressAndSheetCountStayInView()
{
    const QRect shown = table()->viewport()->rect();
    for (int row = 0; row < table()->rowCount(); ++row) {
        for (int column : {4, 6}) {
            const QRect cell = table()->visualRect(table()->model()->index(row, column));
            QVERIFY2(shown.contains(cell), qPrintable(QStringLiteral("row %1, column %2 at %3")
                                                          .arg(row)
                                                          .arg(column)
                                                          .arg(cell.left())));
        }
        // The bar sits in the middle of its cell.
        const QRect cell = table()->visualRect(table()->model()->index(row, 4));
        QVERIFY((bar(row)->geometry().center() - cell.center()).manhattanLength() <= 1);

        // The path gives way: its middle left out, its course and file name shown, and the
        // whole path as its tool tip.
        const QTableWidgetItem *place = table()->item(row, 3);
        const QString path = place->text();
        QVERIFY(table()->fontMetrics().horizontalAdvance(path) > table()->columnWidth(3));
        const auto *delegate =
            qobject_cast<MiddleElidingDelegate *>(table()->itemDelegateForColumn(3));
        QVERIFY(delegate);
        QStyleOptionViewItem option;
        option.initFrom(table());
        option.widget = table();
        option.rect = table()->visualRect(table()->model()->index(row, 3));
        const QString shown = delegate->shownText(option, table()->model()->index(row, 3));
        const QStringList ends = shown.split(QChar(0x2026));
        QCOMPARE(ends.size(), 2);
        QVERIFY2(path.startsWith(ends.at(0)) && path.endsWith(ends.at(1)), qPrintable(shown));
        QVERIFY(ends.at(0).startsWith(course.left(2)));
        QVERIFY(ends.at(1).endsWith(QStringLiteral(".ZIP")));
        QVERIFY(archives.contains(place->toolTip()));
        QCOMPARE(place->toolTip(), table()->item(row, 5)->text());
    }
}

void TestUploadZipFit::finishedBarShowsOnTheChosenRow()
{
    clickCell(0, 2);
    QVERIFY(radio(0)->isChecked());
    bar(0)->setValue(100);
    QCoreApplication::processEvents();

    const QImage view = table()->viewport()->grab().toImage();
    const QRect finished = bar(0)->geometry();
    // Inside the bar's frame, left of its centred "100%".
    const QRgb chunk = view.pixel(finished.left() + 4, finished.center().y());
    // The selected row around it, in the cell before (a cell's corner holds no text).
    const QRect before = table()->visualRect(table()->model()->index(0, 2));
    const QRgb selection = view.pixel(before.left() + 1, before.top() + 1);
    QVERIFY2(
        colourDistance(chunk, selection) > 120,
        qPrintable(
            QStringLiteral("bar %1, row %2").arg(QColor(chunk).name(), QColor(selection).name())));
}

QTEST_MAIN(TestUploadZipFit)
#include "tst_uploadzipfit.moc"
