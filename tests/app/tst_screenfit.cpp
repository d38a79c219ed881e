// The main window and its small dialogs on the school PCs' desktops: what each one shows is
// whole, or elided with the whole text at hand, and lies inside its window. Geometry and
// visibility are compared, not pixels. A window is sized as the client sizes it for a desktop of
// the case's size, whatever the screen the test runs on.
#include "addscanrecordevent.h"
#include "app.h"
#include "appconstants.h"
#include "changenumberevent.h"
#include "choicerowfitter.h"
#include "cloudsim.h"
#include "examselection.h"
#include "globals.h"
#include "login.h"
#include "modalwatcher.h"
#include "scanmain.h"
#include "scopedworkdir.h"
#include "showdeviceevent.h"
#include "showimageevent.h"
#include "windowharness.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QHeaderView>
#include <QImage>
#include <QLCDNumber>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPaintEngine>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QTextEdit>
#include <QTextLayout>
#include <QToolButton>
#include <QWebEngineView>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

// The device text of a connected scanner; the space in it lets the scanner label break onto two
// lines.
const QString scanner = QStringLiteral("Panasonic KV-S1057C");
// The text shown while no scanner is connected.
const QString noScanner = QStringLiteral("设备未连接");
// The cloud request the window sends on opening; openWindow waits for it in the simulator's
// journal.
const QString settingsPath = QStringLiteral("/api/scanClient/getConfig");

// Two exams: one of two schools whose names are as long as most, whose figures differ in
// length, and one with a school whose name is longer than any row holds at 1366.
const QByteArray fixture = R"({
  "users": [{"userName": "13800138000", "passwordMd5": "c8e50b82c208db1bb8b47cc0cae86a7f",
             "id": "U100", "fullName": "王丽华", "roleTypeName": "城南第一中学 教务管理员"}],
  "scanClientConfig": {"defaultDpi": "200", "enableAutoUploadFlag": "Y"},
  "schools": [{"schoolId": "S1", "schoolName": "城南第一中学"},
              {"schoolId": "S2", "schoolName": "杭州市西湖区城南第一实验中学教育集团文新校区"},
              {"schoolId": "S3", "schoolName": "城北实验中学"}],
  "exams": [
    {"id": "E1", "examName": "2024学年第一学期高二期中联考", "gradeName": "高二",
     "examDate": "2024-11-12",
     "courses": [{"id": "R1", "courseId": "C1", "courseName": "语文", "pageNumber": 2}],
     "schools": [{"schoolId": "S1", "totalStudentCnt": 412, "totalAcCnt": 120},
                 {"schoolId": "S3", "totalStudentCnt": 38, "totalAcCnt": 7}]},
    {"id": "E2", "examName": "2024学年第一学期高二期末联考", "gradeName": "高二",
     "examDate": "2025-01-14",
     "courses": [{"id": "R2", "courseId": "C1", "courseName": "语文", "pageNumber": 2}],
     "schools": [{"schoolId": "S1", "totalStudentCnt": 412, "totalAcCnt": 120},
                 {"schoolId": "S2", "totalStudentCnt": 1365, "totalAcCnt": 5}]}
  ]
})";

// Combo indexes of the fixture's exams.
enum Exam { TwoSchools = 1, LongSchoolName = 2 };

// The window the client opens on a desktop of this size.
QSize windowFor(const QSize &desk)
{
    // Four fifths of the desktop, cut down to whole pixels: 1366 x 768 gives 1092 x 614, and 1920
    // x 1080 gives 1536 x 864.
    return QSize(static_cast<int>(desk.width() * 0.8), static_cast<int>(desk.height() * 0.8));
}

// Lets `widget` and its children lay themselves out until they rest: one layout may ask for
// another, as the choice row does when its labels go onto two lines.
void settle(const QWidget *widget)
{
    // Delivers the pending layout requests of the whole application, up to ten times, and returns
    // once no child of widget has moved or changed size since the pass before. The first pass
    // always differs from the empty list unless the widget has no children, so a widget with
    // children gets at least two passes.
    QList<QRect> before;
    for (int pass = 0; pass < 10; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QList<QRect> now;
        for (const QWidget *child : widget->findChildren<QWidget *>()) {
            now << child->geometry();
        }
        if (now == before) {
            return;
        }
        before = now;
    }
    // QFAIL ends only this helper; the failure is recorded against the calling test.
    QFAIL("the layout does not come to rest");
}

QRect rectIn(const QWidget *widget, const QWidget *window)
{
    // The widget's own rectangle in the coordinates of window, which must be one of its ancestors
    // for mapTo.
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// A colour that reads as success: green to teal, saturated and not dark.
bool looksLikeSuccess(QRgb pixel)
{
    // A pixel counts when it is more than half opaque, saturated above 0.4, brighter than 0.3 and
    // of a hue from 80 to 200 degrees. Pure green, hue 120, counts; red, hue 0, does not. Greys
    // and white have hue -1 and never count.
    const QColor colour = QColor::fromRgba(pixel);
    return qAlpha(pixel) > 128 && colour.hsvSaturationF() > 0.4 && colour.valueF() > 0.3 &&
           colour.hsvHue() >= 80 && colour.hsvHue() <= 200;
}

int successPixels(const QImage &image)
{
    // Converted first, so that every pixel is read with its alpha, whatever format the image came
    // in.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int found = 0;
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            found += looksLikeSuccess(argb.pixel(x, y)) ? 1 : 0;
        }
    }
    return found;
}

