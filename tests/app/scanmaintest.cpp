/*
 * Helpers of the main-window test. setUpWindow builds a harness without a cloud, clears the
 * application's ScanFile folder, installs a scripted scanner with three pages per stack and shows
 * the window. tearDownWindow waits for pending deliveries and archives before releasing
 * everything. In between, setUploadTarget and setPagesPerSheet hand canned service replies
 * straight to the exam selection instead of going over the network. startSessionByPicker drives
 * the main button's menu and answers the course dialog it opens, while pageNames and
 * todayCourseDir build the paths expected under today's date.
 */
#include "scanmaintest.h"

#include "examselection.h"
#include "globals.h"
#include "modalwatcher.h"
#include "scansession.h"

#include <QAction>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

ScriptedScanner *ScanMainTest::installScanner(int pagesPerStack, ScriptedScanner::Delivery delivery)
{
    // The pointer is kept so tearDownWindow can wait for this scanner's delivery.
    scanner = harness->installScanner(pagesPerStack, delivery);
    return scanner;
}

void ScanMainTest::setUpWindow()
{
    WindowHarness::Options options;
    // Without a cloud every request fails, which is why a settings error box is expected below.
    options.cloud = std::nullopt;
    harness.emplace(options);
    workDir = harness->workDir();
    watcher = harness->watcher();
    urls.emplace();
    // Saved pages go under the application directory rather than the harness's work dir, so pages
    // from earlier runs are removed here.
    QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/ScanFile")).removeRecursively();
    installScanner(3);
    window = std::make_unique<ScanMain>();
    QVERIFY(harness->showMainWindow(*window));
    // The settings request has no service to reach here; its error box is answered.
    QTRY_VERIFY(!watcher->seen.isEmpty());
    // Clearing the list lets later checks see only the boxes that their own steps raised.
    watcher->seen.clear();
}

void ScanMainTest::tearDownWindow()
{
    if (scanner) {
        scanner->waitForDelivery();
    }
    // An archive still being written would outlive the window in the next test's folders.
    QVERIFY(WindowHarness::waitForArchives(*window));
    window.reset();
    scanner = nullptr;
    harness.reset();
    urls.reset();
}

QRect ScanMainTest::maximized(const QRect &desk) const
{
    // The window fills the desk unless its minimum size is larger in a dimension. A desk of
    // 800x600 with a minimum of 1024x700 gives 1024x700 at the desk's top-left.
    return QRect(desk.topLeft(), desk.size().expandedTo(window->minimumSize()));
}

ScanSession *ScanMainTest::session() const
{
    return window->findChild<ScanSession *>();
}

QByteArray ScanMainTest::contentOf(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file reads as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString ScanMainTest::todayCourseDir(const QString &course)
{
    // For course C this gives <application dir>/ScanFile/C/ followed by today's date as yyyyMMdd.
    return QStringLiteral("%1/ScanFile/%2/%3")
        .arg(QCoreApplication::applicationDirPath(), course,
             QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
}

QStringList ScanMainTest::pageNames(int count)
{
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    QStringList names;
    for (int page = 1; page <= count; ++page) {
        // The page number is padded to six digits after the day, so page 7 ends in 000007.jpg.
        names << QStringLiteral("QVLRN%1%2.jpg").arg(day).arg(page, 6, 10, QLatin1Char('0'));
    }
    return names;
}

void ScanMainTest::setPagesPerSheet(const QString &pages)
{
    // The exam service lists one course with these pages, as a number unless they are none.
    bool isNumber = false;
    // "4" is sent as the number 4, while "" or any other non-number is sent as the string itself.
    const int number = pages.toInt(&isNumber);
    const QJsonObject course{{"courseName", "化学"},
                             {"courseId", "C1"},
                             {"pageNumber", isNumber ? QJsonValue(number) : QJsonValue(pages)},
                             {"id", "R1"}};
    const QJsonObject reply{{"code", "success"},
                            {"data", QJsonObject{{"examCourseList", QJsonArray{course}}}}};
    ExamSelection *selection = window->findChild<ExamSelection *>();
    selection->handleReply(QString::fromUtf8(QJsonDocument(reply).toJson()),
                           QStringLiteral("/api/acUpload/getExamAcInfo"));
    // The single listed course is expected to be selected at once.
    QCOMPARE(selection->courseRow(), 0);
}

void ScanMainTest::setUploadTarget(const QString &pages)
{
    // Sheets are uploaded only for a login that has named its user.
    accessToken = QStringLiteral("token-of-U100");
    userId = QStringLiteral("U100");
    ExamSelection *selection = window->findChild<ExamSelection *>();
    const QJsonObject exams{{"code", "success"},
                            {"data", QJsonArray{QJsonObject{{"id", "E1"}, {"examName", "期中"}}}}};
    selection->handleReply(QString::fromUtf8(QJsonDocument(exams).toJson()),
                           QStringLiteral("/api/userTodo/getList"));
    // Index 0 here is the first exam in the selection's own list.
    QVERIFY(selection->chooseExam(0));
    setPagesPerSheet(pages);
    const QJsonObject school{{"schoolId", "S1"}, {"schoolName", "第一中学"}, {"id", "cas-1"}};
    const QJsonObject schools{{"code", "success"},
                              {"data", QJsonObject{{"examCasAcStatusList", QJsonArray{school}}}}};
    selection->handleReply(QString::fromUtf8(QJsonDocument(schools).toJson()),
                           QStringLiteral("/api/acUpload/getExamAcInfo"));
    // Exam, course and school are all chosen at this point.
    QVERIFY(selection->current().isComplete());
}

void ScanMainTest::startSessionByPicker(const QString &modeText, const QString &course)
{
    // The handler clicks the button whose text equals the course, and the test fails if the picker
    // offers no such button.
    watcher->setDialogHandler([course](QWidget *dialog) {
        const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
        for (QPushButton *button : buttons) {
            if (button->text() == course) {
                button->click();
                return;
            }
        }
        QFAIL("the course picker offers no such course");
    });
    QMenu *menu = child<QToolButton>("btnMain")->menu();
    QVERIFY(menu);
    // Every action with a matching text is triggered, and the picker it opens is answered by the
    // handler above.
    for (QAction *action : menu->actions()) {
        if (action->text() == modeText) {
            action->trigger();
        }
    }
    // The handler is removed so that later dialogs are not answered by it.
    watcher->setDialogHandler(nullptr);
    watcher->seen.clear();  // the picker itself
}