// Records the texts drawn on it.
class TextRecorder : public QPaintDevice
{
public:
    // size gives the width and height that the painter sees through metric().
    explicit TextRecorder(const QSize &size) : size(size) {}
    // The engine is mutable because paintEngine() is const, yet drawing records into it.
    QPaintEngine *paintEngine() const override { return &engine; }
    // The runs in the order they were drawn, joined with nothing between, so an elided name reads
    // as one string.
    QString text() const { return engine.texts.join(QString()); }

protected:
    // A plain 96 dpi, 32-bit device at pixel ratio 1, so text is laid out as on an ordinary
    // screen; all other metrics read 0.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
            case PdmWidth:
                return size.width();
            case PdmHeight:
                return size.height();
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 96;
            case PdmDepth:
                return 32;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                // The scaled ratio is the scale factor itself, which matches a ratio of 1.
                return static_cast<int>(devicePixelRatioFScale());
            default:
                return 0;
        }
    }

private:
    // Discards every drawing but text; only drawTextItem keeps anything.
    class Engine : public QPaintEngine
    {
    public:
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        // item.text() is the text of the run as laid out, so an ellipsis put in by eliding is
        // kept.
        void drawTextItem(const QPointF &, const QTextItem &item) override { texts << item.text(); }
        // User marks the engine as none of Qt's own kinds.
        Type type() const override { return User; }

        QStringList texts;
    };

    QSize size;
    mutable Engine engine;
};

// The text that `view` draws in the cell at `index`, as its delegate paints it.
QString drawnText(QTableView *view, const QModelIndex &index)
{
    // Fills the option as the view would for that cell, with its font, metrics, elide mode and the
    // cell's place, so the delegate elides the text to the width the view gives it.
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.widget = view;
    option.font = view->font();
    option.fontMetrics = view->fontMetrics();
    option.textElideMode = view->textElideMode();
    option.rect = view->visualRect(index);
    TextRecorder recorder(view->viewport()->size());
    QPainter painter(&recorder);
    // The delegate takes the cell's text from the index and paints it into the recorder, whose
    // engine keeps the text as drawn.
    view->itemDelegate(index)->paint(&painter, option, index);
    painter.end();
    return recorder.text();
}

}  // namespace

// Each test gets a new harness from the fixture in init and loses it in cleanup; a window exists
// only in the tests that call openWindow.
class TestScreenFit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // The choice row of the main window.
    void choiceRowKeepsItsItemsWhole_data();
    void choiceRowKeepsItsItemsWhole();
    void choiceBoxesStayWhateverTheFigures();
    void scannerNameDrawnInFacesTheFontsHave_data();
    void scannerNameDrawnInFacesTheFontsHave();

    // The main window's other parts.
    void zoomButtonsShowTheirSigns();
    void imageNamesShowTheirPageNumber_data();
    void imageNamesShowTheirPageNumber();
    void pageCounterReadsAtAGlance_data();
    void pageCounterReadsAtAGlance();
    void newestRecordComesWhollyIntoView_data();
    void newestRecordComesWhollyIntoView();
    void previewShowsThePageAsItIsShown();

    // Boxes and dialogs.
    void placeholdersAreGreyBesideTypedText();
    void settingsFieldsShowOneLineAndLineUp();
    void errorBoxShowsNoMarkOfSuccess();

private:
    // Must run before logInAndChoose or child, which both reach into window.
    void openWindow(const QSize &desk);
    void logInAndChoose(int exam, int school);
    void chooseSchool(int school);
    // Finds a child of the window by object name through WindowHarness, so it needs an open
    // window.
    template <typename T>
    T *child(const char *name) const
    {
        return WindowHarness::child<T>(window.get(), name);
    }

    // Optional, so init can build a fresh harness in place and cleanup can destroy it.
    std::optional<WindowHarness> harness;
    ScopedWorkDir *workDir = nullptr;  // the harness's
    ModalWatcher *watcher = nullptr;   // the harness's
    CloudSim *sim = nullptr;           // the harness's
    // Null until openWindow, and reset in cleanup.
    std::unique_ptr<ScanMain> window;
};

void TestScreenFit::initTestCase()
{
    // As the client starts.
    QFont font(AppConstants::appFontFamily, 9);
    // No antialiasing, so a glyph's pixels take the text colour itself rather than blends with the
    // ground; the grey checks of the line edits read those pixels.
    font.setStyleStrategy(QFont::NoAntialias);
    QApplication::setFont(font);
    // QMessageBox::about with no parent shows the application's window icon, which the error-box
    // test checks.
    QApplication::setWindowIcon(QIcon(AppConstants::windowIconPath));
    // The style sheet gives the widgets the look and the sizes measured below.
    App::instance()->applyStyleSheet(AppConstants::styleSheetPath);
}

void TestScreenFit::init()
{
    // emplace builds the harness from the fixture; if it is not valid, its error string says why.
    QVERIFY2(harness.emplace(fixture).isValid(), qPrintable(harness->errorString()));
    workDir = harness->workDir();
    watcher = harness->watcher();
    sim = harness->cloud();
    // Each test starts with the harness's scanner installed.
    harness->installScanner();
}

void TestScreenFit::cleanup()
{
    // The window goes first, while the harness and what it owns still exist. The pointers taken
    // from the harness go stale after its reset and are set again in the next init.
    window.reset();
    harness.reset();
}

void TestScreenFit::openWindow(const QSize &desk)
{
    window = std::make_unique<ScanMain>();
    // Sized and placed as on a desktop of the case's size, whatever the real screen.
    window->resize(windowFor(desk));
    window->move(0, 0);
    QVERIFY(harness->showMainWindow(*window));
    // The settings request in the journal shows the window has asked for its configuration before
    // anything is measured.
    QTRY_VERIFY(!sim->journal(settingsPath).isEmpty());
}

void TestScreenFit::logInAndChoose(int exam, int school)
{
    // The global token and user are set as a log-in would leave them, before showUserName.
    accessToken = sim->mintToken(QStringLiteral("13800138000"));
    userId = QStringLiteral("U100");
    QVERIFY(QMetaObject::invokeMethod(window.get(), "showUserName", Q_ARG(QString, "王丽华"),
                                      Q_ARG(QString, "城南第一中学 教务管理员")));
    auto *exams = child<QComboBox>("comboBoxExams");
    // Three items: one before the two exams, whose indexes are those of the Exam enum.
    QTRY_COMPARE(exams->count(), 3);
    exams->setCurrentIndex(exam);
    // setCurrentIndex does not emit activated, which only a user's choice does, so the test emits
    // it for the window's handler.
    emit exams->activated(exam);
    auto *schools = child<QComboBox>("comboBoxSchool");
    QTRY_COMPARE(schools->count(), 2);
    // Both exams list two schools, the first with 412 students, so this count shows that the
    // exam's schools have loaded.
    QTRY_COMPARE(child<QLabel>("examStudentCount")->text(), QStringLiteral("412"));
    chooseSchool(school);
}

void TestScreenFit::chooseSchool(int school)
{
    auto *schools = child<QComboBox>("comboBoxSchool");
    schools->setCurrentIndex(school);
    emit schools->activated(school);
    // The figure shown is the chosen school's students as ExamSelection holds them; for example,
    // 38 for the second school of the first exam.
    QCOMPARE(child<QLabel>("examStudentCount")->text(),
             QString::number(window->findChild<ExamSelection *>()->schools().at(school).students));
}

void TestScreenFit::choiceRowKeepsItsItemsWhole_data()
{
    QTest::addColumn<QSize>("desk");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("exam");
    QTest::addColumn<int>("school");
    QTest::addColumn<QStringList>("whole");  // the boxes whose names show whole

    // At 1366, the exam of two schools shows all three names whole, whichever school is chosen and
    // whether or not a scanner is connected.
    const QStringList allBoxes{"comboBoxExams", "comboBoxCourse", "comboBoxSchool"};
    QTest::newRow("1366 x 768") << QSize(1366, 768) << scanner << int(TwoSchools) << 0 << allBoxes;
    QTest::newRow("1366 x 768, no scanner")
        << QSize(1366, 768) << noScanner << int(TwoSchools) << 1 << allBoxes;
    // At 1366, the exam with the long school name leaves only the course whole; at 1920, all three
    // fit.
    QTest::newRow("1366 x 768, long school name")
        << QSize(1366, 768) << scanner << int(LongSchoolName) << 1 << QStringList{"comboBoxCourse"};
    QTest::newRow("1920 x 1080, long school name")
        << QSize(1920, 1080) << scanner << int(LongSchoolName) << 1 << allBoxes;
}

void TestScreenFit::choiceRowKeepsItsItemsWhole()
{
    QFETCH(QSize, desk);
    QFETCH(QString, device);
    QFETCH(int, exam);
    QFETCH(int, school);
    QFETCH(QStringList, whole);
    openWindow(desk);
    logInAndChoose(exam, school);
    auto *deviceLabel = child<QLabel>("scanInfo");
    QCoreApplication::postEvent(window.get(), new ShowDeviceEvent(device));
    // The scanner's name, on one line or on two between its words.
    QTRY_COMPARE(deviceLabel->text().replace(QLatin1Char('\n'), QLatin1Char(' ')), device);

    // The row does not push the window wider than the client made it.
    QCOMPARE(window->size(), windowFor(desk));
    auto *row = child<QWidget>("frame1");
    // The row lies inside the window.
    QVERIFY(QRect(QPoint(0, 0), window->size()).contains(rectIn(row, window.get())));
    // Its items lie side by side inside it, and its labels show their texts whole: the
    // captions, the figures and the scanner's name, once the row has laid itself out for it.
    settle(row);
    QLayout *layout = row->layout();
    // right is the first free column: each visible item must start at or after it, so none
    // overlap, and then moves it to one past the item's own right edge.
    int right = row->contentsRect().left();
    for (int i = 0; i < layout->count(); ++i) {
        QWidget *item = layout->itemAt(i)->widget();
        // Spacers have no widget, and hidden items take no place in the row.
        if (!item || item->isHidden()) {
            continue;
        }
        QVERIFY2(item->geometry().left() >= right, qPrintable(item->objectName()));
        right = item->geometry().right() + 1;
        QVERIFY2(row->contentsRect().contains(item->geometry()), qPrintable(item->objectName()));
        if (auto *label = qobject_cast<QLabel *>(item)) {
            // Flags of 0 let a newline break the text, so a scanner name on two lines is measured
            // as two lines.
            const QSize text = label->fontMetrics().size(0, label->text());
            QVERIFY2(label->contentsRect().width() >= text.width() &&
                         label->contentsRect().height() >= text.height(),
                     qPrintable(label->objectName()));
        }
    }

    // A name shows whole, or elided with "…" and whole as the box's tool tip.
    for (const char *name : {"comboBoxExams", "comboBoxCourse", "comboBoxSchool"}) {
        const auto *box = child<QComboBox>(name);
        // The text the fitter shows in the box, which can differ from currentText().
        const QString shown = ChoiceRowFitter::shownText(box);
        QVERIFY(!box->currentText().isEmpty());
        if (whole.contains(QLatin1String(name))) {
            QCOMPARE(shown, box->currentText());
            QVERIFY(box->toolTip().isEmpty());
        } else {
            QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
            QCOMPARE(box->toolTip(), box->currentText());
        }
        // Even the shown text must be strictly narrower than the box.
        QVERIFY(box->fontMetrics().horizontalAdvance(shown) < box->width());
    }
    // The school box is at least 14 pixels wide for every character of its longest name,
    // wherever the row has room for that.
    const auto *schools = child<QComboBox>("comboBoxSchool");
    // longest counts the characters of the longest school name in the list, not only the chosen
    // one; a name of 12 characters asks for 168 pixels.
    int longest = 0;
    for (int i = 0; i < schools->count(); ++i) {
        longest = qMax(longest, schools->itemText(i).size());
    }
    // Checked only in the cases where the school name is to show whole.
    if (whole.contains(QStringLiteral("comboBoxSchool"))) {
        QVERIFY2(schools->width() >= 14 * longest, qPrintable(QString::number(schools->width())));
    }
}

void TestScreenFit::choiceBoxesStayWhateverTheFigures()
{
    openWindow(QSize(1366, 768));
    logInAndChoose(TwoSchools, 0);
    QCoreApplication::postEvent(window.get(), new ShowDeviceEvent(scanner));
    QTRY_VERIFY(child<QLabel>("scanInfo")->text().contains(QStringLiteral("KV-S1057C")));
    // The places of the three boxes and the upload check box, in window coordinates.
    const auto places = [this] {
        QList<QRect> rects;
        for (const char *name :
             {"comboBoxExams", "comboBoxCourse", "comboBoxSchool", "checkBoxUpload"}) {
            rects << rectIn(child<QWidget>(name), window.get());
        }
        return rects;
    };
    settle(window.get());
    // Measured after the row settles, so any later move comes from the change of school alone.
    const QList<QRect> before = places();
    const QStringList figuresBefore{child<QLabel>("uploadStudentCount")->text(),
                                    child<QLabel>("unuploadStudentCount")->text()};

    chooseSchool(1);
    QCOMPARE(child<QLabel>("uploadStudentCount")->text(), QStringLiteral("7"));
    // 120 uploaded and 292 not uploaded, which is 412 less 120, for the first school. The second
    // school's 7 is shorter, yet nothing may move.
    QCOMPARE(figuresBefore, (QStringList{"120", "292"}));
    settle(window.get());
    QCOMPARE(places(), before);
    // A click meant for the automatic upload finds it where it was.
    QTest::mouseClick(child<QCheckBox>("checkBoxUpload"), Qt::LeftButton, Qt::NoModifier,
                      QPoint(5, before.last().height() / 2));
    // Checked means the click, 5 pixels in and half way down the rectangle taken before the
    // change, still met the box.
    QVERIFY(child<QCheckBox>("checkBoxUpload")->isChecked());
}

void TestScreenFit::scannerNameDrawnInFacesTheFontsHave_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("bold");  // the form's bold, where the letters have a bold face
    // A connected scanner's name is shown bold.
    QTest::newRow("a scanner") << scanner << true;
    // The no-scanner text is not bold.
    QTest::newRow("no scanner") << noScanner << false;
}

void TestScreenFit::scannerNameDrawnInFacesTheFontsHave()
{
    QFETCH(QString, device);
    QFETCH(bool, bold);
    openWindow(QSize(1366, 768));
    auto *label = child<QLabel>("scanInfo");
    QCoreApplication::postEvent(window.get(), new ShowDeviceEvent(device));
    // Waits for the label to show the device text, line breaks aside.
    QTRY_COMPARE(label->text().replace(QLatin1Char('\n'), QLatin1Char(' ')), device);

    // Every face that draws the name exists in the weight asked for: none is thickened by
    // the font engine, which smears Chinese characters.
    QTextLayout layout(label->text(), label->font());
    // Lays the label's text out in the label's font; the glyph runs then name the faces that
    // actually draw it, fallback faces included.
    layout.beginLayout();
    // Lines are made until createLine returns an invalid one, which lays out the whole text.
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    const QFontDatabase faces;
    QStringList thickened;
    for (const QGlyphRun &run : layout.glyphRuns()) {
        const QString family = run.rawFont().familyName();
        bool exists = false;
        // A family passes when some non-italic style of it has exactly the label's weight; a
        // family with no such style is drawn with a weight the engine makes up.
        for (const QString &style : faces.styles(family)) {
            exists = exists || (faces.weight(family, style) == label->font().weight() &&
                                !faces.italic(family, style));
        }
        if (!exists) {
            thickened << family;
        }
    }
    QCOMPARE(thickened, QStringList());
    QCOMPARE(label->font().bold(), bold);
}

void TestScreenFit::zoomButtonsShowTheirSigns()
{
    openWindow(QSize(1366, 768));
    logInAndChoose(TwoSchools, 0);
    // The automatic upload is turned on first, by clicking the check box as a user would.
    QTest::mouseClick(child<QCheckBox>("checkBoxUpload"), Qt::LeftButton);
    QVERIFY(child<QCheckBox>("checkBoxUpload")->isChecked());

    QRect previous;
    for (const char *name : {"btnZoomIn", "btnZoomOut"}) {
        auto *button = child<QPushButton>(name);
        QVERIFY(button->isVisible());
        const QRect place = rectIn(button, window.get());
        QVERIFY(QRect(QPoint(0, 0), window->size()).contains(place));
        // The first button is compared with an empty rectangle, which intersects nothing; the
        // second must not overlap the first.
        QVERIFY(!place.intersects(previous));
        previous = place;
        // The room the style leaves inside the button holds its sign.
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect contents =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const QSize sign = button->fontMetrics().size(Qt::TextSingleLine, button->text());
        QVERIFY2(contents.width() >= sign.width() && contents.height() >= sign.height(),
                 qPrintable(QStringLiteral("%1: %2 x %3 for %4 x %5")
                                .arg(name)
                                .arg(contents.width())
                                .arg(contents.height())
                                .arg(sign.width())
                                .arg(sign.height())));
    }
}

void TestScreenFit::imageNamesShowTheirPageNumber_data()
{
    QTest::addColumn<QSize>("desk");
    QTest::addColumn<bool>("automatic");  // with the upload-state column
    QTest::addColumn<bool>("whole");      // the name shows whole
    // Only at 1920 does the whole name show; at 1366 it may be elided, but its page number must
    // stay.
    QTest::newRow("1366 x 768") << QSize(1366, 768) << false << false;
    QTest::newRow("1366 x 768, automatic upload") << QSize(1366, 768) << true << false;
    QTest::newRow("1920 x 1080") << QSize(1920, 1080) << false << true;
}

void TestScreenFit::imageNamesShowTheirPageNumber()
{
    QFETCH(QSize, desk);
    QFETCH(bool, automatic);
    QFETCH(bool, whole);
    openWindow(desk);
    if (automatic) {
        logInAndChoose(TwoSchools, 0);
        QTest::mouseClick(child<QCheckBox>("checkBoxUpload"), Qt::LeftButton);
        QVERIFY(child<QCheckBox>("checkBoxUpload")->isChecked());
    }
    auto *table = child<QTableWidget>("tableWidget");
    const QString name = QStringLiteral("QVLRN20261214000021.jpg");
    // Page 21 is the newest, which the table scrolls to.
    for (int page = 1; page <= 21; ++page) {
        // name.left(13) keeps "QVLRN" and the eight date digits; page 21 pads to "000021.jpg", so
        // the last row's name is name itself.
        const QString path = workDir->filePath(
            name.left(13) + QStringLiteral("%1.jpg").arg(page, 6, 10, QLatin1Char('0')));
        QCoreApplication::postEvent(window.get(), new ChangeNumberEvent(page));
        QCoreApplication::postEvent(window.get(),
                                    new AddScanRecordEvent(ScanRecord(QString(), path, path)));
    }
    QTRY_COMPARE(table->rowCount(), 21);
    settle(window.get());
    // The upload-state column 1 shows only with the automatic upload.
    QCOMPARE(table->isColumnHidden(1), !automatic);
    const QModelIndex cell = table->model()->index(20, 2);
    QCOMPARE(cell.data().toString(), name);
    // The table is not scrolled sideways, so the columns start at the left.
    QCOMPARE(table->horizontalScrollBar()->value(), 0);

    // The cell lies in the pane, and what is drawn in it ends with the page's number.
    QVERIFY2(table->viewport()->rect().contains(table->visualRect(cell)),
             qPrintable(QStringLiteral("column from %1, %2 wide, in a pane %3 wide")
                            .arg(table->columnViewportPosition(2))
                            .arg(table->columnWidth(2))
                            .arg(table->viewport()->width())));
    const QString drawn = drawnText(table, cell);
    // Eliding must keep the end of the name, so the six-digit page number and ".jpg" still show.
    QVERIFY2(drawn.endsWith(QStringLiteral("000021.jpg")),
             qPrintable(QStringLiteral("%1 in a column %2 wide, after %3 and %4, in %5")
                            .arg(drawn)
                            .arg(table->columnWidth(2))
                            .arg(table->columnWidth(0))
                            .arg(table->isColumnHidden(1) ? 0 : table->columnWidth(1))
                            .arg(table->viewport()->width())));
    if (whole) {
        QCOMPARE(drawn, name);
    }
    // The titles stay whole above it and the columns before it.
    const QHeaderView *header = table->horizontalHeader();
    // The style's header margin, taken on each side of a title.
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    // Columns 0 to 2, skipping hidden ones, must each lie within the header and be wide enough for
    // their title plus a margin on both sides.
    for (int column = 0; column <= 2; ++column) {
        if (header->isSectionHidden(column)) {
            continue;
        }
        const QString title = table->horizontalHeaderItem(column)->text();
        QVERIFY(header->sectionViewportPosition(column) >= 0);
        QVERIFY(header->sectionViewportPosition(column) + header->sectionSize(column) <=
                header->width());
        QVERIFY2(header->sectionSize(column) >=
                     header->fontMetrics().horizontalAdvance(title) + 2 * margin,
                 qPrintable(QStringLiteral("%1: %2").arg(title).arg(header->sectionSize(column))));
    }
}

void TestScreenFit::pageCounterReadsAtAGlance_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::newRow("beside the page view") << false;
    QTest::newRow("over the exam page, automatic upload") << true;
}

void TestScreenFit::pageCounterReadsAtAGlance()
{
    QFETCH(bool, automatic);
    openWindow(QSize(1366, 768));
    logInAndChoose(TwoSchools, 0);
    if (automatic) {
        QTest::mouseClick(child<QCheckBox>("checkBoxUpload"), Qt::LeftButton);
        QVERIFY(child<QCheckBox>("checkBoxUpload")->isChecked());
    }
    auto *counter = child<QLCDNumber>("lcdNumber");
    // A four-digit count, 1278, which the stroke check below relies on.
    QCoreApplication::postEvent(window.get(), new ChangeNumberEvent(1278));
    QTRY_COMPARE(counter->intValue(), 1278);
    settle(window.get());

    // In view, on top of what lies beneath, in the place beside the page view or over the
    // exam page that took its place.
    QVERIFY(counter->isVisible());
    const QRect place = rectIn(counter, window.get());
    // With the automatic upload, the counter sits over the web view; otherwise, over "frame".
    const QWidget *beneath = automatic
                                 ? static_cast<QWidget *>(window->findChild<QWebEngineView *>())
                                 : child<QWidget>("frame");
    QVERIFY(beneath->isVisible());
    QVERIFY2(rectIn(beneath, window.get()).contains(place), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                           .arg(place.x())
                                                                           .arg(place.y())
                                                                           .arg(place.width())
                                                                           .arg(place.height())));
    // childAt at the centre finds the counter itself, so no other widget lies over it.
    QCOMPARE(window->childAt(place.center()), counter);

    // Its digits: at least 24 pixels high, drawn with strokes of at least 3 pixels.
    const QImage shown = counter->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The colour the digits are drawn in, from the counter's palette.
    const QColor digit = counter->palette().color(QPalette::WindowText);
    // The top-left pixel stands for the ground.
    const QColor ground = shown.pixelColor(0, 0);
    // A pixel is ink when its summed RGB distance to the digit colour is less than to the ground.
    // For digits of (0,0,0) on (255,255,255), a grey of (100,100,100) is 300 from the digits and
    // 465 from the ground, so it counts as ink.
    const auto isInk = [&](int x, int y) {
        const QColor pixel = shown.pixelColor(x, y);
        const auto distance = [&pixel](const QColor &to) {
            return qAbs(pixel.red() - to.red()) + qAbs(pixel.green() - to.green()) +
                   qAbs(pixel.blue() - to.blue());
        };
        return distance(digit) < distance(ground);
    };
    QRect ink;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            // Uniting with an empty QRect leaves ink as it was, so ink ends as the bounding box of
            // all the ink pixels.
            ink |= isInk(x, y) ? QRect(x, y, 1, 1) : QRect();
        }
    }
    QVERIFY2(ink.height() >= 24, qPrintable(QString::number(ink.height())));
    // Across the upper half of the digits the strokes are the digits' upright segments.
    const int across = ink.top() + ink.height() / 4;
    // The row read is a quarter of the way down the ink, between the top and middle segments; each
    // run of ink pixels along it is one stroke.
    QList<int> strokes;
    int run = 0;
    // Runs to one past the right edge, so a run touching that edge is still counted.
    for (int x = ink.left(); x <= ink.right() + 1; ++x) {
        if (x <= ink.right() && isInk(x, across)) {
            ++run;
        } else if (run > 0) {
            strokes << run;
            run = 0;
        }
    }
    // In 1278 that row crosses the right upright of 1, 2 and 7 and both uprights of 8, five runs,
    // so at least four are asked; each must be 3 pixels wide or more.
    QVERIFY2(strokes.size() >= 4, qPrintable(QString::number(strokes.size())));
    QVERIFY2(*std::min_element(strokes.cbegin(), strokes.cend()) >= 3,
             qPrintable(QString::number(*std::min_element(strokes.cbegin(), strokes.cend()))));
}

void TestScreenFit::newestRecordComesWhollyIntoView_data()
{
    QTest::addColumn<int>("pagesAtOnce");  // pages whose events wait together to be handled
    QTest::newRow("page by page") << 1;
    QTest::newRow("pages in a burst") << 7;
}

void TestScreenFit::newestRecordComesWhollyIntoView()
{
    QFETCH(int, pagesAtOnce);
    openWindow(QSize(1366, 768));
    auto *table = child<QTableWidget>("tableWidget");
    QStringList hidden;  // pages whose row was not wholly in view once it was listed
    // Forty-two pages. With 7 at once, a row is checked only after pages 7, 14 and so on up to 42,
    // so seven pages' events wait together each time.
    for (int page = 1; page <= 42; ++page) {
        const QString path = workDir->filePath(
            QStringLiteral("QVLRN20260105%1.jpg").arg(page, 6, 10, QLatin1Char('0')));
        QCoreApplication::postEvent(window.get(), new ChangeNumberEvent(page));
        QCoreApplication::postEvent(window.get(),
                                    new AddScanRecordEvent(ScanRecord(QString(), path, path)));
        if (page % pagesAtOnce != 0) {
            continue;
        }
        QTRY_COMPARE(table->rowCount(), page);
        // One more pass of the event loop lets the table scroll to the newest row before it is
        // measured.
        QCoreApplication::processEvents();
        // The newest row's first cell must lie wholly in the pane.
        const QRect row = table->visualRect(table->model()->index(page - 1, 0));
        if (!table->viewport()->rect().contains(row)) {
            hidden << QString::number(page);
        }
    }
    // Both scroll bars show, so the table really overflows and has to scroll.
    QVERIFY(table->horizontalScrollBar()->isVisible());
    QVERIFY(table->verticalScrollBar()->isVisible());
    QCOMPARE(hidden, QStringList());
}

void TestScreenFit::previewShowsThePageAsItIsShown()
{
    openWindow(QSize(1366, 768));
    QImage portrait(40, 80, QImage::Format_RGB32);
    portrait.fill(Qt::white);
    const QString path = workDir->filePath(QStringLiteral("page.png"));
    QVERIFY(portrait.save(path));
    ShowImageEvent show(path);
    QCoreApplication::sendEvent(window.get(), &show);
    // One click turns the shown page a quarter, so the 40 x 80 page shows wider than high.
    QTest::mouseClick(child<QLabel>("labelRotate"), Qt::LeftButton);
    const QPixmap shown = child<QLabel>("scanImgLabel")->pixmap(Qt::ReturnByValue);
    QVERIFY(shown.width() > shown.height());

    // The preview is found as a label that was not there before the click; of such labels, the
    // last in findChildren order is kept.
    const QList<QLabel *> before = window->findChildren<QLabel *>();
    QVERIFY(QMetaObject::invokeMethod(window.get(), "on_btnView_clicked"));
    QLabel *preview = nullptr;
    for (QLabel *label : window->findChildren<QLabel *>()) {
        preview = before.contains(label) ? preview : label;
    }
    QVERIFY(preview);
    // The preview is 400 x 300, lies inside the window, and shows the page turned once, as in the
    // view.
    QCOMPARE(preview->size(), QSize(400, 300));
    QVERIFY(QRect(QPoint(0, 0), window->size()).contains(preview->geometry()));
    const QPixmap previewed = preview->pixmap(Qt::ReturnByValue);
    QVERIFY(!previewed.isNull());
    QVERIFY2(previewed.width() > previewed.height(), "the preview turned the page again");
}

void TestScreenFit::placeholdersAreGreyBesideTypedText()
{
    openWindow(QSize(1366, 768));  // which gives the application its look
    Login *login = window->loginDialog();
    auto *userName = login->findChild<QLineEdit *>(QStringLiteral("lineEditUserName"));
    auto *password = login->findChild<QLineEdit *>(QStringLiteral("lineEditPassword"));
    // The user name holds typed text and the password holds none, so the password field shows its
    // placeholder.
    userName->setText(QStringLiteral("13800138000"));
    password->clear();
    QVERIFY(!password->placeholderText().isEmpty());
    login->show();
    // Shown and exposed, so the grabs below render the fields as the dialog shows them.
    QVERIFY(QTest::qWaitForWindowExposed(login));
    // No text cursor in the way.
    userName->clearFocus();
    password->clearFocus();

    // The darkest grey a field's text is drawn in, inside its frame, as the dialog shows it.
    const auto darkest = [login](QLineEdit *field) {
        // The field's rectangle, inset by 3 pixels on each side, so the frame's own lines are not
        // read.
        const QImage shown = login->grab(rectIn(field, login).adjusted(3, 3, -3, -3)).toImage();
        int grey = 255;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                grey = qMin(grey, qGray(shown.pixel(x, y)));
            }
        }
        return grey;
    };
    const int typed = darkest(userName);
    const int placeholder = darkest(password);
    login->hide();
    // Typed text must be darker than 0x50; the placeholder must be from 0x70 up to below 0xE0, so
    // it is grey yet not near white.
    QVERIFY2(typed < 0x50, qPrintable(QString::number(typed)));
    QVERIFY2(placeholder >= 0x70 && placeholder < 0xE0, qPrintable(QString::number(placeholder)));
}

void TestScreenFit::settingsFieldsShowOneLineAndLineUp()
{
    openWindow(QSize(1366, 768));
    QStringList scrolling;  // fields that show a scroll bar or do not show their line whole
    QList<int> colonEnds;
    // The handler runs while the settings dialog is open; it measures, then rejects the dialog so
    // that click() returns.
    watcher->setDialogHandler([&](QWidget *dialog) {
        // Measured as laid out, whenever the answerer comes to the dialog.
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        for (QLayout *layout : dialog->findChildren<QLayout *>()) {
            // Activating each layout gives the fields and labels their final sizes before they are
            // read.
            layout->activate();
        }
        for (const char *name : {"dpiEdit", "compressRatioEdit"}) {
            auto *field = dialog->findChild<QTextEdit *>(QString::fromLatin1(name));
            // A three-digit value, as a user would type it; a field counts as scrolling if a
            // scroll bar shows or the text is taller than its viewport.
            field->setPlainText(QStringLiteral("300"));
            // Lets the field lay out the new text before its scroll bars are read.
            QCoreApplication::processEvents();
            if (field->verticalScrollBar()->isVisible() ||
                field->horizontalScrollBar()->isVisible() ||
                field->document()->size().height() > field->viewport()->height()) {
                scrolling << QString::fromLatin1(name);
            }
        }
        for (const char *name : {"dpiLabel", "imgTypeLabel", "COMPRESSRATIO"}) {
            // Only labels that end in the full-width colon, are right-aligned and are at least as
            // wide as their size hint are counted, so their right edges are where their colons
            // end.
            auto *label = dialog->findChild<QLabel *>(QString::fromLatin1(name));
            // Right-aligned and whole, so its colon ends where the label does.
            if (label->text().endsWith(QStringLiteral("：")) &&
                (label->alignment() & Qt::AlignRight) &&
                label->width() >= label->sizeHint().width()) {
                colonEnds << rectIn(label, dialog).right();
            }
        }
        static_cast<QDialog *>(dialog)->reject();
    });
    child<QToolButton>("btnConfig")->click();
    // Exactly one dialog came up, and it is of class ScanConfig.
    QCOMPARE(watcher->seen.size(), 1);
    QCOMPARE(watcher->seen.first().className, QStringLiteral("ScanConfig"));

    QCOMPARE(scrolling, QStringList());
    // All three labels must qualify, and their colons must end at the same x.
    QCOMPARE(colonEnds.size(), 3);
    QCOMPARE(colonEnds.at(1), colonEnds.at(0));
    QCOMPARE(colonEnds.at(2), colonEnds.at(0));
}

void TestScreenFit::errorBoxShowsNoMarkOfSuccess()
{
    QPixmap shown;
    // Called while the box is open, it takes the icon pixmap of whichever message box is visible.
    watcher->whileOpen = [&shown](const ModalWatcher::Seen &) {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(top); box && box->isVisible()) {
                shown = box->iconPixmap();
            }
        }
    };
    // about() with no parent shows the application's window icon, set in initTestCase.
    QMessageBox::about(nullptr, AppConstants::titleError, QStringLiteral("上传失败：网络请求失败"));
    QCOMPARE(watcher->seen.size(), 1);
    QVERIFY(!shown.isNull());
    // Not a single pixel of the box's icon may read as success.
    QCOMPARE(successPixels(shown.toImage()), 0);

    // Nor at the sizes of the title bar and the task bar.
    const QIcon icon(AppConstants::windowIconPath);
    QVERIFY(!icon.availableSizes().isEmpty());
    // Every size the icon file provides is checked, and it must provide at least one.
    for (const QSize &size : icon.availableSizes()) {
        QCOMPARE(successPixels(icon.pixmap(size).toImage()), 0);
    }
}

QTEST_MAIN(TestScreenFit)
#include "tst_screenfit.moc"
